// The USB camera on each simulated model: what it reads and pushes at open, frames into the live
// view, every panel setting reaching the library and the picture, snapshots from the preview and
// from stills, quick saves named by the rules, an MP4 recording read back, dark-field correction
// of the simulator's hot pixels, the region rectangles, resolution changes, and the settings
// stored at close and restored at the next open; and what it refuses (failed opens, frames of
// the wrong size, resolution indices one past the end).
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "gkdfc.h"
#include "gkexiv2manager.h"
#include "maploader.h"
#include "picture.h"
#include "testsettings.h"
#include "ucamerafixture.h"

using CameraAction = std::function<void(GkUCamera &)>;
using EventList = QList<QPair<int, int>>;
// Qt Test carries column values through its meta-type system, so both types are declared to it.
// The aliases are needed because the comma inside QPair<int, int> would otherwise split the
// macro's argument.
Q_DECLARE_METATYPE(CameraAction)
Q_DECLARE_METATYPE(EventList)

// The index of a parameter in CameraParam, for table columns.
#define PARAM_INDEX(name) int(offsetof(CameraParam, name) / sizeof(stParam))

namespace {

// Treats a CameraParam as a plain array of stParam, so one table column can name a setting by its
// position. The index comes from PARAM_INDEX and is not checked here; a caller using -1 for "no
// setting" must filter it out first.
const stParam &paramAt(const CameraParam &set, int index)
{
    return entries(set)[index];
}

// The range and default a model declares for one of its controls.
SimControlInfo control(int model, const char *name)
{
    // Zeroed first, since a model may declare no controls at all. The search is linear by name,
    // and a name that is not found gives an all-zero record rather than the last control looked
    // at.
    SimControlInfo info = {};
    for (int i = 0; i < SimUsb_ControlCount(model); ++i) {
        SimUsb_Control(model, i, &info);
        if (qstrcmp(info.name, name) == 0) {
            return info;
        }
    }
    return SimControlInfo {};
}

// The caller owns the object. The tests hold it in a scoped pointer inside its own block where
// values are written, so it is destroyed, and its values written out, before the camera opens and
// reads them.
QSettings *store()
{
    return new QSettings(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                         QString::fromLocal8Bit(get__APP_NAME()));
}

// Weighted grey value from 0 to 255. The weights add up to 1000, so white stays 255, while pure
// green gives 255 * 587 / 1000 = 149 after integer division.
int brightness(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// Entries replaced by some tests; plain functions, so they keep their state in statics.
int32_t g_answer = GESKCAM_E_NOTIMPL;
// Minimum, maximum and default in that order, handed out by rangeAnswer(). A test sets them, and
// g_answer, before it opens the camera, because the range is read during the open.
unsigned g_expRange[3] = { 0, 0, 0 };
int32_t rangeAnswer(HGeskcam, unsigned *lo, unsigned *hi, unsigned *def)
{
    // On a refusal the outputs stay untouched, so whatever the camera ends up with must be its own
    // built-in entry and not something this function supplied.
    if (g_answer == GESKCAM_S_OK) {
        *lo = g_expRange[0];
        *hi = g_expRange[1];
        *def = g_expRange[2];
    }
    return g_answer;
}
// Refuses without writing the outputs, which leaves the camera to its built-in gain entry.
int32_t gainNotSupported(HGeskcam, unsigned short *, unsigned short *, unsigned short *)
{
    return GESKCAM_E_NOTIMPL;
}
// Reports success with a frame of 0 x 0. The status alone does not reveal the problem, so the open
// has to look at the size as well.
int32_t emptySize(HGeskcam, int *w, int *h)
{
    *w = 0;
    *h = 0;
    return GESKCAM_S_OK;
}
// The library's own entry, which narrowerPull() calls. It must be saved before the override is
// installed; taken afterwards it would be narrowerPull() itself, calling itself without end.
decltype(GKLibLoader::Geskcam_PullImage) g_realPull = nullptr;
// Calls counted by either replaced pull function. The tests set it to 0 before each use and poll
// it, since a dropped frame leaves no other trace to wait for.
std::atomic<int> g_pulls { 0 };
int32_t narrowerPull(HGeskcam h, void *data, int bits, unsigned *w, unsigned *hh)
{
    // The real pull runs first, so the frame is really taken from the library and the width is
    // filled in. Only then is the width falsified: 1280 becomes 1278, which no longer matches the
    // camera's buffer.
    const int32_t r = g_realPull(h, data, bits, w, hh);
    *w -= 2;
    ++g_pulls;
    return r;
}
// The still counterpart of g_realPull, under the same rule: saved before the override goes in.
decltype(GKLibLoader::Geskcam_PullStillImage) g_realStill = nullptr;
int32_t changedStill(HGeskcam h, void *data, int bits, unsigned *w, unsigned *hh)
{
    const int32_t r = g_realStill(h, data, bits, w, hh);
    // A still is pulled twice, first without a buffer to learn its size and then with one to get
    // the pixels. Changing the second answer alone makes the two disagree, for instance 640 at
    // first and 642 afterwards.
    if (data && w) {
        *w += 2; // another still arrived between the two calls
    }
    ++g_pulls;
    return r;
}
// Seven frames in zero milliseconds would make a plain division infinite. The total of 9 differs
// from the 7 so that a test can tell which of the two numbers the camera shows.
int32_t rateWithoutTime(HGeskcam, unsigned *frames, unsigned *ms, unsigned *total)
{
    *frames = 7;
    *ms = 0;
    *total = 9;
    return GESKCAM_S_OK;
}
// Atomic because the library may call back from a thread of its own while the test reads the
// count.
std::atomic<int> g_histograms { 0 };
void histogram(const float *, const float *, const float *, const float *, void *)
{
    ++g_histograms;
}

// What the camera sends its panels, kept in order. The connection ends with the log: the camera is
// the fixture's and outlives the test function, which may return at any failed check.
struct EventLog : QObject
{
    // The event is stored as an int pair so that whole sequences, order included, can be compared
    // with an expected list in one check.
    explicit EventLog(GkCamera &camera)
    {
        // Passing the log as context object ties the connection to its lifetime, and makes an
        // event emitted on another thread arrive on the log's own thread, so the list is not
        // touched by two threads at once.
        connect(&camera, &GkCamera::sendEvent, this, [this](eEvent e, int v) {
            list.append({ e, v });
        });
    }
    // Tests keep a reference to this list and clear it between steps, so that a check sees the
    // events of the latest step alone.
    EventList list;
};

// What a player finds in a video file: its size, the frames it decodes and its duration.
struct Movie
{
    // Set last, after everything has been decoded. When it is false the other fields are still
    // zero, because the early returns come before any of them is filled.
    bool opened = false;
    int width = 0;
    int height = 0;
    // Pictures that came out of the decoder, not packets in the file, so a packet that cannot be
    // decoded shows up as a missing frame.
    int frames = 0;
    qint64 durationMs = 0;
};

// Opens the file, sets up a decoder for its best video stream, then feeds it packet by packet and
// counts what comes out. Any failure during setup gives a Movie with opened false.
Movie readMovie(const QString &path)
{
    Movie movie;
    // The explicit protocol keeps FFmpeg from taking a colon in the path, such as the one after a
    // drive letter, for the end of a protocol name. FFmpeg expects paths in UTF-8.
    const QByteArray url = "file:" + QFileInfo(path).absoluteFilePath().toUtf8();
    AVFormatContext *format = nullptr;
    // FFmpeg frees the context itself when opening fails, so there is nothing to close on this
    // path.
    if (avformat_open_input(&format, url.constData(), nullptr, nullptr) < 0) {
        return movie;
    }
    const AVCodec *codec = nullptr;
    // Stream details are probed before a stream is chosen. A failed probe and a file without video
    // both end as a negative index, so one check below covers the two.
    const int index = avformat_find_stream_info(format, nullptr) >= 0
        ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
        : -1;
    // Stays null for a negative index, which is what the next condition relies on.
    AVCodecContext *decoder = index >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    // The order of the tests matters: with a null decoder the evaluation stops, so streams[index]
    // is never read with a negative index.
    if (!decoder || avcodec_parameters_to_context(decoder, format->streams[index]->codecpar) < 0
        || avcodec_open2(decoder, codec, nullptr) < 0) {
        // Freeing accepts a decoder that was never allocated, so this one exit serves all three
        // failures.
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return movie;
    }
    movie.width = format->streams[index]->codecpar->width;
    movie.height = format->streams[index]->codecpar->height;
    // The container's duration counts microseconds, so 3000000 becomes 3000 ms. av_rescale rounds
    // to the nearest value and does not overflow in the multiplication.
    movie.durationMs = av_rescale(format->duration, 1000, AV_TIME_BASE);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    // Empties the decoder after each packet sent. One packet may yield no frame or several; a
    // negative answer means that the decoder wants more input or has reached the end.
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            ++movie.frames;
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        // Packets of other streams must not reach this decoder.
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder, packet);
            receive();
        }
        // The same packet object is reused for the next read, so its data is released whether or
        // not it was decoded.
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that no more input follows. It then gives up the frames it
    // was still holding for reordering; without this step the count could fall short of the frames
    // recorded.
    avcodec_send_packet(decoder, nullptr);
    receive();
    movie.opened = true;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return movie;
}

} // namespace

