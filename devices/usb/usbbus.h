// The simulated USB bus: which cameras are attached, the hot-plug notices, the open handles, and
// the faults and log that tests set and read.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geskcam.h"
#include "handles.h"
#include "usbdevice.h"

namespace simusb {

class Bus
{
public:
    static Bus &instance();
    ~Bus();

    sim::HandleTable<UsbDevice> &handles() { return m_handles; }

    std::vector<std::shared_ptr<UsbDevice>> attached() const;
    std::shared_ptr<UsbDevice> find(const std::string &id) const;
    std::shared_ptr<UsbDevice> find(int serial) const;
    int attach(int model);
    bool detach(int serial);
    void detachAll();
    void reset();

    void setHotPlug(PGESKCAM_HOTPLUG fn, void *ctx);

    void forEachOpen(void (*f)(UsbDevice &, int), int arg);
    // True when f holds for every open device (also when none is open).
    bool allOpen(bool (*f)(const UsbDevice &));
    // True when every hot-plug notice raised so far has reached the callback set at the time.
    bool noticesDelivered();

private:
    Bus();
    void attachDefaultsLocked();
    void notifyHotPlug();
    void runNotifier();

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<UsbDevice>> m_attached;
    int m_nextSerial = 1;
    sim::HandleTable<UsbDevice> m_handles { 0x6b000000u };

    // Hot-plug notices are delivered on a thread of their own, as a real bus does.
    std::recursive_mutex m_hotplugMutex;
    PGESKCAM_HOTPLUG m_hotplugFn = nullptr;
    void *m_hotplugCtx = nullptr;
    std::mutex m_notifyMutex;
    std::condition_variable m_notifyCv;
    int m_pendingNotices = 0;
    bool m_delivering = false; // a notice is on its way to the callback
    bool m_quit = false;
    std::thread m_notifier;
};

} // namespace simusb
