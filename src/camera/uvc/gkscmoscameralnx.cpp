/*
 * Keeps the list of attached UVC cameras in step with a hot-plug watcher. Each devicePlug signal
 * rebuilds the list, and scmosHotPlug then tells listeners to fetch it again through
 * enumSCMOSDevice.
 */
#include "gkscmoscameralnx.h"

#include <QThread>

#include "gkhotplug.h"
#include "gkscmoslnx.h"

GKSCMOSCAMERALNX::GKSCMOSCAMERALNX()
    : m_pHotplug(new GkHotplug)
{
    // The watcher lives on this thread: its enumerations reach the list directly.
    connect(m_pHotplug, &GkHotplug::devicePlug, this, &GKSCMOSCAMERALNX::onUVCCamHotplug);
    m_pHotplug->start(QThread::InheritPriority);
    // Must follow the connect above, or this first enumeration would not reach m_devices.
    m_pHotplug->enumCam();
}

GKSCMOSCAMERALNX::~GKSCMOSCAMERALNX()
{
    m_pHotplug->quit();
    // A QThread must have finished before it is deleted.
    m_pHotplug->wait();
    delete m_pHotplug;
}

QVector<tagGKSCMOSDev> GKSCMOSCAMERALNX::enumSCMOSDevice()
{
    return m_devices;
}

GkSCMOS *GKSCMOSCAMERALNX::createSCMOSCamera(const QString &id)
{
    return new GKSCMOSLNX(id);
}

void GKSCMOSCAMERALNX::onUVCCamHotplug(const QVector<QString> &vecID,
                                       const QVector<QString> &vecName)
{
    m_devices.clear();
    for (int i = 0; i < vecID.size(); ++i) {
        // value(i) yields an empty name when vecName is shorter than vecID; at(i) would assert.
        m_devices.append({ vecID.at(i), vecName.value(i) });
    }
    emit scmosHotPlug(QString());
}
