// The simulated USB cameras as the application meets them, through the function table: listing,
// streaming, stills, every setting, triggers, cooling, hot-plug, faults and the callback contract.
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "simcamera.h"

namespace {

// The three numbers are places in the simulator's table of built-in models, used alike for
// SimUsb_Model, SimCamera::open and SimUsb_Attach. They hold as long as the table keeps its order:
// the cooled colour camera first, then the monochrome one, then the basic one, which declares no
// feature flags at all.
constexpr int kCooledColour = 0;
constexpr int kMono = 1;
constexpr int kBasic = 2;
// Frames come slowly on a busy machine, the first one after the specimen is made.
constexpr int kFrameWaitMs = 60000;

// Atomic, so that a notice delivered on another thread can be counted while the test polls. It is
// shared by the whole run, which is why a test sets it to 0 before it registers the callback.
std::atomic<int> g_hotplugs { 0 };
void hotplugCallback(void *)
{
    ++g_hotplugs;
}

// What a one-push white balance reported. The test polls `calls` first and reads the other two
// once it has risen, so no lock is needed as long as the callback keeps its order of writes.
struct WhiteBalanceResult
{
    std::atomic<int> calls { 0 };
    std::atomic<int> temp { 0 };
    std::atomic<int> tint { 0 };
};
void whiteBalanceCallback(const int temp, const int tint, void *ctx)
{
    auto *r = static_cast<WhiteBalanceResult *>(ctx);
    r->temp = temp;
    r->tint = tint;
    // Raised last: whoever sees the count go up finds the temperature and tint of that call
    // already stored. Counted first, a test could read the zeros from before.
    ++r->calls;
}

// The figures drawn from the latest histogram. They are plain numbers that belong together, so the
// callback and the tests both take the mutex for every access.
struct HistogramResult
{
    std::mutex mutex;
    int calls = 0;
    double total[4] = { 0, 0, 0, 0 }; // grey, blue, green, red as delivered
    double mean[4] = { 0, 0, 0, 0 };
};
// Reduces each 256-bin array to its sum and its mean bin. With 10 counts in bin 100 and 30 in bin
// 200 the total is 40 and the weighted sum 7000, so the mean is 175. The arrays are read within
// the call and not kept.
void histogramCallback(const float *y, const float *b, const float *g, const float *r, void *ctx)
{
    auto *h = static_cast<HistogramResult *>(ctx);
    std::lock_guard<std::mutex> lock(h->mutex);
    // This order fixes the indices that histogramOfTheRealFrame reads: 1 is blue and 3 is red.
    const float *arrays[4] = { y, b, g, r };
    for (int a = 0; a < 4; ++a) {
        double total = 0, weighted = 0;
        for (int i = 0; i < 256; ++i) {
            total += arrays[a][i];
            weighted += double(i) * arrays[a][i];
        }
        h->total[a] = total;
        // An empty histogram gets the mean 0 instead of a division by zero.
        h->mean[a] = total > 0 ? weighted / total : 0;
    }
    ++h->calls;
}

// Mean absolute difference of two frames of one size.
double meanDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, QSize size)
{
    // Rows lie a padded stride apart, while the inner loop ends after width * 3 bytes, so the
    // padding never counts. Both frames must hold stride * height bytes, and the size must not be
    // empty, since the sum is divided by its pixels.
    const size_t stride = strideOf(size.width());
    double sum = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int i = 0; i < size.width() * 3; ++i) {
            const size_t k = stride * size_t(y) + size_t(i);
            sum += std::abs(int(a[k]) - int(b[k]));
        }
    }
    return sum / (double(size.width()) * size.height() * 3);
}

// The same of the means of 8 x 8 blocks: content that differs shows as much, noise far less.
double blockDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, QSize size)
{
    // Signed differences are added up within a block and made absolute afterwards. Noise of +3 and
    // -3 cancels there, while a block that is 3 brighter throughout still counts 3. Columns and
    // rows beyond the last whole block are left out: a width of 1366 gives 170 blocks and leaves 6
    // columns.
    const size_t stride = strideOf(size.width());
    double sum = 0;
    int blocks = 0;
    for (int by = 0; by + 8 <= size.height(); by += 8) {
        for (int bx = 0; bx + 8 <= size.width(); bx += 8) {
            double d = 0;
            for (int y = by; y < by + 8; ++y) {
                for (int i = bx * 3; i < (bx + 8) * 3; ++i) {
                    const size_t k = stride * size_t(y) + size_t(i);
                    d += int(a[k]) - int(b[k]);
                }
            }
            // The absolute value must come after the block's sum. Taken byte by byte it would add
            // the noise up, and the result would be that of meanDifference. 8 * 8 * 3 is the
            // number of bytes in a block.
            sum += std::abs(d) / (8 * 8 * 3);
            ++blocks;
        }
    }
    // A frame smaller than 8 pixels either way has no whole block and counts as no difference.
    return blocks ? sum / blocks : 0.0;
}

// The green channel of a frame smoothed by [1 2 1] / 4 on both axes, so that the sum of squared
// differences is close to a parabola about its least.
std::vector<float> smoothGreen(const std::vector<uint8_t> &frame, QSize size)
{
    // Two passes, first along the rows into `across`, then down the columns into `out`. Each pass
    // writes to its own array, because smoothing in place would feed already smoothed values into
    // the next pixel. The result has no padding: pixel (x, y) is at y * w + x.
    const size_t stride = strideOf(size.width());
    const int w = size.width(), h = size.height();
    std::vector<float> across(size_t(w) * h), out(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        // The + 1 moves to the middle byte of the three, green, so that 3 * x is the green of
        // pixel x.
        const uint8_t *row = frame.data() + stride * size_t(y) + 1;
        for (int x = 0; x < w; ++x) {
            // At the edges the pixel itself stands in for the neighbour it lacks. Greens 10, 20 at
            // the left edge give (10 + 2 * 10 + 20) / 4 = 12.5.
            const int l = std::max(0, x - 1), r = std::min(w - 1, x + 1);
            across[size_t(y) * w + x] = (row[3 * l] + 2.0f * row[3 * x] + row[3 * r]) / 4;
        }
    }
    for (int y = 0; y < h; ++y) {
        const int u = std::max(0, y - 1), d = std::min(h - 1, y + 1);
        for (int x = 0; x < w; ++x) {
            out[size_t(y) * w + x] = (across[size_t(u) * w + x] + 2 * across[size_t(y) * w + x]
                                      + across[size_t(d) * w + x])
                / 4;
        }
    }
    return out;
}

// Where `later` shows what `first` showed: the shift d with later(u) = first(u + d), in frame
// pixels, by the least sum of squared differences (of the smoothed green channel) over whole
// shifts near `guess`, refined on each axis by a parabola through the least sum and its
// neighbours.
QPointF measuredShift(const std::vector<uint8_t> &first,
                      const std::vector<uint8_t> &later,
                      QSize size,
                      QPointF guess)
{
    // The roles are easy to swap: `a` is the later frame, read at (x, y), and `b` is the first
    // one, read at (x + dx, y + dy). Exchanging them turns the sign of the result.
    const std::vector<float> a = smoothGreen(later, size), b = smoothGreen(first, size);
    const int w = size.width();
    const int reach = 2;
    // The search is over whole pixels, so the guess is rounded. Only its neighbourhood is tried,
    // and the guess has no other influence on the answer.
    const int gx = int(std::lround(guess.x())), gy = int(std::lround(guess.y()));
    const int margin = std::max(std::abs(gx), std::abs(gy)) + reach + 3;
    // The sum of squared differences for one whole shift. Every shift is summed over the same
    // pixels of the later frame, so the sums can be compared without dividing by a count.
    const auto ssd = [&](int dx, int dy) {
        double sum = 0;
        // Every other row is enough for the sum and halves the work.
        for (int y = margin; y < size.height() - margin; y += 2) {
            const float *p = a.data() + size_t(y) * w;
            const float *q = b.data() + size_t(y + dy) * w + dx;
            for (int x = margin; x < w - margin; ++x) {
                const double d = double(p[x]) - double(q[x]);
                sum += d * d;
            }
        }
        return sum;
    };
    // The search starts from the rounded guess, and only a strictly smaller sum replaces it, so on
    // equal sums the shift found earlier stays.
    int bx = gx, by = gy;
    double best = ssd(bx, by);
    // 5 x 5 shifts about the guess. A picture displaced by more than `reach` from the guess is not
    // found, and the result then stays near the guess.
    for (int dy = gy - reach; dy <= gy + reach; ++dy) {
        for (int dx = gx - reach; dx <= gx + reach; ++dx) {
            const double v = ssd(dx, dy);
            if (v < best) {
                best = v;
                bx = dx;
                by = dy;
            }
        }
    }
    // The lowest point of the parabola through three equally spaced values, as an offset from the
    // middle one. For a least at +0.25 the values 1.5625, 0.0625 and 0.5625 give a curvature of 2
    // and 0.5 * 1 / 2 = 0.25. If the middle value is the least, the offset stays within half a
    // pixel. Without an upward curve there is no least, and the whole shift is kept.
    const auto vertex = [](double left, double middle, double right) {
        const double curvature = left - 2 * middle + right;
        return curvature > 0 ? 0.5 * (left - right) / curvature : 0.0;
    };
    // The neighbours are computed afresh, because the best shift may lie on the rim of the
    // searched square and have neighbours outside it. The two axes are refined independently of
    // each other.
    return QPointF(bx + vertex(ssd(bx - 1, by), best, ssd(bx + 1, by)),
                   by + vertex(ssd(bx, by - 1), best, ssd(bx, by + 1)));
}

QPointF framePosition(int index)
{
    // Not a number stands for "no such frame", since every finite pair could be a real place of
    // the stage. Tests that expect no position ask for it with std::isnan.
    double x = qQNaN(), y = qQNaN();
    if (SimUsb_FramePosition(index, &x, &y) != 0) {
        return QPointF(qQNaN(), qQNaN());
    }
    return QPointF(x, y);
}

} // namespace

// Qt Test runs init() before and cleanup() after every test and every data row, so each begins
// with a reset simulator in step mode and a camera object that is not open yet. A test then opens
// a model, sets it up, starts the stream and takes frames one by one. Cameras are driven through
// the g_lib table as the application does it, while the SimUsb_ calls play the outside world:
// stage, light, plugs and faults.
class TstUsbSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsBuiltInModels();
    void hotPlugChangesTheList();
    // A slot whose name ends in _data is no test of its own: Qt Test calls it to fill the rows for
    // the slot of the same name without the ending. The two names must be kept alike.
    void streamsPaddedFrames_data();
    void streamsPaddedFrames();
    void brightnessFollowsExposureAndGain();
    void stillImageAtStillResolution();
    void everyControlAnswersItsRange_data();
    void everyControlAnswersItsRange();
    void missingFeaturesAnswerNotSupported();
    void colourAndMonochrome();
    void flipsMirrorThePicture();
    void whiteBalanceByTemperatureAndOnePush();
    void automaticExposureReachesTarget();
    void mainsFlickerShowsBands_data();
    void mainsFlickerShowsBands();
    void levelRangeAndItsAutomaticSetting();
    void histogramOfTheRealFrame();
    void triggers();
    void softwareTriggerModelTakesOneFrameAtATime();
    void coolingTowardsTarget();
    void resolutionsAndRatios();
    void regionOfInterestAndRectangles();
    void stageAndFocusMoveThePicture();
    void stepModeRepeatsFrames();
    void gridPositionsKeepTheirPictures_data();
    void gridPositionsKeepTheirPictures();
    void scenesAndTheirControl();
    void largeSpecimenNeverRepeats_data();
    void largeSpecimenNeverRepeats();
    void subPixelStageFollowsThePath_data();
    void subPixelStageFollowsThePath();
    void stepModeRepeatsPathFramesAndPositions();
    void badStageArgumentsLeaveTheStage_data();
    void badStageArgumentsLeaveTheStage();
    void serpentineFromTheEnvironment_data();
    void serpentineFromTheEnvironment();
    void frameRateCounters();
    void deviceErrorAndRemoval();
    void injectedFailures_data();
    void injectedFailures();
    void putCallsAreLogged();
    void callbacksEndWhenTheirCallReturns();
    void badHandlesAndBuffers();

