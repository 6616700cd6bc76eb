// Triggering a USB camera: switching between video and trigger mode, single frames, sequences and
// loops counted by the camera itself or paced by the software timer of a camera that takes one
// frame per trigger, the end of a run (reached or passed count, a refused trigger), and what the
// capture actions and a resolution change do in trigger mode.
#include <QtTest>

#include "maploader.h"
#include "testsettings.h"
#include "ucamerafixture.h"

using EventList = QList<QPair<int, int>>;
Q_DECLARE_METATYPE(EventList)

namespace {

// Every Geskcam_Trigger call, in order; the library still receives it.
decltype(GKLibLoader::Geskcam_Trigger) g_realTrigger = nullptr;
QList<int> g_triggers;
// A plain function with file-level state, because the library entry it replaces is a bare function
// pointer and can carry no object.
int32_t recordTrigger(HGeskcam h, unsigned short frames)
{
    // Noted before the call is passed on, so a trigger the library refuses is in the list too. A
    // count of 0 is the stop command, 65535 an endless run.
    g_triggers.append(frames);
    return g_realTrigger(h, frames);
}

} // namespace

// Each test opens a simulated camera in trigger mode, gives it commands through its slots and
// checks four records of the outcome: the trigger calls in g_triggers, the settings written in
// putLog(), the events in m_events and the timer id in m_nTimerId. Frames come only when a test
// steps them, and software-timer ticks are mostly sent by hand, so a run can be checked frame by
// frame. init() must save the real trigger entry before replacing it, and cleanup() takes the
// camera away before the things it uses.
class TstGkUCameraTrigger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void captureModeSwitch_data();
    void captureModeSwitch();
    void singleFrame_data();
    void singleFrame();
    void sequenceCountedByCamera();
    void sequencePacedByTimer();
    void sequenceEndsWhenCountPassed();
    void loopCountedByCamera();
    void timerTriggersByItself();
    void refusedTriggerEndsRun_data();
    void refusedTriggerEndsRun();
    void sourceChangeStopsTimer();
    void leavingTriggerModeStopsTimer();
    void commandsRefused_data();
    void commandsRefused();
    void triggerNumberLimited_data();
    void triggerNumberLimited();
    void captureActionsTakeBufferAtOnce();
    void resolutionChangeShowsClearedBuffer();

private:
    // Opens a camera of the model, or of a changed copy of its record, with the view as current
    // tab; then trigger mode with a trigger time of 20 ms.
    bool openInTriggerMode(int model, uint32_t extraFlags = 0);
    // Sends the software-trigger timer one tick.
    void tick();

    GKLibLoader m_loader;
    MapLoader m_table;
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<TestHost> m_host;
    QScopedPointer<GkUCamera> m_camera;
    // The open camera's device record points here, so this copy has to stay in place for as long
    // as that camera exists. cleanup() drops the camera after each test.
    GeskcamModel m_model {};
    EventList m_events;
    std::unique_ptr<EntryOverride<decltype(GKLibLoader::Geskcam_Trigger)>> m_trigger;
};

