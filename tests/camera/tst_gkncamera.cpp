// The network camera on the simulated network camera: what it takes from its device record
// (ranges, support, colour by the flags word, a name that does not end), each handler's puts in
// order with what it stores and reports, the parameter events it reads back, frames in true
// colours whatever the row padding, snapshot, quick save and recording, the settings stored at
// close and restored at the next open; and what it refuses (failed opens, frames of another size,
// unread parameters, events and calls that come after it closed).
#include <QDeadlineTimer>
#include <QSettings>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "gesknam_sim.h"
#include "gkncamera.h"
#include "maploader.h"
#include "simlog.h"
#include "testsettings.h"
#include "ucamerafixture.h"
#include "videofacts.h"

using NetAction = std::function<void(GkNCamera &)>;
using EventList = QList<QPair<int, int>>;
using IdList = QList<unsigned>;
// QTest keeps table cells as QVariant, so a type given to addColumn and QFETCH must be declared to
// Qt's meta-type system first. The macro has to stand at global scope, ahead of the first table
// that uses the type.
Q_DECLARE_METATYPE(NetAction)
Q_DECLARE_METATYPE(EventList)
Q_DECLARE_METATYPE(IdList)

// The index of a parameter in CameraParam, for table columns.
#define PARAM_INDEX(name) int(offsetof(CameraParam, name) / sizeof(stParam))

namespace {

// The context the camera starts its stream with; events carrying another one are not its own.
int g_streamContext = 0;
// Cleared before a camera is destroyed and set again once its successor exists, so a queued event
// finds either a living camera or null, never a dangling pointer.
GkNCamera *g_camera = nullptr; // GUI thread only
// Written on the library's threads and read by tests on the GUI thread, hence atomic. It only
// grows; a test notes the value before it acts and waits for the difference.
std::atomic<int> g_delivered { 0 };

// Runs on the library's threads: hands the event to the GUI thread, as the main window does.
void netCallback(unsigned event, unsigned param, void *ctx, GesknamEventExtra *)
{
    // This return also skips the count at the end, so g_delivered grows only for events of the
    // camera's own stream.
    if (ctx != &g_streamContext) {
        return;
    }
    // As the main window's callback does: the camera sees every event on the library's thread
    // (and pulls the frame there while it records); every event is posted all the same.
    GkNCamera::postEvent(event);
    // The event and its parameter are copied into the lambda, but g_camera is read when the lambda
    // runs, not when it is posted. An event posted for one camera would therefore reach whichever
    // camera is current by then, which is why cleanup() drains the queue.
    QMetaObject::invokeMethod(
        qApp,
        [event, param] {
            if (g_camera) {
                emit g_camera->eventOccurred(event, param);
            }
        },
        Qt::QueuedConnection);
    // Counted once posted: a test that waits for the count finds the events in the queue.
    ++g_delivered;
}

// The caller owns the object. Tests that write values hold it in a scoped pointer whose block ends
// before the camera opens, and the destructor writes out what is pending.
QSettings *store()
{
    return new QSettings(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                         QString::fromLocal8Bit(get__APP_NAME()));
}

// Reads a CameraParam as a flat array of stParam, which lets table rows name a field by number and
// loops walk over the whole set. The index is not checked: it must come from PARAM_INDEX or stay
// below the 33 entries the tests count on.
const stParam &paramAt(const CameraParam &set, int index)
{
    return entries(set)[index];
}

// Library entries replaced by some tests; plain functions, so they keep their state in statics.
std::atomic<int> g_calls { 0 };
// The ids that recordedGet saw, in call order. Tests clear it right before they install the
// override. No lock guards it, so the reads must come from one thread at a time.
std::vector<unsigned> g_reads;
// Must be filled from g_lib before the override is installed: taken afterwards it would point at
// recordedGet, which would then call itself without end.
decltype(GKLibLoader::Gesknam_get_Para) g_realGet = nullptr;
int32_t recordedGet(HGesknam h, unsigned id, int *value)
{
    g_reads.push_back(id);
    return g_realGet(h, id, value);
}
decltype(GKLibLoader::Gesknam_PullImage) g_realPull = nullptr;
// Does the real pull and then understates the width by 2, so a 1920 wide frame is announced as
// 1918 with the library's own result. The camera can notice the mismatch only by comparing the
// size, not by checking for an error.
int32_t narrowerPull(HGesknam h, void *data, int bits, int *w, int *hh)
{
    const int32_t r = g_realPull(h, data, bits, w, hh);
    *w -= 2;
    // The same counter serves countedWrite, so while both are installed a total of 1 stands for
    // one pull and no video write.
    ++g_calls;
    return r;
}
// Reports success with a size of 0 x 0, so an open can be refused only by looking at the size
// itself and not at the result.
int32_t emptySize(HGesknam, int *w, int *h)
{
    *w = 0;
    *h = 0;
    return GESKNAM_S_OK;
}
// Takes the place of the real write: nothing reaches the video, the attempt is merely counted.
int32_t countedWrite(HGesknamVideo, const void *, unsigned)
{
    ++g_calls;
    return GESKNAM_S_OK;
}
// Any call at all counts: a closed camera has nothing to ask the library.
int32_t countedPut(HGesknam, unsigned, int)
{
    ++g_calls;
    return GESKNAM_E_HANDLE;
}
// Fails without touching the output variable, as the other counted replacements do, so a caller
// that ignored the result would go on with whatever its variable held.
int32_t countedGet(HGesknam, unsigned, int *)
{
    ++g_calls;
    return GESKNAM_E_HANDLE;
}
int32_t countedPullImage(HGesknam, void *, int, int *, int *)
{
    ++g_calls;
    return GESKNAM_E_HANDLE;
}
int32_t countedSize(HGesknam, int *, int *)
{
    ++g_calls;
    return GESKNAM_E_HANDLE;
}

// Means of red and blue over rows [first, first + count) of a picture.
QPair<double, double> redBlue(const QImage &image, int first, int count)
{
    double red = 0;
    double blue = 0;
    for (int y = first; y < first + count; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Read through pixel() rather than from raw rows, so the result depends neither on the
            // image's format nor on its row padding.
            const QRgb p = image.pixel(x, y);
            red += qRed(p);
            blue += qBlue(p);
        }
    }
    // The number of pixels in the band: 8 rows of a 1366 wide picture give 10928. The image must
    // not be empty and count must be above zero, or this divides by zero.
    const double n = double(image.width()) * count;
    return { red / n, blue / n };
}

} // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around every test function and every
// row of its table, so each row starts with a reset simulator, fresh settings, a new host and no
// recorded events. A test sets up the simulator or a record first, then calls open(), then drives
// the camera through its handlers or by emitting eventOccurred, and compares the simulator's log,
// m_events and the camera's own members.
class TstGkNCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void loadsFromTheRecord_data();
    void loadsFromTheRecord();
    void recordRangesLimited_data();
    void recordRangesLimited();
    void nameReadWithinItsField();
    void handlersPutStoreAndReport_data();
    void handlersPutStoreAndReport();
    void parameterEvents_data();
    void parameterEvents();
    void parameterEventsDroppedOrUnread();
    void framesInTrueColours_data();
    void framesInTrueColours();
    void frameRateWithoutElapsedTime();
    void frameOfOtherSizeDropped();
    void failedOpen_data();
    void failedOpen();
    void closedCameraDoesNothing_data();
    void closedCameraDoesNothing();
    void snapshotQuickSaveAndRecording();
    void closeStoresAndReopenRestores();
    void unreadValueKeptAtClose();