// Each test slot runs once per row of its _data slot, with init() before and cleanup() after each
// row, so rows share no camera, settings or simulator state. Most tests follow one path: open() a
// model, step frames, call a handler as a panel would, then compare the library's log of put
// calls, the events sent and the picture shown.
class TstGkUCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openReadsRangesAndDefaults_data();
    void openReadsRangesAndDefaults();
    void notSupportedKeepsBuiltIn_data();
    void notSupportedKeepsBuiltIn();
    void failedOpenKeepsStoredSettings_data();
    void failedOpenKeepsStoredSettings();
    void streamsIntoLiveView_data();
    void streamsIntoLiveView();
    void frameRateWithoutElapsedTime();
    void frameOfOtherSizeDropped();
    void handlersReachLibraryAndPicture_data();
    void handlersReachLibraryAndPicture();
    void libraryEvents();
    void oneShotWhiteBalance();
    void histogramCallback();
    void snapshotFromPreview_data();
    void snapshotFromPreview();
    void snapshotFromStill_data();
    void snapshotFromStill();
    void snapshotRefused();
    void quickSaveNamedByRules_data();
    void quickSaveNamedByRules();
    void recordsMp4();
    void darkFieldRemovesHotPixels();
    void rectanglesInSensorOrientation_data();
    void rectanglesInSensorOrientation();
    void previewResolutionChange_data();
    void previewResolutionChange();
    void previewResolutionChangeFails_data();
    void previewResolutionChangeFails();
    void closeStoresAndReopenRestores();
    void storedResolutionIndexLimited_data();
    void storedResolutionIndexLimited();

private:
    // Opens a camera of the model the way the coordinator does: a live view, the open, the tab.
    int open(int model);

    // Loaded once in initTestCase() and kept for the whole run, unlike the host and camera below,
    // which are renewed for each row.
    GKLibLoader m_loader;
    MapLoader m_table;
    // Declared before host and camera, so it is destroyed after them: a camera that is still open
    // can be torn down while the temporary settings exist.
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<TestHost> m_host;
    QScopedPointer<GkUCamera> m_camera;
};

// Runs once before all tests. If the library cannot be loaded the check fails here and Qt Test
// runs none of the test functions, instead of letting each fail on its own.
void TstGkUCamera::initTestCase()
{
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
    g_langcnt = 15;
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

// Puts the simulator back to its initial state and gives the row its own settings, so nothing
// stored by an earlier close can influence the next open.
void TstGkUCamera::init()
{
    SimUsb_Reset();
    // In step mode frames come when a test asks for them, which makes frame counts exact and lets
    // a test compare the picture before and after a single frame.
    SimUsb_SetStepMode(1);
    SimUsb_ClearLog();
    m_settings.reset(new TemporarySettings);
    m_host.reset(new TestHost);
}

// Also runs after a failed check, so a test may return early with its camera still open.
void TstGkUCamera::cleanup()
{
    // The camera goes first: it still refers to the library's device and its frames go to the
    // host's view, so both must outlive it.
    m_camera.reset();
    m_host.reset();
    SimUsb_SetStepMode(0);
    SimUsb_Reset();
}

// Returns the camera's own status, 0 for success. After a failure m_camera still exists, so a test
// can examine what the failed open left behind.
int TstGkUCamera::open(int model)
{
    // The new camera is constructed before the old one is destroyed. A test that opens twice
    // therefore resets m_camera itself in between.
    m_camera.reset(new GkUCamera(attachOnly(model)));
    // The view exists before the open, as the coordinator has it, while the tab waits for success
    // because it needs the name and the frame size that the open finds out.
    GkView *view = m_host->createVideoView();
    const int status = m_camera->openDevice();
    if (status == 0) {
        m_host->addViewTab(view,
                           m_camera->displayName(),
                           m_camera->frameWidth(),
                           m_camera->frameHeight(),
                           0.0,
                           true);
    }
    return status;
}

// One row per simulated model. The frame is the size the camera opens with, which need not be the
// first resolution: the cooled model starts at 1920 x 1080 although its list begins with 3840 x
// 2160.
void TstGkUCamera::openReadsRangesAndDefaults_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("previewCount");
    QTest::addColumn<int>("stillCount");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<bool>("triggerSource");
    QTest::addColumn<bool>("triggerCount");
    QTest::addColumn<bool>("cooling");
    QTest::addColumn<bool>("fan");
    QTest::addColumn<bool>("binSkip");
    QTest::addColumn<bool>("bitDepth");
    // The scale of the smallest preview resolution against the largest, as getResolutionRatio()
    // reports it: 1280 / 3840 gives 1/3 for the cooled model, 640 / 1280 gives 0.5 for the basic
    // one.
    QTest::addColumn<double>("lastRatio");

    QTest::addRow("cooledColour") << int(kCooledColour) << QSize(1920, 1080) << 3 << 3 << false
                                  << true << true << true << true << true << true << true
                                  << 1.0 / 3.0;
    QTest::addRow("monochrome") << int(kMonochrome) << QSize(1366, 1024) << 2 << 1 << true << true
                                << false << false << false << false << false << true << 0.5;
    // No trigger at all, yet no flag says that a sequence cannot be counted.
    QTest::addRow("basicColour") << int(kBasicColour) << QSize(1280, 960) << 2 << 2 << false
                                 << false << false << true << false << false << false << false
                                 << 0.5;
}

// Compares what the open collected with the simulator's own tables rather than with copied
// numbers, so a changed range in a model needs no change here. The yes and no columns are the
// exception: they state which controls a model must or must not show.
void TstGkUCamera::openReadsRangesAndDefaults()
{
    QFETCH(int, model);
    QFETCH(QSize, frame);
    QFETCH(int, previewCount);
    QFETCH(int, stillCount);
    QFETCH(bool, mono);
    QFETCH(bool, trigger);
    QFETCH(bool, triggerSource);
    QFETCH(bool, triggerCount);
    QFETCH(bool, cooling);
    QFETCH(bool, fan);
    QFETCH(bool, binSkip);
    QFETCH(bool, bitDepth);
    QFETCH(double, lastRatio);

    QCOMPARE(open(model), 0);
    GkUCamera &cam = *m_camera;
    QCOMPARE(cam.camType(), 0);
    QCOMPARE(cam.displayName(),
             gkText("ids_video") + "[" + QString::fromUtf8(SimUsb_Model(model)->name) + "]");
    QCOMPARE(QSize(cam.frameWidth(), cam.frameHeight()), frame);
    QCOMPARE(cam.m_resList.size(), previewCount);
    QCOMPARE(
        cam.m_resList.at(0),
        QSize(int(SimUsb_Model(model)->res[0].width), int(SimUsb_Model(model)->res[0].height)));

    // The set of ranges and defaults read at open; m_curParam, used by later tests, holds the
    // values in effect.
    const CameraParam &d = cam.m_dftParam;
    const SimControlInfo exposure = control(model, "ExpoTime");
    QCOMPARE(d.ExposureTime.min, exposure.minimum);
    QCOMPARE(d.ExposureTime.max, exposure.maximum);
    QCOMPARE(d.ExposureTime.value, exposure.defValue);
    const SimControlInfo gain = control(model, "ExpoAGain");
    QCOMPARE(d.ExposureAGain.min, gain.minimum);
    QCOMPARE(d.ExposureAGain.max, gain.maximum);
    // An index one past the end would name a resolution the camera does not have.
    QCOMPARE(d.PreviewResolution.max, previewCount - 1);
    QCOMPARE(d.SnapResolution.max, stillCount - 1);
    // The flag follows from the number of entries: 2 previews and 1 still give false for the
    // monochrome model, equal counts give true for the other two.
    QCOMPARE(cam.m_bSameRes, previewCount == stillCount);

    // A monochrome sensor has no colour to adjust, so white balance, hue and temperature must all
    // be reported as absent together.
    QCOMPARE(cam.isWBSupp(), !mono);
    QCOMPARE(d.Hue.supported, !mono);
    QCOMPARE(d.WhiteBalanceTemp.supported, !mono);
    QCOMPARE(d.TriggerSwitch.supported, trigger);
    if (trigger) {
        // A triggered picture is exposed like any other, so its entry takes over the limits of the
        // exposure time.
        QCOMPARE(d.TriggerSwitch.min, d.ExposureTime.min);
        QCOMPARE(d.TriggerSwitch.max, d.ExposureTime.max);
        // The camera starts in video mode.
        QCOMPARE(d.TriggerSwitch.value, 0);
    }
    QCOMPARE(d.TriggerSource.supported, triggerSource);
    QCOMPARE(d.TriggerNumber.supported, triggerCount);
    QCOMPARE(d.TriggerNumber.max, 65534);
    QCOMPARE(d.TargetTempture.supported, cooling);
    QCOMPARE(d.TecSwitch.supported, cooling);
    QCOMPARE(d.FanSpeedValue.supported, fan);
    QCOMPARE(d.BinSkip.supported, binSkip);
    QCOMPARE(d.BitDepth.supported, bitDepth);
    if (fan) {
        QCOMPARE(d.FanSpeedValue.max, 3);
    }
    if (bitDepth) {
        QCOMPARE(d.BitDepth.max, 12);
    }
    // -999 is the answer for "no temperature": it is expected from models without cooling and,
    // further down, from a closed camera.
    QCOMPARE(cam.getTemp() != -999.0f, cooling);
    QCOMPARE(cam.tempInfo().isEmpty(), !cooling);
    QCOMPARE(cam.getResolutionRatio(unsigned(previewCount - 1)), lastRatio);

    // The current set went into the camera, the stream's share of the bus last.
    const QStringList log = putLog();
    // With empty settings the current values equal the defaults, so the default exposure must
    // appear among the calls that the open made.
    QVERIFY(log.contains(QString("Geskcam_put_ExpoTime %1").arg(exposure.defValue)));
    QCOMPARE(log.contains("Geskcam_put_Hue 0"), !mono);
    // All three models open with about 2 million pixels or fewer and so get 50. The 35 of the
    // larger sizes is covered by previewResolutionChange().
    QVERIFY(log.contains("Geskcam_put_Option 17 50"));

    // Closing must clear the handle, and the getters must keep answering without one: a ratio of
    // 1.0 and the temperature -999.
    cam.closeDevice();
    QVERIFY(!cam.m_hCam);
    QCOMPARE(cam.getResolutionRatio(0), 1.0);
    QCOMPARE(cam.getTemp(), -999.0f);
}

