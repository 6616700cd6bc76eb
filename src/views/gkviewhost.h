// What the views use of the main window: the parent of their dialogs and message boxes, the
// folder the file dialogs start in, and the next file name by the save rules. The main window
// implements it and installs it; without one, dialogs have no parent, the home folder is offered
// and no automatic name can be made.
#pragma once

#include <QString>

class QWidget;

class GkViewHost
{
public:
    virtual ~GkViewHost();

    virtual QWidget *hostWindow() const = 0;
    virtual QString lastFolder() const = 0;
    virtual void setLastFolder(QString const &folder) = 0;
    // The next image or video name by the save rules; empty, after a warning, when none can be
    // made.
    virtual QString getSaveFileName(bool video) = 0;
    // Whether saved pictures keep their shapes as a layer (true) or have them burnt in.
    virtual bool withLayer() const = 0;

    static void install(GkViewHost *host);
    static GkViewHost *current();
};
