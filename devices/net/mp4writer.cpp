// The MP4 writer: RGB frames are queued by the caller without waiting, converted to YUV in bands
// on a stage of their own, and encoded (libx264 on frame threads) and muxed (libavformat) on
// another, into a file that this class opens itself. The file is fragmented: a key frame at least
// every second starts a fragment that carries its own index, so a full disk, a removed drive or a
// killed process leaves every whole fragment playable, and the index at the file's start is given
// the length of what the file holds after each fragment. FFmpeg's libraries (with every codec's,
// some hundred in all) are loaded by the first recording, not with this library, which the
// application loads before its first window.
#include "mp4writer.h"

#include "gesknam.h"
#include "rgbtoyuv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

Mp4Writer::~Mp4Writer() = default;

namespace {

// Sides beyond 16384 pixels and pictures beyond H.264's largest level (139264 macroblocks) are
// refused; the caps also keep every size product far from overflow.
constexpr int kMaxSidePixels = 16384;
constexpr int64_t kMaxMacroblocks = 139264;
// The file's clock. FFmpeg's programs re-time a file's frames at the rate they guess for it, and
// for H.264 that guess is, in this order: the track clock divided by the greatest common divisor
// of the first frames' durations in ticks, when that divisor is more than one; else a standard
// rate close enough to the first durations, which for a camera whose frames come 35 to 45 ms apart
// is slower than the closest of them; else, for a track clock of more than 210 ticks a second, the
// average rate. Each of the last two puts two frames that came closer than its interval on one
// time (reported as a timing fault). So the stamps have a resolution of five milliseconds (finer
// than any camera's frame interval) on a clock of twice that many ticks: every stamp lies on an
// even tick, the divisor is two, and the guess is the stamps' own resolution (or a coarser one
// that the first frames all lie on).
constexpr int kStampsPerSecond = 200;
constexpr int64_t kTicksPerStamp = 2;
constexpr int kTicksPerSecond = kStampsPerSecond * kTicksPerStamp;
constexpr AVRational kTick = { 1, kTicksPerSecond };
constexpr AVRational kStamp = { 1, kStampsPerSecond };
constexpr int kMaxFps = kStampsPerSecond;
constexpr int kUnknownFps = 30;
// A fragment, and the key frame that starts it, at least this often: what a crash can take is the
// fragment being filled. Frames that stop coming (a trigger that waits) do not hold a fragment back
// for longer than a second either.
constexpr int64_t kFragmentTicks = kTicksPerSecond;
constexpr std::chrono::seconds kIdleFlush { 1 };
// Frames waiting for the converter: enough to ride out an encoder hiccup (a key frame, a slow
// write, a busy machine) at the camera's rate, since a frame that finds no room is not taken
// (the caller never waits): sixteen at 1080p (some 100 MB), ten at 3840x2160, within a
// sixteenth of the memory; fewer for huge pictures, but always one being converted and one being
// filled. All are allocated and touched at the start, so that a steady recording allocates
// nothing.
constexpr int kMaxQueueFrames = 16;
constexpr int kMinQueueFrames = 2;
constexpr std::size_t kQueueBudgetBytes = 256u << 20;
// Converted pictures waiting for the encoder: one being filled, one being encoded, one between.
constexpr int kConvertedFrames = 3;
// The preset is the slowest (the best picture for the bit rate) that encodes the camera's pixels
// in half of the cores the process may use, so that the rest of the program keeps the other
// half. What one core encodes a second, with frame threads, of a camera's grainy pictures:
// veryfast some 55 million pixels, superfast 80, ultrafast 105 (measured on 2 to 8 cores).
struct Preset
{
    const char *name;
    int64_t pixelsPerCoreSecond;
};
constexpr Preset kPresets[] = {
    { "veryfast", 55000000 },
    { "superfast", 80000000 },
    { "ultrafast", 105000000 },
};
// A frame the encoder's threads have held longer than a fragment is let out by ending that
// encoder and starting a new one at the next frame (a camera that slows down, a trigger): the
// file is never more than a fragment behind the frames it was given.
constexpr std::chrono::seconds kHeldInEncoder { 1 };
// The conversion is split into bands of rows over at most this many threads.
constexpr int kMaxBandThreads = 4;
constexpr int kIoBufferBytes = 256 * 1024;

// The index at the file's start is written before any frame, with no duration; every frame is in
// the fragments after it. Readers that take the duration from the index alone (exiftool, file
// managers) would read such a recording as lasting no time at all, so once the file holds what it
// keeps, the index's movie, track and media headers are given its length. Players that read the
// fragments read the same length either way.
uint32_t readBig32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void writeBig(uint8_t *p, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = uint8_t(value & 0xff);
        value >>= 8;
    }
}

// Box types of the index and where a header keeps its time scale and duration, by its version
// (0: 32-bit times, 1: 64-bit). The track header has no time scale of its own: the movie's.
struct HeaderFields
{
    int timescale; // offset from the box start, or -1
    int duration;
};

HeaderFields fieldsOf(const char *type, int version)
{
    if (std::memcmp(type, "tkhd", 4) == 0) {
        return version == 1 ? HeaderFields { -1, 36 } : HeaderFields { -1, 28 };
    }
    return version == 1 ? HeaderFields { 28, 32 } : HeaderFields { 20, 24 };
}

// Gives the headers inside [begin, end) of the index the duration `ticks` of the track clock;
// `movieScale` is the movie header's time scale once read. False when the boxes do not hold
// together.
bool stampHeaders(std::vector<uint8_t> &index,
                  std::size_t begin,
                  std::size_t end,
                  int64_t ticks,
                  int ticksPerSecond,
                  uint32_t &movieScale)
{
    std::size_t at = begin;
    while (at + 8 <= end) {
        const uint64_t size = readBig32(&index[at]);
        const char *type = reinterpret_cast<const char *>(&index[at + 4]);
        if (size < 8 || size > end - at) {
            return false;
        }
        const std::size_t boxEnd = at + std::size_t(size);
        if (std::memcmp(type, "trak", 4) == 0 || std::memcmp(type, "mdia", 4) == 0) {
            if (!stampHeaders(index, at + 8, boxEnd, ticks, ticksPerSecond, movieScale)) {
                return false;
            }
        } else if (std::memcmp(type, "mvhd", 4) == 0 || std::memcmp(type, "tkhd", 4) == 0
                   || std::memcmp(type, "mdhd", 4) == 0) {
            const int version = size > 8 ? index[at + 8] : -1;
            if (version != 0 && version != 1) {
                return false;
            }
            const HeaderFields f = fieldsOf(type, version);
            const int width = version == 1 ? 8 : 4;
            if (std::size_t(f.duration + width) > size) {
                return false;
            }
            uint32_t scale = movieScale;
            if (f.timescale >= 0) {
                scale = readBig32(&index[at + std::size_t(f.timescale)]);
                if (std::memcmp(type, "mvhd", 4) == 0) {
                    movieScale = scale;
                }
            }
            if (scale == 0) {
                return false;
            }
            const uint64_t duration = (uint64_t(ticks) * scale + uint64_t(ticksPerSecond) / 2)
                / uint64_t(ticksPerSecond);
            if (version == 0 && duration >= 0xffffffffu) {
                return false;
            }
            writeBig(&index[at + std::size_t(f.duration)], duration, width);
        }
        at = boxEnd;
    }
    return true;
}

