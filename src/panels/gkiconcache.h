// The side panels' icons, each read from its file once: the files are SVG pictures that Qt
// renders the moment an icon is made from them, and the same few serve all the panels, their
// header bars and the dock bar.
#pragma once

#include <QIcon>
#include <QString>

class GkIconCache
{
public:
    // The icon of an image file; sameWhenDisabled shows the same picture on a disabled control.
    // A file that is not there gives a null icon.
    static QIcon icon(const QString &path, bool sameWhenDisabled = false);
};