private:
    // The record discovery reports, as the coordinator copies it.
    GesknamDevice discovered() const;
    // Opens a camera on the record the way the coordinator does: a live view, the open, the tab.
    int open(const GesknamDevice &record);
    int open() { return open(discovered()); }
    // Lets the simulated camera make n frames and waits until the camera has taken them all.
    bool stepFrames(int n);

    // Members are destroyed from the last to the first: the camera goes before the host whose view
    // it shows frames in, and the loader, which gives access to the library, goes last.
    GKLibLoader m_loader;
    MapLoader m_table;
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<TestHost> m_host;
    QScopedPointer<GkNCamera> m_camera;
    // What the camera sent through sendEvent since the last clear, in order, as pairs of event and
    // value. Filled by the connection made in open().
    EventList m_events;
};

void TstGkNCamera::initTestCase()
{
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
    g_langcnt = 15;
    m_table.init("en", GK_SOURCE_DIR "/i18n");
    GkNCamera::setStreamContext(&g_streamContext);
    // The context given here is null and so differs from the stream's. An event that carries this
    // one is dropped by netCallback.
    QCOMPARE(g_lib->Gesknam_Init(&netCallback, nullptr), 0);
    GesknamDevice d;
    // Discovery runs in the background, so the enumeration is repeated until the simulated camera
    // turns up, for up to 30 seconds. The record itself is not used; discovered() asks again for
    // each test.
    QTRY_COMPARE_WITH_TIMEOUT(g_lib->Gesknam_Enum(&d, 1), 1, 30000);
}

void TstGkNCamera::cleanupTestCase()
{
    g_lib->Gesknam_Fini();
}

void TstGkNCamera::init()
{
    SimNet_Reset();
    // In step mode frames come when a test calls SimNet_Step, which is what makes exact frame
    // counts and comparisons between the shown and the pulled picture possible.
    SimNet_SetStepMode(1);
    SimNet_ClearLog();
    // A fresh store for each row: values a camera wrote at close in one test must not be loaded by
    // the open of the next.
    m_settings.reset(new TemporarySettings);
    m_host.reset(new TestHost);
    m_events.clear();
}

void TstGkNCamera::cleanup()
{
    // The order matters. The pointer goes first, so an event still in the queue cannot reach a
    // camera being destroyed; the camera goes before the host, since its frames are shown in the
    // host's view.
    g_camera = nullptr;
    m_camera.reset();
    m_host.reset();
    SimNet_SetStepMode(0);
    SimNet_Reset();
    // Nothing delivered late may reach the next test's camera.
    QCoreApplication::processEvents();
}

GesknamDevice TstGkNCamera::discovered() const
{
    // Zeroed, so that an enumeration that finds nothing yields an empty record and not stray
    // memory. The library is asked anew on every call, which is why tests set flags and support in
    // the simulator before they call open(). The caller gets a copy and may change it freely.
    GesknamDevice devices[GESKNAM_MAX] = {};
    g_lib->Gesknam_Enum(devices, GESKNAM_MAX);
    return devices[0];
}