void TstGkUCameraTrigger::initTestCase()
{
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
    g_langcnt = 15;
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkUCameraTrigger::init()
{
    SimUsb_Reset();
    // In step mode the simulated camera hands over a frame only when the test asks for one, which
    // makes the counts after each step exact.
    SimUsb_SetStepMode(1);
    m_settings.reset(new TemporarySettings);
    m_host.reset(new TestHost);
    m_events.clear();
    g_triggers.clear();
    // Must come before the override below: read afterwards, the entry would already be
    // recordTrigger, which would then call itself without end.
    g_realTrigger = g_lib->Geskcam_Trigger;
    m_trigger.reset(new EntryOverride<decltype(GKLibLoader::Geskcam_Trigger)>(
        g_lib->Geskcam_Trigger, recordTrigger));
}

void TstGkUCameraTrigger::cleanup()
{
    // The camera goes first, while the trigger entry and the host it works with are still there.
    m_camera.reset();
    m_trigger.reset();
    m_host.reset();
    SimUsb_SetStepMode(0);
    SimUsb_Reset();
}

// Returns false only when the device does not open. A model without trigger support still gives
// true, which commandsRefused() relies on.
bool TstGkUCameraTrigger::openInTriggerMode(int model, uint32_t extraFlags)
{
    GeskcamDevice device = attachOnly(model);
    m_model = *device.model;
    // The flag is added to the copy, so the shared model record stays unchanged for the tests that
    // follow.
    m_model.flag |= extraFlags;
    device.model = &m_model;
    m_camera.reset(new GkUCamera(device));
    GkView *view = m_host->createVideoView();
    m_host->follow(*m_camera);
    if (m_camera->openDevice() != 0) {
        return false;
    }
    m_host->addViewTab(view, QString(), m_camera->frameWidth(), m_camera->frameHeight(), 0, true);
    // Connected after opening, so m_events leaves out what opening sends, but before the mode
    // switch, whose events would show up in the tests that expect none.
    connect(m_camera.data(), &GkCamera::sendEvent, this, [this](eEvent e, int v) {
        m_events.append({ e, v });
    });
    // False means trigger mode, true means video mode.
    m_camera->onCaptureModeChanged(false);
    m_camera->onTriggerTimeChanged(20000);
    // Cleared last, so that a test's putLog() holds only the settings its own steps write.
    SimUsb_ClearLog();
    return true;
}

// sendEvent() delivers directly, so whatever the tick triggers has been called by the time this
// returns. The id is read afresh each time because it changes as runs start and end.
void TstGkUCameraTrigger::tick()
{
    QTimerEvent event(m_camera->m_nTimerId);
    QCoreApplication::sendEvent(m_camera.data(), &event);
}

void TstGkUCameraTrigger::captureModeSwitch_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("option");

    // Option 11 takes the source index plus one: source 0 gives 1 and source 1 gives 2, while 0
    // stands for video mode.
    QTest::addRow("cooledFirstSource") << int(kCooledColour) << 0 << 1;
    // Chosen in video mode, the source takes effect with trigger mode.
    QTest::addRow("cooledSecondSource") << int(kCooledColour) << 1 << 2;
    // This camera has no source to choose. The -1 makes the test skip that step, and the option
    // gets 1.
    QTest::addRow("monochromeFixedSource") << int(kMonochrome) << -1 << 1;
}

void TstGkUCameraTrigger::captureModeSwitch()
{
    QFETCH(int, model);
    QFETCH(int, source);
    QFETCH(int, option);
    m_camera.reset(new GkUCamera(attachOnly(model)));
    QCOMPARE(m_camera->openDevice(), 0);
    GkUCamera &cam = *m_camera;
    // A known video exposure, to be recognised when it is written back on the return to video
    // mode.
    cam.onExpTimeValueChanged(30000);
    SimUsb_ClearLog();
    if (source >= 0) {
        cam.onTriggerSourceChanged(source);
        // In video mode the choice is only remembered. Nothing is written to the camera yet.
        QVERIFY(putLog().isEmpty());
    }

    cam.onCaptureModeChanged(false);
    QCOMPARE(cam.m_nTrigMode, 1);
    // The lists are compared in order as well: automatic exposure goes off before the trigger
    // option is set.
    QCOMPARE(putLog(),
             (QStringList { "Geskcam_put_AutoExpoEnable 0",
                            QString("Geskcam_put_Option 11 %1").arg(option) }));

    // Back to video mode: the video exposure and automatic exposure come back.
    SimUsb_ClearLog();
    cam.onCaptureModeChanged(true);
    QCOMPARE(cam.m_nTrigMode, 0);
    QCOMPARE(putLog(),
             (QStringList { "Geskcam_put_ExpoTime 30000",
                            "Geskcam_put_AutoExpoEnable 1",
                            "Geskcam_put_Option 11 0" }));
}

void TstGkUCameraTrigger::singleFrame_data()
{
    QTest::addColumn<int>("model");
    QTest::addRow("cooledColour") << int(kCooledColour);
    QTest::addRow("monochrome") << int(kMonochrome);
}