private:
    // Held for the whole run, since every test calls into the library that initTestCase loads
    // through it.
    GKLibLoader m_loader;
    // Owned by the fixture: made in init() and deleted in cleanup(), which Qt Test also calls
    // after a failed check has left the test early.
    SimCamera *m_cam = nullptr;
    // The latest frame taken by nextFrame. The next call overwrites it, so a test that compares
    // two frames copies the first one away.
    std::vector<uint8_t> m_frame;
};

void TstUsbSim::initTestCase()
{
    // Runs once before all tests. If it fails, Qt Test skips the rest, so no test has to ask
    // whether g_lib is usable.
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
}

void TstUsbSim::init()
{
    // Undoes what the test before set: scene, stage, focus, light, attached cameras. Step mode
    // comes after the reset, here and in scenesAndTheirControl, so that it holds whatever the
    // reset does to it. In step mode frames are made on request and not by the clock, which makes
    // their number and content repeatable.
    SimUsb_Reset();
    SimUsb_SetStepMode(1);
    m_cam = new SimCamera;
}

void TstUsbSim::cleanup()
{
    // The camera goes first, while the library is still in the state the test left it in.
    delete m_cam;
    m_cam = nullptr;
    // Unregisters the callback of tests that listened for plugs, so that a later test's attaching
    // does not raise the shared counter.
    g_lib->Geskcam_HotPlug(nullptr, nullptr);
}

void TstUsbSim::listsBuiltInModels()
{
    // Geskcam_Enum is given no length: the array must have room for GESKCAM_MAX records.
    GeskcamDevice devices[GESKCAM_MAX];
    const unsigned n = g_lib->Geskcam_Enum(devices);
    QCOMPARE(n, 3u);
    // Cameras are opened by their id, so the ids have to differ. Three entries in the set prove
    // that none occurs twice.
    QSet<QString> ids;
    for (unsigned i = 0; i < n; ++i) {
        QVERIFY(QString::fromUtf8(devices[i].displayname).contains("Simulated"));
        ids.insert(QString::fromUtf8(devices[i].id));
        // Compares addresses: the record refers to the very model entry that SimUsb_Model returns,
        // not to a copy.
        QCOMPARE(devices[i].model, SimUsb_Model(int(i)));
    }
    QCOMPARE(ids.size(), 3);
    const GeskcamModel *cooled = SimUsb_Model(kCooledColour);
    // Kind 3 goes with both trigger sources, which triggers() selects one after the other.
    QCOMPARE(GESKCAM_TRIGGER_KIND(cooled->flag), 3u);
    QVERIFY(cooled->flag & GESKCAM_FLAG_TEC && cooled->flag & GESKCAM_FLAG_TEC_ONOFF
            && cooled->flag & GESKCAM_FLAG_FAN && cooled->flag & GESKCAM_FLAG_BINSKIP);
    QCOMPARE(cooled->preview, cooled->still);
    const GeskcamModel *mono = SimUsb_Model(kMono);
    QVERIFY(mono->flag & GESKCAM_FLAG_MONO && mono->flag & GESKCAM_FLAG_TRIGGER_NOCOUNT);
    // The width is 1366, which leaves 2 when divided by 4, and its 4098 bytes of pixels leave 2 as
    // well. This is the model that shows whether row padding is handled.
    QCOMPARE(mono->res[1].width % 4 != 0, true);
    QVERIFY(mono->still != mono->preview);
    QCOMPARE(SimUsb_Model(kBasic)->flag, 0u);
    // One past the last model gives null, so a caller can walk the table without knowing its
    // length.
    QVERIFY(!SimUsb_Model(3));
}

void TstUsbSim::hotPlugChangesTheList()
{
    g_hotplugs = 0;
    g_lib->Geskcam_HotPlug(&hotplugCallback, nullptr);
    // The serial number returned is the handle for this one simulated device. Detaching needs it,
    // because several devices of the same model may be attached.
    const int serial = SimUsb_Attach(kBasic);
    QVERIFY(serial > 0);
    // The notice arrives some time after the attach call, so it is polled for. At least one is
    // asked for, not exactly one, because what matters to the application is that it reads the
    // list again.
    QTRY_VERIFY_WITH_TIMEOUT(g_hotplugs >= 1, 60000);
    GeskcamDevice devices[GESKCAM_MAX];
    QCOMPARE(g_lib->Geskcam_Enum(devices), 4u);
    QCOMPARE(SimUsb_Detach(serial), 0);
    QTRY_VERIFY_WITH_TIMEOUT(g_hotplugs >= 2, 60000);
    QCOMPARE(g_lib->Geskcam_Enum(devices), 3u);
    // The list holds 16 records at most.
    for (int i = 0; i < 20; ++i) {
        SimUsb_Attach(kBasic);
    }
    // 3 cameras remained and 20 were added, so 23 are attached and 16 are reported. The cap is
    // what keeps the library from writing past the array above.
    QCOMPARE(g_lib->Geskcam_Enum(devices), 16u);
    // The built-in cameras go as well, so the list is empty and not back at three.
    SimUsb_DetachAll();
    QCOMPARE(g_lib->Geskcam_Enum(devices), 0u);
}

// The sizes are those each model has right after opening, since the test sets no resolution.
void TstUsbSim::streamsPaddedFrames_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("oddWidth1366") << kMono << 1366 << 1024;
    QTest::addRow("basic1280") << kBasic << 1280 << 960;
    QTest::addRow("cooled1920") << kCooledColour << 1920 << 1080;
}

void TstUsbSim::streamsPaddedFrames()
{
    QFETCH(int, model);
    QFETCH(int, width);
    QFETCH(int, height);
    QVERIFY(m_cam->open(model));
    QCOMPARE(m_cam->size(), QSize(width, height));
    QVERIFY(m_cam->start());
    // The library writes exactly the padded frame, not a byte beyond it.
    const size_t bytes = strideOf(width) * size_t(height);
    // The 64 bytes after the frame hold a pattern that must survive the pull. A row stride
    // computed too large, or one row too many, would show there.
    std::vector<uint8_t> buffer(bytes + 64, 0xA5);
    // Exactly one frame is asked for and its event awaited before the pull, so the pull is sure to
    // have a frame to deliver.
    SimUsb_Step(1);
    QTRY_COMPARE_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_IMAGE), 1, kFrameWaitMs);
    unsigned w = 0, h = 0;
    QCOMPARE(g_lib->Geskcam_PullImage(m_cam->handle(), buffer.data(), 24, &w, &h), 0);
    QCOMPARE(int(w), width);
    QCOMPARE(int(h), height);
    for (size_t i = bytes; i < buffer.size(); ++i) {
        QCOMPARE(buffer[i], uint8_t(0xA5));
    }
    // Cut back to the plain frame before it is measured.
    buffer.resize(bytes);
    const double mean = meanOf(buffer, QSize(width, height));
    // Wide limits that a black, a white or an empty buffer misses. The sharpness below also
    // rejects an even grey, which would pass on its mean alone.
    QVERIFY2(mean > 60 && mean < 220, qPrintable(QString::number(mean)));
    QVERIFY(sharpnessOf(buffer, QSize(width, height)) > 2.0);
}

