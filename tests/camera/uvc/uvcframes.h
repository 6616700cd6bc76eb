// What the UVC tests share: a frame callback that records what it was given and where, a smooth
// colour fixture, the comparison of a BGRA block with its RGB source, and a JPEG with its Huffman
// tables taken out, as some cameras send it.
#pragma once

#include <pthread.h>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "gkuvccapture.h"

namespace uvctest {

// Records every frame the capture hands on. The callback may be made to stand for a receiver
// still busy with its frame when the stream is stopped.
struct FrameRecorder
{
    static void callback(void *context, int width, int height, void *data)
    {
        auto *self = static_cast<FrameRecorder *>(context);
        ++self->inside;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->threadName = QString::fromLatin1(name);
            self->size = QSize(width, height);
            self->last.assign(static_cast<uint8_t *>(data),
                              static_cast<uint8_t *>(data) + size_t(width) * 4 * height);
            self->captured.push_back(GkUvcCapture::frameCaptured());
            self->arrived.push_back(std::chrono::steady_clock::now());
        }
        std::free(data);
        if (self->busyAtStop) {
            self->stayBusy();
        }
        if (self->frames + 1 == self->holdAt) {
            self->stayHeld();
        }
        ++self->frames;
        --self->inside;
    }

    QString thread() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return threadName;
    }
    QSize frameSize() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return size;
    }
    std::vector<uint8_t> lastFrame() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }
    // Mean of one channel of the last frame (0 blue, 1 green, 2 red).
    double mean(int channel) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        double sum = 0;
        const size_t pixels = last.size() / 4;
        for (size_t i = 0; i < pixels; ++i) {
            sum += last[i * 4 + size_t(channel)];
        }
        return pixels ? sum / double(pixels) : 0;
    }

    // A busy receiver: the callback stays inside until the test says it is about to stop the
    // stream (stopping), then a moment more, in which a stop that does not wait for it returns.
    // However loaded the machine, the stop is asked for while the callback is inside.
    void stayBusy() const
    {
        using Clock = std::chrono::steady_clock;
        // Bounded, so that a test that failed before its stop does not keep the thread here.
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
        while (!stopping && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyMs));
    }

    // A stream thread held up, as by a busy machine: the callback of frame holdAt stays inside
    // until the test releases it.
    void stayHeld()
    {
        using Clock = std::chrono::steady_clock;
        held = true;
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
        while (!released && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The capture's and the arrival times of every frame so far.
    std::vector<std::chrono::steady_clock::time_point> capturedTimes() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return captured;
    }
    std::vector<std::chrono::steady_clock::time_point> arrivalTimes() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return arrived;
    }

    static constexpr int kBusyMs = 100;
    std::atomic<int> frames { 0 };
    std::atomic<int> inside { 0 };
    bool busyAtStop = false; // set before the stream starts
    std::atomic<bool> stopping { false };
    int holdAt = 0; // a frame number from 1; set before the stream starts
    std::atomic<bool> held { false };
    std::atomic<bool> released { false };
    mutable std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> captured;
    std::vector<std::chrono::steady_clock::time_point> arrived;
    QString threadName;
    QSize size;
    std::vector<uint8_t> last;
};

// Smooth colour shading with a few soft-edged shapes: a picture a camera could take.
inline std::vector<uint8_t> smoothRgb(int width, int height)
{
    std::vector<uint8_t> rgb(size_t(width) * 3 * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            const double disc = std::exp(-((u - 0.4) * (u - 0.4) + (v - 0.5) * (v - 0.5)) * 30);
            uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(std::lround(40 + 150 * u + 60 * disc));
            p[1] = uint8_t(std::lround(60 + 120 * v * (1 - disc)));
            p[2] = uint8_t(std::lround(200 - 140 * u * v + 40 * std::sin(6 * u)));
        }
    }
    return rgb;
}

// Peak signal-to-noise ratio of a BGRA block against its RGB source, in dB.
inline double psnr(const std::vector<uint8_t> &rgb, const uint8_t *bgra, int width, int height)
{
    double squares = 0;
    const size_t pixels = size_t(width) * height;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            const double d = double(rgb[i * 3 + size_t(c)]) - bgra[i * 4 + size_t(2 - c)];
            squares += d * d;
        }
    }
    const double mse = squares / double(pixels * 3);
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The JPEG without its DHT segments: the decoder must fall back on the standard tables.
inline std::vector<uint8_t> withoutHuffmanTables(const std::vector<uint8_t> &jpeg)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i + 4 <= jpeg.size()) {
        if (jpeg[i] != 0xff) {
            break;
        }
        const uint8_t marker = jpeg[i + 1];
        if (marker == 0xd8) { // start of image, no length
            out.insert(out.end(), jpeg.begin() + long(i), jpeg.begin() + long(i) + 2);
            i += 2;
            continue;
        }
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (marker == 0xda) { // start of scan: the rest is entropy-coded data
            out.insert(out.end(), jpeg.begin() + long(i), jpeg.end());
            return out;
        }
        if (marker != 0xc4) {
            out.insert(out.end(), jpeg.begin() + long(i), jpeg.begin() + long(i + 2 + length));
        }
        i += 2 + length;
    }
    return {};
}

inline bool hasHuffmanTables(const std::vector<uint8_t> &jpeg)
{
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) {
            return false;
        }
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc4) {
            return true;
        }
    }
    return false;
}

} // namespace uvctest