void TstGkUCameraTrigger::singleFrame()
{
    QFETCH(int, model);
    QVERIFY(openInTriggerMode(model));
    GkUCamera &cam = *m_camera;
    QSignalSpy sequenceFrames(&cam, &GkCamera::multiTriggerd);
    cam.onEventTrigger(TRIGGER_SINGLE);
    // The trigger time reaches the camera with the command, not when it was chosen: the log was
    // cleared after onTriggerTimeChanged().
    QCOMPARE(putLog(), QStringList { "Geskcam_put_ExpoTime 20000" });
    QCOMPARE(g_triggers, QList<int> { 1 });
    QCOMPARE(cam.m_nTimerId, 0);
    // The end is reported when the frame arrives, not when the trigger is accepted.
    QVERIFY(m_events.isEmpty());

    QVERIFY(stepFrames(cam, 1));
    QCOMPARE(m_events, (EventList { { EV_TRIGGER_DONE, 0 } }));
    // multiTriggerd belongs to sequences. A single frame goes to the view only.
    QCOMPARE(sequenceFrames.count(), 0);
    QCOMPARE(m_host->shown().size(), QSize(cam.frameWidth(), cam.frameHeight()));
}

void TstGkUCameraTrigger::sequenceCountedByCamera()
{
    QVERIFY(openInTriggerMode(kCooledColour));
    GkUCamera &cam = *m_camera;
    cam.onTriggerNumberChanged(3);
    QSignalSpy sequenceFrames(&cam, &GkCamera::multiTriggerd);
    cam.onEventTrigger(TRIGGER_SEQUENCE);
    // One call asks for all three frames, so no software timer is needed.
    QCOMPARE(g_triggers, QList<int> { 3 });
    QCOMPARE(cam.m_nTimerId, 0);

    for (int i = 1; i <= 3; ++i) {
        QVERIFY(stepFrames(cam, 1));
        QCOMPARE(sequenceFrames.count(), i);
        QCOMPARE(sequenceFrames.last().at(0).value<QImage>(), m_host->shown());
        // Only the third frame ends the run. An event after the first or second would be too
        // early.
        QCOMPARE(m_events.size(), i == 3 ? 1 : 0);
    }
    QCOMPARE(m_events, (EventList { { EV_TRIGGER_DONE, 0 } }));
}

void TstGkUCameraTrigger::sequencePacedByTimer()
{
    // No frame count: one trigger a tick.
    QVERIFY(openInTriggerMode(kMonochrome));
    GkUCamera &cam = *m_camera;
    cam.onTriggerNumberChanged(5);
    QSignalSpy sequenceFrames(&cam, &GkCamera::multiTriggerd);
    cam.onEventTrigger(TRIGGER_SEQUENCE);
    QVERIFY(cam.m_nTimerId != 0);
    // The first trigger goes out at the start, not one period later, so five frames need only four
    // ticks.
    QCOMPARE(g_triggers, QList<int> { 1 });

    for (int i = 1; i <= 5; ++i) {
        if (i > 1) {
            // Counted from just before the tick, so that a trigger the running timer made by
            // itself in the meantime does not upset the check.
            const int before = g_triggers.size();
            tick();
            QCOMPARE(g_triggers.size(), before + 1);
        }
        QVERIFY(stepFrames(cam, 1));
        QCOMPARE(sequenceFrames.count(), i);
        QCOMPARE(m_events.size(), i == 5 ? 1 : 0);
    }
    QCOMPARE(m_events, (EventList { { EV_TRIGGER_DONE, 0 } }));
    QCOMPARE(cam.m_nTimerId, 0);
    // Every call asked for exactly one frame, and a sequence that reaches its count sends no stop
    // command of 0.
    QVERIFY(!g_triggers.contains(0) && g_triggers.count(1) == g_triggers.size());
}

void TstGkUCameraTrigger::sequenceEndsWhenCountPassed()
{
    QVERIFY(openInTriggerMode(kMonochrome));
    GkUCamera &cam = *m_camera;
    cam.onTriggerNumberChanged(5);
    cam.onEventTrigger(TRIGGER_SEQUENCE);
    QVERIFY(stepFrames(cam, 1));
    tick();
    QVERIFY(stepFrames(cam, 1));
    tick();
    QVERIFY(stepFrames(cam, 1));
    QVERIFY(m_events.isEmpty());

    // Three frames taken when the count is lowered to 2: the next frame ends the run.
    cam.onTriggerNumberChanged(2);
    tick();
    QVERIFY(stepFrames(cam, 1));
    QCOMPARE(m_events, (EventList { { EV_TRIGGER_DONE, 0 } }));
    QCOMPARE(cam.m_nTimerId, 0);
}