void TstUsbSim::brightnessFollowsExposureAndGain()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    // Automatic exposure would work against every change of the time and flatten the ratios.
    QCOMPARE(g_lib->Geskcam_put_AutoExpoEnable(h, 0), 0);
    QVERIFY(m_cam->start());
    QList<double> means;
    // Each time is twice the one before, so each mean should be about twice the last. The limits
    // 1.7 and 2.3 leave room for what does not scale exactly.
    for (unsigned exposure : { 1250u, 2500u, 5000u, 10000u }) {
        QCOMPARE(g_lib->Geskcam_put_ExpoTime(h, exposure), 0);
        QVERIFY(m_cam->nextFrame(m_frame));
        means.append(meanOf(m_frame, m_cam->size()));
    }
    for (int i = 1; i < means.size(); ++i) {
        const double ratio = means[i] / means[i - 1];
        QVERIFY2(ratio > 1.7 && ratio < 2.3, qPrintable(QString("ratio %1").arg(ratio)));
    }
    // Gain brightens like exposure, and with it the noise.
    QCOMPARE(g_lib->Geskcam_put_ExpoTime(h, 1250), 0);
    // Gain 100 is the neutral value: 1250 us at 800 collects as much as 10000 us at 100, so the
    // mean is compared with the last of the series.
    QCOMPARE(g_lib->Geskcam_put_ExpoAGain(h, 800), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    const double gained = meanOf(m_frame, m_cam->size());
    QVERIFY(std::abs(gained - means[3]) < means[3] * 0.15);
    // At equal brightness and with the same specimen, what the sharpness measure shows in excess
    // is noise. Hence the reference is taken again at 10000 us and gain 100, not from a darker
    // frame.
    const double noisy = sharpnessOf(m_frame, m_cam->size());
    QCOMPARE(g_lib->Geskcam_put_ExpoTime(h, 10000), 0);
    QCOMPARE(g_lib->Geskcam_put_ExpoAGain(h, 100), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(noisy > sharpnessOf(m_frame, m_cam->size()) * 1.2);
}

void TstUsbSim::stillImageAtStillResolution()
{
    QVERIFY(m_cam->open(kCooledColour));
    const HGeskcam h = m_cam->handle();
    QVERIFY(m_cam->start());
    QCOMPARE(m_cam->size(), QSize(1920, 1080));
    // The number is an index of the still resolutions, independent of the one that streams: the
    // preview stays at 1920 x 1080 and the still comes at 3840 x 2160.
    QCOMPARE(g_lib->Geskcam_Snap(h, 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_STILLIMAGE), 1, 60000);
    unsigned w = 0, hh = 0;
    // A null buffer only asks for the size and leaves the still in place, so the buffer can be
    // made to measure and the same still pulled by the next call.
    QCOMPARE(g_lib->Geskcam_PullStillImage(h, nullptr, 24, &w, &hh), 0);
    QCOMPARE(QSize(int(w), int(hh)), QSize(3840, 2160));
    std::vector<uint8_t> still(strideOf(int(w)) * hh);
    QCOMPARE(g_lib->Geskcam_PullStillImage(h, still.data(), 24, nullptr, nullptr), 0);
    QVERIFY(meanOf(still, QSize(int(w), int(hh))) > 40);
    // Beyond the still resolutions, and a refused still.
    QVERIFY(g_lib->Geskcam_Snap(h, 3) != 0);
    // The failure is used up by one call. The Snap after it succeeds, and the count of 2 below
    // also shows that the two refused calls brought no still event.
    SimUsb_FailNext(SIMUSB_FAIL_SNAP);
    QVERIFY(g_lib->Geskcam_Snap(h, 1) != 0);
    QVERIFY(g_lib->Geskcam_Snap(h, 2) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_STILLIMAGE), 2, 60000);
    QCOMPARE(g_lib->Geskcam_PullStillImage(h, nullptr, 24, &w, &hh), 0);
    QCOMPARE(QSize(int(w), int(hh)), QSize(1280, 720));
    // The monochrome model takes stills only at its largest resolution.
    m_cam->close();
    // A camera object of its own, with its own event log, so its stills are counted from 0 and not
    // from the two above.
    SimCamera mono;
    QVERIFY(mono.open(kMono));
    QVERIFY(mono.start());
    QVERIFY(g_lib->Geskcam_Snap(mono.handle(), 1) != 0);
    QCOMPARE(g_lib->Geskcam_Snap(mono.handle(), 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(mono.events().count(GESKCAM_EVENT_STILLIMAGE), 1, 60000);
    QCOMPARE(g_lib->Geskcam_PullStillImage(mono.handle(), nullptr, 24, &w, &hh), 0);
    QCOMPARE(QSize(int(w), int(hh)), QSize(2732, 2048));
}

void TstUsbSim::everyControlAnswersItsRange_data()
{
    QTest::addColumn<int>("model");
    QTest::addRow("cooledColour") << kCooledColour;
    QTest::addRow("monochrome") << kMono;
    QTest::addRow("basicColour") << kBasic;
}

void TstUsbSim::everyControlAnswersItsRange()
{
    QFETCH(int, model);
    QVERIFY(m_cam->open(model));
    const HGeskcam h = m_cam->handle();
    // Every control the model declares takes a value within its range, reads it back, and
    // refuses one outside it.
    for (int i = 0; i < SimUsb_ControlCount(model); ++i) {
        SimControlInfo c;
        QCOMPARE(SimUsb_Control(model, i, &c), 0);
        const QString name = QString::fromLatin1(c.name);
        // A third of the way up: 85 for a range of 0 to 255, which tells a stored value from
        // either limit. For a switch from 0 to 1 the whole-number division gives 0. A range of one
        // value uses that value.
        const int value
            = c.maximum > c.minimum ? c.minimum + (c.maximum - c.minimum) / 3 : c.minimum;
        int32_t put = 0, got = 0, refused = 0;
        int read = 0;
        // For controls whose functions take and return an int. It fills the four results shared by
        // all branches, and the checks after the chain judge them. The value is read before the
        // refused one is put, so it is that of the accepted call.
        const auto check = [&](auto putFn, auto getFn) {
            put = putFn(value);
            got = getFn(&read);
            refused = putFn(c.maximum + 1);
        };
        if (name == "AutoExpoEnable") {
            check([&](int v) { return g_lib->Geskcam_put_AutoExpoEnable(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_AutoExpoEnable(h, v); });
        } else if (name == "AutoExpoTarget") {
            // The getter wants a 16-bit pointer, so `check` does not fit, and the same three steps
            // are written out. The refused value works only while the maximum is below 65535:
            // above, the cast would wrap it round to a small number that may be valid.
            unsigned short v16 = 0;
            put = g_lib->Geskcam_put_AutoExpoTarget(h, static_cast<unsigned short>(value));
            got = g_lib->Geskcam_get_AutoExpoTarget(h, &v16);
            read = v16;
            refused
                = g_lib->Geskcam_put_AutoExpoTarget(h, static_cast<unsigned short>(c.maximum + 1));
        } else if (name == "ExpoTime") {
            // The range the library tells the application has to agree with the simulator's own
            // table of controls, the default included.
            unsigned lo, hi, def, t = 0;
            QCOMPARE(g_lib->Geskcam_get_ExpTimeRange(h, &lo, &hi, &def), 0);
            QCOMPARE(int(lo), c.minimum);
            QCOMPARE(int(hi), c.maximum);
            QCOMPARE(int(def), c.defValue);
            put = g_lib->Geskcam_put_ExpoTime(h, unsigned(value));
            got = g_lib->Geskcam_get_ExpoTime(h, &t);
            read = int(t);
            refused = g_lib->Geskcam_put_ExpoTime(h, unsigned(c.maximum) + 1);
        } else if (name == "ExpoAGain") {
            unsigned short lo, hi, def, g = 0;
            QCOMPARE(g_lib->Geskcam_get_ExpoAGainRange(h, &lo, &hi, &def), 0);
            QCOMPARE(int(hi), c.maximum);
            put = g_lib->Geskcam_put_ExpoAGain(h, static_cast<unsigned short>(value));
            got = g_lib->Geskcam_get_ExpoAGain(h, &g);
            read = g;
            refused = g_lib->Geskcam_put_ExpoAGain(h, static_cast<unsigned short>(c.maximum + 1));
        } else if (name == "Temp" || name == "Tint") {
            // One call sets both values, so the pair is read first and the one not under test is
            // put back unchanged. A put with an invalid partner would be refused for the wrong
            // reason.
            int temp = 0, tint = 0;
            QCOMPARE(g_lib->Geskcam_get_TempTint(h, &temp, &tint), 0);
            put = name == "Temp" ? g_lib->Geskcam_put_TempTint(h, value, tint)
                                 : g_lib->Geskcam_put_TempTint(h, temp, value);
            got = g_lib->Geskcam_get_TempTint(h, &temp, &tint);
            read = name == "Temp" ? temp : tint;
            refused = name == "Temp" ? g_lib->Geskcam_put_TempTint(h, c.maximum + 1, tint)
                                     : g_lib->Geskcam_put_TempTint(h, temp, c.maximum + 1);
        } else if (name == "Hue") {
            check([&](int v) { return g_lib->Geskcam_put_Hue(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_Hue(h, v); });
        } else if (name == "Saturation") {
            check([&](int v) { return g_lib->Geskcam_put_Saturation(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_Saturation(h, v); });
        } else if (name == "Brightness") {
            check([&](int v) { return g_lib->Geskcam_put_Brightness(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_Brightness(h, v); });
        } else if (name == "Contrast") {
            check([&](int v) { return g_lib->Geskcam_put_Contrast(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_Contrast(h, v); });
        } else if (name == "Gamma") {
            check([&](int v) { return g_lib->Geskcam_put_Gamma(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_Gamma(h, v); });
        } else if (name == "Chrome") {
            check([&](int v) { return g_lib->Geskcam_put_Chrome(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_Chrome(h, v); });
        } else if (name == "HFlip") {
            check([&](int v) { return g_lib->Geskcam_put_HFlip(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_HFlip(h, v); });
        } else if (name == "VFlip") {
            check([&](int v) { return g_lib->Geskcam_put_VFlip(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_VFlip(h, v); });
        } else if (name == "Speed") {
            unsigned short s = 0;
            put = g_lib->Geskcam_put_Speed(h, static_cast<unsigned short>(value));
            got = g_lib->Geskcam_get_Speed(h, &s);
            read = s;
            refused = g_lib->Geskcam_put_Speed(h, static_cast<unsigned short>(c.maximum + 1));
            // The top speed has a function of its own, which must agree with the control's
            // maximum.
            QCOMPARE(int(g_lib->Geskcam_get_MaxSpeed(h)), c.maximum);
        } else if (name == "HZ") {
            check([&](int v) { return g_lib->Geskcam_put_HZ(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_HZ(h, v); });
        } else if (name == "Mode") {
            check([&](int v) { return g_lib->Geskcam_put_Mode(h, v); },
                  [&](int *v) { return g_lib->Geskcam_get_Mode(h, v); });
        } else if (name.startsWith("Option")) {
            // The option number follows the word: "Option11" gives 11.
            const unsigned option = name.mid(6).toUInt();
            check([&](int v) { return g_lib->Geskcam_put_Option(h, option, v); },
                  [&](int *v) { return g_lib->Geskcam_get_Option(h, option, v); });
        } else {
            QFAIL(qPrintable("control without a check: " + name));
        }
        // Judged after the chain, so that every branch is held to the same rules. The name goes
        // into the message, because one data row runs through all controls of a model.
        QVERIFY2(put == 0, qPrintable(name));
        QVERIFY2(got == 0, qPrintable(name));
        QVERIFY2(read == value,
                 qPrintable(QString("%1 read %2, put %3").arg(name).arg(read).arg(value)));
        QVERIFY2(refused != 0, qPrintable(name + " took a value beyond its maximum"));
    }
}

void TstUsbSim::missingFeaturesAnswerNotSupported()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    int v = 0;
    short t = 0;
    for (unsigned option : { 6u, 7u, 8u, 11u, 15u }) {
        // The exact code counts, not just any failure: it lets the application tell a feature the
        // camera lacks from a wrong argument, for which a region of interest is answered with
        // GESKCAM_E_INVALIDARG.
        QCOMPARE(g_lib->Geskcam_get_Option(h, option, &v), GESKCAM_E_NOTIMPL);
    }
    QCOMPARE(g_lib->Geskcam_get_Mode(h, &v), GESKCAM_E_NOTIMPL);
    QCOMPARE(g_lib->Geskcam_get_Temperature(h, &t), GESKCAM_E_NOTIMPL);
    QCOMPARE(g_lib->Geskcam_put_Temperature(h, -100), GESKCAM_E_NOTIMPL);
    // This call and the next return the figure itself, not a status. A fan speed of 0 therefore
    // says that there is no fan.
    QCOMPARE(g_lib->Geskcam_get_FanMaxSpeed(h), 0);
    QCOMPARE(g_lib->Geskcam_get_MaxBitDepth(h), 8u);
    // Streaming first, so that the refused trigger is down to the model and not to an idle camera.
    QVERIFY(m_cam->start());
    QCOMPARE(g_lib->Geskcam_Trigger(h, 1), GESKCAM_E_NOTIMPL);
    m_cam->close();
    QVERIFY(m_cam->open(kMono));
    int temp, tint;
    // A monochrome sensor has no colour to balance or turn, so those calls are answered the same
    // way as the cooling calls above.
    QCOMPARE(g_lib->Geskcam_get_TempTint(m_cam->handle(), &temp, &tint), GESKCAM_E_NOTIMPL);
    QCOMPARE(g_lib->Geskcam_get_Hue(m_cam->handle(), &v), GESKCAM_E_NOTIMPL);
    QCOMPARE(g_lib->Geskcam_AwbOnePush(m_cam->handle(), nullptr, nullptr), GESKCAM_E_NOTIMPL);
}

void TstUsbSim::colourAndMonochrome()
{
    // Grey means that the three bytes of a pixel are equal, noise included. Every 7th row and 5th
    // column is looked at, and the first coloured pixel settles it.
    const auto isGrey = [](const std::vector<uint8_t> &f, QSize s) {
        const size_t stride = strideOf(s.width());
        for (int y = 0; y < s.height(); y += 7) {
            for (int x = 0; x < s.width(); x += 5) {
                const uint8_t *p = &f[stride * size_t(y) + size_t(x) * 3];
                if (p[0] != p[1] || p[1] != p[2]) {
                    return false;
                }
            }
        }
        return true;
    };
    QVERIFY(m_cam->open(kBasic));
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(!isGrey(m_frame, m_cam->size()));
    QCOMPARE(g_lib->Geskcam_put_Chrome(m_cam->handle(), 1), 0);
    // A setting holds from the next frame made, so one frame after the call is enough. This is
    // relied on throughout the tests in step mode.
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(isGrey(m_frame, m_cam->size()));
    // Saturation 0 greys the picture too; hue turns its colours.
    QCOMPARE(g_lib->Geskcam_put_Chrome(m_cam->handle(), 0), 0);
    QCOMPARE(g_lib->Geskcam_put_Hue(m_cam->handle(), 120), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(!isGrey(m_frame, m_cam->size()));
    m_cam->close();
    QVERIFY(m_cam->open(kMono));
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(isGrey(m_frame, m_cam->size()));
}

void TstUsbSim::flipsMirrorThePicture()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    // Otherwise a change of brightness between the frames would add to the differences that should
    // come from the flip alone.
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    QVERIFY(m_cam->start());
    const QSize s = m_cam->size();
    const size_t stride = strideOf(s.width());
    QVERIFY(m_cam->nextFrame(m_frame));
    const std::vector<uint8_t> plain = m_frame;
    // Compared in 8 x 8 blocks, so that the noise, which differs between frames, averages out.
    const auto block = [&](const std::vector<uint8_t> &f, int bx, int by) {
        double sum = 0;
        for (int y = by * 8; y < by * 8 + 8; ++y) {
            for (int x = bx * 8; x < bx * 8 + 8; ++x) {
                sum += f[stride * size_t(y) + size_t(x) * 3 + 1];
            }
        }
        return sum / 64;
    };
    // Compares each block of the plain picture with the block of `f` where it should be after the
    // given flips. In 1280 pixels there are 160 blocks, so block 0 is compared with block 159. The
    // blocks meet exactly only because both sides divide by 8. The parameter `h` hides the camera
    // handle of the same name. Every third block each way is enough.
    const auto mirroredDifference = [&](const std::vector<uint8_t> &f, bool h, bool v) {
        double diff = 0;
        const int bw = s.width() / 8, bh = s.height() / 8;
        for (int by = 0; by < bh; by += 3) {
            for (int bx = 0; bx < bw; bx += 3) {
                diff += std::abs(block(f, h ? bw - 1 - bx : bx, v ? bh - 1 - by : by)
                                 - block(plain, bx, by));
            }
        }
        return diff;
    };
    QCOMPARE(g_lib->Geskcam_put_HFlip(h, 1), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    // The frame must fit the mirrored picture five times better than the plain one. A ratio needs
    // no fixed limit for the noise.
    QVERIFY(mirroredDifference(m_frame, true, false) * 5
            < mirroredDifference(m_frame, false, false));
    // Taken back first, so that the next frame is flipped on one axis only.
    QCOMPARE(g_lib->Geskcam_put_HFlip(h, 0), 0);
    QCOMPARE(g_lib->Geskcam_put_VFlip(h, 1), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(mirroredDifference(m_frame, false, true) * 5
            < mirroredDifference(m_frame, false, false));
}

void TstUsbSim::whiteBalanceByTemperatureAndOnePush()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    QVERIFY(m_cam->start());
    // A higher temperature setting expects bluer light and so warms the picture.
    QCOMPARE(g_lib->Geskcam_put_TempTint(h, 3000, 1000), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    // Channel 0 is red and channel 2 is blue, as the names r and b further down show, so the ratio
    // rises as the picture gets warmer. A ratio is used because the overall brightness may change
    // with the balance too.
    const double coolRatio = meanOf(m_frame, m_cam->size(), 0) / meanOf(m_frame, m_cam->size(), 2);
    QCOMPARE(g_lib->Geskcam_put_TempTint(h, 12000, 1000), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    const double warmRatio = meanOf(m_frame, m_cam->size(), 0) / meanOf(m_frame, m_cam->size(), 2);
    QVERIFY2(warmRatio > coolRatio * 1.3,
             qPrintable(QString("%1 %2").arg(coolRatio).arg(warmRatio)));

    // One push finds the light's colour: its callback, then the event, then a neutral picture.
    WhiteBalanceResult result;
    QCOMPARE(g_lib->Geskcam_AwbOnePush(h, &whiteBalanceCallback, &result), 0);
    // The balance is worked out from frames, and in step mode none come by themselves. Three give
    // it what it needs before the answer is waited for.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_cam->nextFrame(m_frame));
    }
    QTRY_COMPARE_WITH_TIMEOUT(result.calls.load(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_TEMPTINT), 1, 60000);
    int temp = 0, tint = 0;
    QCOMPARE(g_lib->Geskcam_get_TempTint(h, &temp, &tint), 0);
    // The callback's answer must also be what the camera has set from now on, or the application
    // would display values that do not apply.
    QCOMPARE(temp, result.temp.load());
    QCOMPARE(tint, result.tint.load());
    QVERIFY2(temp > 4000 && temp < 6500, qPrintable(QString::number(temp)));
    // Another frame, since those above may have been made before the new balance was in force.
    QVERIFY(m_cam->nextFrame(m_frame));
    const double r = meanOf(m_frame, m_cam->size(), 0);
    const double g = meanOf(m_frame, m_cam->size(), 1);
    const double b = meanOf(m_frame, m_cam->size(), 2);
    // The specimen's own stains remain; the light's cast is gone.
    QVERIFY2(std::abs(r - b) < 0.12 * g, qPrintable(QString("%1 %2 %3").arg(r).arg(g).arg(b)));
}

void TstUsbSim::automaticExposureReachesTarget()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    // Far too short a time to begin with, so the control has to lengthen it to reach the target
    // and cannot pass by standing still.
    QCOMPARE(g_lib->Geskcam_put_ExpoTime(h, 200), 0);
    QCOMPARE(g_lib->Geskcam_put_AutoExpoEnable(h, 1), 0);
    QCOMPARE(g_lib->Geskcam_put_AutoExpoTarget(h, 100), 0);
    QVERIFY(m_cam->start());
    // The control works from frame to frame, so it gets 25 frames to approach the target. The same
    // is done after the change below.
    for (int i = 0; i < 25; ++i) {
        QVERIFY(m_cam->nextFrame(m_frame));
    }
    QVERIFY(m_cam->events().count(GESKCAM_EVENT_EXPOSURE) > 0);
    unsigned exposure = 0;
    QCOMPARE(g_lib->Geskcam_get_ExpoTime(h, &exposure), 0);
    QVERIFY(exposure > 200);
    // The target is met on the brightness before gamma and levels, which are neutral here.
    const double luma = 0.299 * meanOf(m_frame, m_cam->size(), 0)
        + 0.587 * meanOf(m_frame, m_cam->size(), 1) + 0.114 * meanOf(m_frame, m_cam->size(), 2);
    QVERIFY2(std::abs(luma - 100) < 10, qPrintable(QString::number(luma)));
    // With the mains at 50 Hz the times are whole light periods (10 ms) once they reach one.
    QCOMPARE(g_lib->Geskcam_put_HZ(h, 1), 0);
    // The higher target calls for a time beyond one light period. The limit of 10000 us must be
    // checked along with the remainder, since the rule of whole periods begins there.
    QCOMPARE(g_lib->Geskcam_put_AutoExpoTarget(h, 200), 0);
    for (int i = 0; i < 25; ++i) {
        QVERIFY(m_cam->nextFrame(m_frame));
    }
    QCOMPARE(g_lib->Geskcam_get_ExpoTime(h, &exposure), 0);
    QVERIFY(exposure >= 10000);
    QCOMPARE(exposure % 10000, 0u);
    // Automatic exposure off: the time stays where it is put.
    QCOMPARE(g_lib->Geskcam_put_AutoExpoEnable(h, 0), 0);
    QCOMPARE(g_lib->Geskcam_put_ExpoTime(h, 1234), 0);
    // Two frames give a control that is still at work the chance to change the time. 1234 us is
    // also no multiple of a light period, so rounding would show.
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(m_cam->nextFrame(m_frame));
    QCOMPARE(g_lib->Geskcam_get_ExpoTime(h, &exposure), 0);
    QCOMPARE(exposure, 1234u);
}

void TstUsbSim::mainsFlickerShowsBands_data()
{
    QTest::addColumn<int>("hz");
    QTest::addColumn<unsigned>("exposureUs");
    // Lamps pulse at twice the mains frequency: every 10 ms at 50 Hz and every 8.33 ms at 60 Hz. A
    // time of whole periods gives each row equal light: 20 ms is 2 periods and 16667 us is 2 as
    // well. 15 ms is 1.5 periods and 5 ms is 0.6, so rows that start at different moments get
    // different light. As the row names tell, 1 stands for 50 Hz, 0 for 60 Hz and 2 for steady
    // light.
    QTest::addColumn<bool>("bands");
    QTest::addRow("ac50Exposure15ms") << 1 << 15000u << true;
    QTest::addRow("ac50Exposure20ms") << 1 << 20000u << false;
    QTest::addRow("ac60Exposure5ms") << 0 << 5000u << true;
    QTest::addRow("ac60ExposureTwoPeriods") << 0 << 16667u << false;
    QTest::addRow("dcExposure15ms") << 2 << 15000u << false;
}

void TstUsbSim::mainsFlickerShowsBands()
{
    QFETCH(int, hz);
    QFETCH(unsigned, exposureUs);
    QFETCH(bool, bands);
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    QCOMPARE(g_lib->Geskcam_put_ExpoTime(h, exposureUs), 0);
    // Dimmed so that the longer times stay below white.
    SimUsb_SetLight(0.4);
    // The same first frame under steady light and under the mains: their row means differ only
    // by the flicker.
    QCOMPARE(g_lib->Geskcam_put_HZ(h, 2), 0);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    const std::vector<uint8_t> steady = m_frame;
    // Stopping and starting begins the frame count anew, and with it the noise, as
    // stepModeRepeatsFrames shows. Without it the second picture would differ from the steady one
    // by more than the light.
    QCOMPARE(g_lib->Geskcam_Stop(h), 0);
    QCOMPARE(g_lib->Geskcam_put_HZ(h, hz), 0);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    const QSize s = m_cam->size();
    const size_t stride = strideOf(s.width());
    std::vector<double> ratios;
    // One ratio for each row: the specimen is in both sums and drops out, and what remains is the
    // light this row got. No row may be black in the steady frame, since its sum is the divisor.
    for (int y = 0; y < s.height(); ++y) {
        double a = 0, b = 0;
        for (int x = 0; x < s.width() * 3; ++x) {
            a += m_frame[stride * size_t(y) + size_t(x)];
            b += steady[stride * size_t(y) + size_t(x)];
        }
        ratios.push_back(a / b);
    }
    const double lo = *std::min_element(ratios.begin(), ratios.end());
    const double hi = *std::max_element(ratios.begin(), ratios.end());
    // The two limits lie apart, 0.05 and 0.01, so a result between them fails in either case and
    // is not taken for one or the other.
    if (bands) {
        QVERIFY2(hi - lo > 0.05, qPrintable(QString::number(hi - lo)));
    } else {
        QVERIFY2(hi - lo < 0.01, qPrintable(QString::number(hi - lo)));
    }
}

void TstUsbSim::levelRangeAndItsAutomaticSetting()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    QCOMPARE(g_lib->Geskcam_LevelRangeAuto(h), GESKCAM_E_UNEXPECTED); // no frame yet
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    const double plain = sharpnessOf(m_frame, m_cam->size());
    // 100 levels are spread over the scale of 255, which raises contrast by about 2.5. The check
    // asks for 1.8, since what lies outside the range is cut off.
    unsigned short low[4] = { 60, 60, 60, 60 }, high[4] = { 160, 160, 160, 160 };
    QCOMPARE(g_lib->Geskcam_put_LevelRange(h, low, high), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    // The range is stretched over the whole scale: more contrast.
    QVERIFY(sharpnessOf(m_frame, m_cam->size()) > plain * 1.8);
    // Only the first of the four ranges is upside down, 100 to 90. One bad range is enough to
    // refuse the whole call.
    unsigned short bad[4] = { 100, 10, 10, 10 }, badHigh[4] = { 90, 200, 200, 200 };
    QVERIFY(g_lib->Geskcam_put_LevelRange(h, bad, badHigh) != 0);
    // Works from the latest frame, which is why the same call was refused before the stream began.
    QCOMPARE(g_lib->Geskcam_LevelRangeAuto(h), 0);
    unsigned short autoLow[4], autoHigh[4];
    QCOMPARE(g_lib->Geskcam_get_LevelRange(h, autoLow, autoHigh), 0);
    for (int c = 0; c < 4; ++c) {
        QVERIFY(autoLow[c] < autoHigh[c]);
        // At least one end must have moved inwards. The full range 0 to 255 would mean that
        // nothing was set.
        QVERIFY(autoLow[c] > 0 || autoHigh[c] < 255);
    }
}

void TstUsbSim::histogramOfTheRealFrame()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    // A strong red cast: the red histogram sits above the blue one.
    g_lib->Geskcam_put_TempTint(h, 15000, 1000);
    QVERIFY(m_cam->start());
    // Filled by the callback during the stream, so it must stay alive until the callback is taken
    // back below.
    HistogramResult result;
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_HISTOGRAM, 1), 0);
    // Registered before the frame is asked for. The next frame is then one with a histogram.
    QCOMPARE(g_lib->Geskcam_GetHistogram(h, &histogramCallback, &result), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(waitFor([&] {
        std::lock_guard<std::mutex> lock(result.mutex);
        return result.calls >= 1;
    }));
    {
        std::lock_guard<std::mutex> lock(result.mutex);
        // Each array must count every pixel once: 1280 * 960 = 1228800. Whole numbers of this size
        // are exact in a float, so nothing is lost in adding up the bins.
        const double pixels = 1280.0 * 960.0;
        for (int a = 0; a < 4; ++a) {
            QCOMPARE(result.total[a], pixels);
        }
        QVERIFY(result.mean[3] > result.mean[1] + 10); // red above blue
    }
    // Without the callback no histogram arrives, however many frames follow.
    QCOMPARE(g_lib->Geskcam_GetHistogram(h, nullptr, nullptr), 0);
    // Read after the callback is withdrawn and before further frames are made, so a higher count
    // later can come only from a callback that should have ended.
    int calls;
    {
        std::lock_guard<std::mutex> lock(result.mutex);
        calls = result.calls;
    }
    for (int i = 0; i < 3; ++i) {
        QVERIFY(m_cam->nextFrame(m_frame));
    }
    // A histogram follows its frame's event: every one that could come has come.
    QVERIFY(settled());
    // Held while the count is compared, as for every other access to the result.
    std::lock_guard<std::mutex> lock(result.mutex);
    QCOMPARE(result.calls, calls);
}

void TstUsbSim::triggers()
{
    // Free running, so that frames come by themselves unless the trigger holds them back.
    SimUsb_SetStepMode(0);
    QVERIFY(m_cam->open(kCooledColour));
    const HGeskcam h = m_cam->handle();
    // The smallest resolution and a short time, so that the frames come quickly.
    QCOMPARE(g_lib->Geskcam_put_eSize(h, 2), 0);
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    g_lib->Geskcam_put_ExpoTime(h, 2000);
    // The option's value is the source plus 1, and 0 is video mode. Hence 3 asks for a source this
    // model does not have and is refused.
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TRIGGER, 2), 0); // source 1
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TRIGGER, 1), 0); // source 0
    QVERIFY(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TRIGGER, 3) != 0);
    QVERIFY(m_cam->start());
    // Counts all frames since the start, so the expected numbers add up: 1, then 1 + 3 = 4.
    const auto frames = [&] { return m_cam->events().count(GESKCAM_EVENT_IMAGE); };
    // In trigger mode the stream makes nothing until triggered, and then as many frames as it
    // was triggered for: once settled it waits for the next trigger.
    QVERIFY(settled(kFrameWaitMs));
    QCOMPARE(frames(), 0);
    QCOMPARE(g_lib->Geskcam_Trigger(h, 1), 0);
    QVERIFY(settled(kFrameWaitMs));
    QCOMPARE(frames(), 1);
    QCOMPARE(g_lib->Geskcam_Trigger(h, 3), 0);
    QVERIFY(settled(kFrameWaitMs));
    QCOMPARE(frames(), 4);
    // Without end until stopped; a trigger after the stop makes one frame more.
    QCOMPARE(g_lib->Geskcam_Trigger(h, GESKCAM_TRIGGER_ENDLESS), 0);
    // More than ten beyond the 4 so far, which no counted trigger above would account for.
    QTRY_VERIFY_WITH_TIMEOUT(frames() > 14, kFrameWaitMs);
    QCOMPARE(g_lib->Geskcam_Trigger(h, 0), 0);
    QVERIFY(settled(kFrameWaitMs));
    // Read only after settling, because a frame may still have been under way when the endless
    // trigger was stopped.
    const int stopped = frames();
    QCOMPARE(g_lib->Geskcam_Trigger(h, 1), 0);
    QVERIFY(settled(kFrameWaitMs));
    QCOMPARE(frames(), stopped + 1);
    // Back to video mode: frames flow again, and a trigger is refused.
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TRIGGER, 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(frames() > stopped + 5, kFrameWaitMs);
    QCOMPARE(g_lib->Geskcam_Trigger(h, 1), GESKCAM_E_UNEXPECTED);
    // Armed while still in video mode. Setting the option does not use the failure up: it waits
    // for the next trigger, and the one after that works again.
    SimUsb_FailNext(SIMUSB_FAIL_TRIGGER);
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TRIGGER, 1), 0);
    QVERIFY(g_lib->Geskcam_Trigger(h, 1) != 0);
    QCOMPARE(g_lib->Geskcam_Trigger(h, 1), 0);
}

void TstUsbSim::softwareTriggerModelTakesOneFrameAtATime()
{
    QVERIFY(m_cam->open(kMono));
    const HGeskcam h = m_cam->handle();
    QVERIFY(m_cam->start());
    QVERIFY(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TRIGGER, 2) != 0); // it has source 0 only
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TRIGGER, 1), 0);
    // This model takes a trigger for one frame and no count. Any other number is answered as a
    // feature it lacks, not as a bad argument.
    QCOMPARE(g_lib->Geskcam_Trigger(h, 5), GESKCAM_E_NOTIMPL);
    QCOMPARE(g_lib->Geskcam_Trigger(h, GESKCAM_TRIGGER_ENDLESS), GESKCAM_E_NOTIMPL);
    QCOMPARE(g_lib->Geskcam_Trigger(h, 1), 0);
    // Three steps offer room for three frames, yet only the triggered one may appear.
    SimUsb_Step(3);
    QVERIFY(settled(kFrameWaitMs));
    QCOMPARE(m_cam->events().count(GESKCAM_EVENT_IMAGE), 1);
}

