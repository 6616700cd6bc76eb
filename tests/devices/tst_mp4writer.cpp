// Records through libgesknam's video entry points and reads the files back with libavformat, to
// check what a player will see: codec, size, frames, stamps, duration and colours; that the
// timing holds for any reader, also for FFmpeg's own programs where installed; and what a
// recording that a file-size limit or a kill ends leaves, in a process of its own.
#include "gesknam.h"
#include "gesknam_sim.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QVector>
#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "videofacts.h"

Q_DECLARE_METATYPE(QVector<unsigned>)
Q_DECLARE_METATYPE(QVector<qint64>)

namespace {

constexpr int kBitRate = 10000000;
constexpr int kKeyInterval = 100;
constexpr rlim_t kFileSizeLimitBytes = 300 * 1024;

int rgbStride(int width)
{
    return ((width * 24 + 31) / 32) * 4;
}

// Left half red, right half blue; the row padding holds green, which must never reach the picture.
std::vector<uint8_t> splitFrame(int width, int height)
{
    const int stride = rgbStride(width);
    std::vector<uint8_t> rgb(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t *row = rgb.data() + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            row[x * 3 + 0] = left ? 255 : 0;
            row[x * 3 + 1] = 0;
            row[x * 3 + 2] = left ? 0 : 255;
        }
        for (int i = width * 3; i < stride; ++i) {
            row[i] = i % 3 == 1 ? 255 : 0;
        }
    }
    return rgb;
}

// Incompressible, so that the encoder's output fills any buffer in front of the file quickly.
std::vector<uint8_t> noiseFrame(int width, int height, unsigned seed)
{
    std::vector<uint8_t> rgb(static_cast<std::size_t>(rgbStride(width)) * height);
    unsigned state = seed * 2654435761u + 1;
    for (uint8_t &byte : rgb) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return rgb;
}

struct Recording
{
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int packets = 0;
    int decodedFrames = 0;
    QVector<qint64> ptsMs; // presentation order
    qint64 durationMs = 0;
    std::vector<uint8_t> firstRgb; // the first decoded picture as packed RGB, width * 3 a row
};

// Converts as a player does: by the matrix and range the stream is tagged with.
std::vector<uint8_t> toRgb(const AVFrame *frame)
{
    SwsContext *sws = sws_getContext(frame->width,
                                     frame->height,
                                     static_cast<AVPixelFormat>(frame->format),
                                     frame->width,
                                     frame->height,
                                     AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR,
                                     nullptr,
                                     nullptr,
                                     nullptr);
    if (!sws) {
        return {};
    }
    const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    sws_setColorspaceDetails(sws,
                             sws_getCoefficients(matrix),
                             frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT),
                             1,
                             0,
                             1 << 16,
                             1 << 16);
    // swscale's SIMD output loses the last pixels of rows whose stride is not aligned, so it
    // writes into aligned rows that are packed afterwards.
    const std::size_t rowBytes = static_cast<std::size_t>(frame->width) * 3;
    const int alignedStride = static_cast<int>((rowBytes + 63) / 64 * 64);
    std::vector<uint8_t> aligned(static_cast<std::size_t>(alignedStride) * frame->height);
    uint8_t *planes[1] = { aligned.data() };
    const int strides[1] = { alignedStride };
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    std::vector<uint8_t> rgb(rowBytes * frame->height);
    for (int y = 0; y < frame->height; ++y) {
        std::memcpy(rgb.data() + y * rowBytes, aligned.data() + y * alignedStride, rowBytes);
    }
    return rgb;
}

// The "file:" prefix keeps names such as "pipe:1.mp4" from being taken as FFmpeg protocols here.
Recording readBack(const QString &path)
{
    Recording result;
    const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0) {
        return result;
    }
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        avformat_close_input(&format);
        return result;
    }
    const AVStream *stream = format->streams[0];
    result.codec = stream->codecpar->codec_id;
    result.width = stream->codecpar->width;
    result.height = stream->codecpar->height;
    result.durationMs = av_rescale(format->duration, 1000, AV_TIME_BASE);

    const AVCodec *codec = avcodec_find_decoder(result.codec);
    AVCodecContext *decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder || avcodec_parameters_to_context(decoder, stream->codecpar) < 0
        || avcodec_open2(decoder, codec, nullptr) < 0) {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return result;
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const auto receiveFrames = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            if (result.decodedFrames == 0) {
                result.firstRgb = toRgb(frame);
            }
            ++result.decodedFrames;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        ++result.packets;
        result.ptsMs.append(av_rescale_q(packet->pts, stream->time_base, AVRational { 1, 1000 }));
        avcodec_send_packet(decoder, packet);
        av_packet_unref(packet);
        receiveFrames();
    }
    avcodec_send_packet(decoder, nullptr);
    receiveFrames();
    std::sort(result.ptsMs.begin(), result.ptsMs.end());
    result.opened = true;

    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return result;
}