// The second row has both limits below 1000 microseconds. In whole milliseconds 10 and 500 are
// both 0, so a conversion that divides by the span in milliseconds would divide by zero.
void TstGkUCamera::notSupportedKeepsBuiltIn_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("minUs");
    QTest::addColumn<int>("maxUs");

    QTest::addRow("rangeNotSupported") << int(GESKCAM_E_NOTIMPL) << 0 << 0;
    QTest::addRow("maxBelowOneMillisecond") << int(GESKCAM_S_OK) << 10 << 500;
}

void TstGkUCamera::notSupportedKeepsBuiltIn()
{
    QFETCH(int, answer);
    QFETCH(int, minUs);
    QFETCH(int, maxUs);
    // Set before the override is used by open(), which is the moment the camera asks for the
    // range.
    g_answer = answer;
    g_expRange[0] = unsigned(minUs);
    g_expRange[1] = unsigned(maxUs);
    g_expRange[2] = unsigned(maxUs);
    EntryOverride<decltype(GKLibLoader::Geskcam_get_ExpTimeRange)> range(
        g_lib->Geskcam_get_ExpTimeRange, rangeAnswer);
    EntryOverride<decltype(GKLibLoader::Geskcam_get_ExpoAGainRange)> gain(
        g_lib->Geskcam_get_ExpoAGainRange, gainNotSupported);

    QCOMPARE(open(kCooledColour), 0);
    GkUCamera &cam = *m_camera;
    const stParam &e = cam.m_dftParam.ExposureTime;
    // In the refused row this is the built-in range of 0 to 0; in the other it is the library's 10
    // to 500 taken over unchanged.
    QCOMPARE(e.min, minUs);
    QCOMPARE(e.max, maxUs);
    QVERIFY(e.supported);
    // The built-in gain entry: 0 to 0, still shown.
    QCOMPARE(cam.m_dftParam.ExposureAGain.max, 0);
    QVERIFY(cam.m_dftParam.ExposureAGain.supported);
    // The trigger exposure follows the exposure time here too, even when the range is empty or
    // very short.
    QCOMPARE(cam.m_dftParam.TriggerSwitch.max, maxUs);

    // The slider over such a range has no millisecond to show, and must not divide by it.
    int sMin = -1;
    int sMax = -1;
    cam.getExpSliderRange(long(e.min), long(e.max), &sMin, &sMax);
    // Equality is allowed, since a range of 0 to 0 has a single slider position.
    QVERIFY(sMin <= sMax);
    const int slider = cam.real2Slider(long(e.max));
    QVERIFY(slider >= sMin && slider <= sMax);
    // The way back from slider to time may lose precision, so the upper end is checked against the
    // range only. The lower end must come back exactly, as the last check demands.
    const long back = cam.slider2Real(slider);
    QVERIFY(back >= e.min && back <= e.max);
    QCOMPARE(cam.slider2Real(sMin), long(e.min));
}

// Four points at which an open can break off. After the first there is no handle at all; after the
// other three the device was already opened, and the handle stays until closeDevice().
void TstGkUCamera::failedOpenKeepsStoredSettings_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("emptySize");
    QTest::addColumn<bool>("handleUntilClose");

    QTest::addRow("openRefused") << int(SIMUSB_FAIL_OPEN) << false << false;
    QTest::addRow("sizeRefused") << int(SIMUSB_FAIL_GETSIZE) << false << true;
    // No fault is injected here. The size call succeeds and returns 0 x 0, which must be refused
    // just like an error.
    QTest::addRow("sizeEmpty") << 0 << true << true;
    QTest::addRow("streamRefused") << int(SIMUSB_FAIL_START) << false << true;
}

// A failed open must leave the stored settings alone. The close that follows is the dangerous
// moment, because after a successful open closeDevice() writes the current set.
void TstGkUCamera::failedOpenKeepsStoredSettings()
{
    QFETCH(int, fault);
    QFETCH(bool, emptySize);
    QFETCH(bool, handleUntilClose);
    const QString group = QString::fromUtf8(SimUsb_Model(kBasicColour)->name);
    {
        // Two known values are stored in advance, one setting and one rectangle edge, since the
        // two kinds are kept under separate keys.
        QScopedPointer<QSettings> s(store());
        s->setValue(group + "/Hue", 33);
        s->setValue(group + "/WBRectLeftP", 100);
    }
    if (fault) {
        SimUsb_FailNext(fault);
    }
    // Held by pointer because one row alone needs the override, yet it must last past the if
    // block, through both the open and the close.
    std::unique_ptr<EntryOverride<decltype(GKLibLoader::Geskcam_get_Size)>> size;
    if (emptySize) {
        // The leading :: is needed: the local flag of the same name hides the replacement
        // function.
        size.reset(new EntryOverride<decltype(GKLibLoader::Geskcam_get_Size)>(
            g_lib->Geskcam_get_Size, ::emptySize));
    }

    QVERIFY(open(kBasicColour) != 0);
    QCOMPARE(m_camera->m_hCam != nullptr, handleUntilClose);
    m_camera->closeDevice();
    QVERIFY(!m_camera->m_hCam);

    QScopedPointer<QSettings> s(store());
    s->beginGroup(group);
    // The number of keys is checked as well as their values. A close that stored its set would add
    // many keys even if it happened to keep these two.
    QCOMPARE(s->childKeys().size(), 2);
    QCOMPARE(s->value("Hue").toInt(), 33);
    QCOMPARE(s->value("WBRectLeftP").toInt(), 100);
}

void TstGkUCamera::streamsIntoLiveView_data()
{
    QTest::addColumn<int>("model");
    QTest::addRow("cooledColour") << int(kCooledColour);
    // 1366 * 3 bytes is not a whole number of 4-byte words: every row carries 2 filler bytes.
    QTest::addRow("monochromeOddWidth") << int(kMonochrome);
    QTest::addRow("basicColour") << int(kBasicColour);
}

// Each model delivers three frames, and both counts must say so: the one the camera keeps of its
// pulls and the one the library reports.
void TstGkUCamera::streamsIntoLiveView()
{
    QFETCH(int, model);
    QCOMPARE(open(model), 0);
    GkUCamera &cam = *m_camera;
    QVERIFY(stepFrames(cam, 3));
    QCOMPARE(cam.m_nPulled, 3);
    QCOMPARE(cam.m_nFrames, 3u);
    // The rates divide by elapsed time, which can be close to zero when frames are stepped this
    // fast.
    QVERIFY(std::isfinite(cam.m_fFps));
    QVERIFY(std::isfinite(cam.m_fAvgFps));
    QVERIFY(cam.fpsInfo().endsWith(": 3"));

    const QImage shown = m_host->shown();
    QCOMPARE(shown.size(), QSize(cam.frameWidth(), cam.frameHeight()));
    // The view shows exactly the buffer the frame was pulled into.
    QCOMPARE(shown,
             GkCamera::createImage(
                 cam.m_pBuffer, cam.frameWidth(), cam.frameHeight(), QImage::Format_RGB888));
    // The specimen, not an empty picture.
    int sum = 0;
    // Every seventh pixel of the middle row is enough to tell a picture from a black buffer. For
    // 1280 columns that is 183 samples divided by 182, a difference that does not matter against
    // the limit of 10.
    for (int x = 0; x < shown.width(); x += 7) {
        sum += brightness(shown.pixel(x, shown.height() / 2));
    }
    QVERIFY(sum / (shown.width() / 7) > 10);
}

// The replaced rate function reports 7 frames in 0 ms and 9 in total. The rate must stay 0 while
// the total is still taken over.
void TstGkUCamera::frameRateWithoutElapsedTime()
{
    EntryOverride<decltype(GKLibLoader::Geskcam_get_FrameRate)> rate(g_lib->Geskcam_get_FrameRate,
                                                                     rateWithoutTime);
    QCOMPARE(open(kBasicColour), 0);
    QVERIFY(stepFrames(*m_camera, 1));
    // No measuring interval yet: no rate, not an infinite one.
    QCOMPARE(m_camera->m_fFps, 0.0f);
    QCOMPARE(m_camera->m_nFrames, 9u);
    QCOMPARE(m_camera->fpsInfo(),
             gkText("ids_framerate") + ": 0.0, " + gkText("ids_frame") + ": 9");
}