void TstUsbSim::coolingTowardsTarget()
{
    QVERIFY(m_cam->open(kCooledColour));
    const HGeskcam h = m_cam->handle();
    QCOMPARE(g_lib->Geskcam_get_FanMaxSpeed(h), 3);
    short before = 0;
    // The cooler is off while the starting temperature is read, so the fall measured below begins
    // when the cooler is switched on.
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TEC, 0), 0);
    QCOMPARE(g_lib->Geskcam_get_Temperature(h, &before), 0);
    QCOMPARE(g_lib->Geskcam_put_Temperature(h, -100), 0);
    int target = 0;
    // The target set by the call before is the same value as this option, whichever way the
    // application reads it.
    QCOMPARE(g_lib->Geskcam_get_Option(h, GESKCAM_OPTION_TECTARGET, &target), 0);
    QCOMPARE(target, -100);
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TEC, 1), 0);
    short now = before;
    // Temperature moves with time and not with frames, so it is polled. The target has to lie more
    // than 30 below the start, or the wait could not end.
    QVERIFY(waitFor(
        [&] {
            g_lib->Geskcam_get_Temperature(h, &now);
            return now < before - 30;
        },
        60000));
    // Cooling off again: it warms back up.
    QCOMPARE(g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TEC, 0), 0);
    // The turning point. Warming is measured from here, as the start was left behind long ago.
    const short cooled = now;
    QVERIFY(waitFor(
        [&] {
            g_lib->Geskcam_get_Temperature(h, &now);
            return now > cooled + 5;
        },
        60000));
}