// Writes as a program that may wait does: for room in the writer's queue first, so that every frame
// is taken however slow the machine is.
int32_t writeWaiting(HGesknamVideo video, const void *rgb, unsigned stampMs)
{
    const int32_t room = Gesknam_WaitVideo(video, 300000);
    return room == GESKNAM_S_OK ? Gesknam_WriteVideo(video, rgb, stampMs) : room;
}

// Opens, writes one frame per stamp and closes; the first failing status, or 0.
int32_t record(const QString &path,
               int width,
               int height,
               int fps,
               const QVector<unsigned> &stampsMs,
               const std::vector<uint8_t> &rgb)
{
    const HGesknamVideo video = Gesknam_OpenVideo(
        width, height, fps, kBitRate, kKeyInterval, path.toUtf8().constData(), 0);
    if (!video) {
        return GESKNAM_E_FAIL;
    }
    int32_t status = GESKNAM_S_OK;
    for (const unsigned stampMs : stampsMs) {
        const int32_t written = writeWaiting(video, rgb.data(), stampMs);
        if (status == GESKNAM_S_OK) {
            status = written;
        }
    }
    const int32_t closed = Gesknam_CloseVideo(video);
    return status != GESKNAM_S_OK ? status : closed;
}

QVector<unsigned> everyMs(int count, unsigned stepMs)
{
    QVector<unsigned> stamps;
    for (int i = 0; i < count; ++i) {
        stamps.append(static_cast<unsigned>(i) * stepMs);
    }
    return stamps;
}

// The file's clock has 5 ms ticks: each stamp on its nearest one.
QVector<qint64> onFileClock(const QVector<unsigned> &stampsMs)
{
    QVector<qint64> ms;
    for (const unsigned stamp : stampsMs) {
        ms.append((static_cast<qint64>(stamp) + 2) / 5 * 5);
    }
    return ms;
}

// Stamps as a camera that makes fps frames a second gives them: the time each frame came, in
// whole milliseconds, within +-jitterMs, with every skipEvery-th frame on average not taken (the
// GUI thread was busy), over seconds.
QVector<unsigned> captured(double fps, double jitterMs, int skipEvery, int seconds, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-jitterMs, jitterMs);
    QVector<unsigned> stamps;
    const int count = static_cast<int>(fps * seconds);
    for (int i = 0; i < count; ++i) {
        if (skipEvery > 0 && random() % static_cast<unsigned>(skipEvery) == 0) {
            continue;
        }
        const double ms = 100.0 + i * 1000.0 / fps + jitter(random);
        stamps.append(static_cast<unsigned>(ms));
    }
    return stamps;
}

// Stamps taken when a busy GUI thread came to the frames: each gap drawn from gapsMs.
QVector<unsigned>
pulled(const std::vector<std::pair<unsigned, unsigned>> &gapsMs, int count, unsigned seed)
{
    std::mt19937 random(seed);
    QVector<unsigned> stamps;
    unsigned ms = 0;
    for (int i = 0; i < count; ++i) {
        const auto &range = gapsMs[static_cast<std::size_t>(i) % gapsMs.size()];
        ms += std::uniform_int_distribution<unsigned>(range.first, range.second)(random);
        stamps.append(ms);
    }
    return stamps;
}

// The helper that records in a process of its own: its lines, once it has ended or after the
// line that stopUntil matches, when it is killed.
struct ChildRecording
{
    QStringList lines;
    bool finished = false;
    bool killed = false;
};

ChildRecording recordInChild(const QString &path,
                             int width,
                             int height,
                             int fps,
                             int frames,
                             qint64 limitBytes,
                             const QString &killAfter = QString())
{
    ChildRecording result;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(GK_VIDEORECORDER),
                { path,
                  QString::number(width),
                  QString::number(height),
                  QString::number(fps),
                  QString::number(frames),
                  QString::number(limitBytes) });
    if (!child.waitForStarted(60000)) {
        return result;
    }
    QByteArray pending;
    for (;;) {
        // A loaded machine is slow to encode: every wait is for the child's next line or its end.
        const bool more = child.waitForReadyRead(120000);
        pending += child.readAllStandardOutput();
        int end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            result.lines << QString::fromLatin1(pending.left(end));
            pending.remove(0, end + 1);
            if (!killAfter.isEmpty() && result.lines.last() == killAfter) {
                child.kill();
                child.waitForFinished(60000);
                result.killed = true;
                return result;
            }
        }
        if (!more) {
            break;
        }
    }
    // The output ends with the child, which may have been reaped already.
    const bool ended = child.state() == QProcess::NotRunning || child.waitForFinished(120000);
    result.finished = ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(60000);
    }
    return result;
}

class CurrentDirectory
{
public:
    explicit CurrentDirectory(const QString &path)
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(path);
    }
    ~CurrentDirectory() { QDir::setCurrent(m_previous); }

