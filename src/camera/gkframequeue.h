// The frames a camera library makes while a recording runs, pulled on the library's own thread
// as each is announced and kept in order until the GUI thread takes them. The libraries keep only
// their newest frame, so a GUI thread held up (a long repaint, a slow save, a busy machine) would
// otherwise meet one frame where the camera made several, and the recording would lose the rest.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class GkFrameQueue
{
public:
    // One frame pulled: its pixels (24 bits, rows padded to 4 bytes, of the size started with),
    // valid until it is released, and when the library announced it, on the capture clock.
    struct Frame
    {
        unsigned char *pixels = nullptr;
        unsigned capturedMs = 0;
        int slot = -1;
    };

    // Room for half a second of the camera at its rate, within this budget, and never fewer
    // frames than this.
    static constexpr std::size_t kBudgetBytes = std::size_t(256) << 20;
    static constexpr int kMinFrames = 4;
    // The rate taken for a camera that reads slower.
    static constexpr double kLeastRate = 60;

    GkFrameQueue() = default;
    GkFrameQueue(const GkFrameQueue &) = delete;
    GkFrameQueue &operator=(const GkFrameQueue &) = delete;
    ~GkFrameQueue();

    // GUI thread: frames of this size from now on, room for about framesPerSecond / 2 of them
    // within the budget; false when the memory for kMinFrames cannot be had (nothing is queued
    // then).
    bool start(int width, int height, double framesPerSecond);
    // GUI thread: no frame is pulled from now on; returns once a pull in progress has ended. The
    // frames still waiting stay to be taken.
    void stop();
    // GUI thread: the frames still waiting are dropped, counted as lost, and the memory goes.
    void clear();
    bool running() const;
    int width() const { return m_width; }
    int height() const { return m_height; }

    // The library's thread, for each frame it announces: while running, pull fills a free frame
    // (it answers whether the library gave a frame of the size), which then waits for the GUI
    // thread. A frame that finds no free room, or that pull cannot fill, is lost, and counted.
    void push(const std::function<bool(unsigned char *)> &pull, unsigned capturedMs);

    // GUI thread: the oldest frame waiting, false when none is; release gives its room back.
    bool take(Frame &frame);
    void release(const Frame &frame);
    // GUI thread: as release, but the frame's pixels become buffer's, and buffer's memory (of
    // the size started with, allocated with new[]) becomes the room: the newest frame reaches
    // the camera's frame buffer without a copy.
    void releaseInto(const Frame &frame, unsigned char *&buffer);
    // How many frames wait to be taken.
    int waiting() const;

    // Frames announced since the start (less those the library then did not give), and those of
    // them lost before the GUI thread took them.
    unsigned announced() const;
    unsigned lost() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_pullEnded;
    std::vector<std::unique_ptr<unsigned char[]>> m_frames;
    std::vector<unsigned> m_capturedMs;
    std::vector<int> m_free; // rooms no frame is in
    std::vector<int> m_order; // rooms of the frames waiting, oldest first (a ring)
    std::size_t m_orderHead = 0;
    std::size_t m_orderCount = 0;
    std::size_t m_frameBytes = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_running = false;
    int m_pulling = 0; // pulls in progress, outside the lock
    unsigned m_announced = 0;
    unsigned m_lost = 0;
};
