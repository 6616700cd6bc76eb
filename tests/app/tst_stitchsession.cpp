// A user's live stitching with the simulated basic colour camera over the large specimen, through
// the real main window on an offscreen screen: a serpentine scan of three rows of three frame
// widths stepped frame by frame, started and ended from the processing tool bar, the reported
// places against where the stage was, the cropped mosaic against the generator's rendering of the
// same ground, a line drawn on the mosaic saved with its layer and its calibration as its scale
// and opened again; a running tab closed and a finished one closed beside a new run; the camera
// pulled out in the middle of a scan, its mosaic kept; a full-size scan whose rows need the mosaic
// to grow twice, reaching the whole path and saved without fill inside it; the cooled camera's
// largest frames registered to the end of a serpentine. Prints one line:
// "stitch-session: frames=N drift_px=D fov_px=W psnr_db=P". With GK_TEST_ARTIFACTS set, the
// mosaic, the rendered ground and a picture of the window after the growths are left in that
// folder.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

#include "autoexposurestate.h"
#include "buildinfo.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkadvbar.h"
#include "gkcamlistpanel.h"
#include "gkcapturepanel.h"
#include "gkctrlpanel.h"
#include "gkimageview.h"
#include "gklabel.h"
#include "gklibloader.h"
#include "gkmeasuremanager.h"
#include "gkpresentwidget.h"
#include "gkprocessor.h"
#include "gkshape.h"
#include "gkstitchview.h"
#include "gkstitchwidget.h"
#include "gktabwidget.h"
#include "gkucamera.h"
#include "liverunof.h"
#include "mainwindow.h"
#include "maploader.h"
#include "modalwatch.h"
#include "mosaictruth.h"
#include "sessionfixture.h"
#include "testsettings.h"

namespace {

constexpr int kCooledColour = 0; // 3840 x 2160 at its largest
constexpr int kBasicColour = 2;
constexpr int kPreviewIndex = 1; // 640 x 480, the 1280 x 960 sensor binned by 2
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kSpecimenPerPixel = 2.0;
// The stage moves 48 specimen pixels (24 frame pixels) a frame.
constexpr double kSpeed = 48.0;
constexpr int kErosion = 8;

// Three rows, each three frame widths wide (two of travel), the next row 60 % of a frame lower.
std::vector<double> serpentine()
{
    const double travel = 2.0 * kWidth * kSpecimenPerPixel;
    const double step = 0.6 * kHeight * kSpecimenPerPixel;
    return { 0, 0, travel, 0, travel, step, 0, step, 0, 2 * step, travel, 2 * step };
}

int pathFrames()
{
    const std::vector<double> p = serpentine();
    double length = 0;
    for (size_t i = 2; i < p.size(); i += 2) {
        length += std::hypot(p[i] - p[i - 2], p[i + 1] - p[i - 1]);
    }
    return int(std::ceil(length / kSpeed)) + 1;
}

QPointF stageOf(int frame)
{
    double x = qQNaN(), y = qQNaN();
    SimUsb_FramePosition(frame, &x, &y);
    return QPointF(x, y);
}

} // namespace

class TstStitchSession : public QObject, public SessionFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void serpentineStitchedMeasuredSaved();
    void closedRunningTabAndAFinishedOne();
    void removedMidScan();
    void autoExposureBackAfterTheRun_data();
    void autoExposureBackAfterTheRun();
    void fullSizeScanGrowsTwice();
    void largestFramesRegisteredToTheEnd();

private:
    bool open(int previewIndex = kPreviewIndex,
              QSize frame = QSize(kWidth, kHeight),
              int model = kBasicColour);
    GkUCamera *camera() const;
    // Lets the camera make one frame and waits until it has pulled it and, while stitching
    // runs, until the engine has reported on it.
    bool stepFrame();
    bool stepFrames(int n);
    QPoint toWidget(GkStitchWidget *canvas, QPointF image) const;
    void click(GkStitchWidget *canvas, QPointF image);

    MapLoader m_table;
    int m_serial = -1;
};

