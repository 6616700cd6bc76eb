/*
 * Asks the USB library, the UVC manager and the network library for their devices, keeps the
 * records and offers each to the camera list. An entry carries its record's position and identity,
 * by which the device lookups and lists find the record again. enumUsb has to run first, because
 * it empties the list that the other steps add to.
 */
#include "gkcamroster.h"

#include <algorithm>

#include "gkcamlistpanel.h"
#include "gklibloader.h"
#include "gkscamera.h"
#include "maploader.h"

// Reads up to the first null byte or the end of the field: an 8-byte field without a null gives
// all 8 bytes. The result is a copy that outlives the record.
QByteArray GkCamRoster::recordText(const char *text, size_t size)
{
    return QByteArray(text, static_cast<int>(qstrnlen(text, static_cast<uint>(size))));
}

void GkCamRoster::enumerate(GkCamListPanel *list, bool skipNetwork)
{
    enumUsb(list);
    enumUvc(list);
    // When skipped, the records and count of the previous network enumeration stay, and lists and
    // netDevice go on answering from them.
    if (!skipNetwork) {
        enumNetwork();
        addNetCams(list);
    }
    // The "no device" text is an ordinary entry, told apart by its kind in addAnnouncedNetwork.
    if (list->getCamList().isEmpty()) {
        list->addCam(gkText("ids_nodevice"), GKCamList::KIND_NODEVICE, 0);
    }
}

void GkCamRoster::enumUsb(GkCamListPanel *list)
{
    list->clearCamList();
    // Zeroed before the library is checked, so without a library no earlier record can be looked
    // up.
    m_nUsbCount = 0;
    if (!g_lib || !g_lib->Geskcam_Enum) {
        return;
    }
    const unsigned found = g_lib->Geskcam_Enum(m_usbDevices);
    // Limited while still unsigned, as a huge count cast to int first could turn negative and pass
    // the limit.
    m_nUsbCount = static_cast<int>(std::min<unsigned>(found, GESKCAM_MAX));
    for (int i = 0; i < m_nUsbCount; ++i) {
        const GeskcamDevice &d = m_usbDevices[i];
        list->addCam(QString::fromUtf8(recordText(d.displayname, sizeof(d.displayname))),
                     GKCamList::KIND_USB,
                     i,
                     recordText(d.id, sizeof(d.id)));
    }
}

void GkCamRoster::enumUvc(GkCamListPanel *list)
{
    // The manager is made on first use, which also starts the watcher of the UVC cameras.
    m_uvcDevices = GkSCameraF::instance()->enumSCMOSDevice();
    for (int i = 0; i < m_uvcDevices.size(); ++i) {
        list->addCam(
            m_uvcDevices.at(i).name, GKCamList::KIND_UVC, i, m_uvcDevices.at(i).id.toUtf8());
    }
}

void GkCamRoster::enumNetwork()
{
    m_nNetCount = 0;
    if (!g_lib || !g_lib->Gesknam_Enum) {
        return;
    }
    // A negative result counts as no camera, and one beyond the array's size is cut to it.
    m_nNetCount = qBound(0, g_lib->Gesknam_Enum(m_netDevices, GESKNAM_MAX), GESKNAM_MAX);
}

void GkCamRoster::addAnnouncedNetwork(GkCamListPanel *list)
{
    if (!g_lib || !g_lib->Gesknam_Enum) {
        return;
    }
    const int found = qBound(0, g_lib->Gesknam_Enum(m_netDevices, GESKNAM_MAX), GESKNAM_MAX);
    // An empty answer keeps the earlier count and the list unchanged.
    if (found == 0) {
        return;
    }
    m_nNetCount = found;
    const QList<GKCamList> listed = list->getCamList();
    if (listed.size() == 1 && listed.first().kind == GKCamList::KIND_NODEVICE) {
        list->clearCamList();
    }
    addNetCams(list);
}

void GkCamRoster::addNetCams(GkCamListPanel *list)
{
    // Each by its network name, which the list keeps from being listed twice.
    for (int i = 0; i < m_nNetCount; ++i) {
        const GesknamDevice &d = m_netDevices[i];
        const QByteArray name = recordText(d.displayname, sizeof(d.displayname));
        list->addCam(QString::fromUtf8(name), GKCamList::KIND_NETWORK, i, name);
    }
}

bool GkCamRoster::lists(int kind, const QByteArray &identity) const
{
    // The identity must be formed as it was for the list: the bytes of recordText for USB and
    // network, the UTF-8 form of the id for UVC. The comparison is exact.
    switch (kind) {
    case GKCamList::KIND_USB:
        for (int i = 0; i < m_nUsbCount; ++i) {
            if (recordText(m_usbDevices[i].id, sizeof(m_usbDevices[i].id)) == identity) {
                return true;
            }
        }
        return false;
    case GKCamList::KIND_NETWORK:
        for (int i = 0; i < m_nNetCount; ++i) {
            const GesknamDevice &d = m_netDevices[i];
            if (recordText(d.displayname, sizeof(d.displayname)) == identity) {
                return true;
            }
        }
        return false;
    case GKCamList::KIND_UVC:
        for (const tagGKSCMOSDev &d : m_uvcDevices) {
            if (d.id.toUtf8() == identity) {
                return true;
            }
        }
        return false;
    default:
        return true;
    }
}

// The record stays owned by the roster, and the next enumeration may overwrite it in place, so
// copy what has to last.
const GeskcamDevice *GkCamRoster::usbDevice(int index) const
{
    return index >= 0 && index < m_nUsbCount ? &m_usbDevices[index] : nullptr;
}

const GesknamDevice *GkCamRoster::netDevice(int index) const
{
    return index >= 0 && index < m_nNetCount ? &m_netDevices[index] : nullptr;
}

// The pointer leads into the vector's storage, which enumUvc replaces; it must not be kept across
// an enumeration.
const tagGKSCMOSDev *GkCamRoster::uvcDevice(int index) const
{
    return index >= 0 && index < m_uvcDevices.size() ? &m_uvcDevices.at(index) : nullptr;
}