// A frame that does not fit the buffer must be dropped, both in the live view and for a still.
// Each half replaces one pull function in its own block, so the override ends with it.
void TstGkUCamera::frameOfOtherSizeDropped()
{
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    const QImage before = m_host->shown();
    g_pulls = 0;
    {
        // Saved while the entry still points to the library; the next line replaces it.
        g_realPull = g_lib->Geskcam_PullImage;
        EntryOverride<decltype(GKLibLoader::Geskcam_PullImage)> pull(g_lib->Geskcam_PullImage,
                                                                     narrowerPull);
        SimUsb_Step(1);
        // The test waits on its own counter, because a dropped frame does not raise m_nPulled.
        // That this count stays 0 and the view keeps its picture is what the next two checks
        // prove.
        QTRY_COMPARE_WITH_TIMEOUT(g_pulls.load(), 1, 30000);
        QCOMPARE(cam.m_nPulled, 0);
        QCOMPARE(m_host->shown(), before);
    }

    // A still whose size changed between the two calls serves no snapshot.
    QSignalSpy captured(&cam, &GkCamera::imageCaptured);
    // Still index 1 is 640 x 480 while the preview runs at index 0. The two must differ, or the
    // snapshot would be cut from the preview and the still would never be pulled.
    cam.onCurSnapResIndexChanged(1);
    g_pulls = 0;
    {
        g_realStill = g_lib->Geskcam_PullStillImage;
        EntryOverride<decltype(GKLibLoader::Geskcam_PullStillImage)> still(
            g_lib->Geskcam_PullStillImage, changedStill);
        cam.onCaptureImageClicked(true);
        // Two calls: the size, then the pixels. The second one answers with a different width, so
        // no image may be sent.
        QTRY_COMPARE_WITH_TIMEOUT(g_pulls.load(), 2, 30000);
    }
    QCOMPARE(captured.count(), 0);
}

// Each row gives an action, the exact calls it must make on the library, the exact events it must
// send and the value it must leave in m_curParam. Empty lists are checked too: they state that
// nothing may be called or sent.
void TstGkUCamera::handlersReachLibraryAndPicture_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<CameraAction>("action");
    QTest::addColumn<QStringList>("puts");
    QTest::addColumn<EventList>("events");
    // Position of the setting in CameraParam, or -1 when the row has no single stored value to
    // check; the stored column is then ignored.
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("stored");
    // True demands a visible change in the next frame. False means that the picture is not
    // checked, not that it must stay the same.
    QTest::addColumn<bool>("pictureChanges");

    const int none = -1;
    const int basic = kBasicColour;
    const int cooled = kCooledColour;
    const int mono = kMonochrome;
    // Automatic exposure would undo a manual exposure or gain on the next frame.
    const CameraAction manual = [](GkUCamera &c) { c.onAutoExpStateChanged(Qt::Unchecked); };
    const QString autoOff = "Geskcam_put_AutoExpoEnable 0";
    // Static, so the lambdas can use the arrays without capturing them and the pointers stay valid
    // when the actions run, long after this function has returned.
    static ushort low[4] = { 60, 60, 60, 60 };
    static ushort high[4] = { 160, 160, 160, 160 };

    QTest::addRow("hue") << basic << CameraAction([](GkUCamera &c) { c.onHueValueChanged(90); })
                         << QStringList { "Geskcam_put_Hue 90" } << EventList { { EV_HUE, 90 } }
                         << PARAM_INDEX(Hue) << 90 << true;
    QTest::addRow("saturation") << basic
                                << CameraAction([](GkUCamera &c) { c.onSatValueChanged(0); })
                                << QStringList { "Geskcam_put_Saturation 0" }
                                << EventList { { EV_SATURATION, 0 } } << PARAM_INDEX(Saturation)
                                << 0 << true;
    QTest::addRow("brightness") << basic
                                << CameraAction([](GkUCamera &c) { c.onBriValueChanged(50); })
                                << QStringList { "Geskcam_put_Brightness 50" }
                                << EventList { { EV_BRIGHTNESS, 50 } } << PARAM_INDEX(Brightness)
                                << 50 << true;
    QTest::addRow("contrast") << basic
                              << CameraAction([](GkUCamera &c) { c.onContrastValueChanged(80); })
                              << QStringList { "Geskcam_put_Contrast 80" }
                              << EventList { { EV_CONTRAST, 80 } } << PARAM_INDEX(Contrast) << 80
                              << true;
    QTest::addRow("gamma") << mono << CameraAction([](GkUCamera &c) { c.onGammaValueChanged(40); })
                           << QStringList { "Geskcam_put_Gamma 40" }
                           << EventList { { EV_GAMMA, 40 } } << PARAM_INDEX(Gamma) << 40 << true;
    QTest::addRow("monochromeChosen")
        << basic << CameraAction([](GkUCamera &c) { c.onColorModeClicked(1, false); })
        << QStringList { "Geskcam_put_Chrome 1" } << EventList { { EV_MONOCHROME, 1 } }
        << PARAM_INDEX(MonochromeEnable) << 1 << true;
    // The camera is already in colour, so the call and the event are repeated without a visible
    // effect.
    QTest::addRow("colourChosen") << basic << CameraAction([](GkUCamera &c) {
        c.onColorModeClicked(0, true);
    }) << QStringList { "Geskcam_put_Chrome 0" }
                                  << EventList { { EV_MONOCHROME, 0 } }
                                  << PARAM_INDEX(MonochromeEnable) << 0 << false;
    QTest::addRow("exposureTime") << basic << CameraAction([manual](GkUCamera &c) {
        manual(c);
        c.onExpTimeValueChanged(40000);
    }) << QStringList { autoOff, "Geskcam_put_ExpoTime 40000" }
                                  << EventList { { EV_EXPOSURE_TIME_SET, 40000 } }
                                  << PARAM_INDEX(ExposureTime) << 40000 << true;
    QTest::addRow("gain") << cooled << CameraAction([manual](GkUCamera &c) {
        manual(c);
        c.onExpGainValueChanged(400);
    }) << QStringList { autoOff, "Geskcam_put_ExpoAGain 400" }
                          << EventList { { EV_GAIN_SET, 400 } } << PARAM_INDEX(ExposureAGain) << 400
                          << true;
    QTest::addRow("exposureTarget")
        << basic << CameraAction([](GkUCamera &c) { c.onExpTgtValueChanged(200); })
        << QStringList { "Geskcam_put_AutoExpoTarget 200" }
        << EventList { { EV_EXPOSURE_TARGET, 200 } } << PARAM_INDEX(AutoExposureTarget) << 200
        << false;
    // Switching automatic exposure off sends no event, which is why the two rows with a manual
    // exposure or gain expect just the event of the value.
    QTest::addRow("autoExposureOff") << basic << manual << QStringList { autoOff } << EventList {}
                                     << PARAM_INDEX(AutoExposureEnable) << 0 << false;
    // On this model the button neither calls the library nor informs the panels.
    QTest::addRow("exposureDefaults")
        << basic << CameraAction([](GkUCamera &c) { c.onExpDftClicked(true); }) << QStringList {}
        << EventList {} << none << 0 << false;
    // The library takes temperature and tint in one call, so changing one sends the other along
    // unchanged: 2500 goes with the default tint 1000. The tint row shows the reverse, 2200 with
    // the default temperature 6503.
    QTest::addRow("temperature") << basic
                                 << CameraAction([](GkUCamera &c) { c.onWBTempValueChanged(2500); })
                                 << QStringList { "Geskcam_put_TempTint 2500 1000" }
                                 << EventList { { EV_COLOR_TEMPERATURE, 2500 } }
                                 << PARAM_INDEX(WhiteBalanceTemp) << 2500 << true;
    QTest::addRow("tint") << basic
                          << CameraAction([](GkUCamera &c) { c.onWBTintValueChanged(2200); })
                          << QStringList { "Geskcam_put_TempTint 6503 2200" }
                          << EventList { { EV_TINT, 2200 } } << PARAM_INDEX(WhiteBalanceTint)
                          << 2200 << true;
    // The temperature is moved first so that there is something to restore. The defaults then go
    // out in one call, while the panels get two events, tint before temperature, and a repaint at
    // the end.
    QTest::addRow("whiteBalanceDefaults") << basic << CameraAction([](GkUCamera &c) {
        c.onWBTempValueChanged(2500);
        c.onWBDftClicked(true);
    }) << QStringList { "Geskcam_put_TempTint 2500 1000", "Geskcam_put_TempTint 6503 1000" }
                                          << EventList { { EV_COLOR_TEMPERATURE, 2500 },
                                                         { EV_TINT, 1000 },
                                                         { EV_COLOR_TEMPERATURE, 6503 },
                                                         { EV_REPAINT_PANEL, 2 } }
                                          << none << 0 << false;
    QTest::addRow("redGainIgnored")
        << basic << CameraAction([](GkUCamera &c) { c.onWBRValueChanged(20); }) << QStringList {}
        << EventList {} << none << 0 << false;
    // All five settings are put back, not just the hue that was changed, and the panels hear of
    // each in the same order before a single repaint.
    QTest::addRow("colourDefaults") << basic << CameraAction([](GkUCamera &c) {
        c.onHueValueChanged(90);
        c.onColorDftClicked(true);
    }) << QStringList { "Geskcam_put_Hue 90",         "Geskcam_put_Hue 0",
                        "Geskcam_put_Saturation 128", "Geskcam_put_Brightness 0",
                        "Geskcam_put_Contrast 0",     "Geskcam_put_Gamma 100" }
                                    << EventList { { EV_HUE, 90 },         { EV_HUE, 0 },
                                                   { EV_SATURATION, 128 }, { EV_BRIGHTNESS, 0 },
                                                   { EV_CONTRAST, 0 },     { EV_GAMMA, 100 },
                                                   { EV_REPAINT_PANEL, 3 } }
                                    << none << 0 << false;
    QTest::addRow("horizontalFlip")
        << basic << CameraAction([](GkUCamera &c) { c.onHFlipClicked(true); })
        << QStringList { "Geskcam_put_HFlip 1" } << EventList {} << PARAM_INDEX(HFlip) << 1 << true;
    QTest::addRow("verticalFlip") << mono
                                  << CameraAction([](GkUCamera &c) { c.onVFlipClicked(true); })
                                  << QStringList { "Geskcam_put_VFlip 1" } << EventList {}
                                  << PARAM_INDEX(VFlip) << 1 << true;
    QTest::addRow("powerFrequency")
        << basic << CameraAction([](GkUCamera &c) { c.onLightFrequencyClicked(1, true); })
        << QStringList { "Geskcam_put_HZ 1" } << EventList {} << PARAM_INDEX(PowerFrequency) << 1
        << false;
    // An index of -1 stands for no choice in the button group. It must neither reach the library
    // nor overwrite the stored value, which stays at its default of 2.
    QTest::addRow("powerFrequencyNone")
        << basic << CameraAction([](GkUCamera &c) { c.onLightFrequencyClicked(-1, true); })
        << QStringList {} << EventList {} << PARAM_INDEX(PowerFrequency) << 2 << false;
    QTest::addRow("frameSpeed") << basic
                                << CameraAction([](GkUCamera &c) { c.onFrameSpeedLevelChanged(0); })
                                << QStringList { "Geskcam_put_Speed 0" } << EventList {}
                                << PARAM_INDEX(FrameSpeed) << 0 << false;
    // Skipping instead of binning shows mostly as more noise.
    QTest::addRow("skipInsteadOfBinning")
        << cooled << CameraAction([](GkUCamera &c) { c.onSubsampleClicked(1, true); })
        << QStringList { "Geskcam_put_Mode 1" } << EventList {} << PARAM_INDEX(BinSkip) << 1
        << false;
    // The same rule for the sampling buttons: -1 is ignored and the stored value stays 0.
    QTest::addRow("samplingNone") << cooled << CameraAction([](GkUCamera &c) {
        c.onSubsampleClicked(-1, true);
    }) << QStringList {} << EventList {}
                                  << PARAM_INDEX(BinSkip) << 0 << false;
    QTest::addRow("bitDepth") << cooled
                              << CameraAction([](GkUCamera &c) { c.onBitdepthClicked(1, true); })
                              << QStringList { "Geskcam_put_Option 6 1" } << EventList {}
                              << PARAM_INDEX(BitDepth) << 1 << false;
    QTest::addRow("fanSpeed") << cooled
                              << CameraAction([](GkUCamera &c) { c.onFanSpeedLevelChanged(1); })
                              << QStringList { "Geskcam_put_Option 7 1" } << EventList {}
                              << PARAM_INDEX(FanSpeedValue) << 1 << false;
    // A model without a fan ignores the handler completely; the stored speed stays 0 instead of
    // remembering a value the device never got.
    QTest::addRow("fanWithoutFan")
        << basic << CameraAction([](GkUCamera &c) { c.onFanSpeedLevelChanged(1); })
        << QStringList {} << EventList {} << PARAM_INDEX(FanSpeedValue) << 0 << false;
    // The panel speaks in whole degrees, the library and the stored value in tenths: -5 becomes
    // -50. The cooler is switched on before it gets its target.
    QTest::addRow("coolingOn") << cooled << CameraAction([](GkUCamera &c) {
        c.onTecStatusChanged(true, -5);
    }) << QStringList { "Geskcam_put_Option 8 1", "Geskcam_put_Temperature -50" }
                               << EventList {} << PARAM_INDEX(TargetTempture) << -50 << false;
    // Switching off sends no target, although the panel passes one along.
    QTest::addRow("coolingOff") << cooled << CameraAction([](GkUCamera &c) {
        c.onTecStatusChanged(false, -5);
    }) << QStringList { "Geskcam_put_Option 8 0" }
                                << EventList {} << PARAM_INDEX(TecSwitch) << 0 << false;
    // Again in tenths of a degree, -12 becoming -120. The switch is not touched when just the
    // target moves.
    QTest::addRow("coolingTarget")
        << cooled << CameraAction([](GkUCamera &c) { c.onTecTempChanged(-12); })
        << QStringList { "Geskcam_put_Temperature -120" } << EventList {}
        << PARAM_INDEX(TargetTempture) << -120 << false;
    QTest::addRow("coolingWithoutCooler")
        << basic << CameraAction([](GkUCamera &c) { c.onTecTempChanged(-12); }) << QStringList {}
        << EventList {} << PARAM_INDEX(TargetTempture) << 0 << false;
    // The four lower limits come first in the call, then the four upper ones. They have no entry
    // in CameraParam to compare, hence no stored value.
    QTest::addRow("levels") << basic
                            << CameraAction([](GkUCamera &c) { c.onLevelChanged(low, high); })
                            << QStringList { "Geskcam_put_LevelRange 60 60 60 60 160 160 160 160" }
                            << EventList {} << none << 0 << true;
    QTest::addRow("levelDefaults")
        << basic << CameraAction([](GkUCamera &c) { c.onHistDftClicked(true); })
        << QStringList { "Geskcam_put_LevelRange 0 0 0 0 255 255 255 255" } << EventList {} << none
        << 0 << false;
    // The channel is a matter for the panels, so an event is sent but the library is not called.
    QTest::addRow("histogramChannel")
        << basic << CameraAction([](GkUCamera &c) { c.onCurHistChanneltIndexChanged(2); })
        << QStringList {} << EventList { { EV_HISTOGRAM_CHANNEL, 2 } } << none << 0 << false;
    // A monochrome picture has its grey channel only, whatever was chosen.
    QTest::addRow("histogramChannelMonochrome")
        << mono << CameraAction([](GkUCamera &c) { c.onCurHistChanneltIndexChanged(2); })
        << QStringList {} << EventList { { EV_HISTOGRAM_CHANNEL, 4 } } << none << 0 << false;
}