int TstGkNCamera::open(const GesknamDevice &record)
{
    // Events that arrive during the exchange find null and are dropped. The new camera is
    // constructed before reset() deletes the old one, so a test that opens twice closes the first
    // camera itself beforehand.
    g_camera = nullptr;
    m_camera.reset(new GkNCamera(record));
    g_camera = m_camera.data();
    // Connected before openDevice(), because an open that fails at the stream reports its error
    // from within that call; failedOpen() checks for that event.
    connect(m_camera.data(), &GkCamera::sendEvent, this, [this](eEvent e, int v) {
        m_events.append({ e, v });
    });
    // The view has to exist before the open, while the tab needs the name and frame size that are
    // known only after it. When the open fails no tab is added and the caller gets the status,
    // where 0 means success.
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

bool TstGkNCamera::stepFrames(int n)
{
    // One frame at a time: the next is not made until the camera has counted the last. Making them
    // all at once could let a newer frame replace one not yet pulled, and the recording test
    // relies on five steps giving five frames.
    for (int i = 0; i < n; ++i) {
        const unsigned before = m_camera->m_nFrames;
        SimNet_Step(1);
        // Started anew for each frame, so the limit of 60 seconds applies to a single frame and
        // not to the whole run.
        QElapsedTimer waited;
        waited.start();
        while (m_camera->m_nFrames == before) {
            if (waited.elapsed() > 60000) { // a busy machine is slow to the first frame
                return false;
            }
            // The frame event is queued to this thread, so without running the event loop here the
            // count would never change. Each pass takes up to about 20 ms, after which the limit
            // is checked again.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    return true;
}

void TstGkNCamera::loadsFromTheRecord_data()
{
    // Which parameters decide about colour depends on the flags: with the gains bit any one of the
    // three gains is enough, otherwise with the automatic-only bit the automatic white balance
    // decides, and with neither bit the temperature or the tint is enough.
    QTest::addColumn<uint>("flags");
    QTest::addColumn<IdList>("unsupported");
    QTest::addColumn<bool>("colour");

    const unsigned r = GESKNAM_PARA_WBGAIN_R;
    const unsigned g = GESKNAM_PARA_WBGAIN_G;
    const unsigned b = GESKNAM_PARA_WBGAIN_B;
    const unsigned awb = GESKNAM_PARA_AWB;
    const unsigned temp = GESKNAM_PARA_TEMP;
    const unsigned tint = GESKNAM_PARA_TINT;
    const uint gains = GESKNAM_FLAG_WBGAIN;
    const uint awbOnly = GESKNAM_FLAG_AWBONLY;
    QTest::addRow("gains") << gains << IdList {} << true;
    // Red and green are missing but blue is left, and one gain suffices, so the camera still
    // counts as a colour one.
    QTest::addRow("blueGainOnly") << gains << IdList { r, g } << true;
    QTest::addRow("noGains") << gains << IdList { r, g, b } << false;
    // The gains bit is read first: the automatic white balance does not count then.
    QTest::addRow("bothBitsNoGains") << (gains | awbOnly) << IdList { r, g, b } << false;
    QTest::addRow("automaticOnly") << awbOnly << IdList {} << true;
    QTest::addRow("automaticOnlyUnsupported") << awbOnly << IdList { awb } << false;
    QTest::addRow("temperatureAndTint") << 0u << IdList {} << true;
    // Neither bit is set, so temperature and tint are asked; the tint alone keeps colour on.
    QTest::addRow("tintOnly") << 0u << IdList { temp } << true;
    QTest::addRow("noTemperatureNorTint") << 0u << IdList { temp, tint } << false;
    QTest::addRow("allWhiteBalanceUnsupported")
        << gains << IdList { r, g, b, awb, temp, tint } << false;
    // Automatic exposure has no say in colour. The row is here for the check that its switch
    // starts at 0 and unsupported instead of being turned on.
    QTest::addRow("autoExposureUnsupported") << gains << IdList { GESKNAM_PARA_AEXPO } << true;
}

void TstGkNCamera::loadsFromTheRecord()
{
    QFETCH(uint, flags);
    QFETCH(IdList, unsupported);
    QFETCH(bool, colour);
    GesknamDevice record = discovered();
    record.flag = flags;
    // Support is written for every id from 1 on, listed or not, so the row's list alone decides
    // and the simulator's own settings do not count. Id 0 is left out.
    for (unsigned id = 1; id < GESKNAM_PARA_COUNT; ++id) {
        record.para[id].notSupported = unsupported.contains(id) ? 1 : 0;
    }
    // A default of off in the record, against which the test expects 1 where the camera has
    // automatic exposure: the camera must not simply copy the field.
    record.para[GESKNAM_PARA_AEXPO].defValue = 0;
    // In field order not supported, minimum, maximum, default. The negative default shows that the
    // sign survives the way from the record into the parameter set.
    record.para[GESKNAM_PARA_HUE] = { 0, -90, 90, -20 };

    QCOMPARE(open(record), 0);
    GkNCamera &cam = *m_camera;
    QCOMPARE(cam.camType(), 1);
    QCOMPARE(cam.displayName(), gkText("ids_video") + "[Simulated Network Colour 2MP]");
    QCOMPARE(QSize(cam.frameWidth(), cam.frameHeight()), QSize(1920, 1080));
    QCOMPARE(cam.m_resList, QList<QSize> { QSize(1920, 1080) });
    QCOMPARE(cam.isWBSupp(), colour);
    QVERIFY(!cam.m_bSameRes);

    const CameraParam &d = cam.m_dftParam;
    // Pairs each library id with the entry it must fill. Id 11, automatic exposure, is missing
    // because its value does not follow the record's default; it is checked on its own below.
    const struct
    {
        unsigned id;
        const stParam &param;
    } fed[] = {
        { 1, d.ExposureTime },
        { 2, d.ExposureAGain },
        { 3, d.AutoExposureTarget },
        { 4, d.WhiteBalanceTemp },
        { 5, d.WhiteBalanceTint },
        { 6, d.Contrast },
        { 7, d.Hue },
        { 8, d.Saturation },
        { 9, d.Brightness },
        { 10, d.Gamma },
        { 12, d.AutoWhiteBalance },
        { 13, d.BinSkip },
        { 14, d.PowerFrequency },
        { 17, d.ExposureComp },
        { 18, d.Sharpnesss },
        { 19, d.WhiteBalanceR },
        { 20, d.WhiteBalanceG },
        { 21, d.WhiteBalanceB },
        { 22, d.Denoise },
    };
    for (const auto &f : fed) {
        const GesknamParaRange &e = record.para[f.id];
        const QString id = QString("id %1").arg(f.id);
        QVERIFY2(f.param.value == e.defValue && f.param.min == e.minimum && f.param.max == e.maximum
                     && f.param.supported == (e.notSupported == 0),
                 qPrintable(id));
    }
    QCOMPARE(d.Hue.value, -20);
    // Automatic exposure starts on wherever the camera has it.
    const bool aeSupported = !unsupported.contains(GESKNAM_PARA_AEXPO);
    QCOMPARE(d.AutoExposureEnable.supported, aeSupported);
    QCOMPARE(d.AutoExposureEnable.value, aeSupported ? 1 : 0);

    // The keys without an entry: value, minimum, maximum, supported.
    const auto row = [](const stParam &p) {
        return QList<long long> { p.value, p.min, p.max, p.supported ? 1 : 0 };
    };
    const QList<long long> off { 0, 0, 0, 0 };
    // Differs from the row above in the maximum alone: these keys keep a range of 0 to 1 although
    // they are not supported.
    const QList<long long> switchOff { 0, 0, 1, 0 };
    QCOMPARE(row(d.PreviewResolution), off);
    QCOMPARE(row(d.SnapResolution), off);
    QCOMPARE(row(d.BitDepth), off);
    QCOMPARE(row(d.FrameSpeed), off);
    QCOMPARE(row(d.TargetTempture), off);
    QCOMPARE(row(d.TriggerSwitch), off);
    QCOMPARE(row(d.TecSwitch), switchOff);
    QCOMPARE(row(d.FanSpeedValue), switchOff);
    QCOMPARE(row(d.TriggerSource), switchOff);
    QCOMPARE(row(d.TriggerNumber), (QList<long long> { 1, 1, 65534, 0 }));
    QCOMPARE(row(d.HFlip), (QList<long long> { 0, 0, 1, 1 }));
    QCOMPARE(row(d.VFlip), (QList<long long> { 0, 0, 1, 1 }));
    QCOMPARE(row(d.MonochromeEnable), (QList<long long> { 0, 0, 1, colour ? 1 : 0 }));

    // Nothing stored yet: the current set is the defaults.
    for (int i = 0; i < 33; ++i) {
        QVERIFY2(row(paramAt(cam.m_curParam, i)) == row(paramAt(d, i)),
                 qPrintable(QString("entry %1").arg(i)));
    }
    // White balance support belongs to the open camera: after the close it must read false even in
    // the rows where it was true.
    cam.closeDevice();
    QVERIFY(!cam.isWBSupp());
}

void TstGkNCamera::recordRangesLimited_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("defValue");
    QTest::addColumn<int>("stored"); // a stored Hue, 0 for none
    // The bounds are put in order first and the values limited to them afterwards. A stored value,
    // where there is one, replaces the default in the current set but not in the default set.
    QTest::addColumn<QList<int>>("loaded"); // default, minimum, maximum, current

    // The bounds 180 and -180 change places, and 10 lies inside -180 to 180, so it stays. With
    // nothing stored the current value is the default.
    QTest::addRow("upsideDown") << 180 << -180 << 10 << 0 << QList<int> { 10, -180, 180, 10 };
    QTest::addRow("upsideDownStoredInside")
        << 180 << -180 << 10 << -170 << QList<int> { 10, -180, 180, -170 };
    QTest::addRow("upsideDownStoredOutside")
        << 50 << 10 << 30 << 500 << QList<int> { 30, 10, 50, 50 };
    // The default 500 is cut to the maximum 180, and the current value follows the cut default,
    // not the record's 500.
    QTest::addRow("defaultAbove") << -180 << 180 << 500 << 0 << QList<int> { 180, -180, 180, 180 };
    // The other end: -7 lies below 10 to 50 and becomes 10.
    QTest::addRow("defaultBelow") << 10 << 50 << -7 << 0 << QList<int> { 10, 10, 50, 10 };
}

void TstGkNCamera::recordRangesLimited()
{
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, defValue);
    QFETCH(int, stored);
    QFETCH(QList<int>, loaded);
    GesknamDevice record = discovered();
    record.para[GESKNAM_PARA_HUE] = { 0, minimum, maximum, defValue };
    // Written before the open, since that is when the camera loads its stored values. As 0 marks a
    // row without a stored value, the table cannot hold a stored hue of 0.
    if (stored) {
        QScopedPointer<QSettings> s(store());
        s->setValue(QString::fromUtf8(record.displayname) + "/Hue", stored);
    }
    QCOMPARE(open(record), 0);
    const stParam &d = m_camera->m_dftParam.Hue;
    const stParam &c = m_camera->m_curParam.Hue;
    QCOMPARE((QList<int> { int(d.value), int(d.min), int(d.max), int(c.value) }), loaded);
    // Only the value comes from the store; the current set keeps the range of the default set.
    QCOMPARE(c.min, d.min);
    QCOMPARE(c.max, d.max);
}

void TstGkNCamera::nameReadWithinItsField()
{
    // A name that fills its field to the last byte, which is the first byte of a cut UTF-8
    // sequence; the model's name follows it in the record.
    GesknamDevice record = discovered();
    // No terminating zero is left anywhere in the field, so a read that looks for one would run on
    // into the model's name.
    std::memset(record.displayname, 'N', sizeof(record.displayname));
    // 0xC3 opens a two-byte UTF-8 sequence whose second byte is not there. Decoding turns it into
    // a single replacement character, so the expected name has 255 letters and that one.
    record.displayname[sizeof(record.displayname) - 1] = char(0xC3);
    QCOMPARE(open(record), 0);
    const QString name = QString(255, QLatin1Char('N')) + QChar(QChar::ReplacementCharacter);
    QCOMPARE(m_camera->displayName(), gkText("ids_video") + "[" + name + "]");
    // Counted in bytes, this is the whole field as it came: 255 letters and the lone 0xC3. The
    // replacement character encoded again would take three bytes and make it 258.
    QCOMPARE(m_camera->deviceName().size(), 256);
    // The record goes to the library as it came.
    QCOMPARE(std::memcmp(&m_camera->m_device, &record, sizeof(record)), 0);
    m_camera->onHueValueChanged(-30);
    m_camera->closeDevice();
    QScopedPointer<QSettings> s(store());
    // The settings group carries the decoded name, and there is exactly one, so storing and
    // loading agree on the same key even for a name cut like this.
    QCOMPARE(s->childGroups(), QStringList { name });
    QCOMPARE(s->value(name + "/Hue").toInt(), -30);
}

void TstGkNCamera::handlersPutStoreAndReport_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<IdList>("unsupported");
    QTest::addColumn<NetAction>("action");
    QTest::addColumn<QStringList>("puts");
    QTest::addColumn<int>("param");
    QTest::addColumn<int>("stored");
    QTest::addColumn<EventList>("events");

    const uint gains = GESKNAM_FLAG_WBGAIN;
    const uint temperature = 0;
    const int none = -1;
    // Each put is written as the library's id and the value, in the order of the calls. With param
    // set to none the stored column is ignored. The list of unsupported ids comes last so that the
    // many rows without one can leave it out.
    const auto row = [](const char *name,
                        uint flags,
                        NetAction action,
                        QStringList puts,
                        int param,
                        int stored,
                        EventList events,
                        IdList unsupported = {}) {
        QTest::addRow("%s", name) << flags << unsupported << action << puts << param << stored
                                  << events;
    };

    row("autoExposureOn",
        gains,
        [](GkNCamera &c) { c.onAutoExpStateChanged(Qt::Checked); },
        { "11 1" },
        PARAM_INDEX(AutoExposureEnable),
        1,
        {});
    row("autoExposureOff",
        gains,
        [](GkNCamera &c) { c.onAutoExpStateChanged(Qt::Unchecked); },
        { "11 0" },
        PARAM_INDEX(AutoExposureEnable),
        0,
        {});
    row("lowLight",
        gains,
        [](GkNCamera &c) { c.onLowLightCompStateChanged(Qt::Checked); },
        { "17 1" },
        PARAM_INDEX(ExposureComp),
        1,
        {});
    row("exposureTarget",
        gains,
        [](GkNCamera &c) { c.onExpTgtValueChanged(150); },
        { "3 150" },
        PARAM_INDEX(AutoExposureTarget),
        150,
        { { EV_EXPOSURE_TARGET, 150 } });
    row("exposureTime",
        gains,
        [](GkNCamera &c) { c.onExpTimeValueChanged(20000); },
        { "1 20000" },
        PARAM_INDEX(ExposureTime),
        20000,
        { { EV_EXPOSURE_TIME_SET, 20000 } });
    row("gain",
        gains,
        [](GkNCamera &c) { c.onExpGainValueChanged(400); },
        { "2 400" },
        PARAM_INDEX(ExposureAGain),
        400,
        { { EV_GAIN_SET, 400 } });
    // The time is moved to 30000 first so that the return to 10000 shows. The defaults go out as
    // target, time, gain, and they are reported with the plain time and gain events, not the set
    // ones a slider causes. The current set takes the default time as well.
    row("exposureDefaults",
        gains,
        [](GkNCamera &c) {
            c.onExpTimeValueChanged(30000);
            c.onExpDftClicked(true);
        },
        { "1 30000", "3 120", "1 10000", "2 100" },
        PARAM_INDEX(ExposureTime),
        10000,
        { { EV_EXPOSURE_TIME_SET, 30000 },
          { EV_EXPOSURE_TARGET, 120 },
          { EV_EXPOSURE_TIME, 10000 },
          { EV_GAIN, 100 },
          { EV_REPAINT_PANEL, 1 } });
    row("autoWhiteBalanceOn",
        gains,
        [](GkNCamera &c) { c.onAWBStateChanged(Qt::Checked); },
        { "12 1" },
        PARAM_INDEX(AutoWhiteBalance),
        1,
        { { EV_AUTO_WB, 1 } });
    // The same put as switching automatic white balance on, but the stored switch stays 0 and
    // nothing is reported: the single run does not count as the setting being on.
    row("oneShotWhiteBalance",
        gains,
        [](GkNCamera &c) { c.onWBClicked(true); },
        { "12 1" },
        PARAM_INDEX(AutoWhiteBalance),
        0,
        {});
    // With the gains bit the three gains are reset. In the next row the flags are 0, and the same
    // click resets temperature and tint instead.
    row("whiteBalanceDefaultsGains",
        gains,
        [](GkNCamera &c) { c.onWBDftClicked(true); },
        { "19 0", "20 0", "21 0" },
        none,
        0,
        { { EV_RED_GAIN, 0 }, { EV_GREEN_GAIN, 0 }, { EV_BLUE_GAIN, 0 }, { EV_REPAINT_PANEL, 2 } });
    row("whiteBalanceDefaultsTemperature",
        temperature,
        [](GkNCamera &c) { c.onWBDftClicked(true); },
        { "4 6503", "5 1000" },
        none,
        0,
        { { EV_COLOR_TEMPERATURE, 6503 }, { EV_TINT, 1000 }, { EV_REPAINT_PANEL, 2 } });
    row("temperature",
        temperature,
        [](GkNCamera &c) { c.onWBTempValueChanged(4000); },
        { "4 4000" },
        PARAM_INDEX(WhiteBalanceTemp),
        4000,
        { { EV_COLOR_TEMPERATURE, 4000 } });
    // The automatic white balance owns the temperature: nothing is put, the value is reported.
    row("temperatureWithAutoWhiteBalance",
        temperature,
        [](GkNCamera &c) {
            c.onAWBStateChanged(Qt::Checked);
            c.onWBTempValueChanged(4000);
        },
        { "12 1" },
        PARAM_INDEX(WhiteBalanceTemp),
        4000,
        { { EV_AUTO_WB, 1 }, { EV_COLOR_TEMPERATURE, 4000 } });
    row("tint",
        temperature,
        [](GkNCamera &c) { c.onWBTintValueChanged(1500); },
        { "5 1500" },
        PARAM_INDEX(WhiteBalanceTint),
        1500,
        { { EV_TINT, 1500 } });
    row("redGain",
        gains,
        [](GkNCamera &c) { c.onWBRValueChanged(50); },
        { "19 50" },
        PARAM_INDEX(WhiteBalanceR),
        50,
        { { EV_RED_GAIN, 50 } });
    row("greenGain",
        gains,
        [](GkNCamera &c) { c.onWBGValueChanged(-30); },
        { "20 -30" },
        PARAM_INDEX(WhiteBalanceG),
        -30,
        { { EV_GREEN_GAIN, -30 } });
    row("blueGain",
        gains,
        [](GkNCamera &c) { c.onWBBValueChanged(60); },
        { "21 60" },
        PARAM_INDEX(WhiteBalanceB),
        60,
        { { EV_BLUE_GAIN, 60 } });
    // The defaults are put and reported, not stored: the hue set before stays in the set.
    row("colourDefaults",
        gains,
        [](GkNCamera &c) {
            c.onHueValueChanged(-40);
            c.onColorDftClicked(true);
        },
        { "7 -40", "7 0", "8 128", "9 0", "6 0", "10 100" },
        PARAM_INDEX(Hue),
        -40,
        { { EV_HUE, -40 },
          { EV_HUE, 0 },
          { EV_SATURATION, 128 },
          { EV_BRIGHTNESS, 0 },
          { EV_CONTRAST, 0 },
          { EV_GAMMA, 100 },
          { EV_REPAINT_PANEL, 3 } });
    row("hue",
        gains,
        [](GkNCamera &c) { c.onHueValueChanged(-40); },
        { "7 -40" },
        PARAM_INDEX(Hue),
        -40,
        { { EV_HUE, -40 } });
    row("saturation",
        gains,
        [](GkNCamera &c) { c.onSatValueChanged(200); },
        { "8 200" },
        PARAM_INDEX(Saturation),
        200,
        { { EV_SATURATION, 200 } });
    row("brightness",
        gains,
        [](GkNCamera &c) { c.onBriValueChanged(30); },
        { "9 30" },
        PARAM_INDEX(Brightness),
        30,
        { { EV_BRIGHTNESS, 30 } });
    row("contrast",
        gains,
        [](GkNCamera &c) { c.onContrastValueChanged(-50); },
        { "6 -50" },
        PARAM_INDEX(Contrast),
        -50,
        { { EV_CONTRAST, -50 } });
    row("gamma",
        gains,
        [](GkNCamera &c) { c.onGammaValueChanged(150); },
        { "10 150" },
        PARAM_INDEX(Gamma),
        150,
        { { EV_GAMMA, 150 } });
    // Choosing a mains frequency also turns automatic exposure on, after the frequency itself. The
    // direct current row below puts just the frequency.
    row("ac50Hz",
        gains,
        [](GkNCamera &c) { c.onLightFrequencyClicked(1, true); },
        { "14 1", "11 1" },
        PARAM_INDEX(PowerFrequency),
        1,
        {});
    row("ac60Hz",
        gains,
        [](GkNCamera &c) { c.onLightFrequencyClicked(0, true); },
        { "14 0", "11 1" },
        PARAM_INDEX(PowerFrequency),
        0,
        {});
    row("dc",
        gains,
        [](GkNCamera &c) { c.onLightFrequencyClicked(2, true); },
        { "14 2" },
        PARAM_INDEX(PowerFrequency),
        2,
        {});
    // No button of the group is chosen: nothing is put and the stored value stays at its default
    // of 2.
    row("noFrequency",
        gains,
        [](GkNCamera &c) { c.onLightFrequencyClicked(-1, true); },
        {},
        PARAM_INDEX(PowerFrequency),
        2,
        {});
    // The index decides, not the flag beside it: 1 with false gives monochrome here, and 0 with
    // true gives colour in the next row.
    row("monochrome",
        gains,
        [](GkNCamera &c) { c.onColorModeClicked(1, false); },
        { "128 1" },
        PARAM_INDEX(MonochromeEnable),
        1,
        {});
    row("colour",
        gains,
        [](GkNCamera &c) { c.onColorModeClicked(0, true); },
        { "128 0" },
        PARAM_INDEX(MonochromeEnable),
        0,
        {});
    row("verticalFlip",
        gains,
        [](GkNCamera &c) { c.onVFlipClicked(true); },
        { "129 1" },
        PARAM_INDEX(VFlip),
        1,
        {});
    row("horizontalFlip",
        gains,
        [](GkNCamera &c) { c.onHFlipClicked(true); },
        { "130 1" },
        PARAM_INDEX(HFlip),
        1,
        {});
    // The value is put and reported, but the current set keeps 0. Denoise behaves the same way.
    row("sharpness",
        gains,
        [](GkNCamera &c) { c.onSharpnessValueChanged(40); },
        { "18 40" },
        PARAM_INDEX(Sharpnesss),
        0,
        { { EV_SHARPNESS, 40 } });
    // Without support the handler neither puts nor reports, so the panels hear nothing of the 40.
    row("sharpnessUnsupported",
        gains,
        [](GkNCamera &c) { c.onSharpnessValueChanged(40); },
        {},
        none,
        0,
        {},
        { GESKNAM_PARA_SHARPNESS });
    row("denoise",
        gains,
        [](GkNCamera &c) { c.onDenoiseValueChanged(30); },
        { "22 30" },
        PARAM_INDEX(Denoise),
        0,
        { { EV_NOISE_REDUCTION, 30 } });
    row("miscDefaults",
        gains,
        [](GkNCamera &c) { c.onMiscDftClicked(); },
        { "22 0", "18 0" },
        none,
        0,
        { { EV_NOISE_REDUCTION, 0 }, { EV_SHARPNESS, 0 }, { EV_REPAINT_PANEL, 4 } });
    // Each default is guarded by its own support: denoise drops out with its event, while
    // sharpness and the repaint still come.
    row("miscDefaultsWithoutDenoise",
        gains,
        [](GkNCamera &c) { c.onMiscDftClicked(); },
        { "18 0" },
        none,
        0,
        { { EV_SHARPNESS, 0 }, { EV_REPAINT_PANEL, 4 } },
        { GESKNAM_PARA_DENOISE });
    // The one resolution is the current one: choosing it again changes nothing.
    row("currentPreviewIndex",
        gains,
        [](GkNCamera &c) { c.onCurPreviewResIndexChanged(0); },
        {},
        PARAM_INDEX(PreviewResolution),
        0,
        {});
    row("noPreviewIndex",
        gains,
        [](GkNCamera &c) { c.onCurPreviewResIndexChanged(-1); },
        {},
        PARAM_INDEX(PreviewResolution),
        0,
        {});
}

