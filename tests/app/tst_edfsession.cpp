// A user's live depth-of-field fusion with the simulated cooled colour camera over the deep
// scene, through the real main window on an offscreen screen: the fusion started and stopped
// with the processing tool bar, the live picture in its corner, a sweep of 12 focus steps with
// the light changing and the stage drifting, the live tab watched for two steps, the fused
// picture saved with its layer and opened again against the ground truth; a run whose tab is
// closed and a new one that gets only its own results; the camera pulled out or failing in the
// middle; the preview size changed during a run.
// With GK_TEST_ARTIFACTS set, the saved result, the truth, one steady frame per step and the
// window after the sweep are left in that folder.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLayout>
#include <QRandomGenerator>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <vector>

#include "autoexposurestate.h"
#include "buildinfo.h"
#include "edfpro.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkadditionwidget.h"
#include "gkadvbar.h"
#include "gkcamlistpanel.h"
#include "gkcapturepanel.h"
#include "gkctrlpanel.h"
#include "gkedfview.h"
#include "gkedfwidget.h"
#include "gkimageview.h"
#include "gklabel.h"
#include "gklibloader.h"
#include "gkpresentwidget.h"
#include "gktabwidget.h"
#include "gkucamera.h"
#include "gkvideoview.h"
#include "liverunof.h"
#include "mainwindow.h"
#include "maploader.h"
#include "modalwatch.h"
#include "sessionfixture.h"
#include "testsettings.h"

namespace {

constexpr int kCooledColour = 0;
constexpr int kSteps = 12;
constexpr int kTransitionFrames = 3;
constexpr int kSteadyFrames = 10;
// How long a result or a frame may take on a busy machine, sanitizers on, before a test gives up.
constexpr int kWaitMs = 60000;
// 1280 x 720 is the cooled camera's 3840 x 2160 sensor binned by 3: one frame pixel covers three
// specimen pixels, and the whole field of the deep scene is in the frame.
constexpr int kPreviewIndex = 2;
constexpr double kSpecimenPerPixel = 3.0;
// Pixels at the frame's edges that drift and alignment may leave without content.
constexpr int kMargin = 16;

// The centre of the step-th of `steps` equal parts of the deep scene's heights, -150 to 150.
double stepFocus(int step)
{
    return -150.0 + (step + 0.5) * 300.0 / kSteps;
}

// The stage drifts by at most a pixel a step, wandering about where it started.
const int kDriftX[kSteps] = { 0, 1, 1, 0, -1, -1, 0, 1, 0, -1, 0, 1 };
const int kDriftY[kSteps] = { 0, 0, 1, 1, 1, 0, -1, -1, 0, 0, 1, 0 };
// The light of each step, within 5 % of where it started.
const double kLight[kSteps]
    = { 1.0, 1.05, 0.96, 1.0, 0.95, 1.03, 0.97, 1.05, 1.0, 0.95, 1.02, 0.98 };

// The peak signal-to-noise ratio of a picture against the truth, inside the margin, in dB.
double psnr(const QImage &picture, const QImage &truth)
{
    const QImage p = picture.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    long long n = 0;
    for (int y = kMargin; y < truth.height() - kMargin; ++y) {
        const uchar *a = p.constScanLine(y);
        const uchar *b = truth.constScanLine(y);
        for (int x = kMargin * 3; x < (truth.width() - kMargin) * 3; ++x) {
            const double d = double(a[x]) - double(b[x]);
            sum += d * d;
            ++n;
        }
    }
    const double mse = n ? sum / double(n) : 0;
    return mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// Whether the fused picture's PSNR is `margin` dB above the best single frame's; both printed.
bool fusedBeats(double fused, double bestSingle, double margin)
{
    qInfo("PSNR against the truth: fused %.2f dB, best single steady frame %.2f dB",
          fused,
          bestSingle);
    return fused >= bestSingle + margin;
}

// The frame the camera pulled last.
QImage frameOf(GkCamera *camera)
{
    return GkCamera::createImage(
        camera->m_pBuffer, camera->frameWidth(), camera->frameHeight(), QImage::Format_RGB888);
}

} // namespace

class TstEdfSession : public QObject, public SessionFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sweepFusedAndSaved();
    void shortStepsWithFlickerAllFused();
    void fullSizeSweepEachStepFusedOnce();
    void closedRunAndANewOne();
    void lostMidSweep_data();
    void lostMidSweep();
    void frameSizeChangeEndsTheRun();
    void autoExposureBackAfterTheRun_data();
    void autoExposureBackAfterTheRun();

private:
    bool open();
    GkUCamera *camera() const;
    // Lets the camera make one frame and waits until it has pulled it and, while a fusion runs,
    // until the engine has taken it from its queue.
    bool stepFrame();
    bool stepFrames(int n);
    // Moves the microscope to a step in transition frames and holds it there; true when every
    // frame got through.
    bool sweepStep(int step, int from);
    // Counts the results of the running run as the GUI thread receives them.
    void countResults();
    // Every frame let through so far has been fused and its result, if any, counted: the engine
    // takes a frame only once it is done with the one before, so one more steady frame is let
    // through and taken, and the results queued before it are received.
    bool allFused();