// The index of the file open on fd, at its start after the file type box, given the duration
// `ticks`. Nothing is written unless every header was found where it belongs.
void stampDuration(int fd, int64_t ticks, int ticksPerSecond)
{
    constexpr std::size_t kMaxIndexBytes = 64 * 1024;
    uint8_t head[8];
    if (ticks <= 0 || ::pread(fd, head, 8, 0) != 8) {
        return;
    }
    // The file type box, then the index.
    const std::size_t indexAt = readBig32(head);
    if (indexAt < 8 || indexAt > kMaxIndexBytes || ::pread(fd, head, 8, off_t(indexAt)) != 8
        || std::memcmp(head + 4, "moov", 4) != 0) {
        return;
    }
    const std::size_t indexSize = readBig32(head);
    if (indexSize < 8 || indexSize > kMaxIndexBytes) {
        return;
    }
    std::vector<uint8_t> index(indexSize);
    if (::pread(fd, index.data(), indexSize, off_t(indexAt)) != ssize_t(indexSize)) {
        return;
    }
    uint32_t movieScale = 0;
    if (!stampHeaders(index, 8, indexSize, ticks, ticksPerSecond, movieScale) || movieScale == 0) {
        return;
    }
    // The same bytes in the same place: a full disk cannot refuse them.
    (void)!::pwrite(fd, index.data(), indexSize, off_t(indexAt));
}
// Each queued row starts on a cache line, so that no two bands of the conversion share one.
constexpr std::size_t kRowAlignBytes = 64;

// Marks the calling thread, and the threads it starts from then on, as batch work: the same share
// of the processor as before, but a wake-up never takes the processor from a running thread. On
// two cores a frame handed over would otherwise wake the writer, or the writer the encoder's
// threads, onto the core of the caller, which then waits for its turn to return. A refusal
// leaves the thread as it was.
void scheduleAsBatch()
{
    sched_param param = {};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

// The FFmpeg functions the writer calls, looked up in the libraries of the headers' major versions.
#define SIM_FFMPEG_FUNCTIONS(X) \
    X(av_dict_free) \
    X(av_dict_set) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_free) \
    X(av_freep) \
    X(av_interleaved_write_frame) \
    X(av_log_get_level) \
    X(av_log_set_level) \
    X(av_malloc) \
    X(av_opt_set) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_rescale_ts) \
    X(av_write_frame) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_encoder_by_name) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avformat_alloc_output_context2) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_write_header) \
    X(avio_alloc_context) \
    X(avio_context_free) \
    X(avio_flush)

struct Ffmpeg
{
#define SIM_FFMPEG_MEMBER(name) decltype(&::name) name = nullptr;
    SIM_FFMPEG_FUNCTIONS(SIM_FFMPEG_MEMBER)
#undef SIM_FFMPEG_MEMBER
};

#define SIM_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// Loaded once, by the first recording, and kept; null when a library or a function is missing,
// which is said once on the standard error (the recording then fails to start).
const Ffmpeg *ffmpeg()
{
    static Ffmpeg table;
    static const Ffmpeg *loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        const char *const files[] = {
            SIM_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
            SIM_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
            SIM_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
        };
        std::vector<void *> handles;
        for (const char *file : files) {
            void *h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
            if (!h) {
                const char *why = dlerror();
                std::fprintf(stderr,
                             "MP4 recording is not possible: %s could not be loaded%s%s\n",
                             file,
                             why ? ": " : "",
                             why ? why : "");
                return;
            }
            handles.push_back(h);
        }
        auto find = [&handles](const char *name) -> void * {
            for (void *h : handles) {
                if (void *f = dlsym(h, name)) {
                    return f;
                }
            }
            return nullptr;
        };
        bool all = true;
#define SIM_FFMPEG_FIND(name) \
    table.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
    if (!table.name && all) { \
        all = false; \
        std::fprintf(stderr, "MP4 recording is not possible: FFmpeg lacks %s\n", #name); \
    }
        SIM_FFMPEG_FUNCTIONS(SIM_FFMPEG_FIND)
#undef SIM_FFMPEG_FIND
        if (all) {
            loaded = &table;
        }
    });
    return loaded;
}

// The encoders of this process encode at most one frame in this many milliseconds, for the tests
// that need a writer slower than the camera; 0 for no limit.
std::atomic<unsigned> g_encodeIntervalMs { 0 };

struct QueuedFrame
{
    std::vector<uint8_t> rgb;
    int64_t pts = 0; // in ticks
};

struct ConvertedFrame
{
    AVFrame *yuv = nullptr;
    int64_t pts = 0; // in ticks
};

int coresWeMayUse()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return 1;
    }
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

std::size_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageBytes > 0 ? std::size_t(pages) * std::size_t(pageBytes) : 0;
}

const char *presetFor(int64_t pixelsPerSecond, int cores)
{
    for (const Preset &preset : kPresets) {
        if (preset.pixelsPerCoreSecond * cores >= 2 * pixelsPerSecond) {
            return preset.name;
        }
    }
    return kPresets[std::size(kPresets) - 1].name;
}