void TstGkNCamera::handlersPutStoreAndReport()
{
    QFETCH(uint, flags);
    QFETCH(IdList, unsupported);
    QFETCH(NetAction, action);
    QFETCH(QStringList, puts);
    QFETCH(int, param);
    QFETCH(int, stored);
    QFETCH(EventList, events);
    // Flags and support must be in the simulator before open(), which takes the device record from
    // a new discovery.
    SimNet_SetFlags(flags);
    for (unsigned id : unsupported) {
        SimNet_SetParaSupported(id, 0);
    }
    QCOMPARE(open(), 0);
    // Whatever the open itself put or reported is wiped, so the comparisons below see the action
    // alone.
    SimNet_ClearLog();
    m_events.clear();
    action(*m_camera);
    QCOMPARE(netPutLog(), puts);
    QCOMPARE(m_events, events);
    if (param >= 0) {
        QCOMPARE(paramAt(m_camera->m_curParam, param).value, stored);
    }
}

void TstGkNCamera::parameterEvents_data()
{
    QTest::addColumn<unsigned>("id");
    QTest::addColumn<int>("event"); // -1: nothing is reported
    // The ids with -1 are read from the library like the others but have no event to report them
    // with.
    const int table[][2] = {
        { 0, -1 },
        { 1, EV_EXPOSURE_TIME },
        { 2, EV_GAIN },
        { 3, EV_EXPOSURE_TARGET },
        { 4, EV_COLOR_TEMPERATURE },
        { 5, EV_TINT },
        { 6, EV_CONTRAST },
        { 7, EV_HUE },
        { 8, EV_SATURATION },
        { 9, EV_BRIGHTNESS },
        { 10, EV_GAMMA },
        { 11, EV_AUTOEXPOSURE },
        { 12, EV_AUTO_WB },
        { 13, EV_SAMPLING },
        { 14, EV_POWER },
        { 15, -1 },
        { 16, -1 },
        { 17, EV_LOWLIGHT },
        { 18, EV_SHARPNESS },
        { 19, EV_RED_GAIN },
        { 20, EV_GREEN_GAIN },
        { 21, EV_BLUE_GAIN },
        { 22, EV_NOISE_REDUCTION },
        { 23, -1 },
        { 128, -1 },
        { 129, -1 },
        { 130, -1 },
    };
    for (const auto &t : table) {
        QTest::addRow("id%d", t[0]) << unsigned(t[0]) << t[1];
    }
}