    MapLoader m_table;
    int m_serial = -1;
    int m_results = 0;
    int m_countedRun = 0;
    QImage m_lastResult;
    QMetaObject::Connection m_counting;
};

void TstEdfSession::initTestCase()
{
    QVERIFY(loadLibraries());
}

void TstEdfSession::init()
{
    SimUsb_Reset();
    SimNet_Reset();
    SimUsb_SetStepMode(1);
    QCOMPARE(SimUsb_SetScene(1), 0);
    SimUsb_SetFocus(stepFocus(0));
    makeSettings(Saves::Pictures);
    setSetting("MeasureWithLayer", true);
    startWindow();
    m_results = 0;
    m_countedRun = 0;
    m_lastResult = QImage();
}

void TstEdfSession::cleanup()
{
    QObject::disconnect(m_counting);
    tearDownWindow();
    SimUsb_SetStepMode(0);
    SimUsb_Reset();
    dropSettings();
}

GkUCamera *TstEdfSession::camera() const
{
    return cameraAs<GkUCamera>();
}

bool TstEdfSession::open()
{
    if (!clickEntry(QString::fromUtf8(SimUsb_Model(kCooledColour)->name)) || !camera()) {
        return false;
    }
    m_serial = SimUsb_Serial(camera()->m_device.id);
    // The user picks the 1280 x 720 preview.
    QComboBox *box = previewBox();
    if (!box) {
        return false;
    }
    box->setCurrentIndex(kPreviewIndex);
    return stepFrames(2) && camera()->frameWidth() == 1280 && camera()->frameHeight() == 720;
}

