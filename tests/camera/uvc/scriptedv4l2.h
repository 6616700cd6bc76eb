// A scripted V4L2 capture node behind the table of kernel calls: formats, memory-mapped buffers
// filled with numbered YUYV frames, controls that clamp and round as the kernel's control
// framework does, and faults (removal after n frames, a failing STREAMON, a stall, damaged
// buffers). It logs every call but poll, which it counts.
#pragma once

#include <linux/videodev2.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/mman.h>
#include <vector>

#include "gkv4l2device.h"

// Answers the device's kernel calls from memory, with one mutex guarding the state that changes as
// they run. REQBUFS allocates plain vectors, QUERYBUF gives each an offset, mmap turns the offset
// into a pointer, and QBUF queues the index. After STREAMON, poll sleeps on the condition variable
// until a buffer is queued and both the frame interval and any stall are over. DQBUF then paints
// the buffer at the head of the queue and hands it out, and the caller queues it again for a later
// frame. The public settings are read under the mutex but written by the test without it, so they
// belong before streaming starts.
class ScriptedV4l2 : public GkV4l2Calls
{
public:
    struct Format
    {
        uint32_t pixelFormat;
        QVector<QPair<int, int>> sizes; // discrete sizes; empty: a stepwise range
    };
    // A frame interval the node offers for a format and size, in seconds.
    struct Interval
    {
        uint32_t pixelFormat;
        int width;
        int height;
        // The length of one frame, not a rate: 1 over 30 means 30 frames a second.
        uint32_t numerator;
        uint32_t denominator;
    };
    // S_CTRL clamps to minimum and maximum and divides by step, so a test must keep minimum at or
    // below maximum and step above zero.
    struct Control
    {
        int32_t minimum = 0;
        int32_t maximum = 0;
        int32_t step = 1;
        int32_t value = 0;
        uint32_t flags = 0;
    };

    static constexpr int kFd = 42;
    // Distance between the offsets of neighbouring buffers. It is only a token for the index,
    // since each buffer is its own vector, so a buffer may be larger than this step.
    static constexpr uint32_t kOffsetStep = 0x10000;

    ScriptedV4l2()
    {
        formats = { { V4L2_PIX_FMT_YUYV, { { 64, 48 }, { 128, 96 } } } };
        current = { V4L2_PIX_FMT_YUYV, 64, 48 };
    }

    // What the node offers and does; set before the device opens it.
    QVector<Format> formats;
    // The format in force. S_FMT replaces it, and the size of new buffers follows from it: 64x48
    // gives 64 * 2 * 48 = 6144 bytes.
    struct
    {
        uint32_t pixelFormat;
        int width;
        int height;
    } current;
    uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    uint32_t deviceCaps = 0; // with V4L2_CAP_DEVICE_CAPS in capabilities
    QMap<uint32_t, Control> controls;
    QVector<Interval> intervals; // none: ENUM_FRAMEINTERVALS is not answered
    QVector<uint32_t> exposureMenu; // the items of the exposure menu; none: QUERYMENU fails
    // Checked after a frame is made, so with 3 the third DQBUF still succeeds and the call after
    // it fails. 0 acts like 1, and a negative value never removes the node.
    int removeAfterFrames = -1; // then every call fails with ENODEV and poll answers POLLERR
    // An errno value that STREAMON fails with for as long as it is set. It is tested before
    // failNextStreamOn, which stays pending meanwhile.
    int streamOnError = 0;
    int failNextStreamOn = 0; // once
    // Counted from the moment a frame is taken, so a slow reader delays the next frame instead of
    // finding several waiting.
    int frameIntervalMs = 5;
    // The capture time each buffer carries: stampAgeMs before it is taken (negative: after),
    // with stampFlags as its timestamp kind; none while stampAgeMs is unset.
    std::optional<int> stampAgeMs;
    uint32_t stampFlags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    // Faults by frame number (1, 2, ...).
    QVector<int> errorFlagFrames;
    // These frames report half the bytes, 3072 instead of 6144 at 64x48, though the whole buffer
    // is painted.
    QVector<int> halfFrames;
    QVector<int> overlongFrames; // bytesused beyond the buffer's length
    // Takes effect once one frame has been made, so that a stream can start normally before poll
    // begins to report the error.
    bool pollErrorWithoutBuffer = false; // POLLERR while DQBUF finds nothing