// Threads that take bands of one picture beside the thread that asks, which takes its share too.
// Made by the converter thread, so that they are scheduled as it is.
class BandThreads
{
public:
    explicit BandThreads(int threads)
    {
        // Fewer helpers than asked for, when the system has no more threads to give, still
        // convert every band.
        try {
            for (int i = 1; i < threads; ++i) {
                m_threads.emplace_back([this] { serve(); });
            }
        } catch (const std::exception &) { }
    }
    BandThreads(const BandThreads &) = delete;
    BandThreads &operator=(const BandThreads &) = delete;
    ~BandThreads()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads) {
            thread.join();
        }
    }

    int threads() const { return static_cast<int>(m_threads.size()) + 1; }

    // Runs band(0) to band(bands - 1) and returns when all have ended.
    void run(int bands, const std::function<void(int)> &band)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_job = &band;
        m_bands = bands;
        m_next = 0;
        m_running = 0;
        m_wake.notify_all();
        take(lock);
        m_done.wait(lock, [this] { return m_next >= m_bands && m_running == 0; });
        m_job = nullptr;
    }

private:
    // Takes bands until none is left; called and left with the lock held.
    void take(std::unique_lock<std::mutex> &lock)
    {
        while (m_job && m_next < m_bands) {
            const int index = m_next++;
            const std::function<void(int)> *job = m_job;
            ++m_running;
            lock.unlock();
            (*job)(index);
            lock.lock();
            --m_running;
        }
        m_done.notify_all();
    }

    void serve()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || (m_job && m_next < m_bands); });
            if (m_quit) {
                return;
            }
            take(lock);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)> *m_job = nullptr;
    int m_bands = 0;
    int m_next = 0;
    int m_running = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

void quietFfmpegLog(const Ffmpeg &ff)
{
    static std::once_flag once;
    std::call_once(once, [&ff] {
        if (ff.av_log_get_level() > AV_LOG_ERROR) {
            ff.av_log_set_level(AV_LOG_ERROR);
        }
    });
}

class FfmpegMp4Writer final : public Mp4Writer
{
public:
    explicit FfmpegMp4Writer(const Ffmpeg &ff)
        : m_ff(ff)
    { }
    FfmpegMp4Writer(const FfmpegMp4Writer &) = delete;
    FfmpegMp4Writer &operator=(const FfmpegMp4Writer &) = delete;

    ~FfmpegMp4Writer() override
    {
        std::lock_guard<std::mutex> call(m_callMutex);
        if (!m_closed) {
            m_closed = true;
            finish();
        }
        release();
    }

    bool start(
        int width, int height, int fps, int bitRate, int keyInterval, const std::string &utf8Path);
    // Undoes a start that failed part way: frees everything and removes the file if we made it.
    void abandon();

    int32_t write(const void *rgb, unsigned timeMs) override;
    int32_t waitForRoom(unsigned timeoutMs) override;
    int32_t close(Mp4Outcome *outcome) override;

private:
    bool openFile(const std::string &utf8Path);
    bool openEncoder();
    bool openMuxer(int fps);
    // The converter thread: takes the queued frames in order, converts each in bands into a free
    // picture and hands it to the encoder thread.
    void convertFrames();
    void convert(const QueuedFrame &frame, AVFrame *yuv, BandThreads &bands) const;
    // The encoder thread: opens the encoder, so that the encoder's threads are started from this
    // one and scheduled as it is, reports whether it opened, then encodes the converted pictures
    // until stopped.
    void encodeFrames(std::promise<bool> *opened);
    int32_t encode(const ConvertedFrame &frame);
    int32_t sendToEncoder(const AVFrame *frame);
    // Ends the encoder, so that the frames its threads hold reach the file, and starts another
    // with the same settings for the frames to come.
    int32_t restartEncoder();
    int32_t mux(AVPacket *packet);
    // Writes out the fragment being filled, if it has a frame.
    int32_t flushFragment();
    // Notes what the file holds once the muxer has handed its buffered bytes to the file:
    // every fragment it wrote out is whole on disk, and the index says how long they last.
    int32_t commit(uint32_t frames, int64_t endTicks);
    int64_t averageDuration() const;
    // The first failure of either thread is the writer's.
    void fail(int32_t error);
    int32_t finish();
    // After a failed write: the file is cut back to its last whole fragment.
    void keepWholeFragments();
    void release();

    static int writePacket(void *opaque, uint8_t *buf, int size);
    static int64_t seekFile(void *opaque, int64_t offset, int whence);

    const Ffmpeg &m_ff;
    int m_width = 0;
    int m_height = 0;
    int m_evenWidth = 0;
    int m_evenHeight = 0;
    int m_fps = 1;
    int m_bitRate = 0;
    int m_keyInterval = 1;
    int m_cores = 1;
    std::size_t m_inputStride = 0;
    std::size_t m_queueStride = 0;

    std::string m_path;
    int m_fd = -1;
    bool m_createdFile = false;
    int m_osError = 0; // errno of the first write to the file that failed
    // What the file holds whole: its bytes, the frames in them and the ticks they span. Encoder
    // thread only, then close.
    int64_t m_committedBytes = 0;
    uint32_t m_committedFrames = 0;
    int64_t m_committedTicks = 0;
    uint32_t m_packetsMuxed = 0;
    int64_t m_muxedEndTicks = 0; // the latest end (stamp and duration) of a frame muxed

    AVFormatContext *m_format = nullptr;
    AVIOContext *m_io = nullptr;
    AVStream *m_stream = nullptr;
    AVCodecContext *m_encoder = nullptr;
    AVPacket *m_packet = nullptr;
    bool m_headerWritten = false;

    // Encoder thread only (and close, once the thread has ended).
    int64_t m_firstPts = 0;
    int64_t m_lastPts = 0;
    int64_t m_lastKeyPts = 0;
    int64_t m_framesEncoded = 0;
    bool m_keyNext = true; // the next frame starts a fragment (the first, or a new encoder's)
    bool m_lastPackets = false; // the encoder is drained at the close: its packets end the file
    // When each frame still inside the encoder was given to it, oldest first.
    std::deque<std::chrono::steady_clock::time_point> m_inEncoder;

    // Caller side: write and close may come from any thread, one at a time.
    std::mutex m_callMutex;
    bool m_closed = false;
    bool m_hasStamp = false;
    int64_t m_lastStamp = 0; // in ticks
    int64_t m_originMs = 0; // the first frame's stamp