private:
    const QString m_previous;
};

// Caps the size of files this process writes, so that writes past it fail with EFBIG instead of
// raising SIGXFSZ; both are put back at the end.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = m_previous;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous = {};
    void (*m_previousHandler)(int) = SIG_DFL;
};

} // namespace

class TestMp4Writer : public QObject
{
    Q_OBJECT

private slots:
    void recordsPlayableH264_data();
    void recordsPlayableH264();
    void keepsColoursAndRows_data();
    void keepsColoursAndRows();
    void refusesBadOpen_data();
    void refusesBadOpen();
    void refusesCallsOnBadHandles();
    void protocolNamesStayLocalFiles_data();
    void protocolNamesStayLocalFiles();
    void fullDiskFailsWritesAndClose_data();
    void fullDiskFailsWritesAndClose();
    void overwritesLongerFile();
    void closeFailsWhenIndexDoesNotFit();
    void timingHoldsForEveryReader_data();
    void timingHoldsForEveryReader();
    void fileSizeLimitKeepsWholeFragments_data();
    void fileSizeLimitKeepsWholeFragments();
    void killedRecordingStaysPlayable();
    void heldFramesReachTheFile();
    void framesAfterAPauseKeepTheirTimes_data();
    void framesAfterAPauseKeepTheirTimes();
    void slowWriterDropsAndCounts();
};

void TestMp4Writer::recordsPlayableH264_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fps");
    QTest::addColumn<QVector<unsigned>>("stampsMs");
    QTest::addColumn<QVector<qint64>>("expectedPtsMs");
    QTest::addColumn<qint64>("frameMs");

    const QVector<unsigned> steady = everyMs(45, 33);
    QTest::addRow("even320x240") << 320 << 240 << 30 << steady << onFileClock(steady) << qint64(33);
    QTest::addRow("oddSize641x479")
        << 641 << 479 << 30 << steady << onFileClock(steady) << qint64(33);
    QTest::addRow("fpsZero") << 320 << 240 << 0 << everyMs(10, 100)
                             << QVector<qint64> { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900 }
                             << qint64(100);
    QTest::addRow("fpsNegative") << 320 << 240 << -5 << everyMs(5, 40)
                                 << QVector<qint64> { 0, 40, 80, 120, 160 } << qint64(40);
    // A stamp on the tick of the one before, or before it, takes the next tick.
    QTest::addRow("repeatedAndBackwardStamps")
        << 320 << 240 << 30 << QVector<unsigned> { 0, 33, 33, 66, 40, 100, 133, 133, 133, 166 }
        << QVector<qint64> { 0, 35, 40, 65, 70, 100, 135, 140, 145, 165 } << qint64(20);
    // A camera stamps with the time since it opened; the recording still starts at 0.
    QTest::addRow("firstStampLate")
        << 320 << 240 << 30 << QVector<unsigned> { 5000, 5033, 5066, 5100, 5133 }
        << QVector<qint64> { 0, 35, 65, 100, 135 } << qint64(33);
}

void TestMp4Writer::recordsPlayableH264()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, fps);
    QFETCH(QVector<unsigned>, stampsMs);
    QFETCH(QVector<qint64>, expectedPtsMs);
    QFETCH(qint64, frameMs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("movie.mp4");
    QCOMPARE(record(path, width, height, fps, stampsMs, splitFrame(width, height)), GESKNAM_S_OK);

    const Recording movie = readBack(path);
    QVERIFY(movie.opened);
    QCOMPARE(movie.codec, AV_CODEC_ID_H264);
    QCOMPARE(movie.width, (width + 1) & ~1);
    QCOMPARE(movie.height, (height + 1) & ~1);
    QCOMPARE(movie.packets, stampsMs.size());
    QCOMPARE(movie.decodedFrames, stampsMs.size());
    QCOMPARE(movie.ptsMs, expectedPtsMs);
    const qint64 expectedDurationMs = expectedPtsMs.last() + frameMs;
    QVERIFY2(std::abs(movie.durationMs - expectedDurationMs) <= frameMs,
             qPrintable(QString("duration %1 ms, expected about %2 ms")
                            .arg(movie.durationMs)
                            .arg(expectedDurationMs)));
}

void TestMp4Writer::keepsColoursAndRows_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("width322") << 322 << 240;
    QTest::addRow("oddWidth641") << 641 << 479;
    QTest::addRow("oddWidth1365") << 1365 << 767;
}

