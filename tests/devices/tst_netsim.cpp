// The simulated network camera through the function table: discovery and its device record,
// blue-green-red frames, numbered parameters, the changes it announces itself, and its faults.
#include <QtTest>

#include <cstring>
#include <mutex>
#include <vector>

#include "gesknam_sim.h"
#include "gklibloader.h"
#include "simcamera.h"

namespace {

// Record of what the library delivers: netCallback writes it, the tests read it through count and
// size. Every access takes the mutex, so a delivery from another thread cannot change the lists
// while a test polls them.
struct NetEvents
{
    std::mutex mutex;
    std::vector<std::pair<unsigned, unsigned>> events; // event, parameter
    // Grows in step with events, one entry per delivery, so the same index in both lists describes
    // the same callback.
    std::vector<void *> contexts;

    // A negative parameter counts the event whatever parameter came with it. The function locks
    // the mutex itself, and std::mutex is not recursive, so it must not be called while the caller
    // holds that lock.
    int count(unsigned event, int parameter = -1)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto &e : events) {
            n += e.first == event && (parameter < 0 || e.second == unsigned(parameter)) ? 1 : 0;
        }
        return n;
    }
    // Counts deliveries of every kind, which is what a test needs to show that nothing at all has
    // arrived.
    size_t size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

NetEvents g_events;
// Only the addresses of these two integers matter. One goes to Gesknam_Init and the other to the
// stream start, so a stored context tells which call a delivery belongs to.
int g_initContext = 0;
int g_streamContext = 0;

// The stream start takes a context but no function, so image events arrive here too, through the
// pointer given to Gesknam_Init.
void netCallback(unsigned event, unsigned parameter, void *ctx, GesknamEventExtra *)
{
    std::lock_guard<std::mutex> lock(g_events.mutex);
    g_events.events.emplace_back(event, parameter);
    g_events.contexts.push_back(ctx);
}

} // namespace

// Each test begins after init, with step mode on and one discovery event already recorded, and
// ends with cleanup. Tests act on the library through g_lib and on the simulated camera behind it
// through the SimNet functions.
class TstNetSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void discoveryAndRecord();
    void whiteBalanceKindsInTheRecord_data();
    void whiteBalanceKindsInTheRecord();
    void streamsBlueGreenRedFrames();
    void parametersAnswerTheirRanges();
    void announcesWhatItChangesItself_data();
    void announcesWhatItChangesItself();
    void pictureSettings();
    void stagePathAndScene();
    void presenceAndErrors();
    void injectedFailures();
    void frameSizeOfTheNextOpen_data();
    void frameSizeOfTheNextOpen();
    void callbacksEndWithStopAndFini();
    void badHandlesAndBuffers();

private:
    bool openAndStart();
    bool nextFrame();
    // The frame size expected when a test has not asked for another one: half of 3840 by 2160 in
    // each direction.
    QSize size() const { return QSize(1920, 1080); }

    GKLibLoader m_loader;
    // Copy of the record the camera was opened with. It outlives the handle, so a test can look up
    // ranges in it or try to open the camera again.
    GesknamDevice m_record;
    // Not null means cleanup still has to close it. A test that closes the camera itself sets this
    // to null.
    HGesknam m_handle = nullptr;
    // The last picture pulled by nextFrame, three bytes a pixel. The next call overwrites it, so a
    // test that compares frames keeps a copy.
    std::vector<uint8_t> m_frame;
};

void TstNetSim::initTestCase()
{
    // The tests call through g_lib, so nothing can run without the library. When this check fails,
    // Qt Test skips the test functions.
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
}

void TstNetSim::init()
{
    SimNet_Reset();
    // In step mode a test decides with SimNet_Step how many frames are made, so exact event counts
    // can be expected.
    SimNet_SetStepMode(1);
    {
        // Emptied before the callback is registered again. Events left by the preceding test would
        // otherwise upset the absolute counts that the tests wait for.
        std::lock_guard<std::mutex> lock(g_events.mutex);
        g_events.events.clear();
        g_events.contexts.clear();
    }
    QCOMPARE(g_lib->Gesknam_Init(&netCallback, &g_initContext), 0);
    // Discovery is announced some time after the start, so it has to be waited for. This event
    // stays in the record, which is why tests that cause another announcement wait for a count of
    // 2.
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_ENUM), 1, 60000);
}

