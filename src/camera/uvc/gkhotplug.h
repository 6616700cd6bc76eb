// The USB hot-plug watcher and the table of UVC cameras the system knows: on every batch of USB
// arrivals and removals it lists all USB devices again, keeps those of the table and announces
// their unique ids and names. Everything runs on the thread that made the watcher (the GUI
// thread), where the backend's change descriptor is watched; the watcher's own thread does no
// work.
#pragma once

#include <QString>
#include <QThread>
#include <QVector>

#include <cstdint>

class GkUvcBackend;
struct GkUvcDeviceInfo;
class QSocketNotifier;

// True when the vendor and product ids are one of the 26 UVC cameras the system lists.
bool match_pid_vid(unsigned short vendor, unsigned short product);

class GkHotplug : public QThread
{
    Q_OBJECT

public:
    // Watches the current backend and makes one enumeration (which reaches no one yet).
    explicit GkHotplug(QObject *parent = nullptr);
    ~GkHotplug() override;

    // One enumeration, ending with devicePlug.
    void enumCam();

    // The USB location of a device as 32 bits: the bus number in the top byte, then one nibble per
    // port of the path from bit 20 down. A port above 15 or more than six tiers do not fit, and
    // the device number stands in for the ports.
    static uint32_t locationId(int busNumber, int deviceNumber, const QString &portPath);
    // A location in lower-case hexadecimal without its leading zeros ("0a1" gives "a1", "0" gives
    // an empty text).
    static QString locationText(const QString &hex);
    // Four lower-case hexadecimal digits.
    static QString idText(unsigned short id);
    // "0x" + location + vendor + product, the id a camera is opened by.
    static QString uniqueId(const GkUvcDeviceInfo &device);
    // The name a listed camera shows: a built-in model name for three product ids, else its own.
    static QString cameraName(const GkUvcDeviceInfo &device);

signals:
    // The ids and names of the listed cameras, index by index.
    void devicePlug(const QVector<QString> &vecID, const QVector<QString> &vecName);

protected:
    void run() override;

private:
    void onMonitorReadable();

    GkUvcBackend *m_pBackend = nullptr;
    QSocketNotifier *m_pNotifier = nullptr;
};