bool TstEdfSession::stepFrame()
{
    GkUCamera *cam = camera();
    if (!cam) {
        return false;
    }
    const int before = cam->m_nPulled;
    const uint64_t taken = edfEngineOf(cam) ? edfEngineOf(cam)->framesTaken() : 0;
    SimUsb_Step(1);
    QElapsedTimer waited;
    waited.start();
    while (camera() == cam
           && (cam->m_nPulled == before
               || (edfEngineOf(cam) && edfEngineOf(cam)->framesTaken() <= taken))) {
        if (waited.elapsed() > kWaitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return camera() == cam;
}

bool TstEdfSession::stepFrames(int n)
{
    return repeat(n, [this] { return stepFrame(); });
}

void TstEdfSession::countResults()
{
    QObject::disconnect(m_counting);
    m_results = 0;
    m_lastResult = QImage();
    m_countedRun = runNumberOf(camera());
    // Queued after the camera's own delivery of the same result.
    m_counting = connect(
        liveRunOf(camera()),
        &GkLiveRun::showEdfImage,
        this,
        [this](int run, int, QImage result) {
            if (run == m_countedRun && camera() && runNumberOf(camera()) == run) {
                ++m_results;
                m_lastResult = result;
            }
        },
        Qt::QueuedConnection);
}

bool TstEdfSession::allFused()
{
    if (!stepFrame()) {
        return false;
    }
    QCoreApplication::sendPostedEvents();
    return true;
}

bool TstEdfSession::sweepStep(int step, int from)
{
    const double x0 = kDriftX[from] * kSpecimenPerPixel;
    const double y0 = kDriftY[from] * kSpecimenPerPixel;
    const double x1 = kDriftX[step] * kSpecimenPerPixel;
    const double y1 = kDriftY[step] * kSpecimenPerPixel;
    // The knob turns over a few frames, the stage shifting with it; then the picture holds.
    for (int i = 1; i <= kTransitionFrames; ++i) {
        const double t = double(i) / kTransitionFrames;
        SimUsb_SetFocus(stepFocus(from) + (stepFocus(step) - stepFocus(from)) * t);
        SimUsb_SetStage(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
        SimUsb_SetLight(kLight[from] + (kLight[step] - kLight[from]) * t);
        if (!stepFrame()) {
            return false;
        }
    }
    return stepFrames(kSteadyFrames);
}

void TstEdfSession::sweepFusedAndSaved()
{
    QVERIFY(open());
    const int liveTab = tabOf(m_window->videoView());
    // What the camera would show of the first step's field with everything in focus.
    QImage truth(1280, 720, QImage::Format_RGB888);
    QCOMPARE(SimUsb_RenderTruth(m_serial, truth.bits(), truth.bytesPerLine(), nullptr, 0), 0);
    keepArtefact(truth, "edf_truth.png");

    clickProcessing(ADV_EDF);
    QVERIFY(camera()->isProcessing());
    GkEdfView *view = nthTab<GkEdfView>(0);
    QVERIFY(view);
    QCOMPARE(m_window->currentView(), view);
    QCOMPARE(m_window->m_pTabWidget->tabText(tabOf(view)), m_table.value("ids_edf") + "1*");
    QVERIFY(view->m_bProcessing);
    QVERIFY(!m_window->m_pSaveAction->isEnabled());
    QVERIFY(!m_window->m_pAdvBar->actions()[ADV_STITCH]->isEnabled());
    countResults();

    // The live picture in the bottom-left corner follows the camera.
    GkAdditionWidget *live = view->m_pCanvas->additionWidget();
    QVERIFY(stepFrame());
    QCOMPARE(live->pictureSize(), QSize(1280, 720));
    QCOMPARE(live->size(), QSize(300, 168));
    QVERIFY(samePixels(live->picture(), frameOf(camera())));
    view->m_pCanvas->layout()->activate();
    QCOMPARE(live->geometry().bottomLeft(), view->m_pCanvas->rect().bottomLeft());

    // The first step: the run's first frame comes back at once, then its settled average.
    QVERIFY(stepFrames(kSteadyFrames - 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_results, 2, kWaitMs);
    QImage steady = live->picture();
    keepArtefact(steady, "edf_step_00.png");
    double bestSingle = psnr(steady, truth);
    QList<int> perStep { m_results };

    for (int step = 1; step < kSteps; ++step) {
        const int before = m_results;
        // The user watches the live tab for two steps.
        const bool onLiveTab = step == 6 || step == 7;
        m_window->m_pTabWidget->setCurrentIndex(onLiveTab ? liveTab : tabOf(view));
        QVERIFY2(sweepStep(step, step - 1), qPrintable(QString("step %1").arg(step)));
        QTRY_COMPARE_WITH_TIMEOUT(m_results, before + 1, kWaitMs);
        steady = onLiveTab ? pixelsOf(static_cast<GkVideoView *>(m_window->videoView())->m_pCanvas)
                           : live->picture();
        QCOMPARE(steady.size(), QSize(1280, 720));
        keepArtefact(steady, QString("edf_step_%1.png").arg(step, 2, 10, QChar('0')));
        bestSingle = qMax(bestSingle, psnr(steady, truth));
        perStep << m_results - before;
        if (step == 6) {
            // The quick-save action saves the live tab's picture while the frames go to the
            // fusion; no snapshot tab comes of it.
            const int tabs = m_window->m_pTabWidget->count();
            QVERIFY(m_window->m_pQuickSaveAction->isEnabled());
            m_window->m_pQuickSaveAction->trigger();
            const QStringList saved = QDir(m_dir->filePath("images")).entryList(QDir::Files);
            QCOMPARE(saved.size(), 1);
            QVERIFY(samePixels(QImage(m_dir->filePath("images/" + saved.first())), steady));
            QCOMPARE(m_window->m_pTabWidget->count(), tabs);
        }
        if (!onLiveTab) {
            QVERIFY(samePixels(pixelsOf(view->m_pCanvas), m_lastResult));
        }
    }
    m_window->m_pTabWidget->setCurrentIndex(tabOf(view));
    // Nothing was lost while the live tab was current.
    QVERIFY(samePixels(pixelsOf(view->m_pCanvas), m_lastResult));
    keepArtefact(m_window->grab().toImage(), "edf_window.png");
    // Steady frames after a step's result give nothing more.
    QVERIFY(stepFrames(3));
    QVERIFY(allFused());
    QCOMPARE(m_results, 2 + kSteps - 1);
    QCOMPARE(perStep, QList<int>({ 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));
    QStringList counts;
    for (int n : perStep) {
        counts << QString::number(n);
    }
    qInfo("Results per step: %s", qPrintable(counts.join(' ')));

    clickProcessing(ADV_EDF);
    QVERIFY(!camera()->isProcessing());
    QVERIFY(!view->m_bProcessing);
    QVERIFY(live->isHidden());
    QVERIFY(m_window->m_pSaveAction->isEnabled());
    QVERIFY(samePixels(pixelsOf(view->m_pCanvas), m_lastResult));

    const QString path = m_dir->filePath("edf_result.png");
    QCOMPARE(saveThroughDialog(path), QString("edf_result.png"));
    QVERIFY(!view->saveEnabled());
    m_window->onShowImage(QFileInfo(path));
    auto *opened = qobject_cast<GkImageView *>(m_window->currentView());
    QVERIFY(opened);
    const QImage saved = pixelsOf(opened->m_pCanvas);
    QVERIFY(samePixels(saved, m_lastResult));
    keepArtefact(saved, "edf_result.png");
    const double fused = psnr(saved, truth);
    QVERIFY(fusedBeats(fused, bestSingle, 3.0));
}

void TstEdfSession::fullSizeSweepEachStepFusedOnce()
{
#if defined(GK_SANITIZED)
    QSKIP("frames of 3840 x 2160 through the whole window: for the main build only");
#endif
    // The sensor's whole 3840 x 2160, the focus sweeping and the stage drifting: the engine takes
    // every frame the camera steps, and each step gives exactly one result.
    constexpr int kFullSizeSteps = 3;
    QVERIFY(open());
    QComboBox *box = previewBox();
    QVERIFY(box);
    box->setCurrentIndex(0);
    QVERIFY(stepFrames(2));
    QCOMPARE(QSize(camera()->frameWidth(), camera()->frameHeight()), QSize(3840, 2160));
    clickProcessing(ADV_EDF);
    QVERIFY(camera()->isProcessing());
    countResults();
    QVERIFY(stepFrames(kSteadyFrames));
    QTRY_COMPARE_WITH_TIMEOUT(m_results, 2, kWaitMs);
    QList<int> perStep { m_results };
    for (int step = 1; step < kFullSizeSteps; ++step) {
        const int before = m_results;
        QVERIFY2(sweepStep(step, step - 1), qPrintable(QString("step %1").arg(step)));
        QVERIFY(allFused());
        perStep << m_results - before;
    }
    // Steady frames after the last step's result give nothing more.
    QVERIFY(stepFrames(3));
    QVERIFY(allFused());
    QCOMPARE(perStep, QList<int>({ 2, 1, 1 }));
    QCOMPARE(m_results, 1 + kFullSizeSteps);
    QCOMPARE(m_lastResult.size(), QSize(3840, 2160));
    clickProcessing(ADV_EDF);
    QVERIFY(!camera()->isProcessing());
}

void TstEdfSession::shortStepsWithFlickerAllFused()
{
    // Steps of 3 transition and only 8 steady frames, the light flickering by up to 3 % in every
    // frame and the stage drifting a pixel a step: a step seen late had too few steady frames
    // left, and the last one, where the focus stays, was never fused.
    constexpr int kShortSteps = 10, kShortSteady = 8;
    QVERIFY(open());
    QImage truth(1280, 720, QImage::Format_RGB888);
    QCOMPARE(SimUsb_RenderTruth(m_serial, truth.bits(), truth.bytesPerLine(), nullptr, 0), 0);
    clickProcessing(ADV_EDF);
    QVERIFY(camera()->isProcessing());
    GkEdfView *view = nthTab<GkEdfView>(0);
    QVERIFY(view);
    countResults();
    QRandomGenerator flicker(38);
    const auto flickeringFrames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            SimUsb_SetLight(1.0 + 0.06 * flicker.generateDouble() - 0.03);
            if (!stepFrame()) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(flickeringFrames(kShortSteady));
    QTRY_COMPARE_WITH_TIMEOUT(m_results, 2, kWaitMs);
    double bestSingle = psnr(view->m_pCanvas->additionWidget()->picture(), truth);
    QList<int> perStep { m_results };
    for (int step = 1; step < kShortSteps; ++step) {
        const int before = m_results;
        for (int i = 1; i <= kTransitionFrames; ++i) {
            const double t = double(i) / (kTransitionFrames + 1);
            SimUsb_SetFocus(stepFocus(step - 1) + (stepFocus(step) - stepFocus(step - 1)) * t);
            SimUsb_SetStage(
                (kDriftX[step - 1] + (kDriftX[step] - kDriftX[step - 1]) * t) * kSpecimenPerPixel,
                (kDriftY[step - 1] + (kDriftY[step] - kDriftY[step - 1]) * t) * kSpecimenPerPixel);
            QVERIFY(flickeringFrames(1));
        }
        SimUsb_SetFocus(stepFocus(step));
        SimUsb_SetStage(kDriftX[step] * kSpecimenPerPixel, kDriftY[step] * kSpecimenPerPixel);
        QVERIFY(flickeringFrames(kShortSteady));
        QTRY_COMPARE_WITH_TIMEOUT(m_results, before + 1, kWaitMs);
        bestSingle = qMax(bestSingle, psnr(view->m_pCanvas->additionWidget()->picture(), truth));
        perStep << m_results - before;
    }
    QVERIFY(allFused());
    QCOMPARE(m_results, 2 + kShortSteps - 1);
    QCOMPARE(perStep, QList<int>({ 2, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));
    const double fused = psnr(m_lastResult, truth);
    QVERIFY(fusedBeats(fused, bestSingle, 2.0));
    clickProcessing(ADV_EDF);
    QVERIFY(!camera()->isProcessing());
}

void TstEdfSession::closedRunAndANewOne()
{
    QVERIFY(open());
    clickProcessing(ADV_EDF);
    GkEdfView *first = nthTab<GkEdfView>(0);
    QVERIFY(stepFrames(kSteadyFrames));
    clickProcessing(ADV_EDF);
    QVERIFY(!first->m_bProcessing);

    // A second run, closed while its engine still works on a new focus step.
    clickProcessing(ADV_EDF);
    GkEdfView *second = nthTab<GkEdfView>(1);
    QVERIFY(second);
    QCOMPARE(m_window->m_pTabWidget->tabText(tabOf(second)), m_table.value("ids_edf") + "2*");
    QVERIFY(stepFrames(kSteadyFrames));
    QVERIFY(sweepStep(4, 0));
    {
        MessageWatch refuse(MSG_NO);
        QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(tabOf(second)));
        QCOMPARE(refuse.texts, QStringList({ m_table.value("IDD_PROMTSAVE.com") }));
    }
    QVERIFY(!camera()->isProcessing());
    QVERIFY(m_window->m_pAdvBar->actions()[ADV_EDF]->isEnabled());

    // Started again at once: the new tab gets the new run's first frame, and nothing of the old.
    SimUsb_SetFocus(stepFocus(9));
    SimUsb_SetStage(30, -30);
    QVERIFY(stepFrame());
    clickProcessing(ADV_EDF);
    QVERIFY(camera()->isProcessing());
    GkEdfView *third = nthTab<GkEdfView>(1);
    QVERIFY(third && third != first);
    QCOMPARE(m_window->m_pTabWidget->tabText(tabOf(third)), m_table.value("ids_edf") + "3*");
    countResults();
    QVERIFY(stepFrame());
    const QImage firstFrame = frameOf(camera());
    QTRY_COMPARE_WITH_TIMEOUT(m_results, 1, kWaitMs);
    QVERIFY(allFused());
    QCOMPARE(m_results, 1);
    QVERIFY(samePixels(pixelsOf(third->m_pCanvas), firstFrame));

    // Closing the finished first tab, unsaved, leaves the run in the third alone.
    {
        MessageWatch refuse(MSG_NO);
        QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(tabOf(first)));
        QCOMPARE(refuse.texts.size(), 1);
    }
    QVERIFY(camera()->isProcessing());
    QVERIFY(third->m_bProcessing);
    QVERIFY(stepFrames(kSteadyFrames));
    QTRY_COMPARE_WITH_TIMEOUT(m_results, 2, kWaitMs);
}

void TstEdfSession::lostMidSweep_data()
{
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("cablePulled") << true << QByteArray("ids_surpriseremoval");
    QTest::newRow("deviceError") << false << QByteArray("ids_streamfail");
}

void TstEdfSession::lostMidSweep()
{
    QFETCH(bool, removed);
    QFETCH(QByteArray, message);
    QVERIFY(open());
    clickProcessing(ADV_EDF);
    GkEdfView *view = nthTab<GkEdfView>(0);
    countResults();
    QVERIFY(stepFrames(kSteadyFrames));
    QVERIFY(sweepStep(1, 0));
    QTRY_COMPARE_WITH_TIMEOUT(m_results, 3, kWaitMs);
    // The next step is on its way when the cable comes out or the camera fails.
    QVERIFY(sweepStep(2, 1));
    {
        MessageWatch messages;
        if (removed) {
            SimUsb_Detach(m_serial);
        } else {
            QCOMPARE(SimUsb_DeviceError(m_serial), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, kWaitMs);
        QCOMPARE(messages.texts.first(), m_table.value(message.constData()));
        QTest::qWait(200);
        QCOMPARE(messages.texts.size(), 1);
    }
    QVERIFY(!camera());
    QCOMPARE(nthTab<GkEdfView>(0), view);
    QVERIFY(!view->m_bProcessing);
    QVERIFY(view->m_pCanvas->additionWidget()->isHidden());
    QVERIFY(!m_window->m_pAdvBar->actions()[ADV_EDF]->isEnabled());
    // The step fused last is in the tab, and the tab is saved like any picture.
    const QImage kept = pixelsOf(view->m_pCanvas);
    QVERIFY(kept.pixel(640, 360) != qRgb(171, 171, 171));
    m_window->m_pTabWidget->setCurrentIndex(tabOf(view));
    QVERIFY(m_window->m_pSaveAction->isEnabled());
    const QString path = m_dir->filePath("after_loss.png");
    QCOMPARE(saveThroughDialog(path), QString("after_loss.png"));
    QVERIFY(samePixels(QImage(path), kept));

    // Plugged in again, or still there after its failure, it opens and fuses again.
    if (removed) {
        SimUsb_Attach(kCooledColour);
    }
    QTRY_VERIFY_WITH_TIMEOUT(listEntry(QString::fromUtf8(SimUsb_Model(kCooledColour)->name)),
                             kWaitMs);
    QVERIFY(open());
    clickProcessing(ADV_EDF);
    QVERIFY(camera()->isProcessing());
    QVERIFY(stepFrame());
}

void TstEdfSession::frameSizeChangeEndsTheRun()
{
    QVERIFY(open());
    clickProcessing(ADV_EDF);
    GkEdfView *view = nthTab<GkEdfView>(0);
    QVERIFY(view);
    countResults();
    QVERIFY(stepFrames(kSteadyFrames));
    QVERIFY(sweepStep(1, 0));
    QTRY_COMPARE_WITH_TIMEOUT(m_results, 3, kWaitMs);
    QVERIFY(allFused());
    const QImage fused = m_lastResult;
    {
        MessageWatch messages;
        // The user goes to the live tab and picks the 1920 x 1080 preview.
        m_window->m_pTabWidget->setCurrentIndex(tabOf(m_window->videoView()));
        QComboBox *box = previewBox();
        QVERIFY(box && box->isEnabled());
        box->setCurrentIndex(1);
        QVERIFY(stepFrame());
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, kWaitMs);
        QCOMPARE(messages.texts.first(), m_table.value("ids_edfsizechanged"));
        QVERIFY(stepFrames(2));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(messages.texts.size(), 1);
    }
    QVERIFY(!camera()->isProcessing());
    QCOMPARE(camera()->frameWidth(), 1920);
    QCOMPARE(nthTab<GkEdfView>(0), view);
    QVERIFY(!view->m_bProcessing);
    QVERIFY(m_window->m_pAdvBar->actions()[ADV_EDF]->isEnabled());
    // What was fused before the change stays in its tab, at the run's size.
    m_window->m_pTabWidget->setCurrentIndex(tabOf(view));
    QVERIFY(samePixels(pixelsOf(view->m_pCanvas), fused));
    QVERIFY(m_window->m_pSaveAction->isEnabled());
}

void TstEdfSession::autoExposureBackAfterTheRun_data()
{
    QTest::addColumn<bool>("on");
    QTest::addRow("wasOn") << true;
    QTest::addRow("wasOff") << false;
}

void TstEdfSession::autoExposureBackAfterTheRun()
{
    QFETCH(bool, on);
    QVERIFY(open());
    autoexposure::checkAroundRun(
        m_window.data(),
        on,
        [this] { return camera(); },
        [this] { clickProcessing(ADV_EDF); },
        [this] { return stepFrames(kSteadyFrames); });
}

QTEST_MAIN(TstEdfSession)
#include "tst_edfsession.moc"