void TstNetSim::cleanup()
{
    // A failed check returns from the test at once, so the camera may still be open here.
    if (m_handle) {
        g_lib->Gesknam_Close(m_handle);
        m_handle = nullptr;
    }
    g_lib->Gesknam_Fini();
}

bool TstNetSim::openAndStart()
{
    GesknamDevice devices[GESKNAM_MAX];
    if (g_lib->Gesknam_Enum(devices, GESKNAM_MAX) != 1) {
        return false;
    }
    m_record = devices[0];
    // The handle is stored before the stream is started, so cleanup closes the camera even when
    // the start fails.
    m_handle = g_lib->Gesknam_Open(&m_record);
    return m_handle && g_lib->Gesknam_StartPullModeWithCallback(m_handle, &g_streamContext) == 0;
}

// Makes one frame and pulls it into m_frame. It needs a started stream in step mode, and it fails
// for a frame size other than 1920 by 1080.
bool TstNetSim::nextFrame()
{
    // Counted before the step: the event may arrive before the next line runs, and a count taken
    // then would already include it and leave the wait without anything to see.
    const int before = g_events.count(GESKNAM_EVENT_IMAGE);
    SimNet_Step(1);
    if (!waitFor([&] { return g_events.count(GESKNAM_EVENT_IMAGE) > before; })) {
        return false;
    }
    // Filled with zeros anew, so bytes of the preceding frame cannot pass for the new one.
    m_frame.assign(strideOf(1920) * 1080, 0);
    int w = 0, h = 0;
    return g_lib->Gesknam_PullImage(m_handle, m_frame.data(), 24, &w, &h) == 0 && w == 1920
        && h == 1080;
}

void TstNetSim::discoveryAndRecord()
{
    GesknamDevice devices[GESKNAM_MAX];
    QCOMPARE(g_lib->Gesknam_Enum(devices, GESKNAM_MAX), 1);
    // The result is limited by the room given, so no room gives 0 even though a camera is present.
    QCOMPARE(g_lib->Gesknam_Enum(devices, 0), 0);
    // The discovery event carries the context given at start.
    {
        std::lock_guard<std::mutex> lock(g_events.mutex);
        QCOMPARE(g_events.contexts.front(), static_cast<void *>(&g_initContext));
    }
    // The fields at the offsets the record is read by.
    const auto *bytes = reinterpret_cast<const unsigned char *>(&devices[0]);
    // The ranges are read from offset 648, which leaves 1024 bytes: room for 64 ranges of 16 bytes
    // each.
    QCOMPARE(sizeof(GesknamDevice), size_t(1672));
    QVERIFY(QString::fromUtf8(reinterpret_cast<const char *>(bytes + 128)).startsWith("Simulated"));
    uint32_t flag;
    std::memcpy(&flag, bytes + 644, 4);
    QCOMPARE(flag, GESKNAM_FLAG_WBGAIN);
    int32_t exposure[4];
    // Each range is four integers: the not-supported mark, minimum, maximum and default. The
    // default therefore comes last but has to lie between the two before it.
    std::memcpy(exposure, bytes + 648 + 16 * GESKNAM_PARA_EXPOTIME, 16);
    QCOMPARE(exposure[0], 0);
    QVERIFY(exposure[1] < exposure[3] && exposure[3] < exposure[2]);
    int32_t unused[4];
    // Parameter 15 has its range at 648 + 240 = 888. It is marked as not supported, and
    // parametersAnswerTheirRanges expects the same id to be refused.
    std::memcpy(unused, bytes + 648 + 16 * 15, 16);
    QCOMPARE(unused[0], 1);
    // After the library is ended nothing is listed until it is started again.
    g_lib->Gesknam_Fini();
    QCOMPARE(g_lib->Gesknam_Enum(devices, GESKNAM_MAX), 0);
    QCOMPARE(g_lib->Gesknam_Init(&netCallback, &g_initContext), 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_ENUM), 2, 60000);
    QCOMPARE(g_lib->Gesknam_Enum(devices, GESKNAM_MAX), 1);
}