void TstStitchSession::initTestCase()
{
    QVERIFY(loadLibraries());
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstStitchSession::init()
{
    SimUsb_Reset();
    SimNet_Reset();
    SimUsb_SetStepMode(1);
    QCOMPARE(SimUsb_SetScene(SIMUSB_SCENE_LARGE), 0);
    makeSettings(Saves::Pictures);
    setSetting("MeasureWithLayer", true);
    startWindow();
}

void TstStitchSession::cleanup()
{
    // Whatever a failed step leaves open is closed.
    ModalWatch watch([](QWidget *box) { box->close(); });
    if (m_window && m_window->liveRun()) {
        m_window->liveRun()->stop();
    }
    tearDownWindow();
    SimUsb_SetStepMode(0);
    SimUsb_Reset();
    dropSettings();
}

GkUCamera *TstStitchSession::camera() const
{
    return cameraAs<GkUCamera>();
}

bool TstStitchSession::open(int previewIndex, QSize frame, int model)
{
    if (!clickEntry(QString::fromUtf8(SimUsb_Model(model)->name)) || !camera()) {
        return false;
    }
    m_serial = SimUsb_Serial(camera()->m_device.id);
    QComboBox *box = previewBox();
    if (!box) {
        return false;
    }
    box->setCurrentIndex(previewIndex);
    return stepFrames(2) && camera()->frameWidth() == frame.width()
        && camera()->frameHeight() == frame.height();
}

bool TstStitchSession::stepFrame()
{
    GkUCamera *cam = camera();
    if (!cam) {
        return false;
    }
    const int before = cam->m_nPulled;
    const GkLiveRun *run = liveRunOf(cam);
    GkStitchView *view = run ? qobject_cast<GkStitchView *>(run->runView()) : nullptr;
    const int reports = view ? view->m_pCanvas->reportCount() : 0;
    SimUsb_Step(1);
    QElapsedTimer waited;
    waited.start();
    while (camera() == cam
           && (cam->m_nPulled == before
               || (stitchEngineOf(cam) && view && view->m_pCanvas->reportCount() == reports))) {
        if (waited.elapsed() > 60000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return camera() == cam;
}

bool TstStitchSession::stepFrames(int n)
{
    return repeat(n, [this] { return stepFrame(); });
}

QPoint TstStitchSession::toWidget(GkStitchWidget *canvas, QPointF image) const
{
    const QSize frame = canvas->getFrameSize();
    const QPointF centre((frame.width() - 1) / 2, (frame.height() - 1) / 2);
    const QPointF offset = canvas->getOffsetPt();
    const double s = canvas->getScale();
    const QPointF half((canvas->width() - 1) / 2, (canvas->height() - 1) / 2);
    return ((image - centre - offset) * s + half).toPoint();
}

void TstStitchSession::click(GkStitchWidget *canvas, QPointF image)
{
    const QPoint p = toWidget(canvas, image);
    QTest::mouseMove(canvas, p);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, p);
}

void TstStitchSession::serpentineStitchedMeasuredSaved()
{
    QVERIFY(open());
    // Calibrated at 10 pixels per micrometre: the saved mosaic states it.
    m_window->addCalibration({ "10X", 1e7, 2 });
    const std::vector<double> path = serpentine();
    QCOMPARE(SimUsb_SetStagePath(path.data(), int(path.size() / 2), kSpeed), 0);

    clickProcessing(ADV_STITCH);
    QVERIFY(camera()->isProcessing());
    GkStitchView *view = nthTab<GkStitchView>(0);
    QVERIFY(view);
    QCOMPARE(m_window->currentView(), view);
    QCOMPARE(m_window->m_pTabWidget->tabText(tabOf(view)), m_table.value("ids_stitch") + "1*");
    QVERIFY(view->m_bProcessing);
    QCOMPARE(view->getCanvasSize(), QSize(8 * kWidth, 8 * kHeight));
    QVERIFY(!m_window->m_pAdvBar->actions()[ADV_EDF]->isEnabled());
    GkStitchWidget *canvas = view->m_pCanvas;
    CGkProcessor *engine = stitchEngineOf(camera());

    // Frame by frame: where the engine put each one, against where the stage was.
    const int frames = pathFrames();
    QPoint first;
    std::vector<QPointF> stages;
    double drift = 0;
    int reported = 0;
    for (int k = 0; k < frames; ++k) {
        QVERIFY2(stepFrame(), qPrintable(QString("frame %1").arg(k)));
        QCOMPARE(engine->lastTrace().frame, uint64_t(k));
        int x = canvas->framePos().x();
        int y = canvas->framePos().y();
        if (k == 0) {
            first = QPoint(x, y);
        }
        engine->m_blend.offsetFromView(x, y);
        stages.push_back(stageOf(k));
        const QPointF truth = (stages.back() - stages.front()) / kSpecimenPerPixel;
        drift = qMax(drift, qMax(qAbs(x - truth.x()), qAbs(y - truth.y())));
        ++reported;
        // The live frame outlined on the mosaic.
        view->present(camera()->m_pBuffer, kWidth, kHeight);
    }
    QCOMPARE(canvas->liveImage().size(), QSize(kWidth, kHeight));
    QVERIFY(canvas->reads() > 0);
    QVERIFY(!canvas->viewImage().isNull());
    QVERIFY2(drift < 0.005 * kWidth, qPrintable(QString("drift %1 px").arg(drift)));

    // What the blending made, and which pixels it covered, once it has taken every frame up.
    QVERIFY(engine->m_blend.waitForQueueDrained(60000));
    const CGkBlend::CanvasEpoch epoch = engine->m_blend.currentEpoch();
    cv::Mat mask;
    QVERIFY(engine->m_blend.copyCanvas(
        cv::Rect(0, 0, engine->m_blend.m_canvasWidth, engine->m_blend.m_canvasHeight),
        nullptr,
        &mask));

    clickProcessing(ADV_STITCH);
    QVERIFY(!camera()->isProcessing());
    QVERIFY(!view->m_bProcessing);
    QVERIFY(!canvas->isStitching());
    QVERIFY(m_window->m_pSaveAction->isEnabled());
    const QImage mosaic = canvas->image();
    const QRect crop = canvas->cropRect();
    QCOMPARE(mosaic.size(), crop.size());
    QCOMPARE(view->getCanvasSize(), crop.size());
    keepArtefact(mosaic, "stitch_mosaic.png");

    // The generator's rendering of the same ground, frame by frame at the stage's places.
    const QPoint origin = first + QPoint(epoch.shiftX, epoch.shiftY) - crop.topLeft();
    cv::Mat truth(crop.height(), crop.width(), CV_8UC3, cv::Scalar::all(0));
    cv::Mat rendered(crop.height(), crop.width(), CV_8UC1, cv::Scalar::all(0));
    QImage part(kWidth, kHeight, QImage::Format_RGB888);
    for (int k = 0; k < frames; k += 2) {
        const QPointF stage = stages[size_t(k)];
        const QPointF at = QPointF(origin) + (stage - stages.front()) / kSpecimenPerPixel;
        const cv::Rect place(qRound(at.x()), qRound(at.y()), kWidth, kHeight);
        if ((place & cv::Rect(0, 0, truth.cols, truth.rows)) != place) {
            continue;
        }
        QCOMPARE(SimUsb_SetStage(stage.x(), stage.y()), 0);
        QCOMPARE(SimUsb_RenderTruth(m_serial, part.bits(), part.bytesPerLine(), nullptr, 0), 0);
        cv::Mat(kHeight, kWidth, CV_8UC3, part.bits(), size_t(part.bytesPerLine()))
            .copyTo(truth(place));
        rendered(place).setTo(255);
    }
    keepArtefact(
        QImage(truth.data, truth.cols, truth.rows, int(truth.step), QImage::Format_RGB888).copy(),
        "stitch_truth.png");
    cv::Mat covered = mask(cv::Rect(crop.x(), crop.y(), crop.width(), crop.height())).clone();
    cv::erode(
        covered,
        covered,
        cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * kErosion + 1, 2 * kErosion + 1)));
    cv::bitwise_and(covered, rendered, covered);
    const cv::Mat picture(mosaic.height(),
                          mosaic.width(),
                          CV_8UC3,
                          const_cast<uchar *>(mosaic.constBits()),
                          size_t(mosaic.bytesPerLine()));
    double sum = 0;
    long long n = 0;
    for (int y = 0; y < covered.rows; ++y) {
        const uchar *m = covered.ptr<uchar>(y);
        const uchar *a = picture.ptr<uchar>(y);
        const uchar *b = truth.ptr<uchar>(y);
        for (int x = 0; x < covered.cols; ++x) {
            if (!m[x]) {
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                const double d = double(a[x * 3 + c]) - double(b[x * 3 + c]);
                sum += d * d;
            }
            n += 3;
        }
    }
    QVERIFY(n > 3LL * kWidth * kHeight);
    const double mse = sum / double(n);
    const double psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
    std::printf("stitch-session: frames=%d drift_px=%.2f fov_px=%d psnr_db=%.2f\n",
                reported,
                drift,
                kWidth,
                psnr);
    std::fflush(stdout);
    QVERIFY2(psnr >= 25.0, qPrintable(QString("%1 dB").arg(psnr)));

    // A line measured on the mosaic, saved with its layer and opened again; the tab settles into
    // its fitted size first.
    QCoreApplication::processEvents();
    m_window->onShapeClicked(static_cast<eActType>(5));
    const QPointF a(crop.width() * 0.3, crop.height() * 0.5);
    const QPointF b(crop.width() * 0.7, crop.height() * 0.5);
    click(canvas, a);
    click(canvas, b);
    QCOMPARE(view->getMManager()->getShapeListRef().size(), 1);
    const QString file = m_dir->filePath("mosaic.png");
    QCOMPARE(saveThroughDialog(file), QString("mosaic.png"));
    QVERIFY(!view->saveEnabled());
    QCOMPARE(QImage(file).dotsPerMeterX(), 10000000);
    QCOMPARE(QImage(file).dotsPerMeterY(), 10000000);
    m_window->onShowImage(QFileInfo(file));
    auto *opened = qobject_cast<GkImageView *>(m_window->currentView());
    QVERIFY(opened);
    QVERIFY(samePixels(pixelsOf(opened->m_pCanvas), mosaic));
    const QList<GkShape *> shapes = opened->getMManager()->getShapeListRef();
    QCOMPARE(shapes.size(), 1);
    QVERIFY(qAbs(shapes.first()->m_pts.first().x() - a.x()) <= 2);
    QVERIFY(qAbs(shapes.first()->m_pts.last().x() - b.x()) <= 2);
}

