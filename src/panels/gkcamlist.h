// One entry of the camera list: which library or layer the camera belongs to, the name shown, the
// device's identity and where the device sits in the device array of its kind.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

struct GKCamList
{
    enum { KIND_USB = 0, KIND_NETWORK = 1, KIND_UVC = 2, KIND_NODEVICE = 5 };

    int kind = KIND_NODEVICE;
    QString name; // the model's name, with " (2)", " (3)" when another entry has it already
    QByteArray id; // USB id, network name or UVC unique id: what tells two of a model apart
    int index = 0; // into the device array of its kind
};

Q_DECLARE_METATYPE(GKCamList)