// The flag selects which white balance parameters the record offers: the gains, neither kind, or,
// with no flag set, temperature and tint.
void TstNetSim::whiteBalanceKindsInTheRecord_data()
{
    QTest::addColumn<uint>("flag");
    QTest::addColumn<bool>("gains");
    QTest::addColumn<bool>("tempTint");
    QTest::addRow("byGains") << uint(GESKNAM_FLAG_WBGAIN) << true << false;
    QTest::addRow("automaticOnly") << uint(GESKNAM_FLAG_AWBONLY) << false << false;
    QTest::addRow("byTemperature") << 0u << false << true;
}

void TstNetSim::whiteBalanceKindsInTheRecord()
{
    QFETCH(uint, flag);
    QFETCH(bool, gains);
    QFETCH(bool, tempTint);
    // Set after init has seen its discovery event, so Gesknam_Enum has to fill the record from the
    // present settings, not from those at discovery.
    SimNet_SetFlags(flag);
    SimNet_SetParaSupported(GESKNAM_PARA_SHARPNESS, 0);
    GesknamDevice d;
    QCOMPARE(g_lib->Gesknam_Enum(&d, 1), 1);
    QCOMPARE(d.flag, flag);
    for (unsigned id : { GESKNAM_PARA_WBGAIN_R, GESKNAM_PARA_WBGAIN_G, GESKNAM_PARA_WBGAIN_B }) {
        QCOMPARE(d.para[id].notSupported == 0, gains);
    }
    QCOMPARE(d.para[GESKNAM_PARA_TEMP].notSupported == 0, tempTint);
    QCOMPARE(d.para[GESKNAM_PARA_TINT].notSupported == 0, tempTint);
    QCOMPARE(d.para[GESKNAM_PARA_AWB].notSupported, 0);
    QCOMPARE(d.para[GESKNAM_PARA_SHARPNESS].notSupported, 1);
}

void TstNetSim::streamsBlueGreenRedFrames()
{
    QVERIFY(openAndStart());
    int w = 0, h = 0;
    QCOMPARE(g_lib->Gesknam_get_Size(m_handle, &w, &h), 0);
    QCOMPARE(QSize(w, h), size());
    // With automatic exposure on, a change of brightness between the two frames could be mistaken
    // for the effect of the gain.
    g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_AEXPO, 0);
    QVERIFY(nextFrame());
    {
        std::lock_guard<std::mutex> lock(g_events.mutex);
        QCOMPARE(g_events.contexts.back(), static_cast<void *>(&g_streamContext));
    }
    const double blue = meanOf(m_frame, size(), 0);
    const double red = meanOf(m_frame, size(), 2);
    // Red doubled: the third byte of each pixel follows.
    QCOMPARE(g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_WBGAIN_R, 127), 0);
    QVERIFY(nextFrame());
    // The limit of 1.5 stays below the full doubling, which leaves room for pixels that are
    // already near 255. Blue must hardly move, which shows that the gain acts on one channel.
    QVERIFY(meanOf(m_frame, size(), 2) > red * 1.5);
    QVERIFY(std::abs(meanOf(m_frame, size(), 0) - blue) < blue * 0.1);
}

void TstNetSim::parametersAnswerTheirRanges()
{
    QVERIFY(openAndStart());
    for (unsigned id = 1; id <= 130; ++id) {
        int value = 0;
        const int32_t got = g_lib->Gesknam_get_Para(m_handle, id, &value);
        // Known are 1 to 14, 17 to 22 and 128 to 130. The ids 15, 16 and 23 to 127 must be refused
        // for reading and writing alike.
        const bool known = (id <= 22 && id != 15 && id != 16) || id >= 128;
        QVERIFY2((got == 0) == known, qPrintable(QString("id %1").arg(id)));
        if (!known) {
            QCOMPARE(g_lib->Gesknam_put_Para(m_handle, id, 0), GESKNAM_E_NOTIMPL);
            continue;
        }
        // The ids from 128 on lie beyond the record's array, so they get a fixed range here:
        // supported, 0 to 1, default 0. The check of the id must come before the array is indexed.
        const GesknamParaRange range
            = id < GESKNAM_PARA_COUNT ? m_record.para[id] : GesknamParaRange { 0, 0, 1, 0 };
        if (id < GESKNAM_PARA_COUNT) {
            QCOMPARE(value, range.defValue);
        }
        // A third of the way up the range, in whole numbers: 0 to 100 would give 33, and 0 to 1
        // gives 0.
        const int mid = range.minimum + (range.maximum - range.minimum) / 3;
        QCOMPARE(g_lib->Gesknam_put_Para(m_handle, id, mid), 0);
        QCOMPARE(g_lib->Gesknam_get_Para(m_handle, id, &value), 0);
        QCOMPARE(value, mid);
        // A value one above the maximum must be refused, not reduced to the maximum.
        QVERIFY(g_lib->Gesknam_put_Para(m_handle, id, range.maximum + 1) != 0);
    }
    QVERIFY(g_lib->Gesknam_get_Para(m_handle, 1000, nullptr) != 0);
    // Every put is logged, in order.
    SimNet_ClearLog();
    g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_HUE, -40);
    g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_HFLIP, 1);
    char log[256];
    SimNet_GetLog(log, sizeof(log));
    QCOMPARE(QString::fromLatin1(log), QString("Gesknam_put_Para 7 -40\nGesknam_put_Para 130 1\n"));
}