// Measures the picture before the action, runs it once and checks its traces in order: calls,
// events, stored value, next frame.
void TstGkUCamera::handlersReachLibraryAndPicture()
{
    QFETCH(int, model);
    QFETCH(CameraAction, action);
    QFETCH(QStringList, puts);
    QFETCH(EventList, events);
    QFETCH(int, param);
    QFETCH(int, stored);
    QFETCH(bool, pictureChanges);

    QCOMPARE(open(model), 0);
    GkUCamera &cam = *m_camera;
    QVERIFY(stepFrames(cam, 2));
    const QImage first = m_host->shown();
    QVERIFY(stepFrames(cam, 1));
    const QImage before = m_host->shown();
    // Two frames of the same settings differ by the sensor's noise only.
    const double noise = meanDifference(first, before);

    // Connected after the stream is running, and with the call log cleared next, so both hold the
    // traces of the action alone.
    EventLog panels(cam);
    EventList &seen = panels.list;
    SimUsb_ClearLog();
    action(cam);
    // Compared as whole lists: an additional call, a missing one or a different order fails the
    // row.
    QCOMPARE(putLog(), puts);
    QCOMPARE(seen, events);
    if (param >= 0) {
        QCOMPARE(paramAt(cam.m_curParam, param).value, stored);
    }

    QVERIFY(stepFrames(cam, 1));
    const double change = meanDifference(before, m_host->shown());
    if (pictureChanges) {
        // The change must clearly exceed the noise. With a noise of 0.4 the limit is 1.8; the
        // added 1.0 keeps a tiny difference from passing when there is hardly any noise.
        QVERIFY2(change > 2 * noise + 1.0,
                 qPrintable(QString("change %1, noise %2").arg(change).arg(noise)));
    }
}

// Checks what the camera makes of reports from the library: which ones it passes to the panels and
// which ones it also stores. Most are emitted by the test itself, so their effect can be checked
// without waiting.
void TstGkUCamera::libraryEvents()
{
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    EventLog panels(cam);
    EventList &seen = panels.list;

    // Exposure reported while automatic exposure runs: gain and time, the time kept.
    cam.onExpGainValueChanged(250);
    cam.onExpTimeValueChanged(23000);
    // The two handlers have sent events of their own, which are dropped so that the next check
    // sees the answer to the report alone.
    seen.clear();
    emit cam.eventOccurred(GESKCAM_EVENT_EXPOSURE, 0);
    QCOMPARE(seen, (EventList { { EV_GAIN, 250 }, { EV_EXPOSURE_TIME, 23000 } }));
    QCOMPARE(cam.m_curParam.ExposureTime.value, 23000);

    // With manual exposure the panels keep what the user set.
    cam.onAutoExpStateChanged(Qt::Unchecked);
    seen.clear();
    emit cam.eventOccurred(GESKCAM_EVENT_EXPOSURE, 0);
    QVERIFY(seen.isEmpty());

    // Temperature and tint: reported, not stored.
    g_lib->Geskcam_put_TempTint(cam.m_hCam, 4000, 1500);
    // The values were put through the library directly, so the camera can know them only by asking
    // again when the report arrives.
    emit cam.eventOccurred(GESKCAM_EVENT_TEMPTINT, 0);
    QCOMPARE(seen, (EventList { { EV_TINT, 1500 }, { EV_COLOR_TEMPERATURE, 4000 } }));
    QCOMPARE(cam.m_curParam.WhiteBalanceTemp.value, 6503);

    // A device error from the library's thread reaches the panels as error 3.
    seen.clear();
    // This one takes the real way through the library and its thread, so the check has to wait for
    // it.
    QCOMPARE(SimUsb_DeviceError(SimUsb_Serial(cam.m_device.id)), 0);
    QTRY_COMPARE_WITH_TIMEOUT(seen, (EventList { { EV_ERROR, ERR_DEVICE } }), 30000);
}