void TstGkNCamera::parameterEvents()
{
    QFETCH(unsigned, id);
    QFETCH(int, event);
    SimNet_SetFlags(0); // every id of the table answers
    QCOMPARE(open(), 0);
    GkNCamera &cam = *m_camera;
    // A value of its range that no default has, put behind the camera's back.
    int value = 1;
    if (id >= 1 && id < GESKNAM_PARA_COUNT) {
        const GesknamParaRange &e = cam.m_device.para[id];
        // The maximum, unless it is the default itself; then the minimum. For a range of 0 to 1 a
        // default of 0 gives 1, and a default of 1 gives 0. A value equal to the default could not
        // show that it was really read back. Ids outside the record's ranges keep the 1 from
        // above.
        value = e.maximum > e.defValue ? e.maximum : e.minimum;
    }
    // Put straight through the library and not by a handler, so the camera's own set still holds
    // the old value and the event has to fetch the new one.
    g_lib->Gesknam_put_Para(cam.m_hCam, id, value);
    m_events.clear();
    g_reads.clear();
    g_realGet = g_lib->Gesknam_get_Para;
    {
        EntryOverride<decltype(GKLibLoader::Gesknam_get_Para)> get(g_lib->Gesknam_get_Para,
                                                                   recordedGet);
        emit cam.eventOccurred(GESKNAM_EVENT_PARA, id);
    }
    // The value is read whatever the id.
    QCOMPARE(g_reads, (std::vector<unsigned> { id }));
    const EventList expected = event < 0 ? EventList {} : EventList { { event, value } };
    QCOMPARE(m_events, expected);
    // Only the exposure time is also taken into the current set.
    QCOMPARE(cam.m_curParam.ExposureTime.value,
             id == GESKNAM_PARA_EXPOTIME ? (long long)value : cam.m_dftParam.ExposureTime.value);
}

