/*
 * Keeps the process-wide state of the simulated library: whether a camera is present, what its
 * record says, and who is told about it. init starts a thread that turns each announcement into an
 * enumeration event after a delay, and fini ends that thread and stops the open cameras. m_mutex
 * guards the state and is released before the callback runs, while m_deliveryMutex is held across
 * it. The setters change what later records and sizes report; an open camera keeps the record and
 * size it was built with.
 */
#include "netlibrary.h"

#include <algorithm>
#include <chrono>

#include "netmodel.h"

namespace simnet {

namespace {

// A network search takes a moment before the camera answers.
constexpr auto kDiscoveryDelay = std::chrono::milliseconds(150);

} // namespace

Library &Library::instance()
{
    static Library library;
    return library;
}

// A std::thread destroyed while still joinable terminates the process, so the thread must be ended
// first.
Library::~Library()
{
    fini();
}

int32_t Library::init(PGESKNAM_EVENT_CALLBACK fn, void *ctx)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started) {
        return GESKNAM_E_UNEXPECTED;
    }
    m_fn = fn;
    m_ctx = ctx;
    m_started = true;
    m_quit = false;
    m_found = false;
    // Set at the start so that the first search runs without waiting for a change.
    m_announce = true;
    m_discovery = std::thread([this] { runDiscovery(); });
    return GESKNAM_S_OK;
}

void Library::fini()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started) {
            return;
        }
        m_quit = true;
    }
    m_cv.notify_all();
    if (m_discovery.joinable()) {
        // The callback may call fini on the discovery thread itself, and a thread cannot join
        // itself.
        if (m_discovery.get_id() == std::this_thread::get_id()) {
            m_discovery.detach();
        } else {
            m_discovery.join();
        }
    }
    m_handles.forEach([](NetCamera &c) { c.stop(); });
    // Waits for a delivery in progress before the callback is cleared. The mutex is recursive
    // because fini may be called from inside that delivery.
    std::lock_guard<std::recursive_mutex> delivery(m_deliveryMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fn = nullptr;
    m_ctx = nullptr;
    m_started = false;
    m_found = false;
}

PGESKNAM_EVENT_CALLBACK Library::callback() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fn;
}

void Library::runDiscovery()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return m_quit || m_announce; });
        if (m_quit) {
            return;
        }
        // Cleared before the delay, so a change during it leads to another round. m_found takes
        // the presence as it stands when the delay ends.
        m_announce = false;
        if (m_cv.wait_for(lock, kDiscoveryDelay, [this] { return m_quit; })) {
            return;
        }
        m_found = m_present;
        const auto fn = m_fn;
        void *ctx = m_ctx;
        lock.unlock();
        {
            std::lock_guard<std::recursive_mutex> delivery(m_deliveryMutex);
            if (fn) {
                GesknamEventExtra extra { sizeof(GesknamEventExtra), 0 };
                fn(GESKNAM_EVENT_ENUM, 0, ctx, &extra);
            }
        }
        lock.lock();
    }
}

bool Library::discovered(GesknamDevice *record) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_started || !m_found) {
        return false;
    }
    if (record) {
        GesknamDevice d = makeRecord(m_flag);
        // Applied in the order they were added, so the latest override for a parameter wins. A
        // null record asks only whether the camera was found.
        for (const auto &o : m_supportOverrides) {
            d.para[o.first].notSupported = o.second ? 0 : 1;
        }
        *record = d;
    }
    return true;
}

GesknamDevice Library::currentRecord() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    GesknamDevice d = makeRecord(m_flag);
    for (const auto &o : m_supportOverrides) {
        d.para[o.first].notSupported = o.second ? 0 : 1;
    }
    return d;
}

// The caller must hold m_mutex, which guards the flag.
void Library::announce()
{
    m_announce = true;
    m_cv.notify_all();
}

void Library::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flag = GESKNAM_FLAG_WBGAIN;
    m_frameWidth = kFrameWidth;
    m_frameHeight = kFrameHeight;
    m_supportOverrides.clear();
    if (!m_present) {
        m_present = true;
        announce();
    }
    netControls().reset();
}

void Library::setPresent(bool present)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_present == present) {
            return;
        }
        m_present = present;
        // A camera that leaves is gone from discovered at once, ahead of the event; one that
        // arrives appears only after the discovery delay.
        if (!present) {
            m_found = false;
        }
        announce();
    }
    if (!present) {
        // The camera went away under an open handle: its stream ends with an error.
        m_handles.forEach([](NetCamera &c) { c.raiseError(); });
    }
}

void Library::setFlags(uint32_t flag)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flag = flag;
}

void Library::setFrameSize(int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameWidth = std::clamp(width, 1, kSensorWidth);
    m_frameHeight = std::clamp(height, 1, kSensorHeight);
}

void Library::frameSize(int *width, int *height) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    *width = m_frameWidth;
    *height = m_frameHeight;
}

void Library::setParaSupported(unsigned id, bool supported)
{
    // The id later indexes the record's para array, so it is bounded here.
    if (id == 0 || id >= GESKNAM_PARA_COUNT) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_supportOverrides.emplace_back(id, supported);
}

} // namespace simnet
