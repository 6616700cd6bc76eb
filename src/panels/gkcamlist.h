// One entry of the camera list: which library or layer the camera belongs to, the name shown and
// where the device sits in the device array of its kind.
#pragma once

#include <QMetaType>
#include <QString>

struct GKCamList
{
    enum { KIND_USB = 0, KIND_NETWORK = 1, KIND_UVC = 2, KIND_NODEVICE = 5 };

    int kind = KIND_NODEVICE;
    QString name;
    int index = 0; // into the device array of its kind
};

Q_DECLARE_METATYPE(GKCamList)
