// The UVC device manager as the camera list sees it: the UVC cameras attached now, the factory of
// their device objects, and a signal whenever the list changes.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class GkSCMOS;

// One attached UVC camera: the unique id it is opened by ("0x" + USB location + vendor id +
// product id, lower-case hexadecimal) and the name it is listed under.
struct tagGKSCMOSDev
{
    QString id;
    QString name;
};

class GKSCMOSCAMERA : public QObject
{
    Q_OBJECT

public:
    ~GKSCMOSCAMERA() override;

    // A copy of the list.
    virtual QVector<tagGKSCMOSDev> enumSCMOSDevice() = 0;
    // A new device object for the id, owned by the caller.
    virtual GkSCMOS *createSCMOSCamera(const QString &id) = 0;

signals:
    // The list changed; the text is empty.
    void scmosHotPlug(QString);

public slots:
    virtual void onUVCCamHotplug(const QVector<QString> &vecID, const QVector<QString> &vecName);
};