void TstGkUCameraTrigger::loopCountedByCamera()
{
    QVERIFY(openInTriggerMode(kCooledColour));
    GkUCamera &cam = *m_camera;
    QSignalSpy sequenceFrames(&cam, &GkCamera::multiTriggerd);
    cam.onEventTrigger(TRIGGER_LOOP);
    // 65535 is the largest count the call's unsigned short can hold.
    QCOMPARE(g_triggers, QList<int> { 65535 });
    QCOMPARE(cam.m_nTimerId, 0);
    QVERIFY(stepFrames(cam, 3));
    QVERIFY(m_events.isEmpty());
    QCOMPARE(sequenceFrames.count(), 0);

    cam.onEventTrigger(TRIGGER_STOP);
    QCOMPARE(g_triggers, (QList<int> { 65535, 0 }));
    // A run stopped by command sends no EV_TRIGGER_DONE, unlike one that ends by itself.
    QVERIFY(m_events.isEmpty());
}

void TstGkUCameraTrigger::timerTriggersByItself()
{
    QVERIFY(openInTriggerMode(kMonochrome));
    GkUCamera &cam = *m_camera;
    cam.onEventTrigger(TRIGGER_LOOP);
    QCOMPARE(g_triggers, QList<int> { 1 });
    // The timer's own tick: some 20 ms of exposure and a second of read-out later.
    QTRY_VERIFY_WITH_TIMEOUT(g_triggers.size() >= 2, 30000);
    QCOMPARE(g_triggers.at(1), 1);

    cam.onEventTrigger(TRIGGER_STOP);
    QCOMPARE(cam.m_nTimerId, 0);
    QCOMPARE(g_triggers.last(), 0);
}

void TstGkUCameraTrigger::refusedTriggerEndsRun_data()
{
    QTest::addColumn<int>("refusedTick");
    QTest::addRow("refusedAtStart") << 0;
    QTest::addRow("refusedOnTick") << 1;
}

void TstGkUCameraTrigger::refusedTriggerEndsRun()
{
    QFETCH(int, refusedTick);
    QVERIFY(openInTriggerMode(kMonochrome));
    GkUCamera &cam = *m_camera;
    cam.onTriggerNumberChanged(4);
    if (refusedTick == 0) {
        // Armed before the command, so the run's very first trigger is the one refused.
        SimUsb_FailNext(SIMUSB_FAIL_TRIGGER);
    }
    cam.onEventTrigger(TRIGGER_SEQUENCE);
    if (refusedTick > 0) {
        QVERIFY(stepFrames(cam, 1));
        QVERIFY(m_events.isEmpty());
        // Armed only after the first frame, so the start succeeds and the refusal falls on the
        // tick.
        SimUsb_FailNext(SIMUSB_FAIL_TRIGGER);
        tick();
    }
    // The panel learns that the run is over, and nothing triggers on.
    QCOMPARE(m_events, (EventList { { EV_TRIGGER_DONE, 0 } }));
    QCOMPARE(cam.m_nTimerId, 0);
}

void TstGkUCameraTrigger::sourceChangeStopsTimer()
{
    // The cooled camera's record changed so that it counts no frames: a choice of source and a
    // software timer together.
    QVERIFY(openInTriggerMode(kCooledColour, GESKCAM_FLAG_TRIGGER_NOCOUNT));
    GkUCamera &cam = *m_camera;
    // Confirms that the added flag took effect. With a camera that counts frames there would be no
    // timer to stop.
    QVERIFY(!cam.m_curParam.TriggerNumber.supported);
    cam.onEventTrigger(TRIGGER_SEQUENCE);
    QVERIFY(cam.m_nTimerId != 0);
    SimUsb_ClearLog();
    cam.onTriggerSourceChanged(1);
    QCOMPARE(cam.m_nTimerId, 0);
    QCOMPARE(cam.m_curParam.TriggerSource.value, 1);
    // In trigger mode the new source is written at once: index 1 becomes option value 2.
    QCOMPARE(putLog(), QStringList { "Geskcam_put_Option 11 2" });
}

void TstGkUCameraTrigger::leavingTriggerModeStopsTimer()
{
    QVERIFY(openInTriggerMode(kMonochrome));
    GkUCamera &cam = *m_camera;
    cam.onEventTrigger(TRIGGER_LOOP);
    QVERIFY(cam.m_nTimerId != 0);
    // A tick after the switch would trigger a camera that takes no triggers.
    cam.onCaptureModeChanged(true);
    QCOMPARE(cam.m_nTimerId, 0);
    // Leaving trigger mode ends the loop without reporting it as done.
    QVERIFY(m_events.isEmpty());
}