    // Shared by the caller and both threads under m_queueMutex. The queue is a ring of
    // preallocated frames so that write never allocates; the slot at m_head stays counted until
    // it has been converted. The converted pictures are a ring of their own, the one at
    // m_convertedHead counted until it has been encoded.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::vector<QueuedFrame> m_queue;
    int m_queueFrames = kMinQueueFrames;
    int m_head = 0;
    int m_count = 0;
    std::vector<ConvertedFrame> m_converted;
    int m_convertedHead = 0;
    int m_convertedCount = 0;
    bool m_stopping = false;
    bool m_convertingDone = false;
    int32_t m_error = GESKNAM_S_OK;
    uint32_t m_taken = 0;
    uint32_t m_dropped = 0;
    std::thread m_converterThread;
    std::thread m_encoderThread;
};

bool FfmpegMp4Writer::start(
    int width, int height, int fps, int bitRate, int keyInterval, const std::string &utf8Path)
{
    if (width <= 0 || height <= 0 || width > kMaxSidePixels || height > kMaxSidePixels
        || bitRate <= 0 || keyInterval <= 0 || utf8Path.empty()) {
        return false;
    }
    const int64_t macroblocks = int64_t((width + 15) / 16) * ((height + 15) / 16);
    if (macroblocks > kMaxMacroblocks) {
        return false;
    }
    m_width = width;
    m_height = height;
    // yuv420p halves both directions, so x264 needs even sizes.
    m_evenWidth = (width + 1) & ~1;
    m_evenHeight = (height + 1) & ~1;
    // No rate (a camera whose first frame has not come yet) is taken as 30 frames a second: x264
    // shares the bit rate out by it at first, and at one frame a second it would give each frame
    // a whole second's bits, a file several times too large until it had learned better.
    m_fps = fps < 1 ? kUnknownFps : (fps > kMaxFps ? kMaxFps : fps);
    m_bitRate = bitRate;
    m_keyInterval = keyInterval;
    m_cores = coresWeMayUse();
    m_inputStride = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
    m_queueStride = (static_cast<std::size_t>(m_evenWidth) * 3 + kRowAlignBytes - 1)
        / kRowAlignBytes * kRowAlignBytes;

    const std::size_t frameBytes = m_queueStride * static_cast<std::size_t>(m_evenHeight);
    const std::size_t memory = physicalMemoryBytes();
    const std::size_t budget
        = memory > 0 ? std::min(kQueueBudgetBytes, memory / 16) : kQueueBudgetBytes;
    const std::size_t fitting = budget / frameBytes;
    m_queueFrames = fitting < kMinQueueFrames
        ? kMinQueueFrames
        : (fitting > kMaxQueueFrames ? kMaxQueueFrames : static_cast<int>(fitting));
    m_queue.resize(static_cast<std::size_t>(m_queueFrames));
    for (QueuedFrame &frame : m_queue) {
        frame.rgb.resize(frameBytes);
    }
    m_converted.resize(kConvertedFrames);
    for (ConvertedFrame &frame : m_converted) {
        frame.yuv = m_ff.av_frame_alloc();
        if (!frame.yuv) {
            return false;
        }
        frame.yuv->format = AV_PIX_FMT_YUV420P;
        frame.yuv->width = m_evenWidth;
        frame.yuv->height = m_evenHeight;
        if (m_ff.av_frame_get_buffer(frame.yuv, 0) < 0) {
            return false;
        }
    }
    m_packet = m_ff.av_packet_alloc();
    if (!m_packet) {
        return false;
    }

    quietFfmpegLog(m_ff);
    // The muxer comes first: whether it wants global headers decides how the encoder is opened.
    if (m_ff.avformat_alloc_output_context2(&m_format, nullptr, "mp4", nullptr) < 0 || !m_format) {
        return false;
    }
    std::promise<bool> opened;
    std::future<bool> encoderOpened = opened.get_future();
    m_encoderThread = std::thread([this, &opened] { encodeFrames(&opened); });
    if (!encoderOpened.get()) {
        return false;
    }
    m_converterThread = std::thread([this] { convertFrames(); });

    // The file is touched last, so that an existing one is emptied only when nothing but the
    // header is left to go wrong. The threads wait for frames until then.
    return openFile(utf8Path) && openMuxer(m_fps);
}

bool FfmpegMp4Writer::openFile(const std::string &utf8Path)
{
    // Our own descriptor, never an FFmpeg URL: "pipe:1.mp4" or "tcp:x.mp4" must stay file names.
    // O_EXCL tells us whether the file is ours to remove if the start fails. Opened for reading
    // too, so that the index can be given the recording's length (stampDuration); a file we may
    // only write is written all the same.
    int fd = ::open(utf8Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        m_createdFile = true;
    } else if (errno == EEXIST) {
        // Non-blocking so that a FIFO without a reader fails here instead of hanging the caller.
        fd = ::open(utf8Path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == EACCES) {
            fd = ::open(utf8Path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        }
        if (fd >= 0) {
            struct stat info = {};
            const int flags = ::fcntl(fd, F_GETFL);
            if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode)
                || S_ISSOCK(info.st_mode) || flags < 0
                || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0
                || (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)) {
                ::close(fd);
                fd = -1;
            }
        }
    }
    if (fd < 0) {
        return false;
    }
    m_fd = fd;
    m_path = utf8Path;
    return true;
}