    // The new end replaces the earlier one instead of adding to it, so stallFor(0) ends a stall at
    // once.
    void stallFor(int ms)
    {
        std::lock_guard<std::mutex> lock(mutex);
        stallUntil = Clock::now() + std::chrono::milliseconds(ms);
        // A poll waiting for the end of an earlier stall looks again.
        cv.notify_all();
    }
    QStringList calls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.clear();
    }
    int polls() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pollCount;
    }
    int framesMade() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return frames;
    }
    // The capture times the buffers carried, in order.
    std::vector<std::chrono::steady_clock::time_point> bufferStamps() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stamps;
    }
    // An id the node doesn't have reads as 0, because value() returns a default Control and
    // inserts nothing.
    int32_t controlValue(uint32_t id) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return controls.value(id).value;
    }

    // The path is ignored and opening succeeds. The log line says whether all three flags were
    // given; further flags don't change it.
    int open(const char *, int flags) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log << QString("open %1").arg((flags & (O_RDWR | O_NONBLOCK | O_CLOEXEC))
                                              == (O_RDWR | O_NONBLOCK | O_CLOEXEC)
                                          ? "rw-nonblock-cloexec"
                                          : "other");
        return kFd;
    }
    // Buffers, queue and streaming state outlive the close, so a node opened again goes on from
    // where it was left.
    int close(int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log << "close";
        return 0;
    }
    void *mmap(void *, size_t length, int, int, int, off_t offset) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Reverses the offset from QUERYBUF: 0x20000 / 0x10000 gives buffer 2.
        const size_t index = size_t(offset) / kOffsetStep;
        log << QString("mmap %1").arg(index);
        if (index >= buffers.size() || length > buffers[index].size()) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        // The pointer leads straight into the vector, so what DQBUF paints is visible to the
        // caller without a copy. It stays valid until the next successful REQBUFS.
        return buffers[index].data();
    }
    // Nothing is released here, as the memory belongs to the buffers vector.
    int munmap(void *, size_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        log << "munmap";
        return 0;
    }
    // Returns 1 with POLLIN when DQBUF has a frame to give, 1 with the error bits after removal,
    // and 0 on timeout. The wait needs a unique_lock because the condition variable releases the
    // mutex while sleeping, which lets QBUF, STREAMON and stallFor run on other threads.
    int poll(struct pollfd *fds, nfds_t, int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++pollCount;
        fds[0].revents = 0;
        removed = removed || removedAfterThis;
        if (removed || (pollErrorWithoutBuffer && frames >= 1)) {
            fds[0].revents = POLLERR | POLLHUP;
            return 1;
        }
        // A negative time waits without end, as poll does.
        const auto deadline = Clock::now()
            + (timeoutMs < 0 ? std::chrono::milliseconds(std::chrono::hours(24))
                             : std::chrono::milliseconds(timeoutMs));
        while (!frameReadyLocked()) {
            if (Clock::now() >= deadline) {
                return 0;
            }
            // The earliest time at which both the stall and the frame interval are over.
            auto wake = std::max(stallUntil, nextFrame);
            if (wake <= Clock::now()) {
                // If that time has passed, what is missing is a queued buffer or a started stream,
                // whose time can't be known. A wake time in the past would turn the loop into a
                // busy spin, so it looks again after 10 ms or when notified.
                wake = Clock::now() + std::chrono::milliseconds(10);
            }
            // Capped at the deadline: with a stall of 500 ms and a timeout of 100 ms, poll returns
            // 0 after about 100 ms.
            cv.wait_until(lock, std::min(deadline, wake));
        }
        fds[0].revents = POLLIN;
        return 1;
    }

    int ioctl(int, unsigned long request, void *arg) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Removal comes into force on the call after the last frame. From then on STREAMOFF and
        // REQBUFS fail too, so the buffers remain allocated and pointers from mmap remain usable
        // during cleanup.
        removed = removed || removedAfterThis;
        if (removed) {
            log << QString("%1 ENODEV").arg(name(request));
            errno = ENODEV;
            return -1;
        }
        switch (request) {
        case VIDIOC_QUERYCAP: {
            log << "QUERYCAP";
            auto *c = static_cast<v4l2_capability *>(arg);
            c->capabilities = capabilities;
            c->device_caps = deviceCaps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto *d = static_cast<v4l2_fmtdesc *>(arg);
            if (d->index >= uint32_t(formats.size())) {
                return fail(EINVAL);
            }
            d->pixelformat = formats[int(d->index)].pixelFormat;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto *s = static_cast<v4l2_frmsizeenum *>(arg);
            for (const Format &f : formats) {
                if (f.pixelFormat != s->pixel_format) {
                    continue;
                }
                // An empty size list answers index 0 with widths 16 to 640 and heights 16 to 480,
                // both in steps of 16. Higher indexes fall through to EINVAL, which ends the
                // enumeration.
                if (f.sizes.isEmpty() && s->index == 0) {
                    s->type = V4L2_FRMSIZE_TYPE_STEPWISE;
                    s->stepwise = { 16, 640, 16, 16, 480, 16 };
                    return 0;
                }
                if (s->index >= uint32_t(f.sizes.size())) {
                    return fail(EINVAL);
                }
                s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                s->discrete.width = uint32_t(f.sizes[int(s->index)].first);
                s->discrete.height = uint32_t(f.sizes[int(s->index)].second);
                return 0;
            }
            return fail(EINVAL);
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto *e = static_cast<v4l2_frmivalenum *>(arg);
            uint32_t at = 0;
            for (const Interval &i : intervals) {
                // The increment stands last in the condition, so only intervals of the requested
                // format and size are counted. If the first and third entries match, index 1 finds
                // the third.
                if (i.pixelFormat == e->pixel_format && uint32_t(i.width) == e->width
                    && uint32_t(i.height) == e->height && at++ == e->index) {
                    e->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                    e->discrete = { i.numerator, i.denominator };
                    return 0;
                }
            }
            // ENOTTY says the request itself is unsupported, while EINVAL marks the end of the
            // list or a format and size without intervals.
            return fail(intervals.isEmpty() ? ENOTTY : EINVAL);
        }
        // Logged and accepted without effect: the pace of the frames still comes from
        // frameIntervalMs.
        case VIDIOC_S_PARM: {
            const auto *p = static_cast<v4l2_streamparm *>(arg);
            log << QString("S_PARM %1/%2")
                       .arg(p->parm.capture.timeperframe.numerator)
                       .arg(p->parm.capture.timeperframe.denominator);
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            const auto *m = static_cast<v4l2_querymenu *>(arg);
            if (m->id != V4L2_CID_EXPOSURE_AUTO || !exposureMenu.contains(m->index)) {
                return fail(EINVAL);
            }
            return 0;
        }
        case VIDIOC_G_FMT: {
            log << "G_FMT";
            fillFormat(static_cast<v4l2_format *>(arg));
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto *f = static_cast<v4l2_format *>(arg);
            log << QString("S_FMT %1x%2").arg(f->fmt.pix.width).arg(f->fmt.pix.height)
                    + (f->fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG ? " MJPEG" : "");
            // Buffers are sized for the current format, so it can't change until streaming has
            // stopped and REQBUFS 0 has freed them. The refused attempt is already in the log.
            if (streaming || !buffers.empty()) {
                return fail(EBUSY);
            }
            current = { f->fmt.pix.pixelformat, int(f->fmt.pix.width), int(f->fmt.pix.height) };
            fillFormat(f);
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto *r = static_cast<v4l2_requestbuffers *>(arg);
            log << QString("REQBUFS %1").arg(r->count);
            if (streaming) {
                return fail(EBUSY);
            }
            // Queued indexes refer to the old buffers, so they go together with them.
            queued.clear();
            buffers.clear();
            if (r->count > 0) {
                // The caller must read the count back: a request for 8 gets 4. A count of 0 only
                // frees.
                r->count = std::min<uint32_t>(r->count, 4);
                buffers.assign(r->count, std::vector<uint8_t>(sizeImage()));
            }
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            log << QString("QUERYBUF %1").arg(b->index);
            if (b->index >= buffers.size()) {
                return fail(EINVAL);
            }
            b->length = uint32_t(buffers[b->index].size());
            b->m.offset = b->index * kOffsetStep;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            // Buffers queued again while streaming leave no line, so the log doesn't grow with the
            // number of frames.
            if (!streaming) {
                log << QString("QBUF %1").arg(b->index);
            }
            if (b->index >= buffers.size()) {
                return fail(EINVAL);
            }
            queued.push_back(b->index);
            cv.notify_all();
            return 0;
        }
        case VIDIOC_STREAMON:
            log << "STREAMON";
            if (streamOnError) {
                return fail(streamOnError);
            }
            if (failNextStreamOn) {
                const int e = failNextStreamOn;
                failNextStreamOn = 0;
                return fail(e);
            }
            streaming = true;
            // The first frame is due at once, provided that a buffer is queued and no stall is
            // running.
            nextFrame = Clock::now();
            cv.notify_all();
            return 0;
        case VIDIOC_STREAMOFF:
            log << "STREAMOFF";
            streaming = false;
            // The buffers stay allocated but leave the queue, so the caller must queue them again
            // before a restarted stream can deliver.
            queued.clear();
            return 0;
        case VIDIOC_DQBUF: {
            auto *b = static_cast<v4l2_buffer *>(arg);
            // The same test that poll waits on, so a DQBUF right after POLLIN finds its frame
            // unless another call came between.
            if (!frameReadyLocked()) {
                return fail(EAGAIN);
            }
            const uint32_t index = queued.front();
            queued.pop_front();
            ++frames;
            std::vector<uint8_t> &data = buffers[index];
            // Frame n: luma 16 + 10 n everywhere, chroma neutral.
            for (size_t i = 0; i + 1 < data.size(); i += 2) {
                // Frame 1 has luma 26 and frame 2 has 36, so a test can tell from a pixel which
                // frame it got. The byte wraps at frame 24, where 16 + 240 = 256 becomes 0.
                data[i] = uint8_t(16 + 10 * frames);
                data[i + 1] = 128;
            }
            // Also clears the flags and the timestamp, so a frame without stampAgeMs carries time
            // zero and no timestamp kind.
            std::memset(b, 0, sizeof *b);
            b->index = index;
            b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b->memory = V4L2_MEMORY_MMAP;
            b->bytesused = uint32_t(data.size());
            if (halfFrames.contains(frames)) {
                b->bytesused /= 2;
            }
            if (overlongFrames.contains(frames)) {
                b->bytesused *= 4;
            }
            if (errorFlagFrames.contains(frames)) {
                b->flags |= V4L2_BUF_FLAG_ERROR;
            }
            if (stampAgeMs) {
                const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(
                    (Clock::now() - std::chrono::milliseconds(*stampAgeMs)).time_since_epoch());
                b->timestamp.tv_sec = time_t(stamp.count() / 1000000);
                b->timestamp.tv_usec = suseconds_t(stamp.count() % 1000000);
                b->flags |= stampFlags;
                // Stores the time already cut to whole microseconds, as the buffer carries it, so
                // a test can compare for equality.
                stamps.push_back(Clock::time_point(stamp));
            }
            nextFrame = Clock::now() + std::chrono::milliseconds(frameIntervalMs);
            if (removeAfterFrames >= 0 && frames >= removeAfterFrames) {
                removedAfterThis = true;
            }
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            auto *q = static_cast<v4l2_queryctrl *>(arg);
            // Checked before the lookup because operator[] on this map would insert a missing
            // control and make it exist from then on.
            if (!controls.contains(q->id)) {
                return fail(EINVAL);
            }
            const Control &c = controls[q->id];
            q->minimum = c.minimum;
            q->maximum = c.maximum;
            q->step = c.step;
            q->flags = c.flags;
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto *c = static_cast<v4l2_control *>(arg);
            if (!controls.contains(c->id)) {
                return fail(EINVAL);
            }
            c->value = controls[c->id].value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto *c = static_cast<v4l2_control *>(arg);
            log << QString("S_CTRL %1 %2").arg(c->id, 0, 16).arg(c->value);
            if (!controls.contains(c->id)) {
                return fail(EINVAL);
            }
            Control &k = controls[c->id];
            // The kernel's rule: limited to the range, then rounded to the nearest step.
            int64_t v = std::clamp<int64_t>(c->value, k.minimum, k.maximum);
            // Adding half a step before the integer division rounds to the nearest one: with
            // minimum 0 and step 3, a value of 5 gives (5 + 1) / 3 * 3 = 6. The 64-bit type keeps
            // wide ranges from overflowing.
            v = k.minimum + (v - k.minimum + k.step / 2) / k.step * k.step;
            // Rounding can pass the maximum when the range isn't a multiple of the step: with 0 to
            // 11 and step 4, 11 becomes 12 and is cut back to 11.
            k.value = int32_t(std::min<int64_t>(v, k.maximum));
            // Written back so that the caller sees the value in force, not the one it asked for.
            c->value = k.value;
            return 0;
        }
        default:
            return fail(ENOTTY);
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    static int fail(int e)
    {
        errno = e;
        return -1;
    }
    // Names requests for the ENODEV log lines; those not listed appear as hexadecimal numbers.
    static QString name(unsigned long request)
    {
        switch (request) {
        case VIDIOC_DQBUF:
            return "DQBUF";
        case VIDIOC_QBUF:
            return "QBUF";
        case VIDIOC_STREAMOFF:
            return "STREAMOFF";
        case VIDIOC_REQBUFS:
            return "REQBUFS";
        default:
            return QString::number(request, 16);
        }
    }
    // Two bytes a pixel, as YUYV packs them, whatever pixel format is set.
    size_t sizeImage() const { return size_t(current.width) * 2 * current.height; }
    void fillFormat(v4l2_format *f) const
    {
        f->fmt.pix.pixelformat = current.pixelFormat;
        f->fmt.pix.width = uint32_t(current.width);
        f->fmt.pix.height = uint32_t(current.height);
        f->fmt.pix.bytesperline = uint32_t(current.width) * 2;
        f->fmt.pix.sizeimage = uint32_t(sizeImage());
    }
    // The caller must hold the mutex. Besides testing, it puts a pending removal into force, so no
    // frame is reported ready after the last one.
    bool frameReadyLocked()
    {
        if (removedAfterThis) {
            removed = true;
        }
        const auto now = Clock::now();
        return !removed && streaming && !queued.empty() && now >= stallUntil && now >= nextFrame;
    }

    mutable std::mutex mutex;
    std::condition_variable cv;
    QStringList log;
    int pollCount = 0;
    // Runs on across STREAMOFF and REQBUFS, so the fault lists number frames over the object's
    // whole life, not for each stream.
    int frames = 0;
    bool streaming = false;
    bool removed = false;
    // Set by the DQBUF that delivers the last frame. It is kept apart from removed so that this
    // call can still succeed.
    bool removedAfterThis = false;
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
    // Starts at the clock's epoch, which counts as a stall long over.
    Clock::time_point stallUntil;
    std::vector<Clock::time_point> stamps;
    Clock::time_point nextFrame;
};