void TstGkUCameraTrigger::commandsRefused_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<unsigned long long>("triggerUs");

    QTest::addRow("zeroTriggerTime") << int(kCooledColour) << 0ULL;
    QTest::addRow("modelWithoutTrigger") << int(kBasicColour) << 20000ULL;
}

void TstGkUCameraTrigger::commandsRefused()
{
    QFETCH(int, model);
    QFETCH(unsigned long long, triggerUs);
    QVERIFY(openInTriggerMode(model));
    GkUCamera &cam = *m_camera;
    // Replaces the 20 ms set on opening. In the first row the time becomes zero, in the second it
    // stays the same and the model alone is the reason for refusal.
    cam.onTriggerTimeChanged(triggerUs);
    for (eTriggerType cmd : { TRIGGER_SINGLE, TRIGGER_SEQUENCE, TRIGGER_LOOP, TRIGGER_STOP }) {
        cam.onEventTrigger(cmd);
    }
    // Even TRIGGER_STOP is dropped here, otherwise the list would hold a 0.
    QVERIFY(g_triggers.isEmpty());
    QVERIFY(putLog().isEmpty());
    QCOMPARE(cam.m_nTimerId, 0);
    QVERIFY(m_events.isEmpty());
}

void TstGkUCameraTrigger::triggerNumberLimited_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("stored");

    // The stored number is kept within 1 to 65534: 0 and -4 are raised to 1, 12 stays, and 65535
    // is lowered by one.
    QTest::addRow("zeroFrames") << 0 << 1;
    QTest::addRow("negative") << -4 << 1;
    QTest::addRow("twelve") << 12 << 12;
    // 65535 would run without end.
    QTest::addRow("endlessValue") << 65535 << 65534;
}

void TstGkUCameraTrigger::triggerNumberLimited()
{
    QFETCH(int, given);
    QFETCH(int, stored);
    QVERIFY(openInTriggerMode(kCooledColour));
    m_camera->onTriggerNumberChanged(given);
    QCOMPARE(m_camera->m_curParam.TriggerNumber.value, stored);
}

void TstGkUCameraTrigger::captureActionsTakeBufferAtOnce()
{
    QVERIFY(openInTriggerMode(kCooledColour));
    GkUCamera &cam = *m_camera;
    cam.onEventTrigger(TRIGGER_SINGLE);
    QVERIFY(stepFrames(cam, 1));
    const QImage frame = m_host->shown();

    // No further frame comes in trigger mode: the one in the buffer is taken.
    QSignalSpy captured(&cam, &GkCamera::imageCaptured);
    cam.onCaptureImageClicked(true);
    // Checked with no frame stepped since the click, so the picture can only come from the buffer.
    QCOMPARE(captured.count(), 1);
    QCOMPARE(captured.at(0).at(0).value<QImage>(), frame);
    // The request is not left pending for the next triggered frame.
    QVERIFY(!cam.m_bCapture);

    cam.enableQuickSave(true);
    const QString name = m_host->folder() + "/images/cam0001.png";
    QVERIFY(QFileInfo::exists(name));
    // Converted first because QImage's comparison takes the pixel format into account, and a
    // loaded PNG may have another one.
    QCOMPARE(QImage(name).convertToFormat(QImage::Format_RGB888), frame);
    QVERIFY(!cam.m_bQuickSave);
}

void TstGkUCameraTrigger::resolutionChangeShowsClearedBuffer()
{
    QVERIFY(openInTriggerMode(kCooledColour));
    GkUCamera &cam = *m_camera;
    cam.onEventTrigger(TRIGGER_SINGLE);
    QVERIFY(stepFrames(cam, 1));
    // On this camera, index 2 is the 1280 by 720 resolution.
    cam.onCurPreviewResIndexChanged(2);
    // Until the next trigger the view shows the new size, empty.
    const QImage shown = m_host->shown();
    QCOMPARE(shown.size(), QSize(1280, 720));
    QImage black(1280, 720, QImage::Format_RGB888);
    black.fill(Qt::black);
    // Compares every pixel, so any remains of the earlier frame would fail the test.
    QCOMPARE(shown, black);
}

QTEST_MAIN(TstGkUCameraTrigger)
#include "tst_gkucameratrigger.moc"