// Unlike the report in libraryEvents(), a white balance that was asked for must also be stored, so
// that the next close saves it.
void TstGkUCamera::oneShotWhiteBalance()
{
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    EventLog panels(cam);
    EventList &seen = panels.list;
    cam.onWBClicked(true);
    // The library looks at two frames before it answers, on its own thread.
    SimUsb_Step(2);
    // The automatic exposure may report first: what counts is the white balance's answer.
    const auto reported = [&seen](int event) {
        return std::any_of(seen.cbegin(), seen.cend(), [event](const QPair<int, int> &e) {
            return e.first == event;
        });
    };
    // Tint and temperature are separate events; waiting for one of them could look at the list too
    // early.
    QTRY_VERIFY_WITH_TIMEOUT(reported(EV_TINT) && reported(EV_COLOR_TEMPERATURE), 30000);
    int temperature = 0;
    int tint = 0;
    // The result depends on the picture and cannot be written down in advance, so the library is
    // asked what it settled on.
    QCOMPARE(g_lib->Geskcam_get_TempTint(cam.m_hCam, &temperature, &tint), 0);
    QVERIFY(seen.contains({ EV_TINT, tint }));
    QVERIFY(seen.contains({ EV_COLOR_TEMPERATURE, temperature }));
    QCOMPARE(cam.m_curParam.WhiteBalanceTemp.value, temperature);
    QCOMPARE(cam.m_curParam.WhiteBalanceTint.value, tint);
}

// Installing a callback switches the library's histogram option on, and removing it must switch
// the option off again, so nothing is computed that no one receives.
void TstGkUCamera::histogramCallback()
{
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    g_histograms = 0;
    SimUsb_ClearLog();
    cam.installHistCb(histogram, nullptr);
    QCOMPARE(putLog(), QStringList { "Geskcam_put_Option 5 1" });
    QVERIFY(stepFrames(cam, 1));
    // The callback need not have run by the time the frame is in the view, so the test waits for
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(g_histograms.load() > 0, 30000);

    SimUsb_ClearLog();
    cam.installHistCb(nullptr, nullptr);
    QCOMPARE(putLog(), QStringList { "Geskcam_put_Option 5 0" });
    // Taken after the removal. Two more frames must leave the count as it is.
    const int before = g_histograms.load();
    QVERIFY(stepFrames(cam, 2));
    QCOMPARE(g_histograms.load(), before);
}

// The still index equals the preview index in the two colour rows, which is the condition for
// cutting the snapshot out of the live stream instead of asking for a still.
void TstGkUCamera::snapshotFromPreview_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("stillIndex");
    QTest::addColumn<QSize>("size");

    QTest::addRow("cooledColour") << int(kCooledColour) << 1 << QSize(1920, 1080);
    // Its still list differs from its preview list: the still index cannot be chosen.
    QTest::addRow("monochromeOddWidth") << int(kMonochrome) << 0 << QSize(1366, 1024);
    QTest::addRow("basicColour") << int(kBasicColour) << 0 << QSize(1280, 960);
}

void TstGkUCamera::snapshotFromPreview()
{
    QFETCH(int, model);
    QFETCH(int, stillIndex);
    QFETCH(QSize, size);
    QCOMPARE(open(model), 0);
    GkUCamera &cam = *m_camera;
    cam.onCurSnapResIndexChanged(stillIndex);
    // Equal indices are what sends the request down the preview path. For the monochrome model
    // this also shows that the attempt to choose a still index changed nothing.
    QCOMPARE(cam.m_curParam.SnapResolution.value, cam.m_curParam.PreviewResolution.value);

    QSignalSpy captured(&cam, &GkCamera::imageCaptured);
    // The request is merely noted here; the next frame serves it, so a frame has to be stepped
    // before anything can be captured.
    cam.onCaptureImageClicked(true);
    QVERIFY(stepFrames(cam, 1));
    QCOMPARE(captured.count(), 1);
    const QImage image = captured.at(0).at(0).value<QImage>();
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_RGB888);
    // The snapshot is the frame the view shows, row for row.
    QCOMPARE(image, m_host->shown());

    // One request, one snapshot.
    QVERIFY(stepFrames(cam, 1));
    QCOMPARE(captured.count(), 1);
}

// In both rows the still index differs from the preview index, once with a smaller still and once
// with a larger one. The larger one would not fit a buffer sized for the preview.
void TstGkUCamera::snapshotFromStill_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("stillIndex");
    QTest::addColumn<QSize>("size");

    QTest::addRow("basicHalfSize") << int(kBasicColour) << 1 << QSize(640, 480);
    QTest::addRow("cooledFullSize") << int(kCooledColour) << 0 << QSize(3840, 2160);
}

void TstGkUCamera::snapshotFromStill()
{
    QFETCH(int, model);
    QFETCH(int, stillIndex);
    QFETCH(QSize, size);
    QCOMPARE(open(model), 0);
    GkUCamera &cam = *m_camera;
    cam.onCurSnapResIndexChanged(stillIndex);
    QCOMPARE(cam.m_curParam.SnapResolution.value, stillIndex);

    QSignalSpy captured(&cam, &GkCamera::imageCaptured);
    cam.onCaptureImageClicked(true);
    // Preview frames do not serve it.
    QVERIFY(stepFrames(cam, 1));
    // The still is delivered separately from the stepped preview frames, so the test waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(captured.count(), 1, 30000);
    QCOMPARE(captured.at(0).at(0).value<QImage>().size(), size);
    // The live view goes on at its own size.
    QVERIFY(stepFrames(cam, 1));
    QCOMPARE(m_host->shown().size(), QSize(cam.frameWidth(), cam.frameHeight()));
    QCOMPARE(captured.count(), 1);
}

void TstGkUCamera::snapshotRefused()
{
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    // A still index other than the preview's, so that the request really calls the library and
    // meets the injected failure.
    cam.onCurSnapResIndexChanged(1);
    EventLog panels(cam);
    EventList &seen = panels.list;
    QSignalSpy captured(&cam, &GkCamera::imageCaptured);
    SimUsb_FailNext(SIMUSB_FAIL_SNAP);
    cam.onCaptureImageClicked(true);
    QCOMPARE(seen, (EventList { { EV_ERROR, ERR_SNAPSHOT } }));
    // The pending request must be cleared. Otherwise a later frame could still be delivered as the
    // snapshot that was just reported as failed.
    QVERIFY(!cam.m_bCapture);
    QVERIFY(stepFrames(cam, 2));
    QCOMPARE(captured.count(), 0);
}

void TstGkUCamera::quickSaveNamedByRules_data()
{
    QTest::addColumn<int>("stillIndex");
    QTest::addColumn<QSize>("size");
    // What the saved file must carry when the live view is calibrated to 2000. A 640 pixel still
    // of a 1280 pixel view covers the same scene with half the pixels, so 2000 * 640 / 1280 =
    // 1000.
    QTest::addColumn<double>("storedResolution");

    // The live view's calibration belongs to the preview's pixels.
    QTest::addRow("previewResolution") << 0 << QSize(1280, 960) << 2000.0;
    // A still of half the width has pixels twice as large.
    QTest::addRow("halfSizeStill") << 1 << QSize(640, 480) << 1000.0;
}

// Follows a quick save to the file on disk and checks its name, its size and the calibration
// stored in it.
void TstGkUCamera::quickSaveNamedByRules()
{
    QFETCH(int, stillIndex);
    QFETCH(QSize, size);
    QFETCH(double, storedResolution);
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    m_host->resolution = 2000.0;
    cam.onCurSnapResIndexChanged(stillIndex);

    cam.enableQuickSave(true);
    QVERIFY(stepFrames(cam, 1));
    const QString name = m_host->folder() + "/images/cam0001.png";
    // The file may appear after the frame has been shown, so its existence is polled.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(name), 30000);
    QCOMPARE(m_host->nameRequests, 1);
    QCOMPARE(QImage(name).size(), size);
    double resolution = 0;
    // load() hands over a list of objects that the caller must delete. The test needs just the
    // resolution, which comes back through the second argument.
    qDeleteAll(GkExiv2Manager::sharedInstance()->load(name, resolution));
    QCOMPARE(resolution, storedResolution);

    // One request, one file.
    QVERIFY(stepFrames(cam, 2));
    // Each save asks the host for a name, so an unchanged number of requests shows that no further
    // save was started.
    QCOMPARE(m_host->nameRequests, 1);
}

