// The cameras of the last enumeration: the records of the USB and network libraries and the UVC
// devices, put into the camera list; a listed camera's record for opening it, and whether a
// camera once listed still is.
#pragma once

#include <QByteArray>
#include <QVector>

#include <cstddef>

#include "geskcam.h"
#include "gesknam.h"
#include "gkscmoscamera.h"

class GkCamListPanel;

class GkCamRoster
{
public:
    // A text field of a library record, which need not end inside the record.
    static QByteArray recordText(const char *text, size_t size);

    // The USB cameras, the UVC devices and, unless skipped, the network cameras, into the list
    // emptied first; "no device" when there are none.
    void enumerate(GkCamListPanel *list, bool skipNetwork);
    // A network enumeration the library announced: its cameras join the list, replacing a lone
    // "no device"; nothing when the library lists none.
    void addAnnouncedNetwork(GkCamListPanel *list);
    // Whether the last enumeration lists the camera of this list kind by its identity (the USB
    // id, the network name or the UVC unique id); a camera of any other kind always is. A list
    // of the same length may hold another camera, and a shorter one may have lost a camera that
    // is not this one.
    bool lists(int kind, const QByteArray &identity) const;
    // The record of a list entry's index; null for an index the last enumeration did not give.
    const GeskcamDevice *usbDevice(int index) const;
    const GesknamDevice *netDevice(int index) const;
    const tagGKSCMOSDev *uvcDevice(int index) const;

private:
    void enumUsb(GkCamListPanel *list);
    void enumUvc(GkCamListPanel *list);
    void enumNetwork();
    void addNetCams(GkCamListPanel *list);

    GeskcamDevice m_usbDevices[GESKCAM_MAX] = {};
    GesknamDevice m_netDevices[GESKNAM_MAX] = {};
    QVector<tagGKSCMOSDev> m_uvcDevices;
    int m_nUsbCount = 0;
    int m_nNetCount = 0;
};