bool FfmpegMp4Writer::openEncoder()
{
    const AVCodec *codec = m_ff.avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        return false;
    }
    m_encoder = m_ff.avcodec_alloc_context3(codec);
    if (!m_encoder) {
        return false;
    }
    m_encoder->width = m_evenWidth;
    m_encoder->height = m_evenHeight;
    m_encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    m_encoder->sample_aspect_ratio = AVRational { 1, 1 };
    // Stamps are real capture times; the nominal rate only seeds rate control. The encoder counts
    // in stamps, not ticks: the stream's timing in the picture parameters then states the stamps'
    // own rate, which readers take as the file's rate when it holds too few frames to guess one
    // from (the track's clock would be read as a rate of 400 frames a second, and then the average
    // rate taken, on which frames that came closer than the average share a time).
    m_encoder->time_base = kStamp;
    m_encoder->framerate = AVRational { m_fps, 1 };
    m_encoder->bit_rate = m_bitRate;
    m_encoder->gop_size = m_keyInterval;
    // Frame threads, as many as x264 finds worth for the cores we may run on: each encodes a
    // frame of its own, a few rows behind the one before, which keeps every core busy where
    // threads that share one frame's slices wait for each other.
    m_encoder->thread_count = 0;
    m_encoder->thread_type = FF_THREAD_FRAME;
    m_encoder->color_range = AVCOL_RANGE_MPEG;
    m_encoder->colorspace = AVCOL_SPC_BT709;
    m_encoder->color_primaries = AVCOL_PRI_BT709;
    m_encoder->color_trc = AVCOL_TRC_BT709;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER) {
        m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    AVDictionary *options = nullptr;
    // The nominal rate may be an early, low estimate, so it never counts for less than 30 fps.
    // The bit rate is high enough that a faster preset's looser compression does not show. High
    // profile plays everywhere.
    const int64_t pixelsPerSecond
        = static_cast<int64_t>(m_evenWidth) * m_evenHeight * (m_fps < 30 ? 30 : m_fps);
    m_ff.av_dict_set(&options, "preset", presetFor(pixelsPerSecond, m_cores), 0);
    m_ff.av_dict_set(&options, "profile", "high", 0);
    // No B-frames and no look-ahead: a frame leaves the encoder as soon as its thread is done,
    // so the file is never further behind than the fragment being filled and the frames on the
    // encoder's threads, and decoding order is stamp order.
    m_encoder->max_b_frames = 0;
    m_ff.av_dict_set(&options, "rc-lookahead", "0", 0);
    // Without look-ahead x264 has no tree of macroblock references to build: said here, it does
    // not warn that it goes without.
    m_ff.av_dict_set(&options, "x264-params", "sync-lookahead=0:mbtree=0", 0);
    const int opened = m_ff.avcodec_open2(m_encoder, codec, &options);
    m_ff.av_dict_free(&options);
    return opened >= 0;
}

bool FfmpegMp4Writer::openMuxer(int fps)
{
    uint8_t *buffer = static_cast<uint8_t *>(m_ff.av_malloc(kIoBufferBytes));
    if (!buffer) {
        return false;
    }
    m_io = m_ff.avio_alloc_context(
        buffer, kIoBufferBytes, 1, this, nullptr, &writePacket, &seekFile);
    if (!m_io) {
        m_ff.av_free(buffer);
        return false;
    }
    m_format->pb = m_io;
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;

    m_stream = m_ff.avformat_new_stream(m_format, nullptr);
    if (!m_stream || m_ff.avcodec_parameters_from_context(m_stream->codecpar, m_encoder) < 0) {
        return false;
    }
    m_stream->time_base = kTick;
    m_stream->avg_frame_rate = AVRational { fps, 1 };

    AVDictionary *options = nullptr;
    // Without this the muxer would raise the track's clock to 12800 ticks a second (see kTick).
    m_ff.av_dict_set(&options, "video_track_timescale", std::to_string(kTicksPerSecond).c_str(), 0);
    // An empty index first, then fragments that each index their own frames, starting at a key
    // frame or after a second at most; offsets count from each fragment, as players expect.
    m_ff.av_dict_set(&options, "movflags", "empty_moov+frag_keyframe+default_base_moof", 0);
    // The muxer gathers a fragment in a buffer of its own, grown anew for each fragment: a
    // quarter of a picture at most keeps that buffer from ever being the size of one, so a steady
    // recording allocates no picture-sized memory (at 1280x720 and 10 Mbit/s, half a second).
    const std::size_t fragmentBytes = m_inputStride * static_cast<std::size_t>(m_height) / 4;
    m_ff.av_dict_set(&options, "frag_size", std::to_string(fragmentBytes).c_str(), 0);
    // The encoder thread waits for this before it takes a frame.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    const int written = m_ff.avformat_write_header(m_format, &options);
    m_ff.av_dict_free(&options);
    if (written < 0 || m_io->error < 0) {
        return false;
    }
    m_ff.avio_flush(m_io);
    if (m_io->error < 0 || commit(0, 0) != GESKNAM_S_OK) {
        return false;
    }
    m_headerWritten = true;
    m_queueChanged.notify_all();
    return true;
}

void FfmpegMp4Writer::abandon()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
        m_convertingDone = !m_converterThread.joinable();
    }
    m_queueChanged.notify_all();
    if (m_converterThread.joinable()) {
        m_converterThread.join();
    }
    if (m_encoderThread.joinable()) {
        m_encoderThread.join();
    }
    m_closed = true;
    release();
    if (m_createdFile) {
        ::unlink(m_path.c_str());
        m_createdFile = false;
    }
}

int32_t FfmpegMp4Writer::write(const void *rgb, unsigned timeMs)
{
    std::lock_guard<std::mutex> call(m_callMutex);
    if (m_closed) {
        return GESKNAM_E_UNEXPECTED;
    }
    if (!rgb) {
        return GESKNAM_E_POINTER;
    }
    int slot = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_error != GESKNAM_S_OK) {
            return m_error;
        }
        // The caller never waits for the encoder: a camera's next frame would wait with it. A
        // frame that finds no room is not taken, and counted.
        if (m_count >= m_queueFrames) {
            ++m_dropped;
            return GESKNAM_S_FALSE;
        }
        slot = (m_head + m_count) % m_queueFrames;
    }

    // The slot is not counted yet, so the converter cannot be reading it.
    QueuedFrame &frame = m_queue[static_cast<std::size_t>(slot)];
    const auto *src = static_cast<const uint8_t *>(rgb);
    uint8_t *dst = frame.rgb.data();
    const std::size_t rowBytes = static_cast<std::size_t>(m_width) * 3;
    if (m_inputStride == m_queueStride && m_evenWidth == m_width) {
        // The caller's rows are laid out as ours (even widths whose rows are whole multiples of
        // the alignment, 1920 and 3840 among them): one copy of the whole frame, which the C
        // library streams past the caches as it does any large copy.
        std::memcpy(dst, src, m_inputStride * static_cast<std::size_t>(m_height));
    } else {
        for (int y = 0; y < m_height; ++y) {
            uint8_t *row = dst + static_cast<std::size_t>(y) * m_queueStride;
            std::memcpy(row, src + static_cast<std::size_t>(y) * m_inputStride, rowBytes);
            if (m_evenWidth != m_width) {
                std::memcpy(row + rowBytes, row + rowBytes - 3, 3);
            }
        }
    }
    if (m_evenHeight != m_height) {
        std::memcpy(dst + static_cast<std::size_t>(m_height) * m_queueStride,
                    dst + static_cast<std::size_t>(m_height - 1) * m_queueStride,
                    m_queueStride);
    }

    // The file's time starts at its first frame, whatever clock the caller stamps with (a camera
    // stamps with the time since it opened, which may be long before the recording started).
    if (!m_hasStamp) {
        m_originMs = timeMs;
    }
    // x264 and the MP4 index need strictly increasing stamps; a repeated or early one is nudged.
    const int64_t sinceOriginMs = static_cast<int64_t>(timeMs) - m_originMs;
    int64_t pts = (sinceOriginMs * kStampsPerSecond + 500) / 1000 * kTicksPerStamp;
    if (m_hasStamp && pts <= m_lastStamp) {
        pts = m_lastStamp + kTicksPerStamp;
    }
    m_lastStamp = pts;
    m_hasStamp = true;
    frame.pts = pts;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        ++m_count;
        ++m_taken;
    }
    m_queueChanged.notify_all();
    return GESKNAM_S_OK;
}