// Records 30 frames and reads the file back with an independent decoder, comparing frame count,
// size and duration with what the test saw from outside.
void TstGkUCamera::recordsMp4()
{
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    QVERIFY(stepFrames(cam, 2));
    QSignalSpy started(&cam, &GkCamera::startedRecVideo);
    QSignalSpy stopped(&cam, &GkCamera::stopedRecVideo);
    cam.onRecordVideoClicked(true);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 0);

    // Three seconds of frames, ten a second, by the clock the camera stamps them with: each frame
    // is let through 100 ms or more after the one before was pulled, however slowly a busy
    // machine pulls them. What the clock reads before the first is let through and after the
    // last is pulled brackets every stamp.
    constexpr int kFrames = 30;
    constexpr qint64 kGapMs = 100;
    // The camera's counter runs from the open, so the two frames pulled before the recording have
    // to be subtracted.
    const int pulledAtStart = cam.m_nPulled;
    const qint64 startMs = cam.m_clock.elapsed();
    qint64 pulledMs = startMs;
    for (int i = 0; i < kFrames; ++i) {
        if (i > 0) {
            // Counted from the last pull and not from the start. After a slow frame the following
            // ones thus keep their distance instead of arriving in a bunch.
            const qint64 dueMs = pulledMs + kGapMs;
            QVERIFY(QTest::qWaitFor([&] { return cam.m_clock.elapsed() >= dueMs; }, 60000));
        }
        QVERIFY(stepFrames(cam, 1));
        pulledMs = cam.m_clock.elapsed();
    }
    const int written = cam.m_nPulled - pulledAtStart;
    // 29 gaps of at least 100 ms make this 2900 or more. For 3000 ms and 30 frames the file may
    // last up to 3000 + 3000 / 29 + 1 = 3104 ms.
    const qint64 recordedMs = pulledMs - startMs;
    // Stopping completes the file, so it must come before the file is read.
    cam.onRecordVideoClicked(false);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.at(0).at(0).toInt(), 0);
    const QString path = stopped.at(0).at(1).toString();
    QCOMPARE(path, m_host->folder() + "/videos/rec0001.mp4");
    QVERIFY(!cam.isRecording());

    const Movie movie = readMovie(path);
    QVERIFY(movie.opened);
    QCOMPARE(QSize(movie.width, movie.height), QSize(1280, 960));
    // Every frame pulled during the recording must be in the file, including those the encoder
    // still held back when the recording stopped.
    QCOMPARE(movie.frames, written);
    // Three seconds at least; at most the time recorded plus the last frame's share (an average
    // frame, rounded), however slowly a busy machine let the frames come.
    QVERIFY2(
        movie.durationMs >= 2900 && movie.durationMs <= recordedMs + recordedMs / (written - 1) + 1,
        qPrintable(QString("%1 ms, recorded for %2 ms").arg(movie.durationMs).arg(recordedMs)));
}

// Captures a dark field, compares the defects found with the simulator's own list and then checks
// that the corrected picture no longer shows them.
void TstGkUCamera::darkFieldRemovesHotPixels()
{
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    // A long exposure with the light blocked: the dark signal and the hot pixels only.
    cam.onAutoExpStateChanged(Qt::Unchecked);
    // One second in microseconds. Automatic exposure has to be off by then, or it would replace
    // the value as soon as the picture went dark.
    cam.onExpTimeValueChanged(1000000);
    cam.onExpGainValueChanged(100);
    SimUsb_SetLight(0);
    QVERIFY(stepFrames(cam, 1));
    // Kept from before the correction, to show later that these pixels really stood out.
    const QImage dark = m_host->shown();

    // The signal is overloaded, so the version with two ints has to be named.
    QSignalSpy progress(&cam, QOverload<int, int>::of(&GkCamera::dfcCaptureCallback));
    QVERIFY(!cam.initDfc(10));
    QVERIFY(stepFrames(cam, 10));
    QCOMPARE(progress.count(), 10);
    // The ninth report reads 9 of 10. The tenth does not read 10 of 10: the end is announced as 0,
    // 0.
    QCOMPARE(progress.at(8), (QVariantList { 9, 10 }));
    QCOMPARE(progress.last(), (QVariantList { 0, 0 }));
    QVERIFY(cam.m_pDfc->isDfcReady());

    // The engine found the simulator's own hot pixels (inside the border, where it looks).
    const std::vector<sim::HotPixel> hot = sim::makeHotPixels(
        uint64_t(SimUsb_Serial(cam.m_device.id)) * 131 + SimUsb_Model(kBasicColour)->flag,
        1280,
        960);
    // Sets, because the engine and the simulator may list the same pixels in a different order.
    QSet<QPair<int, int>> found;
    for (const auto &p : cam.m_pDfc->deadPixels()) {
        found.insert({ int(p.first), int(p.second) });
    }
    QSet<QPair<int, int>> inner;
    for (const sim::HotPixel &h : hot) {
        // Leaves columns 1 to 1278 and rows 1 to 958. It also guarantees that every remaining
        // pixel has four neighbours for the comparison below.
        if (h.x > 0 && h.y > 0 && h.x < 1279 && h.y < 959) {
            inner.insert({ h.x, h.y });
        }
    }
    // Guards against an empty comparison: two empty sets would be equal too.
    QVERIFY(inner.size() > 100);
    // Equality works in both directions: no hot pixel was missed and no good one was taken for
    // hot.
    QCOMPARE(found, inner);

    cam.m_pDfc->enableDfc(true);
    QVERIFY(stepFrames(cam, 1));
    const QImage corrected = m_host->shown();
    int checked = 0;
    for (const auto &p : inner) {
        // Mean of the pixels to the left, right, above and below, the value an inconspicuous pixel
        // would be close to.
        const auto around = [&](const QImage &img) {
            return (brightness(img.pixel(p.first - 1, p.second))
                    + brightness(img.pixel(p.first + 1, p.second))
                    + brightness(img.pixel(p.first, p.second - 1))
                    + brightness(img.pixel(p.first, p.second + 1)))
                / 4;
        };
        // A hot neighbour would raise the mean and hide the difference, so such pixels are left
        // out. Diagonal neighbours do not enter the mean and need no check.
        const bool isolated = !inner.contains({ p.first - 1, p.second })
            && !inner.contains({ p.first + 1, p.second })
            && !inner.contains({ p.first, p.second - 1 })
            && !inner.contains({ p.first, p.second + 1 });
        if (!isolated) {
            continue;
        }
        ++checked;
        // First the defect must have been visible, more than 16 above its surroundings; then the
        // correction must bring it to within 2 of them. Without the first check a dull pixel would
        // pass unnoticed.
        QVERIFY(brightness(dark.pixel(p.first, p.second)) > around(dark) + 16);
        QVERIFY(qAbs(brightness(corrected.pixel(p.first, p.second)) - around(corrected)) <= 2);
    }
    // Makes sure the filter above left enough pixels to say something.
    QVERIFY(checked > 100);
}

void TstGkUCamera::rectanglesInSensorOrientation_data()
{
    QTest::addColumn<bool>("hflip");
    QTest::addColumn<bool>("vflip");
    // Left, top, right and bottom, with right and bottom one past the last pixel. Unflipped, rows
    // 80 to 229 become 960 - 230 = 730 to 960 - 80 = 880; a horizontal flip turns columns 100 to
    // 299 into 1280 - 300 = 980 to 1280 - 100 = 1180.
    QTest::addColumn<QString>("written");

    // A rectangle of columns 100 to 299 and rows 80 to 229 of a 1280 x 960 frame. The sensor is
    // read bottom-up unless the picture is flipped vertically.
    QTest::addRow("noFlip") << false << false << "100 730 300 880";
    QTest::addRow("horizontalFlip") << true << false << "980 730 1180 880";
    QTest::addRow("verticalFlip") << false << true << "100 80 300 230";
    QTest::addRow("bothFlips") << true << true << "980 80 1180 230";
}

// Sends a rectangle from view to sensor and back for each combination of flips, so an error in one
// direction cannot be hidden by the same error in the other: the written numbers are checked as
// well.
void TstGkUCamera::rectanglesInSensorOrientation()
{
    QFETCH(bool, hflip);
    QFETCH(bool, vflip);
    QFETCH(QString, written);
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    // With nothing stored both start as 320 x 240 at the frame's centre.
    QRect ae;
    QRect wb;
    cam.getRects(ae, wb);
    // (1280 - 320) / 2 = 480 and (960 - 240) / 2 = 360. The second corner is the last pixel
    // inside, so 799 and 599.
    QCOMPARE(ae, QRect(QPoint(480, 360), QPoint(799, 599)));
    QCOMPARE(wb, ae);

    cam.onHFlipClicked(hflip);
    cam.onVFlipClicked(vflip);
    QSignalSpy recomputed(&cam, &GkCamera::auxRectChanged);
    // Cleared after the flips, whose own calls would otherwise precede the two rectangles.
    SimUsb_ClearLog();
    const QRect rect(QPoint(100, 80), QPoint(299, 229));
    cam.onAuxRectChanged(rect, ART_AUTOEXPOSURE);
    cam.onAuxRectChanged(rect, ART_WHITEBALANCE);
    QCOMPARE(
        putLog(),
        (QStringList { "Geskcam_put_AEAuxRect " + written, "Geskcam_put_AWBAuxRect " + written }));

    // Read back, the rectangle is the one written.
    cam.onPanelHideStatusChanged(1);
    // Showing the panels makes the camera work out the rectangles again and announce it once;
    // getRects() then returns the recomputed ones.
    QCOMPARE(recomputed.count(), 1);
    cam.getRects(ae, wb);
    QCOMPARE(ae, rect);
    QCOMPARE(wb, rect);

    // Flipping the picture mirrors the region with it: the sensor's pixels stay metered.
    cam.onHFlipClicked(!hflip);
    // The flip itself triggers the second recomputation. Columns 100 to 299 become 980 to 1179,
    // while the rows stay.
    QCOMPARE(recomputed.count(), 2);
    cam.getRects(ae, wb);
    QCOMPARE(ae, QRect(QPoint(1280 - 1 - 299, 80), QPoint(1280 - 1 - 100, 229)));
}