void TstUsbSim::resolutionsAndRatios()
{
    QVERIFY(m_cam->open(kCooledColour));
    const HGeskcam h = m_cam->handle();
    // The denominator is the first of the two results. Index 2 gives 1 and 3, as 1280 is a third
    // of 3840.
    int den = 0, num = 0;
    QCOMPARE(g_lib->Geskcam_get_ResolutionRatio(h, 0, &den, &num), 0);
    QCOMPARE(double(num) / den, 1.0);
    QCOMPARE(g_lib->Geskcam_get_ResolutionRatio(h, 1, &den, &num), 0);
    QCOMPARE(double(num) / den, 0.5);
    QCOMPARE(g_lib->Geskcam_get_ResolutionRatio(h, 2, &den, &num), 0);
    QCOMPARE(num, 1);
    QCOMPARE(den, 3);
    QVERIFY(g_lib->Geskcam_get_ResolutionRatio(h, 3, &den, &num) != 0);
    // Begins with a number that is no valid index, so the 1 read back must have been written by
    // the call.
    unsigned index = 9;
    QCOMPARE(g_lib->Geskcam_get_eSize(h, &index), 0);
    QCOMPARE(index, 1u);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    // The reference for the other ways of reading the sensor: the same field should be about as
    // bright whether pixels are joined or skipped.
    const double binnedMean = meanOf(m_frame, m_cam->size());
    // Stop, change, start: as the application changes resolution.
    QCOMPARE(g_lib->Geskcam_Stop(h), 0);
    QCOMPARE(g_lib->Geskcam_put_eSize(h, 2), 0);
    QCOMPARE(m_cam->size(), QSize(1280, 720));
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(std::abs(meanOf(m_frame, m_cam->size()) - binnedMean) < 15);
    QVERIFY(g_lib->Geskcam_put_eSize(h, 3) != 0);
    // A size given in pixels must be one of the listed resolutions. 1000 x 1000 would fit on the
    // sensor and is refused all the same.
    QCOMPARE(g_lib->Geskcam_put_Size(h, 3840, 2160), 0);
    QCOMPARE(m_cam->size(), QSize(3840, 2160));
    QVERIFY(g_lib->Geskcam_put_Size(h, 1000, 1000) != 0);
    // Skipping instead of binning shows the same field at the same size.
    QCOMPARE(g_lib->Geskcam_put_eSize(h, 1), 0);
    QCOMPARE(g_lib->Geskcam_put_Mode(h, 1), 0);
    // The stream was not stopped for the last changes: size and mode are taken while it runs, and
    // the next frame already has them.
    QVERIFY(m_cam->nextFrame(m_frame));
    QCOMPARE(m_cam->size(), QSize(1920, 1080));
    QVERIFY(std::abs(meanOf(m_frame, m_cam->size()) - binnedMean) < 15);
}

void TstUsbSim::regionOfInterestAndRectangles()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    // The order is left, top, right, bottom, not a width and height.
    GeskcamRect r = { 100, 80, 420, 320 };
    QCOMPARE(g_lib->Geskcam_put_AEAuxRect(h, &r), 0);
    // Cleared first, so that the values compared can only come from the call.
    GeskcamRect back = {};
    QCOMPARE(g_lib->Geskcam_get_AEAuxRect(h, &back), 0);
    QCOMPARE(back.left, 100);
    QCOMPARE(back.bottom, 320);
    // Other numbers than for the exposure rectangle, so a mix-up of the two would be seen.
    r = { 500, 400, 900, 700 };
    QCOMPARE(g_lib->Geskcam_put_AWBAuxRect(h, &r), 0);
    QCOMPARE(g_lib->Geskcam_get_AWBAuxRect(h, &back), 0);
    QCOMPARE(back.right, 900);
    // Left and right are both 300: a rectangle without area is refused.
    GeskcamRect empty = { 300, 300, 300, 400 };
    QVERIFY(g_lib->Geskcam_put_AEAuxRect(h, &empty) != 0);
    QVERIFY(g_lib->Geskcam_put_AEAuxRect(h, nullptr) != 0);
    QCOMPARE(g_lib->Geskcam_put_Roi(h, 64, 32, 320, 240), 0);
    // The size the camera reports follows the region, so buffers sized by it fit without further
    // ado.
    QCOMPARE(m_cam->size(), QSize(320, 240));
    unsigned x, y, w, hh;
    QCOMPARE(g_lib->Geskcam_get_Roi(h, &x, &y, &w, &hh), 0);
    QCOMPARE(x, 64u);
    QCOMPARE(hh, 240u);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    QCOMPARE(g_lib->Geskcam_put_Roi(h, 1, 0, 320, 240), GESKCAM_E_INVALIDARG);
    // All zeros take the region away and bring the full frame back, as the size below shows.
    QCOMPARE(g_lib->Geskcam_put_Roi(h, 0, 0, 0, 0), 0);
    QCOMPARE(m_cam->size(), QSize(1280, 960));
}