void TstGkNCamera::parameterEventsDroppedOrUnread()
{
    QCOMPARE(open(), 0);
    GkNCamera &cam = *m_camera;
    // Set directly in the library: the camera learns of 700 only if it reads the gain on an event.
    g_lib->Gesknam_put_Para(cam.m_hCam, GESKNAM_PARA_AGAIN, 700);
    // Held slider: dropped, not delayed.
    cam.onSliderPressed();
    // Sent while the slider is held. Releasing it and running the event loop afterwards must not
    // bring the report back.
    emit cam.eventOccurred(GESKNAM_EVENT_PARA, GESKNAM_PARA_AGAIN);
    cam.onSliderReleased();
    QCoreApplication::processEvents();
    QCOMPARE(m_events, EventList {});
    // A read that failed tells nothing, not what the variable held.
    SimNet_FailNext(SIMNET_FAIL_GETPARA(GESKNAM_PARA_AGAIN));
    emit cam.eventOccurred(GESKNAM_EVENT_PARA, GESKNAM_PARA_AGAIN);
    QCOMPARE(m_events, EventList {});
    SimNet_FailNext(SIMNET_FAIL_GETPARA(GESKNAM_PARA_EXPOTIME));
    emit cam.eventOccurred(GESKNAM_EVENT_PARA, GESKNAM_PARA_EXPOTIME);
    // Still the value from the open: a failed read must leave the current set alone as well as
    // send nothing.
    QCOMPARE(cam.m_curParam.ExposureTime.value, 10000);
    // The same event as the two that brought nothing, now with the slider released and the read
    // working. It reports 700, so the earlier silence came from the slider and the failed read,
    // not from a missing value.
    emit cam.eventOccurred(GESKNAM_EVENT_PARA, GESKNAM_PARA_AGAIN);
    QCOMPARE(m_events, (EventList { { EV_GAIN, 700 } }));

    // The library's own automatic exposure, through its thread and the queued hand-over.
    m_events.clear();
    g_lib->Gesknam_put_Para(cam.m_hCam, GESKNAM_PARA_EXPOTIME, 500); // too dark
    // Three frames give the automatic exposure time to react to the dark picture. Its events come
    // from the library's thread, so the check below keeps waiting for them.
    QVERIFY(stepFrames(3));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_events.contains({ EV_EXPOSURE_TIME, int(cam.m_curParam.ExposureTime.value) }), 30000);
}

void TstGkNCamera::framesInTrueColours_data()
{
    QTest::addColumn<QSize>("size");
    // 1920 * 3 is 5760, a multiple of 4, so these rows have no filler and serve as the plain case.
    QTest::addRow("width1920") << QSize(1920, 1080);
    // 1366 * 3 bytes leave 2 filler bytes a row, 1365 * 3 one: rows fall out of step with the
    // groups of three when the swap runs over the padded buffer.
    QTest::addRow("oddWidth1366") << QSize(1366, 768);
    QTest::addRow("oddWidth1365") << QSize(1365, 700);
}

void TstGkNCamera::framesInTrueColours()
{
    QFETCH(QSize, size);
    SimNet_SetFrameSize(size.width(), size.height());
    QCOMPARE(open(), 0);
    GkNCamera &cam = *m_camera;
    QCOMPARE(QSize(cam.frameWidth(), cam.frameHeight()), size);
    QCOMPARE(cam.m_resList, QList<QSize> { size });
    // Automatic exposure would answer a brighter red by changing the whole picture, and the
    // comparison of blue before and after would no longer hold.
    cam.onAutoExpStateChanged(Qt::Unchecked);
    QVERIFY(stepFrames(2));

    // The picture shown is the library's frame with red and blue swapped in every pixel, the
    // padding left out.
    const int stride = GkCamera::frameStride(size.width());
    // Sized by the padded row, not by the width: at 1366 a row takes 4100 bytes for 4098 of
    // colour, so 768 rows need 3148800 bytes.
    std::vector<unsigned char> raw(size_t(stride) * size.height());
    int w = 0;
    int h = 0;
    // Step mode makes no new frame in between, so this pull yields the same picture the camera has
    // just shown.
    QCOMPARE(g_lib->Gesknam_PullImage(cam.m_hCam, raw.data(), 24, &w, &h), 0);
    QImage expected(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        const unsigned char *p = &raw[size_t(y) * stride];
        for (int x = 0; x < size.width(); ++x) {
            // The library's bytes are taken as blue, green, red. The offset starts anew in each
            // row from the stride, so the filler never shifts the groups of three.
            expected.setPixel(x, y, qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]));
        }
    }
    const QImage before = m_host->shown();
    QCOMPARE(before, expected);

    // More red: red rises and blue does not, in the last rows as in the first.
    cam.onWBRValueChanged(127);
    QVERIFY(stepFrames(2));
    const QImage after = m_host->shown();
    const int band = 8;
    // For a height of 768 the bands are rows 0 to 7, 384 to 391 and 760 to 767. A swap that slips
    // a little in each row could look right at the top and wrong further down.
    for (int first : { 0, size.height() / 2, size.height() - band }) {
        const auto was = redBlue(before, first, band);
        const auto now = redBlue(after, first, band);
        const QString where = QString("rows from %1: red %2 -> %3, blue %4 -> %5")
                                  .arg(first)
                                  .arg(was.first)
                                  .arg(now.first)
                                  .arg(was.second)
                                  .arg(now.second);
        QVERIFY2(now.first > was.first * 1.3, qPrintable(where));
        // Blue may move by a tenth of its mean plus one level: from 100 it has to stay within 11.
        // The extra level keeps the limit usable when the band is nearly black.
        QVERIFY2(std::abs(now.second - was.second) < was.second * 0.1 + 1.0, qPrintable(where));
    }
}

void TstGkNCamera::frameRateWithoutElapsedTime()
{
    // Small frames, so that a pull takes well under a millisecond.
    SimNet_SetFrameSize(64, 48);
    QCOMPARE(open(), 0);
    GkNCamera &cam = *m_camera;
    QVERIFY(stepFrames(1));
    // The library's newest frame pulled again at once, until a pull falls within the clock's
    // first millisecond, which a loaded machine may take many tries to give.
    bool sawNoTime = false;
    const QDeadlineTimer deadline(30000);
    while (!sawNoTime && !deadline.hasExpired()) {
        cam.m_clock.restart();
        emit cam.eventOccurred(GESKNAM_EVENT_IMAGE, 0);
        sawNoTime = cam.m_clock.elapsed() == 0;
        // Under a millisecond a rate would be a division by zero, so both rates have to read 0
        // then.
        if (sawNoTime) {
            QCOMPARE(cam.m_fFps, 0.0f);
            QCOMPARE(cam.m_fAvgFps, 0.0f);
        }
        // Checked on every pass, also when some time did elapse: the rate must never be infinite
        // or not a number.
        QVERIFY(std::isfinite(cam.m_fFps));
    }
    // Fails the test if 30 seconds brought no pull this fast, since the case would not have been
    // exercised at all.
    QVERIFY(sawNoTime);
    QVERIFY(cam.fpsInfo().startsWith(gkText("ids_framerate") + ": 0.0, "));
}

