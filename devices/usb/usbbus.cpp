/*
 * Keeps the list of attached cameras and tells a registered callback when that list changes.
 * attach(), detach() and detachAll() edit the list under m_mutex, release it and raise a notice,
 * which a notifier thread picks up and delivers from runNotifier(). Open handles live in a table
 * of their own, so a camera can leave the list while it is still in use. Three locks divide the
 * state: m_mutex for the list and serials, m_notifyMutex for the pending notices, m_hotplugMutex
 * for the callback.
 */
#include "usbbus.h"

#include <algorithm>

namespace simusb {

Bus &Bus::instance()
{
    static Bus bus;
    return bus;
}

Bus::Bus()
{
    attachDefaultsLocked();
    m_notifier = std::thread([this] { runNotifier(); });
}

Bus::~Bus()
{
    // The library is going away with its process: no thread of it may outlive this.
    m_handles.forEach([](UsbDevice &d) { d.close(); });
    {
        // Setting the flag under the lock keeps it from slipping in between the notifier's check
        // of its condition and its sleep, which would leave join() waiting for good.
        std::lock_guard<std::mutex> lock(m_notifyMutex);
        m_quit = true;
    }
    m_notifyCv.notify_all();
    m_notifier.join();
}

void Bus::attachDefaultsLocked()
{
    for (size_t i = 0; i < models().size(); ++i) {
        m_attached.push_back(std::make_shared<UsbDevice>(models()[i], m_nextSerial++));
    }
}

std::vector<std::shared_ptr<UsbDevice>> Bus::attached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_attached;
}

std::shared_ptr<UsbDevice> Bus::find(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &d : m_attached) {
        if (d->id() == id) {
            return d;
        }
    }
    return nullptr;
}

std::shared_ptr<UsbDevice> Bus::find(int serial) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &d : m_attached) {
        if (d->serial() == serial) {
            return d;
        }
    }
    return nullptr;
}

int Bus::attach(int model)
{
    if (model < 0 || model >= static_cast<int>(models().size())) {
        return -1;
    }
    int serial;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        serial = m_nextSerial++;
        m_attached.push_back(
            std::make_shared<UsbDevice>(models()[static_cast<size_t>(model)], serial));
    }
    notifyHotPlug();
    return serial;
}

bool Bus::detach(int serial)
{
    // Holds the device past its removal from the list, so that unplug() runs on a live object and
    // without m_mutex.
    std::shared_ptr<UsbDevice> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find_if(m_attached.begin(), m_attached.end(), [&](const auto &d) {
            return d->serial() == serial;
        });
        if (it == m_attached.end()) {
            return false;
        }
        gone = *it;
        m_attached.erase(it);
    }
    gone->unplug();
    notifyHotPlug();
    return true;
}

void Bus::detachAll()
{
    std::vector<std::shared_ptr<UsbDevice>> gone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        gone.swap(m_attached);
    }
    for (const auto &d : gone) {
        d->unplug();
    }
    notifyHotPlug();
}

void Bus::reset()
{
    std::vector<std::shared_ptr<UsbDevice>> old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old.swap(m_attached);
        // Numbering restarts before the defaults are attached, so their ids come out as they did
        // after construction. No notice is raised for this change.
        m_nextSerial = 1;
        attachDefaultsLocked();
    }
    // Open cameras stay open: their handles keep their devices, which are no longer listed.
    (void)old;
    usbControls().reset();
}

void Bus::setHotPlug(PGESKCAM_HOTPLUG fn, void *ctx)
{
    // Waits for a notice in progress, so that no notice reaches the old callback afterwards.
    std::lock_guard<std::recursive_mutex> lock(m_hotplugMutex);
    m_hotplugFn = fn;
    m_hotplugCtx = ctx;
}

void Bus::notifyHotPlug()
{
    {
        std::lock_guard<std::mutex> lock(m_notifyMutex);
        ++m_pendingNotices;
    }
    m_notifyCv.notify_all();
}

void Bus::runNotifier()
{
    std::unique_lock<std::mutex> lock(m_notifyMutex);
    for (;;) {
        m_notifyCv.wait(lock, [this] { return m_quit || m_pendingNotices > 0; });
        if (m_quit) {
            return;
        }
        // Notices are merged: three cameras attached before the thread wakes give one callback.
        // m_delivering covers the time until that callback returns.
        m_pendingNotices = 0;
        m_delivering = true;
        lock.unlock();
        {
            // The mutex is recursive so that the callback may itself call setHotPlug().
            // m_notifyMutex is free here, so it may attach or detach too.
            std::lock_guard<std::recursive_mutex> h(m_hotplugMutex);
            if (m_hotplugFn) {
                m_hotplugFn(m_hotplugCtx);
            }
        }
        lock.lock();
        m_delivering = false;
    }
}

bool Bus::noticesDelivered()
{
    std::lock_guard<std::mutex> lock(m_notifyMutex);
    return m_pendingNotices == 0 && !m_delivering;
}

void Bus::forEachOpen(void (*f)(UsbDevice &, int), int arg)
{
    m_handles.forEach([&](UsbDevice &d) { f(d, arg); });
}

bool Bus::allOpen(bool (*f)(const UsbDevice &))
{
    bool all = true;
    m_handles.forEach([&](UsbDevice &d) { all = all && f(d); });
    return all;
}

} // namespace simusb