void TstUsbSim::stageAndFocusMoveThePicture()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    QVERIFY(m_cam->start());
    const QSize s = m_cam->size();
    const size_t stride = strideOf(s.width());
    QVERIFY(m_cam->nextFrame(m_frame));
    const std::vector<uint8_t> origin = m_frame;
    const double sharp = sharpnessOf(origin, s);
    // The stage moves 64 specimen pixels to the right: the picture moves 64 pixels to the left.
    SimUsb_SetStage(64, 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    double shifted = 0, unshifted = 0;
    // The window ends well inside the frame, because the partner pixel lies 64 further right: at
    // most 1098 + 64 = 1162 of 1280.
    for (int y = 100; y < 860; y += 4) {
        for (int x = 100; x < 1100; x += 2) {
            // What is now at x was at x + 64 before. One specimen pixel is one frame pixel only at
            // this model's full resolution, which the camera has after opening.
            const int a = origin[stride * size_t(y) + size_t(x + 64) * 3 + 1];
            shifted += std::abs(a - m_frame[stride * size_t(y) + size_t(x) * 3 + 1]);
            unshifted += std::abs(origin[stride * size_t(y) + size_t(x) * 3 + 1]
                                  - m_frame[stride * size_t(y) + size_t(x) * 3 + 1]);
        }
    }
    QVERIFY2(shifted * 3 < unshifted, qPrintable(QString("%1 %2").arg(shifted).arg(unshifted)));
    // The specimen's relief stays sharp within the depth of field and blurs far from it.
    SimUsb_SetStage(0, 0);
    SimUsb_SetFocus(20);
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(sharpnessOf(m_frame, s) > sharp * 0.9);
    SimUsb_SetFocus(150);
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(sharpnessOf(m_frame, s) < sharp * 0.7);
}

void TstUsbSim::stepModeRepeatsFrames()
{
    QVERIFY(m_cam->open(kBasic));
    g_lib->Geskcam_put_AutoExpoEnable(m_cam->handle(), 0);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    // Frame 0 of the first run. After the restart frame 0 must come out the same, so the noise has
    // to depend on the frame's number and not on the clock.
    const std::vector<uint8_t> first = m_frame;
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(m_frame != first); // its own noise in every frame
    QCOMPARE(g_lib->Geskcam_Stop(m_cam->handle()), 0);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    // Compares all bytes, row padding included, so that must repeat too.
    QVERIFY(m_frame == first);
}

void TstUsbSim::gridPositionsKeepTheirPictures_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("sizeIndex");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("flip");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("focus");
    // A hash over every byte of the first frame. Any change to noise, colour, optics or resampling
    // alters it, even one that no eye would see, and then the table no longer holds.
    QTest::addColumn<quint64>("hash");
    QTest::addRow("cooled1920AtOrigin")
        << kCooledColour << 1 << 0 << 0 << 0.0 << 0.0 << 0.0 << quint64(0x2a4108883da8d19eULL);
    QTest::addRow("cooled1920Moved")
        << kCooledColour << 1 << 0 << 0 << 4098.0 << -62.0 << 0.0 << quint64(0x95bf1c644c034252ULL);
    QTest::addRow("cooled1920Skipped")
        << kCooledColour << 1 << 1 << 0 << -37.0 << 11.0 << 0.0 << quint64(0x057b20983631a29eULL);
    // Binned by 3, the grid has steps of 3: 300 and -9 lie on it, as 4098 and -62 do on the grid
    // of 2 above. A place between the steps would be a sub-pixel position and not belong here.
    QTest::addRow("cooled1280Binned3")
        << kCooledColour << 2 << 0 << 0 << 300.0 << -9.0 << 0.0 << quint64(0x6ce3b9b60472355bULL);
    QTest::addRow("cooled3840Defocused")
        << kCooledColour << 0 << 0 << 0 << 17.0 << 5.0 << 70.0 << quint64(0x9e61017307c7767aULL);
    QTest::addRow("monoFlipped") << kMono << 1 << 0 << 1 << 2.0 << 8.0 << 0.0
                                 << quint64(0x71a7534ebd39b0d4ULL);
    QTest::addRow("basic640Defocused")
        << kBasic << 1 << 0 << 0 << -8.0 << 4.0 << 140.0 << quint64(0x4837dba2004b2603ULL);
    QTest::addRow("basic1280") << kBasic << 0 << 0 << 1 << 13.0 << -7.0 << 0.0
                               << quint64(0x39ec64717847b30eULL);
}

// Frames at stage positions on the binning grid keep the pictures they had before the stage
// learned sub-pixel positions (hashes taken then).
void TstUsbSim::gridPositionsKeepTheirPictures()
{
    QFETCH(int, model);
    QFETCH(int, sizeIndex);
    QFETCH(int, skip);
    QFETCH(int, flip);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, focus);
    QFETCH(quint64, hash);
    QVERIFY(m_cam->open(model));
    const HGeskcam h = m_cam->handle();
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    // Without cooling the sensor keeps one temperature, and its hot pixels one brightness.
    g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TEC, 0);
    QCOMPARE(g_lib->Geskcam_put_eSize(h, unsigned(sizeIndex)), 0);
    if (skip) {
        QCOMPARE(g_lib->Geskcam_put_Mode(h, 1), 0);
    }
    if (flip) {
        QCOMPARE(g_lib->Geskcam_put_HFlip(h, 1), 0);
        QCOMPARE(g_lib->Geskcam_put_VFlip(h, 1), 0);
    }
    // Stage and focus are set before the start, so that the very first frame, the one hashed,
    // shows them.
    SimUsb_SetStage(x, y);
    SimUsb_SetFocus(focus);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    // The 64-bit FNV-1a hash: each byte is xored in and then multiplied by the prime, wrapping at
    // 64 bits. The order of the two steps matters: the other way round is a different hash, and no
    // value in the table would match.
    quint64 fnv = 14695981039346656037ULL;
    for (uint8_t b : m_frame) {
        fnv = (fnv ^ b) * 1099511628211ULL;
    }
    QCOMPARE(fnv, hash);
}

void TstUsbSim::scenesAndTheirControl()
{
    QVERIFY(m_cam->open(kBasic));
    g_lib->Geskcam_put_AutoExpoEnable(m_cam->handle(), 0);
    QVERIFY(m_cam->start());
    const QSize s = m_cam->size();
    QVERIFY(m_cam->nextFrame(m_frame));
    const std::vector<uint8_t> smear = m_frame;
    QCOMPARE(SimUsb_SetScene(SIMUSB_SCENE_LARGE), 0);
    QVERIFY(m_cam->nextFrame(m_frame));
    const std::vector<uint8_t> large = m_frame;
    // Two scenes differ by more than 10, two frames of one scene by less than 3. The gap between
    // the limits keeps noise from passing for a new scene.
    QVERIFY(meanDifference(smear, large, s) > 10);
    // A number without a scene is refused and the scene stays.
    for (int unknown : { -1, 7, 1000 }) {
        QCOMPARE(SimUsb_SetScene(unknown), -1);
        // A new frame after each refusal, since a change of scene would show only there.
        QVERIFY(m_cam->nextFrame(m_frame));
        QVERIFY(meanDifference(large, m_frame, s) < 3);
    }
    // A reset brings the cell smear back.
    SimUsb_Reset();
    SimUsb_SetStepMode(1);
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(meanDifference(smear, m_frame, s) < 3);
}

void TstUsbSim::largeSpecimenNeverRepeats_data()
{
    QTest::addColumn<bool>("alongX");
    QTest::addRow("alongX") << true;
    QTest::addRow("alongY") << false;
}

// The cell smear repeats every 4096 specimen pixels; the large specimen shows new ground there,
// up to 65536 pixels away and beyond.
void TstUsbSim::largeSpecimenNeverRepeats()
{
    QFETCH(bool, alongX);
    QVERIFY(m_cam->open(kBasic));
    g_lib->Geskcam_put_AutoExpoEnable(m_cam->handle(), 0);
    QCOMPARE(SimUsb_SetScene(SIMUSB_SCENE_LARGE), 0);
    QVERIFY(m_cam->start());
    const QSize s = m_cam->size();
    QVERIFY(m_cam->nextFrame(m_frame));
    const std::vector<uint8_t> origin = m_frame;
    // Two frames at one place differ by the sensor's noise only.
    QVERIFY(m_cam->nextFrame(m_frame));
    QVERIFY(meanDifference(origin, m_frame, s) < 3);
    // The noise in the block measure, from two frames of one place. It sets the scale for the
    // comparison below, so no fixed limit is needed.
    const double noise = blockDifference(origin, m_frame, s);
    double least = 1e9;
    // Steps of 4096 pixels, up to 16 * 4096 = 65536. A specimen with that period, or one that
    // divides it, would look the same again at one of these places.
    for (int k = 1; k <= 16; ++k) {
        QCOMPARE(SimUsb_SetStage(alongX ? 4096.0 * k : 0, alongX ? 0 : 4096.0 * k), 0);
        QVERIFY(m_cam->nextFrame(m_frame));
        least = std::min(least, blockDifference(origin, m_frame, s));
    }
    // Judged by the most similar of the sixteen places, since a single repetition would be enough
    // to mislead a stitching run.
    QVERIFY2(least > 10 * noise, qPrintable(QString("%1 %2").arg(least).arg(noise)));
}

void TstUsbSim::subPixelStageFollowsThePath_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("sizeIndex");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("tolerance"); // frame pixels
    // `binning` is the number of specimen pixels along one frame pixel: 2 where 1280 are shown as
    // 640, and 1 at full resolution.
    const struct
    {
        const char *name;
        int model, sizeIndex, binning;
    } cameras[] = { { "basic640", kBasic, 1, 2 },
                    { "mono1366", kMono, 1, 2 },
                    { "basic1280", kBasic, 0, 1 } };
    for (const auto &c : cameras) {
        for (double speed : { 0.25, 0.5, 1.0, 7.5 }) {
            // The limits 0.1 and 0.2 frame pixels are the same distance on the specimen: 0.1 * 2 =
            // 0.2 * 1. The row's name holds camera and speed, such as basic640_0.25.
            QTest::addRow("%s_%g", c.name, speed)
                << c.model << c.sizeIndex << speed << (c.binning == 2 ? 0.1 : 0.2);
        }
    }
}