int32_t FfmpegMp4Writer::waitForRoom(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    const bool room = m_queueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return m_count < m_queueFrames || m_error != GESKNAM_S_OK || m_stopping;
    });
    if (m_stopping) {
        return GESKNAM_E_UNEXPECTED;
    }
    if (m_error != GESKNAM_S_OK) {
        return m_error;
    }
    return room ? GESKNAM_S_OK : GESKNAM_S_FALSE;
}

int32_t FfmpegMp4Writer::close(Mp4Outcome *outcome)
{
    std::lock_guard<std::mutex> call(m_callMutex);
    if (m_closed) {
        return GESKNAM_E_UNEXPECTED;
    }
    m_closed = true;
    const int32_t result = finish();
    if (outcome) {
        outcome->osError = m_osError;
        outcome->frames = m_committedFrames;
        outcome->durationMs = static_cast<uint32_t>((m_committedTicks * 1000 + kTicksPerSecond / 2)
                                                    / kTicksPerSecond);
        outcome->taken = m_taken;
        outcome->dropped = m_dropped;
    }
    release();
    return result;
}

void FfmpegMp4Writer::fail(int32_t error)
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_error == GESKNAM_S_OK) {
            m_error = error;
        }
    }
    m_queueChanged.notify_all();
}

void FfmpegMp4Writer::convertFrames()
{
    scheduleAsBatch();
    // Half the cores at most convert: the encoder's threads want the others.
    BandThreads bands(std::max(1, std::min(kMaxBandThreads, m_cores / 2)));
    try {
        for (;;) {
            const QueuedFrame *frame = nullptr;
            ConvertedFrame *target = nullptr;
            bool failed = false;
            {
                std::unique_lock<std::mutex> lock(m_queueMutex);
                // After a failure frames are still taken off the queue, so that the recording's
                // end never waits on a picture nobody will encode.
                m_queueChanged.wait(lock, [this] {
                    return (m_count > 0
                            && (m_convertedCount < kConvertedFrames || m_error != GESKNAM_S_OK))
                        || (m_stopping && m_count == 0);
                });
                if (m_count == 0) {
                    m_convertingDone = true;
                    m_queueChanged.notify_all();
                    return;
                }
                failed = m_error != GESKNAM_S_OK;
                frame = &m_queue[static_cast<std::size_t>(m_head)];
                if (!failed) {
                    target = &m_converted[static_cast<std::size_t>(
                        (m_convertedHead + m_convertedCount) % kConvertedFrames)];
                }
            }
            // The encoder may still hold a reference to the picture it had from this slot.
            const bool writable = failed || m_ff.av_frame_make_writable(target->yuv) >= 0;
            if (!failed && writable) {
                convert(*frame, target->yuv, bands);
                target->pts = frame->pts;
            }
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                m_head = (m_head + 1) % m_queueFrames;
                --m_count;
                if (!writable && m_error == GESKNAM_S_OK) {
                    m_error = GESKNAM_E_FAIL;
                } else if (!failed && writable) {
                    ++m_convertedCount;
                }
            }
            m_queueChanged.notify_all();
        }
    } catch (const std::exception &) {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_error == GESKNAM_S_OK) {
            m_error = GESKNAM_E_FAIL;
        }
        // What is queued will never be converted: the encoder and the callers are let go.
        m_count = 0;
        m_convertingDone = true;
        m_queueChanged.notify_all();
    }
}

void FfmpegMp4Writer::convert(const QueuedFrame &frame, AVFrame *yuv, BandThreads &bands) const
{
    // Bands of an even number of rows, a few per thread so that a thread held up by the machine
    // does not hold the picture back by a whole share.
    const int rowPairs = m_evenHeight / 2;
    const int wanted = bands.threads() == 1 ? 1 : bands.threads() * 4;
    const int count = std::max(1, std::min(wanted, rowPairs));
    const int pairsPerBand = (rowPairs + count - 1) / count;
    const uint8_t *rgb = frame.rgb.data();
    const std::size_t stride = m_queueStride;
    const int pixelPairs = m_evenWidth / 2;
    bands.run(count, [&](int band) {
        const int first = band * pairsPerBand;
        const int last = std::min(rowPairs, first + pairsPerBand);
        for (int pair = first; pair < last; ++pair) {
            const std::size_t row = static_cast<std::size_t>(pair) * 2;
            rgbRowPairToYuv420(rgb + row * stride,
                               rgb + (row + 1) * stride,
                               pixelPairs,
                               yuv->data[0] + row * static_cast<std::size_t>(yuv->linesize[0]),
                               yuv->data[0]
                                   + (row + 1) * static_cast<std::size_t>(yuv->linesize[0]),
                               yuv->data[1] + static_cast<std::size_t>(pair) * yuv->linesize[1],
                               yuv->data[2] + static_cast<std::size_t>(pair) * yuv->linesize[2]);
        }
    });
}