void TstStitchSession::closedRunningTabAndAFinishedOne()
{
    QVERIFY(open());
    const std::vector<double> path = serpentine();
    QCOMPARE(SimUsb_SetStagePath(path.data(), int(path.size() / 2), kSpeed), 0);
    clickProcessing(ADV_STITCH);
    GkStitchView *first = nthTab<GkStitchView>(0);
    QVERIFY(stepFrames(12));
    clickProcessing(ADV_STITCH);
    QVERIFY(!first->m_bProcessing);
    QVERIFY(!first->m_pCanvas->image().isNull());

    // A second run, closed while it stitches: the run ends with its tab.
    clickProcessing(ADV_STITCH);
    GkStitchView *second = nthTab<GkStitchView>(1);
    QVERIFY(second);
    QPointer<GkStitchView> watched(second);
    QVERIFY(stepFrames(8));
    {
        MessageWatch refuse(MSG_NO);
        QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(tabOf(second)));
        QCOMPARE(refuse.texts, QStringList({ m_table.value("IDD_PROMTSAVE.com") }));
    }
    QVERIFY(!watched);
    QVERIFY(!camera()->isProcessing());
    QVERIFY(!stitchEngineOf(camera()));
    QVERIFY(m_window->m_pAdvBar->actions()[ADV_STITCH]->isEnabled());

    // A third run; closing the finished first tab leaves it alone.
    clickProcessing(ADV_STITCH);
    GkStitchView *third = nthTab<GkStitchView>(1);
    QVERIFY(third && third != first);
    QVERIFY(stepFrames(4));
    {
        MessageWatch refuse(MSG_NO);
        QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(tabOf(first)));
        QCOMPARE(refuse.texts.size(), 1);
    }
    QVERIFY(camera()->isProcessing());
    QVERIFY(third->m_bProcessing);
    const int before = third->m_pCanvas->reportCount();
    QVERIFY(stepFrames(4));
    QCOMPARE(third->m_pCanvas->reportCount(), before + 4);
}