void TstGkNCamera::frameOfOtherSizeDropped()
{
    QCOMPARE(open(), 0);
    GkNCamera &cam = *m_camera;
    QVERIFY(stepFrames(1));
    const QImage before = m_host->shown();
    QSignalSpy captured(&cam, &GkCamera::imageCaptured);
    // Snapshot, quick save and recording are all pending when the wrong frame comes, so one frame
    // shows that none of the three is served by it.
    cam.onCaptureImageClicked(true);
    cam.enableQuickSave(true);
    cam.onRecordVideoClicked(true);
    QVERIFY(cam.isRecording());
    const unsigned frames = cam.m_nFrames;
    g_calls = 0;
    {
        // Kept before the override goes in, because narrowerPull calls the real entry through this
        // pointer.
        g_realPull = g_lib->Gesknam_PullImage;
        EntryOverride<decltype(GKLibLoader::Gesknam_PullImage)> pull(g_lib->Gesknam_PullImage,
                                                                     narrowerPull);
        EntryOverride<decltype(GKLibLoader::Gesknam_WriteVideo)> write(g_lib->Gesknam_WriteVideo,
                                                                       countedWrite);
        SimNet_Step(1);
        QTRY_COMPARE_WITH_TIMEOUT(g_calls.load(), 1, 30000);
        QCOMPARE(cam.m_nFrames, frames);
        QCOMPARE(m_host->shown(), before);
        QCOMPARE(captured.count(), 0);
        QCOMPARE(m_host->nameRequests, 1); // the recording's name, no picture's
    }
    // The next frame of the right size serves what waited.
    QVERIFY(stepFrames(1));
    // The requests were not used up by the dropped frame: the snapshot arrives now, and the second
    // name asked for is the one for the quick save.
    QCOMPARE(captured.count(), 1);
    QCOMPARE(m_host->nameRequests, 2);
}

void TstGkNCamera::failedOpen_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("emptySize");
    QTest::addColumn<bool>("handleUntilClose");
    QTest::addColumn<EventList>("events");

    QTest::addRow("openRefused") << int(SIMNET_FAIL_OPEN) << false << false << EventList {};
    QTest::addRow("sizeRefused") << int(SIMNET_FAIL_GETSIZE) << false << false << EventList {};
    // No call fails here; the size entry answers with success and 0 x 0, and the open has to
    // refuse it all the same.
    QTest::addRow("sizeEmpty") << 0 << true << false << EventList {};
    // The stream did not start: the panels are told, the coordinator closes the camera.
    QTest::addRow("streamRefused")
        << int(SIMNET_FAIL_START) << false << true << EventList { { EV_ERROR, ERR_NET_STREAM } };
}

void TstGkNCamera::failedOpen()
{
    QFETCH(int, fault);
    QFETCH(bool, emptySize);
    QFETCH(bool, handleUntilClose);
    QFETCH(EventList, events);
    const GesknamDevice record = discovered();
    const QString group = QString::fromUtf8(record.displayname);
    {
        QScopedPointer<QSettings> s(store());
        // A value already in the store shows both that a failed open does not write over it and
        // that the later successful open loads it.
        s->setValue(group + "/Hue", 33);
    }
    if (fault) {
        SimNet_FailNext(fault);
    }
    // Held by pointer so that the replacement can be taken out before the test ends; the second
    // open needs the real size.
    std::unique_ptr<EntryOverride<decltype(GKLibLoader::Gesknam_get_Size)>> size;
    if (emptySize) {
        // The column's variable hides the function of the same name, hence the leading colons.
        size.reset(new EntryOverride<decltype(GKLibLoader::Gesknam_get_Size)>(
            g_lib->Gesknam_get_Size, ::emptySize));
    }

    QVERIFY(open(record) != 0);
    size.reset();
    GkNCamera &cam = *m_camera;
    // Handle and buffer go together: both are released when the open fails early, and both stay
    // until closeDevice() when only the stream was refused.
    QCOMPARE(cam.m_hCam != nullptr, handleUntilClose);
    QCOMPARE(cam.m_pBuffer != nullptr, handleUntilClose);
    QCOMPARE(m_events, events);
    // Called in every row, so it has to cope with a camera that holds a handle as well as with one
    // that never kept any.
    cam.closeDevice();
    QVERIFY(!cam.m_hCam);
    QVERIFY(!cam.m_pBuffer);

    {
        // The failed open stored nothing.
        QScopedPointer<QSettings> s(store());
        s->beginGroup(group);
        // A regular close writes all 33 keys, so finding just this one shows that closing after a
        // failed open stored nothing.
        QCOMPARE(s->childKeys(), QStringList { "Hue" });
        QCOMPARE(s->value("Hue").toInt(), 33);
    }
    // The library has its camera back: the next open works at once.
    QCOMPARE(open(record), 0);
    QCOMPARE(m_camera->m_curParam.Hue.value, 33);
}

void TstGkNCamera::closedCameraDoesNothing_data()
{
    QTest::addColumn<NetAction>("action");
    QTest::addRow("frameEvent") << NetAction(
        [](GkNCamera &c) { emit c.eventOccurred(GESKNAM_EVENT_IMAGE, 0); });
    QTest::addRow("parameterEvent") << NetAction(
        [](GkNCamera &c) { emit c.eventOccurred(GESKNAM_EVENT_PARA, GESKNAM_PARA_EXPOTIME); });
    QTest::addRow("errorEvent") << NetAction(
        [](GkNCamera &c) { emit c.eventOccurred(GESKNAM_EVENT_ERROR, 0); });
    // Includes the calls that need care without a handle: a resolution index beyond the list,
    // loading and saving the settings, and a second close.
    QTest::addRow("everyHandler") << NetAction([](GkNCamera &c) {
        c.onAutoExpStateChanged(Qt::Checked);
        c.onLowLightCompStateChanged(Qt::Checked);
        c.onExpTgtValueChanged(100);
        c.onExpTimeValueChanged(1000);
        c.onExpGainValueChanged(200);
        c.onExpDftClicked(true);
        c.onAWBStateChanged(Qt::Checked);
        c.onWBClicked(true);
        c.onWBDftClicked(true);
        c.onWBTempValueChanged(5000);
        c.onWBTintValueChanged(1000);
        c.onWBRValueChanged(1);
        c.onWBGValueChanged(1);
        c.onWBBValueChanged(1);
        c.onColorDftClicked(true);
        c.onHueValueChanged(1);
        c.onSatValueChanged(1);
        c.onBriValueChanged(1);
        c.onContrastValueChanged(1);
        c.onGammaValueChanged(100);
        c.onLightFrequencyClicked(1, true);
        c.onColorModeClicked(0, false);
        c.onVFlipClicked(true);
        c.onHFlipClicked(true);
        c.onSharpnessValueChanged(1);
        c.onDenoiseValueChanged(1);
        c.onMiscDftClicked();
        c.onCurPreviewResIndexChanged(3);
        c.onRecordVideoClicked(true);
        c.onCaptureImageClicked(true);
        c.initResList();
        c.onEventPara(GESKNAM_PARA_HUE);
        c.saveParamsCfg();
        c.loadParamsCfg();
        c.closeDevice();
    });
}