// The stage moves a fraction of a pixel a frame, and the picture follows it: the shift between
// frame n and frame 0, measured from the pictures, is where the library says the stage was.
void TstUsbSim::subPixelStageFollowsThePath()
{
    QFETCH(int, model);
    QFETCH(int, sizeIndex);
    QFETCH(double, speed);
    QFETCH(double, tolerance);
    QVERIFY(m_cam->open(model));
    const HGeskcam h = m_cam->handle();
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    QCOMPARE(g_lib->Geskcam_put_eSize(h, unsigned(sizeIndex)), 0);
    QCOMPARE(SimUsb_SetScene(SIMUSB_SCENE_LARGE), 0);
    // Diagonally, so that both axes move by fractions.
    const double path[] = { 301.0, -157.0, 301.0 + 800.0, -157.0 + 600.0 };
    // The count is that of points, not of numbers in the array: 4 numbers are 2 points.
    QCOMPARE(SimUsb_SetStagePath(path, 2, speed), 0);
    QVERIFY(m_cam->start());
    const QSize s = m_cam->size();
    // Width alone does not tell: the monochrome model shows 1366 pixels and is binned by 2 all the
    // same.
    const int binning = s.width() >= 1280 && model == kBasic ? 1 : 2;
    QVERIFY(m_cam->nextFrame(m_frame));
    const std::vector<uint8_t> first = m_frame;
    const QPointF origin = framePosition(0);
    QCOMPARE(origin, QPointF(301, -157));
    double worst = 0;
    for (int n = 1; n <= 8; ++n) {
        QVERIFY(m_cam->nextFrame(m_frame));
        // From specimen pixels to frame pixels, the unit in which the pictures are measured. Frame
        // 8 at speed 7.5 and full resolution is (48, 36) from the origin.
        const QPointF truth = (framePosition(n) - origin) / binning;
        // The library's answer is only where the search begins. The shift itself comes from the
        // two pictures, so a wrong answer shows up as an error.
        const QPointF measured = measuredShift(first, m_frame, s, truth);
        worst = std::max(
            { worst, std::abs(measured.x() - truth.x()), std::abs(measured.y() - truth.y()) });
    }
    // Printed for passing rows as well, so that a loss of accuracy can be seen before it reaches
    // the limit.
    qInfo("%s: largest error %.3f frame pixels", QTest::currentDataTag(), worst);
    QVERIFY2(worst <= tolerance, qPrintable(QString::number(worst)));
}

void TstUsbSim::stepModeRepeatsPathFramesAndPositions()
{
    QVERIFY(m_cam->open(kBasic));
    g_lib->Geskcam_put_AutoExpoEnable(m_cam->handle(), 0);
    QCOMPARE(SimUsb_SetScene(SIMUSB_SCENE_LARGE), 0);
    const double path[] = { -40.5, 10.25, 200, 10.25, 200, -300 };
    std::vector<std::vector<uint8_t>> frames[2];
    std::vector<QPointF> places[2];
    for (int run = 0; run < 2; ++run) {
        // Set again for each run, so that the second one begins at the first point and not where
        // the first run ended.
        QCOMPARE(SimUsb_SetStagePath(path, 3, 13.7), 0);
        QVERIFY(m_cam->start());
        for (int i = 0; i < 24; ++i) {
            QVERIFY(m_cam->nextFrame(m_frame));
            frames[run].push_back(m_frame);
            places[run].push_back(framePosition(i));
        }
        QCOMPARE(g_lib->Geskcam_Stop(m_cam->handle()), 0);
    }
    // The first leg is 240.5 long. 23 steps make 315.1, so 74.6 are left for the second leg, and
    // 10.25 - 74.6 = -64.35.
    QCOMPARE(places[0].back(), QPointF(200, -64.35)); // 23 * 13.7 on, round the corner
    QVERIFY(places[0] == places[1]);
    QVERIFY(frames[0] == frames[1]);
    // Guards the comparison above: two runs of one frozen picture would be equal too.
    QVERIFY(frames[0][0] != frames[0][1]);
}

void TstUsbSim::badStageArgumentsLeaveTheStage_data()
{
    QTest::addColumn<QVector<double>>("points"); // empty: a null array
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("speed"); // 0 with one point: SimUsb_SetStage at that point instead
    const double nan = qQNaN(), inf = qInf();
    QTest::addRow("nullPoints") << QVector<double>() << 1 << 1.0;
    QTest::addRow("noPoints") << QVector<double> { 0, 0 } << 0 << 1.0;
    QTest::addRow("nanInPath") << QVector<double> { 0, 0, nan, 0 } << 2 << 1.0;
    QTest::addRow("beyondTheRange") << QVector<double> { 5e6, 0 } << 1 << 1.0;
    QTest::addRow("zeroSpeed") << QVector<double> { 0, 0, 10, 0 } << 2 << 0.0;
    QTest::addRow("tooFast") << QVector<double> { 0, 0, 10, 0 } << 2 << 1001.0;
    // With one point and speed 0 these rows go to SimUsb_SetStage. The row zeroSpeed has two
    // points and so still reaches SimUsb_SetStagePath.
    QTest::addRow("stageNan") << QVector<double> { nan, 3 } << 1 << 0.0;
    QTest::addRow("stageInfinite") << QVector<double> { 3, -inf } << 1 << 0.0;
    QTest::addRow("stageHuge") << QVector<double> { 1e300, 3 } << 1 << 0.0;
}

void TstUsbSim::badStageArgumentsLeaveTheStage()
{
    QFETCH(QVector<double>, points);
    QFETCH(int, count);
    QFETCH(double, speed);
    QVERIFY(m_cam->open(kBasic));
    g_lib->Geskcam_put_AutoExpoEnable(m_cam->handle(), 0);
    QCOMPARE(SimUsb_SetScene(SIMUSB_SCENE_LARGE), 0);
    // A place no bad row mentions, and with a fraction, so that neither a jump to 0 nor a rounding
    // of the stage could go unseen.
    QCOMPARE(SimUsb_SetStage(777.5, -64), 0);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    const std::vector<uint8_t> before = m_frame;
    if (speed == 0 && count == 1) {
        QCOMPARE(SimUsb_SetStage(points[0], points[1]), -1);
    } else {
        // An empty list stands for a null pointer. The count stays 1, so it is the pointer that
        // has to be refused.
        QCOMPARE(SimUsb_SetStagePath(points.isEmpty() ? nullptr : points.data(), count, speed), -1);
    }
    QVERIFY(m_cam->nextFrame(m_frame));
    // Frame 1 is the one made after the refused call. Its recorded place and its picture are both
    // held against the state before.
    QCOMPARE(framePosition(1), QPointF(777.5, -64));
    QVERIFY(meanDifference(before, m_frame, m_cam->size()) < 3);
    QVERIFY(std::isnan(framePosition(2).x())); // not made yet
    QVERIFY(std::isnan(framePosition(-1).x()));
}

// With ORVANTA_SIM_STAGE=serpentine as the library loads, its stage scans by itself: a process
// of its own reports where the stage was for its first frames.
// The scan is fitted to the sensor of the camera that streams: a quarter of its width a second,
// 16 px a frame on the 3840 px sensor and 5 px on the 1280 px one, whose rows would otherwise lie
// farther apart than its field of view is high.
void TstUsbSim::serpentineFromTheEnvironment_data()
{
    QTest::addColumn<int>("model");
    // A quarter of 3840 is 960 pixels a second, and 16 a frame makes that 60 frames a second. At
    // the same rate a quarter of 1280 gives 320 / 60 = 5.3, of which 5 are expected.
    QTest::addColumn<int>("step");
    QTest::addRow("cooledColour") << kCooledColour << 16;
    QTest::addRow("basic") << kBasic << 5;
}

void TstUsbSim::serpentineFromTheEnvironment()
{
    QFETCH(int, model);
    QFETCH(int, step);
    // This process has loaded the library already, too late for the variable to count. The child
    // is this same program, which main() sends to serpentineProbe when it sees the argument.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANTA_SIM_STAGE", "serpentine");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                { "--serpentine-probe", QString::number(model) });
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = QString::fromLatin1(child.readAllStandardOutput()).split('\n');
    // At least three: the newline after the last position leaves an empty string at the end of the
    // list.
    QVERIFY(lines.size() >= 3);
    for (int i = 0; i < 3; ++i) {
        // The scan starts at the origin and runs along x: "0 0", "16 0", "32 0" for the cooled
        // camera. Trimming removes the carriage return that a Windows child puts before the
        // newline.
        QCOMPARE(lines[i].trimmed(), QString("%1 0").arg(i * step));
    }
}

void TstUsbSim::frameRateCounters()
{
    // The rate is counted against the clock, so the frames have to come by themselves here.
    SimUsb_SetStepMode(0);
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    g_lib->Geskcam_put_ExpoTime(h, 5000);
    QCOMPARE(g_lib->Geskcam_put_eSize(h, 1), 0);
    QVERIFY(m_cam->start());
    unsigned frames = 0, ms = 0, total = 0;
    QVERIFY(waitFor(
        [&] {
            g_lib->Geskcam_get_FrameRate(h, &frames, &ms, &total);
            // Waits for a full second of measuring, since a rate over a shorter window would jump
            // with every frame.
            return ms >= 1000;
        },
        60000));
    // A busy machine may make only a few frames in the window: that it counts them is what counts.
    QVERIFY(frames > 0);
    QVERIFY(total >= frames);
    // 640 x 480 is read out in a quarter of the full time: 180 frames a second at most.
    QVERIFY(frames * 1000.0 / ms < 185);
}

void TstUsbSim::deviceErrorAndRemoval()
{
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));
    // The serial number is found from the id of the open camera, so the fault hits this device and
    // no other.
    const int serial = SimUsb_Serial(m_cam->device().id);
    QVERIFY(serial > 0);
    QCOMPARE(SimUsb_DeviceError(serial), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_ERROR), 1, 60000);
    // After an error the stream is halted until it is started again.
    SimUsb_Step(2);
    QVERIFY(settled());
    // Still the one frame from before the error: the two steps made nothing.
    QCOMPARE(m_cam->events().count(GESKCAM_EVENT_IMAGE), 1);
    QCOMPARE(g_lib->Geskcam_Stop(h), 0);
    QVERIFY(m_cam->start());
    QVERIFY(m_cam->nextFrame(m_frame));

    // Unplugged while open: the error event, the hot-plug notice, and every later call fails.
    g_hotplugs = 0;
    g_lib->Geskcam_HotPlug(&hotplugCallback, nullptr);
    QCOMPARE(SimUsb_Detach(serial), 0);
    // The second error event, the first being the device error above.
    QTRY_COMPARE_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_ERROR), 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(g_hotplugs >= 1, 60000);
    unsigned w, hh;
    QVERIFY(g_lib->Geskcam_PullImage(h, m_frame.data(), 24, &w, &hh) != 0);
    QVERIFY(g_lib->Geskcam_put_ExpoTime(h, 1000) != 0);
    QVERIFY(g_lib->Geskcam_StartPullModeWithCallback(h, &EventLog::callback, &m_cam->events())
            != 0);
    m_cam->close();
    // It is not in the list and cannot be opened again.
    SimCamera again;
    QVERIFY(!again.open(kBasic));
}

void TstUsbSim::injectedFailures_data()
{
    QTest::addColumn<int>("what");
    QTest::addRow("open") << SIMUSB_FAIL_OPEN;
    QTest::addRow("start") << SIMUSB_FAIL_START;
    QTest::addRow("stop") << SIMUSB_FAIL_STOP;
    QTest::addRow("putESize") << SIMUSB_FAIL_PUTESIZE;
    QTest::addRow("getSize") << SIMUSB_FAIL_GETSIZE;
    QTest::addRow("pull") << SIMUSB_FAIL_PULL;
}