// A wrong channel order swaps red and blue; a wrong row stride shears the red-blue edge, which
// then lies elsewhere on the bottom rows than on the top ones.
void TestMp4Writer::keepsColoursAndRows()
{
    QFETCH(int, width);
    QFETCH(int, height);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("colours.mp4");
    QCOMPARE(record(path, width, height, 30, everyMs(5, 33), splitFrame(width, height)),
             GESKNAM_S_OK);
    const Recording movie = readBack(path);
    QVERIFY(movie.opened);
    QVERIFY(!movie.firstRgb.empty());

    const int paddedWidth = (width + 1) & ~1;
    const int paddedHeight = (height + 1) & ~1;
    const auto expectNear = [&](int x, int y, int r, int g, int b) {
        const uint8_t *p
            = movie.firstRgb.data() + (static_cast<std::size_t>(y) * paddedWidth + x) * 3;
        const int tolerance = 40;
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance
            && std::abs(p[2] - b) <= tolerance;
    };
    const int edge = width / 2;
    // The last of the padded rows and columns repeats the picture's last ones.
    for (const int y : { 0, 1, height / 2, height - 1, paddedHeight - 1 }) {
        for (const int x : { 0, edge / 2, edge - 6 }) {
            QVERIFY2(expectNear(x, y, 255, 0, 0),
                     qPrintable(QString("red at %1,%2").arg(x).arg(y)));
        }
        for (const int x : { edge + 6, (edge + width) / 2, width - 1, paddedWidth - 1 }) {
            QVERIFY2(expectNear(x, y, 0, 0, 255),
                     qPrintable(QString("blue at %1,%2").arg(x).arg(y)));
        }
    }
}

void TestMp4Writer::refusesBadOpen_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<int>("keyInterval");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("relativePath"); // under the test's folder, which holds "afile"

    QTest::addRow("zeroWidth") << 0 << 240 << kBitRate << kKeyInterval << 0 << "x.mp4";
    QTest::addRow("zeroHeight") << 320 << 0 << kBitRate << kKeyInterval << 0 << "x.mp4";
    QTest::addRow("negativeWidth") << -320 << 240 << kBitRate << kKeyInterval << 0 << "x.mp4";
    QTest::addRow("hugeSize") << 20000 << 20000 << kBitRate << kKeyInterval << 0 << "x.mp4";
    QTest::addRow("beyondLargestLevel") << 8192 << 8192 << kBitRate << kKeyInterval << 0 << "x.mp4";
    QTest::addRow("zeroBitRate") << 320 << 240 << 0 << kKeyInterval << 0 << "x.mp4";
    QTest::addRow("zeroKeyInterval") << 320 << 240 << kBitRate << 0 << 0 << "x.mp4";
    QTest::addRow("flagsNonZero") << 320 << 240 << kBitRate << kKeyInterval << 1 << "x.mp4";
    QTest::addRow("missingFolder")
        << 320 << 240 << kBitRate << kKeyInterval << 0 << "missing/x.mp4";
    // A regular file as folder stops root too, unlike permission bits.
    QTest::addRow("fileAsFolder") << 320 << 240 << kBitRate << kKeyInterval << 0 << "afile/x.mp4";
    QTest::addRow("pathIsFolder") << 320 << 240 << kBitRate << kKeyInterval << 0 << ".";
    QTest::addRow("emptyPath") << 320 << 240 << kBitRate << kKeyInterval << 0 << "";
}

void TestMp4Writer::refusesBadOpen()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bitRate);
    QFETCH(int, keyInterval);
    QFETCH(int, flags);
    QFETCH(QString, relativePath);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("afile"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = relativePath.isEmpty() ? QString() : dir.filePath(relativePath);

    const HGesknamVideo video = Gesknam_OpenVideo(
        width, height, 30, bitRate, keyInterval, path.toUtf8().constData(), flags);
    QVERIFY(!video);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { "afile" });
}

void TestMp4Writer::refusesCallsOnBadHandles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<uint8_t> rgb = splitFrame(64, 48);
    const auto forged = reinterpret_cast<HGesknamVideo>(static_cast<uintptr_t>(0x7a000008u));

    QVERIFY(!Gesknam_OpenVideo(64, 48, 30, kBitRate, kKeyInterval, nullptr, 0));
    QCOMPARE(Gesknam_WriteVideo(nullptr, rgb.data(), 0), GESKNAM_E_HANDLE);
    QCOMPARE(Gesknam_CloseVideo(nullptr), GESKNAM_E_HANDLE);
    QVERIFY(Gesknam_WriteVideo(forged, rgb.data(), 0) != GESKNAM_S_OK);

    const HGesknamVideo video = Gesknam_OpenVideo(
        64, 48, 30, kBitRate, kKeyInterval, dir.filePath("a.mp4").toUtf8().constData(), 0);
    QVERIFY(video);
    QCOMPARE(Gesknam_WriteVideo(video, nullptr, 0), GESKNAM_E_POINTER);
    QCOMPARE(Gesknam_WriteVideo(video, rgb.data(), 0), GESKNAM_S_OK);
    QCOMPARE(Gesknam_CloseVideo(video), GESKNAM_S_OK);
    QCOMPARE(Gesknam_WriteVideo(video, rgb.data(), 33), GESKNAM_E_HANDLE);
    QCOMPARE(Gesknam_CloseVideo(video), GESKNAM_E_HANDLE);
    QCOMPARE(readBack(dir.filePath("a.mp4")).decodedFrames, 1);
}