void TstStitchSession::removedMidScan()
{
    QVERIFY(open());
    const std::vector<double> path = serpentine();
    QCOMPARE(SimUsb_SetStagePath(path.data(), int(path.size() / 2), kSpeed), 0);
    clickProcessing(ADV_STITCH);
    GkStitchView *view = nthTab<GkStitchView>(0);
    QVERIFY(stepFrames(20));
    {
        MessageWatch messages;
        SimUsb_Detach(m_serial);
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 60000);
        QCOMPARE(messages.texts.first(), m_table.value("ids_surpriseremoval"));
        QTest::qWait(200);
        QCOMPARE(messages.texts.size(), 1);
    }
    QVERIFY(!camera());
    QCOMPARE(nthTab<GkStitchView>(0), view);
    QVERIFY(!view->m_bProcessing);
    // The mosaic of the 20 frames is kept, cropped, and saved like any picture.
    const QImage kept = view->m_pCanvas->image();
    QVERIFY(!kept.isNull());
    QVERIFY(kept.width() >= kWidth + 19 * 24 - 2);
    QCOMPARE(kept.height(), kHeight);
    m_window->m_pTabWidget->setCurrentIndex(tabOf(view));
    QVERIFY(m_window->m_pSaveAction->isEnabled());
    const QString file = m_dir->filePath("after_removal.png");
    QCOMPARE(saveThroughDialog(file), QString("after_removal.png"));
    QVERIFY(samePixels(QImage(file), kept));
}