void TstUsbSim::injectedFailures()
{
    // Each fault has its own row, so one that is not cleared cannot disturb the next: init()
    // resets the simulator in between.
    QFETCH(int, what);
    // Armed before the camera is opened. It waits for the named call, so nothing on the way there
    // may make that call, or the failure would be used up too early.
    SimUsb_FailNext(what);
    if (what == SIMUSB_FAIL_OPEN) {
        QVERIFY(!m_cam->open(kBasic));
        QVERIFY(m_cam->open(kBasic)); // once only
        return;
    }
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    int w = 0, hh = 0;
    unsigned uw, uh;
    std::vector<uint8_t> buffer(strideOf(1280) * 960);
    switch (what) {
    case SIMUSB_FAIL_START:
        QVERIFY(!m_cam->start());
        QVERIFY(m_cam->start());
        break;
    case SIMUSB_FAIL_STOP:
        QVERIFY(m_cam->start());
        // The call reports a failure, but the stream must not go on, or callbacks would reach an
        // application that believes it has stopped.
        QVERIFY(g_lib->Geskcam_Stop(h) != 0);
        // The stream ended all the same.
        SimUsb_Step(2);
        QVERIFY(settled());
        QCOMPARE(m_cam->events().count(GESKCAM_EVENT_IMAGE), 0);
        break;
    case SIMUSB_FAIL_PUTESIZE:
        QVERIFY(g_lib->Geskcam_put_eSize(h, 1) != 0);
        QCOMPARE(g_lib->Geskcam_put_eSize(h, 1), 0);
        break;
    case SIMUSB_FAIL_GETSIZE:
        QVERIFY(g_lib->Geskcam_get_Size(h, &w, &hh) != 0);
        QCOMPARE(g_lib->Geskcam_get_Size(h, &w, &hh), 0);
        break;
    case SIMUSB_FAIL_PULL:
        QVERIFY(m_cam->start());
        SimUsb_Step(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_IMAGE), 1, kFrameWaitMs);
        QVERIFY(g_lib->Geskcam_PullImage(h, buffer.data(), 24, &uw, &uh) != 0);
        // The failed pull does not use up the frame: the same one can still be fetched, without
        // another step.
        QCOMPARE(g_lib->Geskcam_PullImage(h, buffer.data(), 24, &uw, &uh), 0);
        break;
    }
}

void TstUsbSim::putCallsAreLogged()
{
    QVERIFY(m_cam->open(kCooledColour));
    const HGeskcam h = m_cam->handle();
    // Cleared after opening, so that the text below begins with the calls made here.
    SimUsb_ClearLog();
    g_lib->Geskcam_put_ExpoTime(h, 12345);
    g_lib->Geskcam_put_TempTint(h, 5000, 900);
    g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TRIGGER, 1);
    int v;
    // A reading call among the puts. It leaves no line, as the expected text shows.
    g_lib->Geskcam_get_Hue(h, &v);
    char log[512];
    const int length = SimUsb_GetLog(log, sizeof(log));
    QCOMPARE(QString::fromLatin1(log),
             QString("Geskcam_put_ExpoTime 12345\nGeskcam_put_TempTint 5000 "
                     "900\nGeskcam_put_Option 11 1\n"));
    QCOMPARE(length, int(std::strlen(log)));
    // A short buffer gets what fits, NUL-terminated, and the whole length.
    char shortLog[8];
    // Of 8 bytes 7 are text and the last is the NUL, which leaves "Geskcam". The return value is
    // still the full length, so a caller can tell that the text was cut and how much room it
    // needs.
    QCOMPARE(SimUsb_GetLog(shortLog, sizeof(shortLog)), length);
    QCOMPARE(QString::fromLatin1(shortLog), QString("Geskcam"));
}

void TstUsbSim::callbacksEndWhenTheirCallReturns()
{
    SimUsb_SetStepMode(0);
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    QCOMPARE(g_lib->Geskcam_put_eSize(h, 1), 0);
    g_lib->Geskcam_put_AutoExpoEnable(h, 0);
    g_lib->Geskcam_put_ExpoTime(h, 1000);
    QVERIFY(m_cam->start());
    QTRY_VERIFY_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_IMAGE) > 3, kFrameWaitMs);
    QCOMPARE(g_lib->Geskcam_Stop(h), 0);
    // Counts events of every kind and is read as soon as Stop has returned. From then on the log
    // must not grow, since an application may free its context at that moment.
    const size_t afterStop = m_cam->events().all().size();
    SimUsb_Step(2);
    QVERIFY(settled());
    QCOMPARE(m_cam->events().all().size(), afterStop);

    // A one-push white balance still pending when the camera closes never answers.
    QVERIFY(m_cam->start());
    // Lives on this function's stack, just as an application's context may be gone after closing.
    // A late answer would write into it.
    WhiteBalanceResult result;
    QCOMPARE(g_lib->Geskcam_AwbOnePush(h, &whiteBalanceCallback, &result), 0);
    m_cam->close();
    SimUsb_Step(2);
    QVERIFY(settled());
    QCOMPARE(result.calls.load(), 0);

    // Hot-plug notices stop with the null callback.
    g_hotplugs = 0;
    g_lib->Geskcam_HotPlug(&hotplugCallback, nullptr);
    // Withdrawn before anything is attached, so not even a notice already on its way may be
    // delivered.
    g_lib->Geskcam_HotPlug(nullptr, nullptr);
    SimUsb_Attach(kBasic);
    QVERIFY(settled());
    QCOMPARE(g_hotplugs.load(), 0);
}

void TstUsbSim::badHandlesAndBuffers()
{
    QVERIFY(m_cam->open(kBasic));
    // The handle's value is kept although the camera is closed, to be used as a stale handle.
    const HGeskcam closed = m_cam->handle();
    m_cam->close();
    // An address at which nothing of the library lies. A library that followed the pointer before
    // looking it up among its open cameras would crash here.
    const HGeskcam forged = reinterpret_cast<HGeskcam>(quintptr(0x1234));
    unsigned u = 0;
    unsigned short us = 0;
    int i = 0;
    short s = 0;
    GeskcamRect rect = { 0, 0, 10, 10 };
    unsigned short low[4] = { 0, 0, 0, 0 }, high[4] = { 255, 255, 255, 255 };
    // Much too small for a frame. That does no harm as long as the calls refuse before they write.
    std::vector<uint8_t> buffer(16);
    for (HGeskcam h : { HGeskcam(nullptr), closed, forged }) {
        QVERIFY(g_lib->Geskcam_StartPullModeWithCallback(h, &EventLog::callback, &m_cam->events())
                != 0);
        QVERIFY(g_lib->Geskcam_PullImage(h, buffer.data(), 24, &u, &u) != 0);
        QVERIFY(g_lib->Geskcam_PullStillImage(h, nullptr, 24, &u, &u) != 0);
        QVERIFY(g_lib->Geskcam_Stop(h) != 0);
        QVERIFY(g_lib->Geskcam_Snap(h, 0) != 0);
        QVERIFY(g_lib->Geskcam_get_Size(h, &i, &i) != 0);
        QVERIFY(g_lib->Geskcam_put_eSize(h, 0) != 0);
        QVERIFY(g_lib->Geskcam_get_eSize(h, &u) != 0);
        QVERIFY(g_lib->Geskcam_get_ExpTimeRange(h, &u, &u, &u) != 0);
        QVERIFY(g_lib->Geskcam_put_ExpoAGain(h, 100) != 0);
        QVERIFY(g_lib->Geskcam_get_ExpoAGain(h, &us) != 0);
        QVERIFY(g_lib->Geskcam_AwbOnePush(h, nullptr, nullptr) != 0);
        QVERIFY(g_lib->Geskcam_get_TempTint(h, &i, &i) != 0);
        QVERIFY(g_lib->Geskcam_put_Hue(h, 0) != 0);
        QVERIFY(g_lib->Geskcam_get_Temperature(h, &s) != 0);
        QVERIFY(g_lib->Geskcam_put_AEAuxRect(h, &rect) != 0);
        QVERIFY(g_lib->Geskcam_put_LevelRange(h, low, high) != 0);
        QVERIFY(g_lib->Geskcam_LevelRangeAuto(h) != 0);
        QVERIFY(g_lib->Geskcam_GetHistogram(h, nullptr, nullptr) != 0);
        QVERIFY(g_lib->Geskcam_put_Option(h, 5, 1) != 0);
        QVERIFY(g_lib->Geskcam_get_Option(h, 5, &i) != 0);
        QVERIFY(g_lib->Geskcam_Trigger(h, 1) != 0);
        QVERIFY(g_lib->Geskcam_get_FrameRate(h, &u, &u, &u) != 0);
        QVERIFY(g_lib->Geskcam_get_ResolutionRatio(h, 0, &i, &i) != 0);
        // Returns a figure and not a status, so a bad handle is answered with 0.
        QCOMPARE(g_lib->Geskcam_get_MaxBitDepth(h), 0u);
        g_lib->Geskcam_Close(h); // nothing happens
    }
    QVERIFY(!g_lib->Geskcam_Open(nullptr));
    QVERIFY(!g_lib->Geskcam_Open("no such camera"));
    QCOMPARE(g_lib->Geskcam_Enum(nullptr), 0u);
    // Null buffers on an open camera.
    QVERIFY(m_cam->open(kBasic));
    const HGeskcam h = m_cam->handle();
    QVERIFY(m_cam->start());
    SimUsb_Step(1);
    // A frame must be waiting, or the pulls below would fail for the lack of one and prove nothing
    // about the buffers.
    QTRY_COMPARE_WITH_TIMEOUT(m_cam->events().count(GESKCAM_EVENT_IMAGE), 1, kFrameWaitMs);
    QVERIFY(g_lib->Geskcam_PullImage(h, nullptr, 24, &u, &u) != 0);
    // The frames here are pulled with 24 bits a pixel. Asking for 32 is refused before the 16-byte
    // buffer is touched.
    QVERIFY(g_lib->Geskcam_PullImage(h, buffer.data(), 32, &u, &u) != 0);
    QVERIFY(g_lib->Geskcam_PullStillImage(h, nullptr, 24, nullptr, nullptr) != 0);
    QVERIFY(g_lib->Geskcam_get_ExpoTime(h, nullptr) != 0);
    QVERIFY(g_lib->Geskcam_get_Size(h, nullptr, nullptr) != 0);
    QVERIFY(g_lib->Geskcam_get_LevelRange(h, nullptr, nullptr) != 0);
    QVERIFY(g_lib->Geskcam_get_FrameRate(h, nullptr, nullptr, nullptr) != 0);
    // A second open of an open camera is refused.
    QVERIFY(!g_lib->Geskcam_Open(m_cam->device().id));
}

namespace {

// The probe of serpentineFromTheEnvironment: three frames in step mode, then where the stage was.
int serpentineProbe(int device)
{
    SimUsb_SetStepMode(1);
    GeskcamDevice devices[GESKCAM_MAX];
    // Refuses a number outside the list before it is used as an index.
    if (int(Geskcam_Enum(devices)) <= device || device < 0) {
        return 1;
    }
    HGeskcam h = Geskcam_Open(devices[device].id);
    EventLog events;
    if (!h || Geskcam_StartPullModeWithCallback(h, &EventLog::callback, &events) != 0) {
        return 1;
    }
    SimUsb_Step(3);
    // The steps are requested at once but the frames arrive later, so their events are awaited.
    // Without this the positions might not exist yet.
    if (!waitFor([&] { return events.count(GESKCAM_EVENT_IMAGE) >= 3; })) {
        return 1;
    }
    // Closed before the event log goes out of scope, since the stream reports into it. The
    // positions can still be asked for afterwards.
    Geskcam_Close(h);
    for (int i = 0; i < 3; ++i) {
        double x = 0, y = 0;
        if (SimUsb_FramePosition(i, &x, &y) != 0) {
            return 1;
        }
        // %g prints whole numbers without decimals, as the parent expects them: "16 0".
        std::printf("%g %g\n", x, y);
    }
    return 0;
}

} // namespace

// Written out instead of using the QTEST_MAIN macro, because the program has two roles: the test
// run, and the probe it starts as a child of itself.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Must come before QTest::qExec, which would reject the unknown option, and before a test
    // object exists. An argument that is no number becomes 0, the first camera.
    if (argc > 2 && std::strcmp(argv[1], "--serpentine-probe") == 0) {
        return serpentineProbe(std::atoi(argv[2]));
    }
    TstUsbSim test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_usbsim.moc"