void TestMp4Writer::protocolNamesStayLocalFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("pipe") << "pipe:1.mp4";
    QTest::addRow("tcp") << "tcp:example.mp4";
    QTest::addRow("concat") << "concat:a.mp4|b.mp4";
    QTest::addRow("file") << "file:x.mp4";
}

void TestMp4Writer::protocolNamesStayLocalFiles()
{
    QFETCH(QString, name);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        const CurrentDirectory inDir(dir.path());
        QCOMPARE(record(name, 64, 48, 30, everyMs(3, 33), splitFrame(64, 48)), GESKNAM_S_OK);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList { name });
    QCOMPARE(readBack(dir.filePath(name)).decodedFrames, 3);
}

void TestMp4Writer::fullDiskFailsWritesAndClose_data()
{
    QTest::addColumn<QString>("path"); // empty: a file in the test's folder, limited in size
    QTest::addColumn<bool>("mustOpen");
    // The header already fails on /dev/full, so the writer may refuse it at once.
    QTest::addRow("devFull") << "/dev/full" << false;
    // A size limit lets the header through and fails the file part way, as a disk filling up.
    QTest::addRow("fileSizeLimit") << QString() << true;
}

void TestMp4Writer::fullDiskFailsWritesAndClose()
{
    QFETCH(QString, path);
    QFETCH(bool, mustOpen);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<FileSizeLimit> limit;
    if (path.isEmpty()) {
        path = dir.filePath("limited.mp4");
        limit = std::make_unique<FileSizeLimit>(kFileSizeLimitBytes);
    } else if (!QFile::exists(path)) {
        QSKIP("no such device here");
    }

    const HGesknamVideo video
        = Gesknam_OpenVideo(320, 240, 30, kBitRate, kKeyInterval, path.toUtf8().constData(), 0);
    if (!video) {
        QVERIFY(!mustOpen);
        QVERIFY(QFile::exists(path)); // a file we did not create is never removed
        return;
    }
    // 300 frames of noise at 10 Mbit/s are some 12 MB, far beyond any buffer before the file.
    const int frameCount = 300;
    int firstFailure = -1;
    for (int i = 0; i < frameCount && firstFailure < 0; ++i) {
        const int32_t written = writeWaiting(video, noiseFrame(320, 240, i).data(), i * 33);
        if (written != GESKNAM_S_OK) {
            QCOMPARE(written, GESKNAM_E_WRITE);
            firstFailure = i;
        }
    }
    QVERIFY2(firstFailure >= 0, "no write reported the full disk");
    const std::vector<uint8_t> rgb = noiseFrame(320, 240, 7);
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(Gesknam_WriteVideo(video, rgb.data(), (firstFailure + i) * 33), GESKNAM_E_WRITE);
    }
    QCOMPARE(Gesknam_CloseVideo(video), GESKNAM_E_WRITE);
    // What reached the disk stays there.
    QVERIFY(QFileInfo(path).size() > 0);
}

// Recording again over an earlier, longer file leaves exactly what a fresh file would hold.
void TestMp4Writer::overwritesLongerFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<uint8_t> rgb = splitFrame(64, 48);
    const QString reused = dir.filePath("reused.mp4");
    const QString fresh = dir.filePath("fresh.mp4");
    QCOMPARE(record(reused, 64, 48, 30, everyMs(45, 33), noiseFrame(64, 48, 1)), GESKNAM_S_OK);
    QCOMPARE(record(reused, 64, 48, 30, everyMs(3, 33), rgb), GESKNAM_S_OK);
    QCOMPARE(record(fresh, 64, 48, 30, everyMs(3, 33), rgb), GESKNAM_S_OK);
    QCOMPARE(QFileInfo(reused).size(), QFileInfo(fresh).size());
    QCOMPARE(readBack(reused).decodedFrames, 3);
}

// Every frame is accepted, but the file's index, written last, does not fit: close alone can tell.
void TestMp4Writer::closeFailsWhenIndexDoesNotFit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<uint8_t> rgb = splitFrame(64, 48);
    const QString whole = dir.filePath("whole.mp4");
    QCOMPARE(record(whole, 64, 48, 30, everyMs(10, 33), rgb), GESKNAM_S_OK);
    const qint64 wholeBytes = QFileInfo(whole).size();
    QVERIFY(wholeBytes > 1000);

    const FileSizeLimit limit(static_cast<rlim_t>(wholeBytes - 200));
    const HGesknamVideo video = Gesknam_OpenVideo(
        64, 48, 30, kBitRate, kKeyInterval, dir.filePath("cut.mp4").toUtf8().constData(), 0);
    QVERIFY(video);
    for (const unsigned stampMs : everyMs(10, 33)) {
        QCOMPARE(writeWaiting(video, rgb.data(), stampMs), GESKNAM_S_OK);
    }
    QCOMPARE(Gesknam_CloseVideo(video), GESKNAM_E_WRITE);
}