void TstGkUCamera::previewResolutionChange_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("index");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bandwidth");
    QTest::addColumn<bool>("snapFollows");

    // 8.3 and 5.6 million pixels take a smaller share of the bus than 2 million or fewer.
    QTest::addRow("cooledFull") << int(kCooledColour) << 0 << QSize(3840, 2160) << 35 << true;
    QTest::addRow("cooledSmall") << int(kCooledColour) << 2 << QSize(1280, 720) << 50 << true;
    QTest::addRow("monochromeFull") << int(kMonochrome) << 0 << QSize(2732, 2048) << 35 << true;
    // Its own still list: the chosen still resolution stays.
    QTest::addRow("basicHalf") << int(kBasicColour) << 1 << QSize(640, 480) << 50 << false;
}

// Changes the resolution of a running stream and checks everything that depends on the frame size:
// dark field, region rectangles, bus share, counters and the view.
void TstGkUCamera::previewResolutionChange()
{
    QFETCH(int, model);
    QFETCH(int, index);
    QFETCH(QSize, size);
    QFETCH(int, bandwidth);
    QFETCH(bool, snapFollows);
    QCOMPARE(open(model), 0);
    GkUCamera &cam = *m_camera;
    // Brings the pull counter to 2, so that finding 0 after the change proves a restart.
    QVERIFY(stepFrames(cam, 2));
    const long long snapBefore = cam.m_curParam.SnapResolution.value;
    // Starts a dark field capture that is never completed. Even unfinished it must be discarded.
    QVERIFY(!cam.initDfc(5));

    EventLog panels(cam);
    EventList &seen = panels.list;
    QSignalSpy recomputed(&cam, &GkCamera::auxRectChanged);
    SimUsb_ClearLog();
    cam.onCurPreviewResIndexChanged(index);
    // The dark frame belonged to the old size.
    QCOMPARE(seen, (EventList { { EV_DFC_DISCARDED, 0 }, { EV_RESOLUTION_CHANGED, 0 } }));
    // Gone together with the event: frames of the old size must not be applied to the new one.
    QVERIFY(!cam.m_pDfc);
    QCOMPARE(recomputed.count(), 1);
    // The new size is set before the bus share, which depends on it.
    QCOMPARE(putLog(),
             (QStringList { QString("Geskcam_put_eSize %1").arg(index),
                            QString("Geskcam_put_Option 17 %1").arg(bandwidth) }));
    QCOMPARE(cam.m_curParam.PreviewResolution.value, index);
    QCOMPARE(cam.m_curParam.SnapResolution.value, snapFollows ? index : snapBefore);
    QCOMPARE(QSize(cam.frameWidth(), cam.frameHeight()), size);
    QCOMPARE(cam.m_nPulled, 0);

    QVERIFY(stepFrames(cam, 1));
    QCOMPARE(m_host->shown().size(), size);

    // The same index again changes nothing.
    SimUsb_ClearLog();
    // Choosing the current index must not stop and restart the stream, so no call is made at all.
    cam.onCurPreviewResIndexChanged(index);
    QVERIFY(putLog().isEmpty());
}

// The faults follow the order of the steps in a change: stop, choose the size, read it back, start
// again. A failure at any of them must look the same to the panels.
void TstGkUCamera::previewResolutionChangeFails_data()
{
    QTest::addColumn<int>("fault");
    QTest::addRow("stopRefused") << int(SIMUSB_FAIL_STOP);
    QTest::addRow("sizeIndexRefused") << int(SIMUSB_FAIL_PUTESIZE);
    QTest::addRow("sizeRefused") << int(SIMUSB_FAIL_GETSIZE);
    QTest::addRow("restartRefused") << int(SIMUSB_FAIL_START);
}

void TstGkUCamera::previewResolutionChangeFails()
{
    QFETCH(int, fault);
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    EventLog panels(cam);
    EventList &seen = panels.list;
    // Armed after the open, because an open also reads the size and starts the stream and would
    // use up the fault.
    SimUsb_FailNext(fault);
    cam.onCurPreviewResIndexChanged(1);
    QCOMPARE(seen, (EventList { { EV_ERROR, ERR_RESOLUTION } }));
    // The chosen index stays stored even though the change failed.
    QCOMPARE(cam.m_curParam.PreviewResolution.value, 1);
}

// Changes several kinds of settings, closes, checks the stored keys and opens a new camera to see
// that they come back.
void TstGkUCamera::closeStoresAndReopenRestores()
{
    QCOMPARE(open(kBasicColour), 0);
    {
        GkUCamera &cam = *m_camera;
        cam.onHueValueChanged(40);
        cam.onGammaValueChanged(150);
        cam.onHFlipClicked(true);
        // Changed before the rectangles are set, since these are given in pixels of the 640 x 480
        // frame.
        cam.onCurPreviewResIndexChanged(1);
        cam.onAuxRectChanged(QRect(QPoint(100, 80), QPoint(299, 229)), ART_WHITEBALANCE);
        cam.onAuxRectChanged(QRect(QPoint(20, 30), QPoint(99, 89)), ART_AUTOEXPOSURE);
        // Changed on the device behind the panels' back: the device's value is stored.
        g_lib->Geskcam_put_Contrast(cam.m_hCam, -30);
        // The close reads the device and writes the settings; nothing has been stored up to here.
        cam.closeDevice();
    }
    const QString group = QString::fromUtf8(SimUsb_Model(kBasicColour)->name);
    {
        QScopedPointer<QSettings> s(store());
        s->beginGroup(group);
        QCOMPARE(s->value("Hue").toInt(), 40);
        QCOMPARE(s->value("Gamma").toInt(), 150);
        QCOMPARE(s->value("Contrast").toInt(), -30);
        QCOMPARE(s->value("HFlip").toInt(), 1);
        QCOMPARE(s->value("PreviewResolution").toInt(), 1);
        QCOMPARE(s->value("WBRectLeftP").toInt(), 100);
        QCOMPARE(s->value("WBRectTopP").toInt(), 80);
        // Right and bottom are stored one past the last pixel, so 299 becomes 300 and, for the
        // exposure rectangle, 99 becomes 100.
        QCOMPARE(s->value("WBRectRightP").toInt(), 300);
        QCOMPARE(s->value("WBRectBottomP").toInt(), 230);
        QCOMPARE(s->value("ExpRectRightP").toInt(), 100);
        // A value that the test never touched is stored as well.
        QCOMPARE(s->value("TriggerNumber").toInt(), 1);
    }

    // A device fresh from power-up gets the stored settings at the next open.
    m_camera.reset();
    // Cleared once the first camera is gone, so the log shows the calls of the second open alone.
    SimUsb_ClearLog();
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    QCOMPARE(cam.m_curParam.Hue.value, 40);
    QCOMPARE(cam.m_curParam.Contrast.value, -30);
    const QStringList log = putLog();
    // The stored index must reach the device and not just m_curParam; the frame size below
    // confirms that it took effect.
    QVERIFY(log.contains("Geskcam_put_eSize 1"));
    QVERIFY(log.contains("Geskcam_put_Hue 40"));
    QVERIFY(log.contains("Geskcam_put_Gamma 150"));
    QVERIFY(log.contains("Geskcam_put_HFlip 1"));
    QCOMPARE(QSize(cam.frameWidth(), cam.frameHeight()), QSize(640, 480));
    QRect ae;
    QRect wb;
    cam.getRects(ae, wb);
    // Back from the stored edges 100 and 300 to the first and last pixel, 100 and 299.
    QCOMPARE(wb, QRect(QPoint(100, 80), QPoint(299, 229)));
    QCOMPARE(ae, QRect(QPoint(20, 30), QPoint(99, 89)));
}

// Stored indices may not fit the camera at hand. They are brought into the range 0 to 1: 2 and 99
// become 1, and -1 becomes 0.
void TstGkUCamera::storedResolutionIndexLimited_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("preview");
    QTest::addColumn<int>("snap");

    // The basic camera has two resolutions: indices 0 and 1.
    QTest::addRow("previewOnePastEnd") << "PreviewResolution" << 2 << 1 << 0;
    QTest::addRow("previewFarPastEnd") << "PreviewResolution" << 99 << 1 << 0;
    QTest::addRow("snapOnePastEnd") << "SnapResolution" << 2 << 0 << 1;
    QTest::addRow("previewNegative") << "PreviewResolution" << -1 << 0 << 0;
}

void TstGkUCamera::storedResolutionIndexLimited()
{
    QFETCH(QString, key);
    QFETCH(int, stored);
    QFETCH(int, preview);
    QFETCH(int, snap);
    {
        QScopedPointer<QSettings> s(store());
        // Written directly, because a camera would not store such an index by itself.
        s->setValue(QString::fromUtf8(SimUsb_Model(kBasicColour)->name) + "/" + key, stored);
    }
    QCOMPARE(open(kBasicColour), 0);
    GkUCamera &cam = *m_camera;
    QCOMPARE(cam.m_curParam.PreviewResolution.value, preview);
    QCOMPARE(cam.m_curParam.SnapResolution.value, snap);
    // The size must belong to the limited index; with the stored one the lookup in the list would
    // fail.
    QCOMPARE(QSize(cam.frameWidth(), cam.frameHeight()), cam.m_resList.at(preview));
    // A delivered frame shows that the corrected index also gives a working stream.
    QVERIFY(stepFrames(cam, 1));
}

// Supplies main() with the application object the views need. The class is defined in a .cpp file,
// so its generated meta-object code has to be included below it.
QTEST_MAIN(TstGkUCamera)
#include "tst_gkucamera.moc"