void TstStitchSession::autoExposureBackAfterTheRun_data()
{
    QTest::addColumn<bool>("on");
    QTest::addRow("wasOn") << true;
    QTest::addRow("wasOff") << false;
}

void TstStitchSession::autoExposureBackAfterTheRun()
{
    QFETCH(bool, on);
    QVERIFY(open());
    autoexposure::checkAroundRun(
        m_window.data(),
        on,
        [this] { return camera(); },
        [this] { clickProcessing(ADV_STITCH); },
        [this] { return stepFrames(3); });
}

// At the sensor's full 1280 x 960 two rows of seven frame widths' travel from the middle of the
// camera's canvas of eight frames: it grows to the right twice. The registration keeps its place
// through both growths, the mosaic reaches the whole path, and the saved picture shows no fill
// inside it.
void TstStitchSession::fullSizeScanGrowsTwice()
{
    const int w = 1280;
    const int h = 960;
    QVERIFY(open(0, QSize(w, h)));
    const double travel = 7.2 * w;
    const double down = 0.6 * h;
    const std::vector<double> path { 0, 0, travel, 0, travel, down, 0, down };
    const double speed = 128;
    QCOMPARE(SimUsb_SetStagePath(path.data(), int(path.size() / 2), speed), 0);
    const int frames = int(std::ceil((2 * travel + down) / speed)) + 1;

    clickProcessing(ADV_STITCH);
    GkStitchView *view = nthTab<GkStitchView>(0);
    QVERIFY(view);
    QCOMPARE(view->getCanvasSize(), QSize(8 * w, 8 * h));
    CGkProcessor *engine = stitchEngineOf(camera());
    QVERIFY(engine);
    std::vector<QPointF> stages;
    bool lost = false;
    bool pictured = false;
    for (int k = 0; k < frames; ++k) {
        QVERIFY2(stepFrame(), qPrintable(QString("frame %1").arg(k)));
        stages.push_back(stageOf(k));
        lost = lost || engine->state() == 2;
        // Seen as the user sees it once the mosaic has grown twice.
        if (!pictured && view->getCanvasSize().width() >= 16 * w) {
            pictured = true;
            QCoreApplication::processEvents();
            keepArtefact(m_window->grab().toImage(), "stitch_two_growths.png");
        }
    }
    QVERIFY(!lost);
    QCOMPARE(view->getCanvasSize(), QSize(16 * w, 8 * h));
    QVERIFY(engine->m_blend.waitForQueueDrained(60000));
    int ox = 0;
    int oy = 0;
    engine->m_blend.offsetFromView(ox, oy);
    const QPoint firstOnCanvas(-ox, -oy);

    clickProcessing(ADV_STITCH);
    QVERIFY(!camera()->isProcessing());
    GkStitchWidget *canvas = view->m_pCanvas;
    const QRect crop = canvas->cropRect();
    // The whole path, to within the registration's pixel.
    QVERIFY2(crop.width() >= qRound(travel) + w - 2 && crop.height() >= qRound(down) + h - 2,
             qPrintable(QString("%1 x %2").arg(crop.width()).arg(crop.height())));

    const QString file = m_dir->filePath("grown.png");
    m_window->m_pTabWidget->setCurrentIndex(tabOf(view));
    QCOMPARE(saveThroughDialog(file), QString("grown.png"));
    const QImage saved = QImage(file).convertToFormat(QImage::Format_RGB888);
    QCOMPARE(saved.size(), crop.size());
    keepArtefact(saved, "stitch_grown_mosaic.png");

    // Where the frames lay, on the saved picture, less a margin of the registration's rounding.
    cv::Mat scanned(saved.height(), saved.width(), CV_8UC1, cv::Scalar(0));
    const QPoint origin = firstOnCanvas - crop.topLeft();
    for (const QPointF &stage : stages) {
        const QPointF at = QPointF(origin) + (stage - stages.front());
        cv::Rect place(qRound(at.x()) + 4, qRound(at.y()) + 4, w - 8, h - 8);
        place &= cv::Rect(0, 0, scanned.cols, scanned.rows);
        scanned(place).setTo(255);
    }
    // No fill of an unstitched canvas anywhere on the path.
    const cv::Mat picture(saved.height(),
                          saved.width(),
                          CV_8UC3,
                          const_cast<uchar *>(saved.constBits()),
                          size_t(saved.bytesPerLine()));
    const cv::Mat blended = mosaictruth::blendedFromFill(picture);
    const int onPath = cv::countNonZero(scanned);
    const int fill = cv::countNonZero(scanned & ~blended);
    QVERIFY(onPath > 2 * w * h);
    QVERIFY2(fill == 0,
             qPrintable(QString("%1 of %2 px of the path show fill").arg(fill).arg(onPath)));
}