void TestMp4Writer::timingHoldsForEveryReader_data()
{
    QTest::addColumn<QVector<unsigned>>("stampsMs");
    // Stamps that a GUI thread took as it came to the frames: gaps of 1 to 101 ms.
    QTest::addRow("pulledByBusyGui") << pulled({ { 1, 101 } }, 400, 1);
    // Frames 1 or 2 ms apart between longer gaps.
    QTest::addRow("closeStamps") << pulled({ { 0, 2 }, { 10, 60 } }, 400, 2);
    // The times the cameras took their frames, some of them not taken by a busy GUI thread: the
    // basic USB model, the cooled one at 1920x1080, UVC cameras.
    QTest::addRow("usb88WithSkips") << captured(88, 0, 3, 8, 3);
    QTest::addRow("usb88Steady") << captured(88, 0.5, 0, 8, 4);
    QTest::addRow("cooled50WithSkips") << captured(50, 2, 4, 8, 5);
    QTest::addRow("uvc30") << captured(30, 2, 0, 8, 6);
    QTest::addRow("uvc14") << captured(14, 2, 0, 10, 7);
    // A UVC camera's own capture times while its stream thread came late to most frames: 35 to
    // 45 ms apart, close to a standard rate slower than the closest of them.
    QTest::addRow("uvcLateStream") << QVector<unsigned> {
        0,    35,   70,   110,  150,  190,  230,  270,  310,  350,  395,  440,  480,
        525,  565,  605,  645,  685,  730,  770,  810,  850,  890,  930,  970,  1010,
        1050, 1095, 1135, 1180, 1220, 1260, 1305, 1350, 1385, 1425, 1465, 1510, 1555,
        1595, 1640, 1685, 1725, 1765, 1810, 1855, 1900, 1945, 1985, 2020,
    };
    // Short recordings of a slow machine: too few frames for a reader to guess a rate from their
    // durations, gaps from 35 to 110 ms (frames closer than their average).
    QTest::addRow("twelveBursty") << QVector<unsigned> { 0,   90,  170, 270, 310, 345,
                                                         455, 515, 550, 600, 645, 685 };
    QTest::addRow("twoFrames") << QVector<unsigned> { 0, 35 };
    QTest::addRow("oneFrame") << QVector<unsigned> { 0 };
}

