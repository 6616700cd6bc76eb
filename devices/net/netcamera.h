// The simulated network camera while open: numbered parameters, the stream thread that makes
// blue-green-red frames, and automatic exposure and white balance that announce what they change.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bigbuffer.h"
#include "gesknam.h"
#include "streamgate.h"
#include "testcontrols.h"

namespace simnet {

class NetCamera : public std::enable_shared_from_this<NetCamera>
{
public:
    // Streams frames of width x height, which the library limits to the sensor.
    NetCamera(const GesknamDevice &record, int width, int height);
    ~NetCamera();
    NetCamera(const NetCamera &) = delete;
    NetCamera &operator=(const NetCamera &) = delete;

    const GesknamDevice &record() const { return m_record; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    int32_t start(PGESKNAM_EVENT_CALLBACK fn, void *ctx);
    int32_t stop();
    int32_t get(unsigned id, int *value) const;
    int32_t put(unsigned id, int value);
    int32_t pull(void *buffer, int bits, int *width, int *height);

    void raiseError();
    void step(int frames);
    void wake();
    // True when the camera does not stream, or its stream has sent every frame it may send now
    // and raised all their events, and waits for something new (a step, a restart after an
    // error). A stream running on its own clock is never settled.
    bool settled() const;

private:
    void run();
    double whiteBalanceGain(int value) const;

    const GesknamDevice m_record;
    const int m_width;
    const int m_height;
    // Sensor pixels per frame pixel: the largest whole binning at which the frame still fits.
    const int m_binning;
    mutable std::mutex m_mutex;
    sim::StreamGate m_gate { m_mutex };
    int m_values[131] = {};

    bool m_halted = false;
    PGESKNAM_EVENT_CALLBACK m_fn = nullptr;
    void *m_ctx = nullptr;
    std::chrono::steady_clock::time_point m_nextFrame;
    uint64_t m_frameNumber = 0;
    sim::BigVector<uint8_t> m_front;
    bool m_hasFrame = false;
    // White balance by gains: the balance the automatic mode steers towards, kept finer than the
    // whole steps the parameters report.
    double m_awbGain[3] = { 1, 1, 1 };
};

// The library's test controls: the microscope, step mode, faults and the put log.
sim::TestControls &netControls();

} // namespace simnet