// The cooled camera's 3840 x 2160 frames over a serpentine of two rows, stepped: every frame is
// registered, to the last one, where the stage put it, the registration never lost, and the
// mosaic reaches the whole path.
void TstStitchSession::largestFramesRegisteredToTheEnd()
{
#ifdef GK_SANITIZED
    QSKIP("3840x2160 frames run in the main build only");
#endif
    const int w = 3840;
    const int h = 2160;
    QVERIFY(open(0, QSize(w, h), kCooledColour));
    // Short rows: the size, not the length of the scan, is what is shown.
    const double travel = 0.5 * w;
    const double down = 0.5 * h;
    const std::vector<double> path { 0, 0, travel, 0, travel, down, 0, down };
    const double speed = 240;
    QCOMPARE(SimUsb_SetStagePath(path.data(), int(path.size() / 2), speed), 0);
    const int frames = int(std::ceil((2 * travel + down) / speed)) + 1;

    clickProcessing(ADV_STITCH);
    GkStitchView *view = nthTab<GkStitchView>(0);
    QVERIFY(view);
    QCOMPARE(view->getCanvasSize(), QSize(8 * w, 8 * h));
    CGkProcessor *engine = stitchEngineOf(camera());
    QVERIFY(engine);
    GkStitchWidget *canvas = view->m_pCanvas;
    std::vector<QPointF> stages;
    // A frame that does not register is reported at the place of the one before, 240 px back:
    // the drift over every frame holds only when each one was placed.
    double drift = 0;
    bool lost = false;
    for (int k = 0; k < frames; ++k) {
        QVERIFY2(stepFrame(), qPrintable(QString("frame %1").arg(k)));
        QCOMPARE(engine->lastTrace().frame, uint64_t(k));
        stages.push_back(stageOf(k));
        lost = lost || engine->state() == 2;
        int x = canvas->framePos().x();
        int y = canvas->framePos().y();
        engine->m_blend.offsetFromView(x, y);
        const QPointF truth = stages.back() - stages.front();
        drift = qMax(drift, qMax(qAbs(x - truth.x()), qAbs(y - truth.y())));
    }
    const QString summary = QString("%1 frames, drift %2 px").arg(frames).arg(drift);
    qInfo("stitch-session-3840x2160: %s", qPrintable(summary));
    QVERIFY2(!lost, qPrintable(summary));
    QVERIFY2(drift <= 1.5, qPrintable(summary));
    QVERIFY(engine->m_blend.waitForQueueDrained(120000));

    clickProcessing(ADV_STITCH);
    QVERIFY(!camera()->isProcessing());
    const QRect crop = canvas->cropRect();
    QVERIFY2(crop.width() >= qRound(travel) + w - 2 && crop.height() >= qRound(down) + h - 2,
             qPrintable(QString("%1 x %2").arg(crop.width()).arg(crop.height())));
}

QTEST_MAIN(TstStitchSession)
#include "tst_stitchsession.moc"