// Every frame given is in the file, in order, each with a time of its own for every reader: also
// for one that re-times the frames at the rate it guesses for the file, as FFmpeg's programs do.
void TestMp4Writer::timingHoldsForEveryReader()
{
    QFETCH(QVector<unsigned>, stampsMs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("timing.mp4");
    QCOMPARE(record(path, 160, 120, 30, stampsMs, splitFrame(160, 120)), GESKNAM_S_OK);

    const VideoFacts video = readVideo(path);
    QVERIFY(video.opened);
    QCOMPARE(video.frames, stampsMs.size());
    QCOMPARE(video.decodedFrames, stampsMs.size());
    QCOMPARE(video.damagedPackets, 0);
    QVERIFY(video.stampsIncrease);
    QVERIFY(video.distinctAtGuessedRate);
    bool ran = false;
    const QStringList warnings = readerWarnings(path, &ran);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    // A reader that takes the length from the index alone reads the frames' length too.
    const QString index = indexLengthDisagreement(path, video.durationMs);
    QVERIFY2(index.isEmpty(), qPrintable(index));
}

void TestMp4Writer::fileSizeLimitKeepsWholeFragments_data()
{
    QTest::addColumn<qint64>("limitBytes");
    QTest::addColumn<bool>("keepsFrames");
    // Frames of noise at 10 Mbit/s: 3 MB are some two seconds, 4 KB hold the file's header only.
    QTest::addRow("afterFragments") << qint64(3000000) << true;
    QTest::addRow("beforeFirstFragment") << qint64(4096) << false;
}

// A file that cannot grow any more (as on a full disk) keeps every fragment written whole before
// the failed write, each frame of them decodable, and the writer says why and what it kept.
void TestMp4Writer::fileSizeLimitKeepsWholeFragments()
{
    QFETCH(qint64, limitBytes);
    QFETCH(bool, keepsFrames);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("limited.mp4");
    const ChildRecording child = recordInChild(path, 640, 480, 30, 600, limitBytes);
    QVERIFY2(child.finished, qPrintable(child.lines.join(", ")));
    QVERIFY2(child.lines.size() >= 2
                 && child.lines.at(child.lines.size() - 2).startsWith("refused"),
             qPrintable(child.lines.join(", ")));
    const QStringList closed = child.lines.last().split(' ');
    QCOMPARE(closed.size(), 5);
    QCOMPARE(closed.at(0), QString("closed"));
    QCOMPARE(closed.at(1).toInt(), GESKNAM_E_WRITE);
    QCOMPARE(closed.at(2).toInt(), EFBIG);
    const int keptFrames = closed.at(3).toInt();
    const int keptMs = closed.at(4).toInt();
    QVERIFY(QFileInfo(path).size() <= limitBytes);

    const VideoFacts video = readVideo(path);
    if (!keepsFrames) {
        QCOMPARE(keptFrames, 0);
        QCOMPARE(video.frames, 0);
        return;
    }
    QVERIFY(keptFrames > 0);
    QVERIFY(video.opened);
    QCOMPARE(video.frames, keptFrames);
    QCOMPARE(video.decodedFrames, keptFrames);
    QCOMPARE(video.damagedPackets, 0);
    QVERIFY(video.stampsIncrease);
    // The frames are 33 ms apart on the file's 5 ms clock.
    QVERIFY2(
        qAbs(video.durationMs - keptMs) <= 5,
        qPrintable(QString("%1 ms in the file, %2 ms said").arg(video.durationMs).arg(keptMs)));
    bool ran = false;
    const QStringList warnings = readerWarnings(path, &ran);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    // The index says how long the frames kept last, not how long the recording ran.
    const QString index = indexLengthDisagreement(path, video.durationMs);
    QVERIFY2(index.isEmpty(), qPrintable(index));
}

// A recording whose process is killed keeps what had reached the file: every whole fragment, a
// second at most each, decodes; only a frame cut short by the kill itself may not.
void TestMp4Writer::killedRecordingStaysPlayable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("killed.mp4");
    const int fps = 30;
    const int writtenFrames = 5 * fps;
    const ChildRecording child
        = recordInChild(path, 320, 240, fps, 1000000, 0, QString("wrote %1").arg(writtenFrames));
    QVERIFY2(child.killed, qPrintable(child.lines.join(", ")));

    const VideoFacts video = readVideo(path);
    QVERIFY(video.opened);
    QVERIFY(video.stampsIncrease);
    // When the child's last write returned, all but the writer's queue (sixteen frames waiting,
    // three converted) had reached the encoder, whose threads hold a fragment's time at most; of
    // those, all but the fragment being filled (a second), and perhaps the one being written,
    // were in the file.
    const int atLeast = writtenFrames - 16 - 3 - fps - 2 * fps;
    QVERIFY2(video.decodedFrames >= atLeast,
             qPrintable(QString("%1 frames decoded, %2 expected at least")
                            .arg(video.decodedFrames)
                            .arg(atLeast)));
    QVERIFY(video.damagedPackets == 0 || (video.damagedPackets == 1 && video.lastPacketDamaged));
    QVERIFY(video.decodedFrames >= video.frames - 1);
    // The index at the file's start states the length of the fragments written whole before the
    // kill: a fragment (a second) at most shorter than the frames a player finds.
    const qint64 indexMs = movieHeaderDurationMs(path);
    QVERIFY2(indexMs > 0 && indexMs <= video.durationMs && video.durationMs - indexMs <= 1000 + 40,
             qPrintable(QString("the index says %1 ms, the frames last %2 ms")
                            .arg(indexMs)
                            .arg(video.durationMs)));
    bool ran = false;
    const qint64 discovered = discovererDurationMs(path, &ran);
    QVERIFY2(
        !ran || qAbs(discovered - indexMs) <= 1 || qAbs(discovered - video.durationMs) <= 1,
        qPrintable(
            QString("GStreamer reads %1 ms, the index says %2 ms").arg(discovered).arg(indexMs)));
}

// Frames that stop coming (a trigger that waits, a camera much slower than the encoder's threads)
// are in the file within a fragment's time, and the index says how long they last, although the
// recording is never closed.
void TestMp4Writer::heldFramesReachTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("held.mp4");
    const int frames = 6;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto killChild = qScopeGuard([&child] {
        child.kill();
        child.waitForFinished(60000);
    });
    child.start(QStringLiteral(GK_VIDEORECORDER),
                { path, "320", "240", "30", QString::number(frames), "0", "hold" });
    QVERIFY(child.waitForStarted(60000));
    QByteArray said;
    const QByteArray last = "wrote " + QByteArray::number(frames) + "\n";
    while (!said.contains(last)) {
        QVERIFY2(child.waitForReadyRead(120000), said.constData());
        said += child.readAllStandardOutput();
    }
    // Each frame is 33 ms; the last one, whose successor has not come, a tick until the close.
    const qint64 lengthMs = ((frames - 1) * 1000 / 30 + 2) / 5 * 5 + 5;
    QTRY_VERIFY_WITH_TIMEOUT(readVideo(path).decodedFrames == frames, 120000);
    QTRY_COMPARE_WITH_TIMEOUT(movieHeaderDurationMs(path), readVideo(path).durationMs, 120000);
    QVERIFY2(qAbs(readVideo(path).durationMs - lengthMs) <= 10,
             qPrintable(QString::number(readVideo(path).durationMs)));
}