void FfmpegMp4Writer::encodeFrames(std::promise<bool> *opened)
{
    scheduleAsBatch();
    const bool encoderOpened = openEncoder();
    opened->set_value(encoderOpened); // start waits for this before the promise goes
    if (!encoderOpened) {
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastFrame = Clock::now();
    // Nothing may escape a thread; anything thrown counts as a failed frame.
    try {
        for (;;) {
            const ConvertedFrame *frame = nullptr;
            bool failed = false;
            bool done = false;
            bool header = false;
            {
                std::unique_lock<std::mutex> lock(m_queueMutex);
                // The header is written by the caller's start: no frame goes before it.
                const auto ready = [this] {
                    return (m_headerWritten && m_convertedCount > 0) || m_convertingDone
                        || (m_stopping && !m_headerWritten);
                };
                Clock::time_point wake = lastFrame + kIdleFlush;
                if (!m_inEncoder.empty()) {
                    wake = std::min(wake, m_inEncoder.front() + kHeldInEncoder);
                }
                m_queueChanged.wait_until(lock, wake, ready);
                failed = m_error != GESKNAM_S_OK;
                header = m_headerWritten;
                if (m_headerWritten && m_convertedCount > 0) {
                    frame = &m_converted[static_cast<std::size_t>(m_convertedHead)];
                } else if (m_convertingDone || (m_stopping && !m_headerWritten)) {
                    done = true;
                }
            }
            if (done) {
                return;
            }
            int32_t result = GESKNAM_S_OK;
            if (frame) {
                if (!failed) {
                    if (const unsigned ms = g_encodeIntervalMs.load()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    }
                    result = encode(*frame);
                }
                lastFrame = Clock::now();
                {
                    std::lock_guard<std::mutex> lock(m_queueMutex);
                    m_convertedHead = (m_convertedHead + 1) % kConvertedFrames;
                    --m_convertedCount;
                }
                m_queueChanged.notify_all();
            } else if (!failed && header && Clock::now() - lastFrame >= kIdleFlush) {
                // No frame came for a while: those muxed since the last fragment go to the file
                // now, so that a recording that waits for frames loses none of those it had.
                result = flushFragment();
                lastFrame = Clock::now();
            }
            // Frames the encoder's threads have held for a fragment's time (a camera slower
            // than there are threads) are let out.
            if (result == GESKNAM_S_OK && !failed && header && !m_inEncoder.empty()
                && Clock::now() - m_inEncoder.front() >= kHeldInEncoder) {
                result = restartEncoder();
                if (result == GESKNAM_S_OK) {
                    result = flushFragment();
                }
            }
            if (result != GESKNAM_S_OK) {
                fail(result);
            }
        }
    } catch (const std::exception &) {
        fail(GESKNAM_E_FAIL);
        // The converter is let go, then waited for.
        std::unique_lock<std::mutex> lock(m_queueMutex);
        for (;;) {
            m_convertedCount = 0;
            m_queueChanged.notify_all();
            if (m_convertingDone || !m_headerWritten) {
                return;
            }
            m_queueChanged.wait(lock);
        }
    }
}

int32_t FfmpegMp4Writer::encode(const ConvertedFrame &frame)
{
    AVFrame *yuv = frame.yuv;
    yuv->pts = frame.pts / kTicksPerStamp;
    // A key frame each second, by the stamps, whatever the rate: each starts a fragment.
    const bool key = m_keyNext || frame.pts - m_lastKeyPts >= kFragmentTicks;
    yuv->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key) {
        m_lastKeyPts = frame.pts;
        m_keyNext = false;
    }

    if (m_framesEncoded == 0) {
        m_firstPts = frame.pts;
    }
    m_lastPts = frame.pts;
    ++m_framesEncoded;
    m_inEncoder.push_back(std::chrono::steady_clock::now());
    return sendToEncoder(yuv);
}

// Each frame lasts until the next one's stamp, which the muxer reads from the stamps, also
// across fragments; the last frame of the file lasts as long as the recording's average frame.
// So the file's duration is the last stamp plus one average frame.
int64_t FfmpegMp4Writer::averageDuration() const
{
    const int64_t stamps = m_framesEncoded > 1
        ? ((m_lastPts - m_firstPts) / kTicksPerStamp + (m_framesEncoded - 1) / 2)
            / (m_framesEncoded - 1)
        : (kStampsPerSecond + m_fps / 2) / m_fps;
    return (stamps < 1 ? 1 : stamps) * kTicksPerStamp;
}

// A null frame drains the encoder at the end.
int32_t FfmpegMp4Writer::sendToEncoder(const AVFrame *frame)
{
    if (m_ff.avcodec_send_frame(m_encoder, frame) < 0) {
        return GESKNAM_E_FAIL;
    }
    for (;;) {
        const int received = m_ff.avcodec_receive_packet(m_encoder, m_packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return GESKNAM_S_OK;
        }
        if (received < 0) {
            return GESKNAM_E_FAIL;
        }
        if (!m_inEncoder.empty()) {
            m_inEncoder.pop_front();
        }
        m_packet->stream_index = m_stream->index;
        m_ff.av_packet_rescale_ts(m_packet, m_encoder->time_base, m_stream->time_base);
        // A fragment written before its next frame came (frames that stopped coming, frames let
        // out of the encoder) ends on its last frame's own length, which is not known yet: one
        // tick, so that the next frame, however soon it came, starts after it, at its own time.
        m_packet->duration = m_lastPackets ? averageDuration() : kTicksPerStamp;
        const int32_t muxed = mux(m_packet);
        if (muxed != GESKNAM_S_OK) {
            return muxed;
        }
    }
}

int32_t FfmpegMp4Writer::restartEncoder()
{
    int32_t result = sendToEncoder(nullptr);
    if (result != GESKNAM_S_OK) {
        return result;
    }
    m_inEncoder.clear();
    // The file's track was described by the first encoder's parameter sets; a new encoder with
    // the same settings makes the same ones, which is checked, since the frames to come are
    // decoded with them.
    const std::vector<uint8_t> before(m_stream->codecpar->extradata,
                                      m_stream->codecpar->extradata
                                          + m_stream->codecpar->extradata_size);
    m_ff.avcodec_free_context(&m_encoder);
    if (!openEncoder()) {
        return GESKNAM_E_FAIL;
    }
    if (m_encoder->extradata_size != static_cast<int>(before.size())
        || (!before.empty()
            && std::memcmp(m_encoder->extradata, before.data(), before.size()) != 0)) {
        return GESKNAM_E_FAIL;
    }
    m_keyNext = true;
    return GESKNAM_S_OK;
}

int32_t FfmpegMp4Writer::mux(AVPacket *packet)
{
    // The muxer keeps a fragment's frames until the frame that starts the next one comes, then
    // writes the fragment out before taking that frame in: what reaches the file in this call
    // holds the frames muxed before this one, and the muxer ends that fragment at this frame's
    // stamp rather than at the last frame's own duration.
    const uint32_t framesBefore = m_packetsMuxed;
    const int64_t endBefore = framesBefore == 0 ? 0 : packet->dts;
    const int64_t end = packet->pts + packet->duration;
    // Takes the packet's reference whether or not it succeeds.
    const int written = m_ff.av_interleaved_write_frame(m_format, packet);
    if (written < 0 || m_io->error < 0) {
        return GESKNAM_E_WRITE;
    }
    ++m_packetsMuxed;
    if (end > m_muxedEndTicks) {
        m_muxedEndTicks = end;
    }
    return commit(framesBefore, endBefore);
}