// Each row names the flag, the automatic function to turn on, and the parameters whose change
// events must follow.
void TstNetSim::announcesWhatItChangesItself_data()
{
    QTest::addColumn<uint>("flag");
    QTest::addColumn<unsigned>("turnOn");
    QTest::addColumn<QList<unsigned>>("announced");
    QTest::addRow("automaticExposure") << uint(GESKNAM_FLAG_WBGAIN) << unsigned(GESKNAM_PARA_AEXPO)
                                       << QList<unsigned> { GESKNAM_PARA_EXPOTIME };
    QTest::addRow("whiteBalanceGains")
        << uint(GESKNAM_FLAG_WBGAIN) << unsigned(GESKNAM_PARA_AWB)
        << QList<unsigned> { GESKNAM_PARA_WBGAIN_R, GESKNAM_PARA_WBGAIN_B };
    QTest::addRow("whiteBalanceTemperature")
        << 0u << unsigned(GESKNAM_PARA_AWB) << QList<unsigned> { GESKNAM_PARA_TEMP };
}

void TstNetSim::announcesWhatItChangesItself()
{
    QFETCH(uint, flag);
    QFETCH(unsigned, turnOn);
    QFETCH(QList<unsigned>, announced);
    SimNet_SetFlags(flag);
    g_lib->Gesknam_Fini();
    QCOMPARE(g_lib->Gesknam_Init(&netCallback, &g_initContext), 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_ENUM), 2, 60000);
    QVERIFY(openAndStart());
    g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_AEXPO, 0);
    g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_EXPOTIME, 500); // dark: exposure has to rise
    QVERIFY(nextFrame());
    // Two parameters were put and a frame has passed, yet no change event may exist: what the
    // caller sets is not announced back.
    QCOMPARE(g_events.count(GESKNAM_EVENT_PARA), 0);
    QCOMPARE(g_lib->Gesknam_put_Para(m_handle, turnOn, 1), 0);
    // The automatic function gets five frames to act on before its events are looked for.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(nextFrame());
    }
    for (unsigned id : announced) {
        QTRY_VERIFY2(g_events.count(GESKNAM_EVENT_PARA, int(id)) > 0,
                     qPrintable(QString("id %1").arg(id)));
    }
    // The exposure was put to 500 above, so a larger value read back shows that the announced
    // change really took place.
    if (turnOn == GESKNAM_PARA_AEXPO) {
        int exposure = 0;
        QCOMPARE(g_lib->Gesknam_get_Para(m_handle, GESKNAM_PARA_EXPOTIME, &exposure), 0);
        QVERIFY(exposure > 500);
    }
}

void TstNetSim::pictureSettings()
{
    QVERIFY(openAndStart());
    // Keeps the exposure fixed, so the differences between the frames come from the settings under
    // test.
    g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_AEXPO, 0);
    QVERIFY(nextFrame());
    const double plain = sharpnessOf(m_frame, size());
    QCOMPARE(g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_SHARPNESS, 100), 0);
    QVERIFY(nextFrame());
    QVERIFY(sharpnessOf(m_frame, size()) > plain * 1.3);
    // Sharpening goes back to 0 first, since it would work against the smoothing measured next.
    QCOMPARE(g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_SHARPNESS, 0), 0);
    QCOMPARE(g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_DENOISE, 100), 0);
    QVERIFY(nextFrame());
    QVERIFY(sharpnessOf(m_frame, size()) < plain * 0.9);
    QCOMPARE(g_lib->Gesknam_put_Para(m_handle, GESKNAM_PARA_CHROME, 1), 0);
    QVERIFY(nextFrame());
    // Without colour the channels are the same, so the means of the first and third byte must
    // agree.
    QCOMPARE(meanOf(m_frame, size(), 0), meanOf(m_frame, size(), 2));
}