void TstGkNCamera::closedCameraDoesNothing()
{
    QFETCH(NetAction, action);
    QCOMPARE(open(), 0);
    GkNCamera &cam = *m_camera;
    // Frames already announced, and still on their way to the GUI thread when the camera closes.
    const int delivered = g_delivered;
    SimNet_Step(3);
    // Waits for the callback's count, which rises after an event is posted. At least three are
    // asked for, since other events of the stream count too.
    QTRY_VERIFY_WITH_TIMEOUT(g_delivered >= delivered + 3, 30000);
    cam.closeDevice();
    m_events.clear();

    g_calls = 0;
    using Get = decltype(GKLibLoader::Gesknam_get_Para);
    using Put = decltype(GKLibLoader::Gesknam_put_Para);
    using Pull = decltype(GKLibLoader::Gesknam_PullImage);
    using Size = decltype(GKLibLoader::Gesknam_get_Size);
    // Installed after the close, so the calls the close itself makes are not counted; from here on
    // a single call is a failure.
    EntryOverride<Get> get(g_lib->Gesknam_get_Para, countedGet);
    EntryOverride<Put> put(g_lib->Gesknam_put_Para, countedPut);
    EntryOverride<Pull> pull(g_lib->Gesknam_PullImage, countedPullImage);
    EntryOverride<Size> size(g_lib->Gesknam_get_Size, countedSize);
    // Delivers what was queued before the close to the camera that is now closed. The action runs
    // afterwards, and the second pass brings out anything it may have queued in turn.
    QCoreApplication::processEvents();
    action(cam);
    QCoreApplication::processEvents();
    QCOMPARE(g_calls.load(), 0);
    QCOMPARE(m_events, EventList {});
    QCOMPARE(cam.m_nFrames, 0u);
    QVERIFY(!cam.m_bCapture);
    QVERIFY(!cam.isRecording());
    QVERIFY(cam.m_resList.size() == 1); // the list of the last open stays
}

void TstGkNCamera::snapshotQuickSaveAndRecording()
{
    // A width whose rows carry filler bytes, so the snapshot, the saved file and the video are
    // checked with padding as well.
    SimNet_SetFrameSize(1366, 768);
    QCOMPARE(open(), 0);
    GkNCamera &cam = *m_camera;
    QVERIFY(stepFrames(1));
    QSignalSpy captured(&cam, &GkCamera::imageCaptured);
    cam.onCaptureImageClicked(true);
    cam.enableQuickSave(true);
    // One frame serves both the snapshot and the quick save, which is why the file can be compared
    // with the snapshot pixel by pixel.
    QVERIFY(stepFrames(1));
    QCOMPARE(captured.count(), 1);
    const QImage snapshot = captured.first().first().value<QImage>();
    QCOMPARE(snapshot.format(), QImage::Format_RGB888);
    QCOMPARE(snapshot, m_host->shown());
    const QDir images(m_host->folder() + "/images");
    QCOMPARE(images.entryList(QDir::Files), QStringList { "cam0001.png" });
    // A loaded PNG may come back in another pixel format, and QImage compares formats too, so it
    // is converted first.
    QCOMPARE(QImage(images.filePath("cam0001.png")).convertToFormat(QImage::Format_RGB888),
             snapshot);
    // Withdrawn before a frame came: nothing more is written.
    cam.enableQuickSave(true);
    cam.enableQuickSave(false);
    QVERIFY(stepFrames(1));
    QCOMPARE(images.entryList(QDir::Files).size(), 1);

    QSignalSpy started(&cam, &GkCamera::startedRecVideo);
    QSignalSpy stopped(&cam, &GkCamera::stopedRecVideo);
    m_events.clear();
    cam.onRecordVideoClicked(true);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().first().toInt(), 0);
    QVERIFY(stepFrames(5));
    // Stopping has to finish the file before the signal names it, because the test opens it right
    // after this.
    cam.onRecordVideoClicked(false);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(stopped.first().at(0).toInt(), 0);
    const QString file = stopped.first().at(1).toString();
    QVERIFY(file.endsWith(".mp4"));
    // One repaint of the panel for the start and one for the stop.
    QCOMPARE(m_events, (EventList { { EV_REPAINT_PANEL, 0 }, { EV_REPAINT_PANEL, 0 } }));
    const VideoFacts video = readVideo(file);
    QVERIFY(video.opened);
    QCOMPARE(QSize(video.width, video.height), QSize(1366, 768));
    QCOMPARE(video.frames, 5);
}

void TstGkNCamera::closeStoresAndReopenRestores()
{
    // Nothing stored: the camera's own values stand, nothing is written.
    QCOMPARE(open(), 0);
    // With an empty store the current set equals the defaults, so the open has nothing to put.
    QCOMPARE(netPutLog(), QStringList());
    const QString group = QString::fromUtf8(m_camera->deviceName());
    m_camera->onHueValueChanged(-40);
    m_camera->onVFlipClicked(true);
    m_camera->onAutoExpStateChanged(Qt::Unchecked);
    g_reads.clear();
    g_realGet = g_lib->Gesknam_get_Para;
    {
        EntryOverride<decltype(GKLibLoader::Gesknam_get_Para)> get(g_lib->Gesknam_get_Para,
                                                                   recordedGet);
        m_camera->closeDevice();
    }
    // Every value is read back from the camera, in the library's order.
    QCOMPARE(g_reads, (std::vector<unsigned> { 11, 3,  1,  2,  4,  5,  19, 20,  21,  7,   8, 9,
                                               6,  10, 17, 18, 22, 12, 14, 129, 130, 128, 13 }));
    {
        QScopedPointer<QSettings> s(store());
        s->beginGroup(group);
        // 23 of the 33 values were read back above. The other ten, such as the bit depth and the
        // trigger keys, have no id read there and are stored all the same.
        QCOMPARE(s->childKeys().size(), 33);
        QCOMPARE(s->value("Hue").toInt(), -40);
        QCOMPARE(s->value("VFlip").toInt(), 1);
        QCOMPARE(s->value("AutoExposureEnable").toInt(), 0);
    }

    // The next open loads them over the record's defaults and gives the camera, which started
    // from its own defaults, the ones it lacks: the panels show them, so they must be in force.
    SimNet_ClearLog();
    QCOMPARE(open(), 0);
    QCOMPARE(m_camera->m_curParam.Hue.value, -40);
    QCOMPARE(m_camera->m_dftParam.Hue.value, 0);
    QCOMPARE(m_camera->m_curParam.VFlip.value, 1);
    QCOMPARE(m_camera->m_curParam.AutoExposureEnable.value, 0);
    // Just the three values that differ from the record's defaults are put, in the same order as
    // the reads at close, with automatic exposure first.
    QCOMPARE(netPutLog(), (QStringList { "11 0", "7 -40", "129 1" }));
    int hue = 0;
    // Asks the library and not the camera object, to show that the stored hue is in force in the
    // device.
    QCOMPARE(g_lib->Gesknam_get_Para(m_camera->m_hCam, GESKNAM_PARA_HUE, &hue), 0);
    QCOMPARE(hue, -40);
    // A negative hue survives the next close and open as well.
    m_camera->closeDevice();
    QCOMPARE(open(), 0);
    QCOMPARE(m_camera->m_curParam.Hue.value, -40);
}

void TstGkNCamera::unreadValueKeptAtClose()
{
    QCOMPARE(open(), 0);
    const QString group = QString::fromUtf8(m_camera->deviceName());
    m_camera->onHueValueChanged(-40);
    // The fault hits the next read of the hue, which is the one made by the close.
    SimNet_FailNext(SIMNET_FAIL_GETPARA(GESKNAM_PARA_HUE));
    m_camera->closeDevice();
    QScopedPointer<QSettings> s(store());
    // The value in force, not what an unwritten variable held.
    QCOMPARE(s->value(group + "/Hue").toInt(), -40);
}

// Supplies main() with an application object, which the views and the queued events need. The
// class is declared in a source file, so its generated code has to be included after it.
QTEST_MAIN(TstGkNCamera)
#include "tst_gkncamera.moc"