int32_t FfmpegMp4Writer::flushFragment()
{
    if (m_packetsMuxed == m_committedFrames) {
        return GESKNAM_S_OK;
    }
    if (m_ff.av_write_frame(m_format, nullptr) < 0 || m_io->error < 0) {
        return GESKNAM_E_WRITE;
    }
    // The fragment ended before the next frame came: the next fragment starts at its own first
    // frame's time, not where the last frame's length ends (which would move that frame back by
    // the whole pause).
    if (m_ff.av_opt_set(m_format->priv_data, "movflags", "+frag_discont", 0) < 0) {
        return GESKNAM_E_FAIL;
    }
    return commit(m_packetsMuxed, m_muxedEndTicks);
}

int32_t FfmpegMp4Writer::commit(uint32_t frames, int64_t endTicks)
{
    m_ff.avio_flush(m_io);
    if (m_io->error < 0) {
        return GESKNAM_E_WRITE;
    }
    const off_t bytes = ::lseek(m_fd, 0, SEEK_CUR);
    if (bytes > m_committedBytes) {
        m_committedBytes = bytes;
        m_committedFrames = frames;
        m_committedTicks = endTicks;
        // A recording that ends without its close (a crash, a kill) still says how long it is.
        stampDuration(m_fd, m_committedTicks, kTicksPerSecond);
    }
    return GESKNAM_S_OK;
}

int32_t FfmpegMp4Writer::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_converterThread.joinable()) {
        m_converterThread.join();
    }
    if (m_encoderThread.joinable()) {
        m_encoderThread.join();
    }
    int32_t result = m_error;
    if (!m_headerWritten) {
        return result == GESKNAM_S_OK ? GESKNAM_E_UNEXPECTED : result;
    }
    if (result == GESKNAM_S_OK) {
        m_lastPackets = true;
        result = sendToEncoder(nullptr);
    }
    // Unless the file itself failed (writing more would fail as well), what was muxed goes out as
    // the last fragment, then the index of all fragments, which players may do without: a disk
    // that fills in between still leaves every frame. The muxer's state goes with the format
    // context either way.
    if (m_osError == 0 && m_io->error >= 0) {
        int32_t written = flushFragment();
        if (written == GESKNAM_S_OK) {
            written = m_ff.av_write_trailer(m_format) < 0 ? GESKNAM_E_WRITE
                                                          : commit(m_packetsMuxed, m_muxedEndTicks);
        }
        if (result == GESKNAM_S_OK) {
            result = written;
        }
    }
    if (result != GESKNAM_S_OK) {
        keepWholeFragments();
    }
    if (m_fd >= 0) {
        // The trailer, or a cut back to the whole fragments, may leave the index saying more.
        stampDuration(m_fd, m_committedTicks, kTicksPerSecond);
    }
    m_headerWritten = false;
    if (m_fd >= 0) {
        const int closed = ::close(m_fd);
        m_fd = -1;
        if (closed != 0 && result == GESKNAM_S_OK) {
            result = GESKNAM_E_WRITE;
        }
    }
    return result;
}

void FfmpegMp4Writer::keepWholeFragments()
{
    if (m_fd < 0) {
        return;
    }
    struct stat info = {};
    // A device (/dev/full) or a pipe has no length to cut.
    if (::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > m_committedBytes) {
        // A part fragment would read as damaged frames: what the failed write left of it goes.
        if (::ftruncate(m_fd, static_cast<off_t>(m_committedBytes)) != 0 && m_osError == 0) {
            m_osError = errno;
        }
    }
}

void FfmpegMp4Writer::release()
{
    if (m_format) {
        m_ff.avformat_free_context(m_format);
        m_format = nullptr;
        m_stream = nullptr;
    }
    if (m_io) {
        m_ff.av_freep(&m_io->buffer);
        m_ff.avio_context_free(&m_io);
    }
    m_ff.avcodec_free_context(&m_encoder);
    for (ConvertedFrame &frame : m_converted) {
        m_ff.av_frame_free(&frame.yuv);
    }
    m_ff.av_packet_free(&m_packet);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    std::vector<QueuedFrame>().swap(m_queue);
    std::vector<ConvertedFrame>().swap(m_converted);
}

int FfmpegMp4Writer::writePacket(void *opaque, uint8_t *buf, int size)
{
    auto *writer = static_cast<FfmpegMp4Writer *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(writer->m_fd, buf + done, static_cast<std::size_t>(size - done));
        const int why = n < 0 ? errno : EIO;
        if (n < 0 && why == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The first reason is the one the user is told (the disk is full, the file too large).
            if (writer->m_osError == 0) {
                writer->m_osError = why;
            }
            return AVERROR(why);
        }
        done += static_cast<int>(n);
    }
    return done;
}

int64_t FfmpegMp4Writer::seekFile(void *opaque, int64_t offset, int whence)
{
    const int fd = static_cast<FfmpegMp4Writer *>(opaque)->m_fd;
    if (whence & AVSEEK_SIZE) {
        struct stat info = {};
        if (::fstat(fd, &info) != 0) {
            return AVERROR(errno);
        }
        return info.st_size;
    }
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

} // namespace

void setEncodeIntervalMs(unsigned intervalMs)
{
    g_encodeIntervalMs = intervalMs;
}

std::unique_ptr<Mp4Writer> Mp4Writer::open(
    int width, int height, int fps, int bitRate, int keyInterval, const std::string &utf8Path)
{
    const Ffmpeg *ff = ffmpeg();
    if (!ff) {
        return nullptr;
    }
    std::unique_ptr<FfmpegMp4Writer> writer;
    bool started = false;
    // The buffers and the threads come from the standard library, which reports failure by
    // throwing.
    try {
        writer = std::make_unique<FfmpegMp4Writer>(*ff);
        started = writer->start(width, height, fps, bitRate, keyInterval, utf8Path);
    } catch (const std::exception &) {
        started = false;
    }
    if (!started) {
        if (writer) {
            writer->abandon();
        }
        return nullptr;
    }
    return writer;
}

} // namespace sim