// The network camera's stage and scene, as the USB cameras' (whose tests go through every case):
// frames follow a path in step mode, and what cannot be used is refused.
void TstNetSim::stagePathAndScene()
{
    QVERIFY(openAndStart());
    QVERIFY(nextFrame());
    const std::vector<uint8_t> smear = m_frame;
    QCOMPARE(SimNet_SetScene(SIMNET_SCENE_LARGE), 0);
    QCOMPARE(SimNet_SetScene(9), -1);
    // Pairs of x and y: from (10, 20) to (10, 1010), followed at 2.5 a frame.
    const double path[] = { 10, 20, 10, 1010 };
    QCOMPARE(SimNet_SetStagePath(path, 2, 2.5), 0);
    const double nan = qQNaN();
    // The refused calls come after the valid path on purpose: the positions checked below hold
    // only if these calls leave that path in place.
    QCOMPARE(SimNet_SetStagePath(path, 2, 0), -1);
    QCOMPARE(SimNet_SetStage(nan, 0), -1);
    QCOMPARE(SimNet_SetStage(0, -4194305), -1);
    std::vector<uint8_t> frames[3];
    for (auto &f : frames) {
        QVERIFY(nextFrame());
        f = m_frame;
    }
    double x = 0, y = 0;
    // Frames are numbered from 0 since the path was set, so number 2 is at 20 + 2 * 2.5 = 25. Only
    // three have been made, so number 3 has no position.
    QCOMPARE(SimNet_FramePosition(2, &x, &y), 0);
    QCOMPARE(QPointF(x, y), QPointF(10, 25));
    QCOMPARE(SimNet_FramePosition(3, &x, &y), -1);
    QVERIFY(frames[0] != smear);
    // Binned two by two, 2.5 specimen pixels a frame move the picture 1.25 pixels up: row 101 of
    // the third frame is about row 103.5 of the first.
    const size_t stride = strideOf(1920);
    double moved = 0, still = 0;
    for (int x = 200; x < 1700; ++x) {
        const int later = frames[2][stride * 101 + size_t(x) * 3 + 1];
        // Row 103.5 does not exist, so rows 103 and 104 are averaged. The offset of 1 in each
        // pixel picks green.
        const int between = (frames[0][stride * 103 + size_t(x) * 3 + 1]
                             + frames[0][stride * 104 + size_t(x) * 3 + 1])
            / 2;
        moved += std::abs(later - between);
        // The control: the same row in both frames. Had the picture stayed still, this sum would
        // be the smaller one and the check below would fail.
        still += std::abs(later - frames[0][stride * 101 + size_t(x) * 3 + 1]);
    }
    QVERIFY2(moved < still, qPrintable(QString("%1 %2").arg(moved).arg(still)));
}

void TstNetSim::presenceAndErrors()
{
    QVERIFY(openAndStart());
    QVERIFY(nextFrame());
    SimNet_DeviceError();
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_ERROR), 1, 60000);
    // Gone from the network: the list is announced again, empty, and the open camera fails.
    SimNet_SetPresent(0);
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_ENUM), 2, 60000);
    GesknamDevice d;
    QCOMPARE(g_lib->Gesknam_Enum(&d, 1), 0);
    g_lib->Gesknam_Close(m_handle);
    m_handle = nullptr;
    // The record was taken while the camera was present, but it opens nothing once the camera has
    // gone.
    QVERIFY(!g_lib->Gesknam_Open(&m_record));
    SimNet_SetPresent(1);
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_ENUM), 3, 60000);
    QCOMPARE(g_lib->Gesknam_Enum(&d, 1), 1);
}

