// Waiting on the simulated libraries' streams from the test's own thread without running its
// event loop, as a GUI thread held by a long task does: what the streams deliver meanwhile waits
// in the queue for the loop.
#pragma once

#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <thread>

#include "geskcam_sim.h"
#include "gesknam_sim.h"

// Polls until the condition holds or the deadline passes, never running the event loop.
inline bool holdUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every open stream of the USB library has delivered what it may deliver now, events included.
inline bool holdUntilUsbSettled(int timeoutMs = 60000)
{
    return holdUntil([] { return SimUsb_Settled() != 0; }, timeoutMs);
}

inline bool holdUntilNetSettled(int timeoutMs = 60000)
{
    return holdUntil([] { return SimNet_Settled() != 0; }, timeoutMs);
}
