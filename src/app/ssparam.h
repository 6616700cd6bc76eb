// The naming rules of the files the application writes without asking: images (quick saves,
// automatic saves, triggered frames) and videos, each a base folder, a date sub-folder rule, a
// prefix, a naming rule and a file type.
#pragma once

#include <QMetaType>
#include <QString>

struct SSParam
{
    QString imagePath;
    int imageSubPath = 0; // 0 none, 1 one folder a day, 2 year / month / day folders
    QString imagePrefix;
    int imageRules = 4; // 0 to 3 time stamps, 4 four-digit counter
    int imageType = 0; // 0 JPEG, 1 PNG, 2 TIFF
    QString videoPath;
    int videoSubPath = 0;
    QString videoPrefix;
    int videoRules = 4;
    int videoType = 0; // 0 MP4, the only one
};

inline bool operator==(const SSParam &a, const SSParam &b)
{
    return a.imagePath == b.imagePath && a.imageSubPath == b.imageSubPath
        && a.imagePrefix == b.imagePrefix && a.imageRules == b.imageRules
        && a.imageType == b.imageType && a.videoPath == b.videoPath
        && a.videoSubPath == b.videoSubPath && a.videoPrefix == b.videoPrefix
        && a.videoRules == b.videoRules && a.videoType == b.videoType;
}

inline bool operator!=(const SSParam &a, const SSParam &b)
{
    return !(a == b);
}

Q_DECLARE_METATYPE(SSParam)