// Each injected fault hits one call, and the same call repeated must succeed. This also shows that
// the failed call left nothing behind that blocks the next one.
void TstNetSim::injectedFailures()
{
    GesknamDevice d;
    QCOMPARE(g_lib->Gesknam_Enum(&d, 1), 1);
    SimNet_FailNext(SIMNET_FAIL_OPEN);
    QVERIFY(!g_lib->Gesknam_Open(&d));
    m_handle = g_lib->Gesknam_Open(&d);
    QVERIFY(m_handle);
    // One caller at a time.
    QVERIFY(!g_lib->Gesknam_Open(&d));
    SimNet_FailNext(SIMNET_FAIL_START);
    QVERIFY(g_lib->Gesknam_StartPullModeWithCallback(m_handle, &g_streamContext) != 0);
    QCOMPARE(g_lib->Gesknam_StartPullModeWithCallback(m_handle, &g_streamContext), 0);
    SimNet_Step(1);
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_IMAGE), 1, 60000);
    std::vector<uint8_t> buffer(strideOf(1920) * 1080);
    int w, h;
    SimNet_FailNext(SIMNET_FAIL_PULL);
    QVERIFY(g_lib->Gesknam_PullImage(m_handle, buffer.data(), 24, &w, &h) != 0);
    // Only one frame was stepped, so this pull succeeds only if the failed one did not use that
    // frame up.
    QCOMPARE(g_lib->Gesknam_PullImage(m_handle, buffer.data(), 24, &w, &h), 0);
    // A record of some other camera opens nothing.
    GesknamDevice other = d;
    std::strcpy(other.id, "nobody");
    // The camera is closed before the changed record is tried. While it was open, the refusal
    // could just as well come from the rule of one caller at a time.
    g_lib->Gesknam_Close(m_handle);
    m_handle = nullptr;
    QVERIFY(!g_lib->Gesknam_Open(&other));
}

void TstNetSim::frameSizeOfTheNextOpen_data()
{
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("streamed");
    // A row of 1366 pixels takes 4098 bytes, which is not a multiple of four, unlike the rows of
    // the other widths.
    QTest::addRow("oddWidth1366") << QSize(1366, 768) << QSize(1366, 768);
    QTest::addRow("fullSensor") << QSize(3840, 2160) << QSize(3840, 2160);
    // Each direction is limited on its own: 5000 comes down to 3840, and 0 is raised to 1.
    QTest::addRow("limitedToTheSensor") << QSize(5000, 0) << QSize(3840, 1);
}

void TstNetSim::frameSizeOfTheNextOpen()
{
    QFETCH(QSize, asked);
    QFETCH(QSize, streamed);
    SimNet_SetFrameSize(asked.width(), asked.height());
    QVERIFY(openAndStart());
    int w = 0, h = 0;
    QCOMPARE(g_lib->Gesknam_get_Size(m_handle, &w, &h), 0);
    QCOMPARE(QSize(w, h), streamed);
    // The size of an open camera stays; the next open takes the new one.
    SimNet_SetFrameSize(640, 480);
    SimNet_Step(1);
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_IMAGE), 1, 60000);
    // The 64 bytes beyond the frame hold 0xEE as a mark. The first of them, at size - 64, would be
    // the first to change if the pull wrote too far.
    std::vector<uint8_t> frame(strideOf(streamed.width()) * size_t(streamed.height()) + 64, 0xEE);
    QCOMPARE(g_lib->Gesknam_PullImage(m_handle, frame.data(), 24, &w, &h), 0);
    QCOMPARE(QSize(w, h), streamed);
    // Exactly one frame of that size was written, and something of the specimen is in it.
    QCOMPARE(frame[frame.size() - 64], uint8_t(0xEE));
    QVERIFY(meanOf(frame, streamed, 1) > 5);

    // One-shot faults: the size, and one parameter id while the others answer.
    SimNet_FailNext(SIMNET_FAIL_GETSIZE);
    // Values that no real size has, so it shows whether the failing call touched its outputs.
    w = h = -1;
    QVERIFY(g_lib->Gesknam_get_Size(m_handle, &w, &h) != 0);
    QCOMPARE(QSize(w, h), QSize(-1, -1));
    QCOMPARE(g_lib->Gesknam_get_Size(m_handle, &w, &h), 0);
    SimNet_FailNext(SIMNET_FAIL_GETPARA(GESKNAM_PARA_HUE));
    int v = 12345;
    // The fault waits for the hue parameter: reading gamma neither fails nor uses the fault up.
    QCOMPARE(g_lib->Gesknam_get_Para(m_handle, GESKNAM_PARA_GAMMA, &v), 0);
    v = 12345;
    QVERIFY(g_lib->Gesknam_get_Para(m_handle, GESKNAM_PARA_HUE, &v) != 0);
    QCOMPARE(v, 12345);
    QCOMPARE(g_lib->Gesknam_get_Para(m_handle, GESKNAM_PARA_HUE, &v), 0);
    QCOMPARE(v, 0);
}

