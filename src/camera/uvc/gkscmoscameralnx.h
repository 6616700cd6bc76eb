// The UVC device manager of this machine: the hot-plug watcher's list of the cameras of the UVC
// table, kept by its unique ids and names, and the device objects made for them.
#pragma once

#include "gkscmoscamera.h"

class GkHotplug;

class GKSCMOSCAMERALNX : public GKSCMOSCAMERA
{
    Q_OBJECT

public:
    // Makes, connects and starts the watcher on the current backend and enumerates once, so the
    // list is filled when the constructor returns.
    GKSCMOSCAMERALNX();
    ~GKSCMOSCAMERALNX() override;

    QVector<tagGKSCMOSDev> enumSCMOSDevice() override;
    GkSCMOS *createSCMOSCamera(const QString &id) override;

    // The watcher, for the tests that follow its notifications.
    GkHotplug *hotplug() const { return m_pHotplug; }

public slots:
    void onUVCCamHotplug(const QVector<QString> &vecID, const QVector<QString> &vecName) override;

private:
    QVector<tagGKSCMOSDev> m_devices;
    GkHotplug *m_pHotplug = nullptr;
};
