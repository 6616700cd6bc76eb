// State of libgesknam as a whole: the event callback given at start, discovery of the one
// simulated camera on its own thread, the open handles, and the test controls.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gesknam.h"
#include "handles.h"
#include "netcamera.h"
#include "netmodel.h"

namespace simnet {

class Library
{
public:
    static Library &instance();
    ~Library();

    int32_t init(PGESKNAM_EVENT_CALLBACK fn, void *ctx);
    void fini();
    PGESKNAM_EVENT_CALLBACK callback() const;

    // The record discovery has found, if any.
    bool discovered(GesknamDevice *record) const;
    sim::HandleTable<NetCamera> &handles() { return m_handles; }

    void reset();
    void setPresent(bool present);
    void setFlags(uint32_t flag);
    void setParaSupported(unsigned id, bool supported);
    // The frame size a camera opened from now on streams at.
    void setFrameSize(int width, int height);
    void frameSize(int *width, int *height) const;
    GesknamDevice currentRecord() const;

private:
    Library() = default;
    void runDiscovery();
    void announce();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    PGESKNAM_EVENT_CALLBACK m_fn = nullptr;
    void *m_ctx = nullptr;
    bool m_started = false;
    bool m_quit = false;
    bool m_found = false; // discovery has seen the camera
    bool m_present = true;
    bool m_announce = false;
    uint32_t m_flag = GESKNAM_FLAG_WBGAIN;
    int m_frameWidth = kFrameWidth;
    int m_frameHeight = kFrameHeight;
    std::vector<std::pair<unsigned, bool>> m_supportOverrides;
    std::thread m_discovery;
    // Held while an event is delivered, so that fini waits for a delivery in progress.
    std::recursive_mutex m_deliveryMutex;
    sim::HandleTable<NetCamera> m_handles { 0x4e000000u };
};

} // namespace simnet