void TestMp4Writer::framesAfterAPauseKeepTheirTimes_data()
{
    QTest::addColumn<QVector<unsigned>>("before"); // stamps before the pause
    QTest::addColumn<QVector<unsigned>>("after");
    QTest::addRow("longPause") << QVector<unsigned> { 0, 33, 66 }
                               << QVector<unsigned> { 2566, 2599, 2632 };
    // The frame after the pause was made sooner after the last one than the frames before came
    // apart on average (a busy machine handed it over late).
    QTest::addRow("madeBeforeThePause") << QVector<unsigned> { 0, 220, 315, 440 }
                                        << QVector<unsigned> { 527, 875, 1000 };
}

// Frames that stop coming for longer than a second are written out as they are; the frames that
// come after the pause keep their own times (the first of them is neither moved back to where
// the frames before were estimated to end, nor forward past that end), for every reader.
void TestMp4Writer::framesAfterAPauseKeepTheirTimes()
{
    QFETCH(QVector<unsigned>, before);
    QFETCH(QVector<unsigned>, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("pause.mp4");
    HGesknamVideo video
        = Gesknam_OpenVideo(320, 240, 30, kBitRate, kKeyInterval, path.toUtf8().constData(), 0);
    QVERIFY(video);
    const auto closeVideo = qScopeGuard([&video] {
        if (video) {
            Gesknam_CloseVideo(video);
        }
    });
    const std::vector<uint8_t> rgb = splitFrame(320, 240);
    for (const unsigned stamp : before) {
        QCOMPARE(writeWaiting(video, rgb.data(), stamp), GESKNAM_S_OK);
    }
    // The pause: the frames before it reach the file while no other frame comes.
    QTRY_VERIFY_WITH_TIMEOUT(readVideo(path).decodedFrames == before.size(), 120000);
    for (const unsigned stamp : after) {
        QCOMPARE(writeWaiting(video, rgb.data(), stamp), GESKNAM_S_OK);
    }
    QCOMPARE(Gesknam_CloseVideo(std::exchange(video, nullptr)), GESKNAM_S_OK);

    const VideoFacts facts = readVideo(path);
    QVERIFY(facts.opened);
    QCOMPARE(facts.ptsMs, onFileClock(before + after));
    QVERIFY(facts.stampsIncrease);
    QVERIFY(facts.distinctAtGuessedRate);
    bool ran = false;
    const QStringList warnings = readerWarnings(path, &ran);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    const QString index = indexLengthDisagreement(path, facts.durationMs);
    QVERIFY2(index.isEmpty(), qPrintable(index));
}

// A writer slower than its caller never keeps the caller waiting: the frames that find its queue
// full are not taken, the report counts them, and the file holds exactly the frames taken.
void TestMp4Writer::slowWriterDropsAndCounts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("slow.mp4");
    SimNet_SetVideoEncodeInterval(40);
    const auto normalPace = qScopeGuard([] { SimNet_SetVideoEncodeInterval(0); });
    const HGesknamVideo video
        = Gesknam_OpenVideo(320, 240, 30, kBitRate, kKeyInterval, path.toUtf8().constData(), 0);
    QVERIFY(video);
    const std::vector<uint8_t> rgb = splitFrame(320, 240);
    const int given = 60;
    int taken = 0;
    int refused = 0;
    for (int i = 0; i < given; ++i) {
        const int32_t written = Gesknam_WriteVideo(video, rgb.data(), unsigned(i) * 33);
        QVERIFY2(written == GESKNAM_S_OK || written == GESKNAM_S_FALSE,
                 qPrintable(QString::number(written)));
        (written == GESKNAM_S_OK ? taken : refused) += 1;
    }
    // Sixty frames copied in far less time than the writer takes for a few.
    QVERIFY2(refused > 0, "the writer took every frame");
    GesknamVideoReport report = {};
    report.size = sizeof(report);
    QCOMPARE(Gesknam_CloseVideoReport(video, &report), GESKNAM_S_OK);
    QCOMPARE(int(report.taken), taken);
    QCOMPARE(int(report.dropped), refused);
    QCOMPARE(int(report.frames), taken);
    const VideoFacts facts = readVideo(path);
    QCOMPARE(facts.frames, taken);
    QCOMPARE(facts.decodedFrames, taken);
    QVERIFY(facts.stampsIncrease);
}

QTEST_GUILESS_MAIN(TestMp4Writer)
#include "tst_mp4writer.moc"