void TstNetSim::callbacksEndWithStopAndFini()
{
    // Frames now come by themselves, so deliveries may be under way at the moment the stream is
    // stopped.
    SimNet_SetStepMode(0);
    QVERIFY(openAndStart());
    QTRY_VERIFY_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_IMAGE) > 2, 60000);
    QCOMPARE(g_lib->Gesknam_Stop(m_handle), 0);
    size_t n = g_events.size();
    // Waiting until the simulator has settled gives a late delivery time to show up before the
    // count is compared.
    QVERIFY(waitFor([] { return SimNet_Settled() != 0; }));
    QCOMPARE(g_events.size(), n);
    QCOMPARE(g_lib->Gesknam_StartPullModeWithCallback(m_handle, &g_streamContext), 0);
    QTRY_VERIFY_WITH_TIMEOUT(g_events.size() > n + 2, 60000);
    // Ending the library ends every delivery: nothing arrives once it has returned.
    g_lib->Gesknam_Fini();
    n = g_events.size();
    SimNet_SetPresent(0);
    // Started again, the library announces its list once: nothing of the change while it was
    // ended came before that.
    const int lists = g_events.count(GESKNAM_EVENT_ENUM);
    QCOMPARE(g_lib->Gesknam_Init(&netCallback, &g_initContext), 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_ENUM), lists + 1, 60000);
    // The total over all kinds of event, so the new list must be the only delivery since the
    // library was ended.
    QCOMPARE(g_events.size(), n + 1);
}

void TstNetSim::badHandlesAndBuffers()
{
    QVERIFY(openAndStart());
    // Kept so that the handle can be tried again after it has been closed.
    const HGesknam open = m_handle;
    SimNet_Step(1);
    // A frame is ready before the null buffer is tried, so the refusal cannot be due to a missing
    // picture.
    QTRY_COMPARE_WITH_TIMEOUT(g_events.count(GESKNAM_EVENT_IMAGE), 1, 60000);
    int w, h, v;
    QVERIFY(g_lib->Gesknam_PullImage(open, nullptr, 24, &w, &h) != 0);
    QVERIFY(g_lib->Gesknam_get_Size(open, nullptr, nullptr) != 0);
    QVERIFY(g_lib->Gesknam_get_Para(open, 1, nullptr) != 0);
    g_lib->Gesknam_Close(open);
    m_handle = nullptr;
    // Far too small for a frame, so a bad handle must be refused before anything is written.
    std::vector<uint8_t> buffer(16);
    const HGesknam forged = reinterpret_cast<HGesknam>(quintptr(0x4321));
    // A null handle, one already closed and one the library never gave out. Closing them has no
    // result to check, but it must return without a crash.
    for (HGesknam bad : { HGesknam(nullptr), open, forged }) {
        QVERIFY(g_lib->Gesknam_StartPullModeWithCallback(bad, nullptr) != 0);
        QVERIFY(g_lib->Gesknam_PullImage(bad, buffer.data(), 24, &w, &h) != 0);
        QVERIFY(g_lib->Gesknam_get_Para(bad, 1, &v) != 0);
        QVERIFY(g_lib->Gesknam_put_Para(bad, 1, 1000) != 0);
        QVERIFY(g_lib->Gesknam_get_Size(bad, &w, &h) != 0);
        g_lib->Gesknam_Close(bad);
    }
    QVERIFY(!g_lib->Gesknam_Open(nullptr));
    QCOMPARE(g_lib->Gesknam_Enum(nullptr, 64), 0);
}

// Runs without a graphical interface. Qt Test calls init and cleanup around each data row as well,
// so rows do not share an open camera.
QTEST_GUILESS_MAIN(TstNetSim)
#include "tst_netsim.moc"
