// A user's session with the simulated network camera, driven through the real main window on an
// offscreen screen: the camera listed once the library has found it, opened into a live tab with
// the panels of its kind of white balance, every panel moved and the camera and the picture
// following, the library's own exposure shown, true colours at an odd width, snapshot, quick save,
// a recording read back, the camera gone while open or recording and back again, and a restart
// that finds the camera as it was left.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "buildinfo.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkcamlistpanel.h"
#include "gkcapturepanel.h"
#include "gkchromapanel.h"
#include "gkcolorpanel.h"
#include "gkctrlpanel.h"
#include "gkdfcpanel.h"
#include "gkexppanel.h"
#include "gkflippanel.h"
#include "gkhistpanel.h"
#include "gklabel.h"
#include "gklibloader.h"
#include "gkmiscpanel.h"
#include "gkncamera.h"
#include "gkpowerpanel.h"
#include "gkpresentwidget.h"
#include "gksamplepanel.h"
#include "gktabwidget.h"
#include "gkvideoview.h"
#include "gkwbpanel.h"
#include "mainwindow.h"
#include "maploader.h"
#include "modalwatch.h"
#include "panelrows.h"
#include "sessionfixture.h"
#include "simlog.h"
#include "simsettle.h"
#include "testsettings.h"
#include "videofacts.h"

namespace {

const QString kName = QStringLiteral("Simulated Network Colour 2MP");

bool logHas(const QString &prefix)
{
    for (const QString &line : netPutLog()) {
        if (line.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

// Means of red and blue over rows [first, first + count).
QPair<double, double> redBlue(const QImage &image, int first, int count)
{
    double red = 0;
    double blue = 0;
    for (int y = first; y < first + count; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p);
            blue += qBlue(p);
        }
    }
    const double n = double(image.width()) * count;
    return { red / n, blue / n };
}

// The writer's entry, replaced to see the time stamps the camera gives it (GUI thread only).
decltype(GKLibLoader::Gesknam_WriteVideo) g_realWrite = nullptr;
std::vector<unsigned> g_stamps;

int32_t stampedWrite(HGesknamVideo video, const void *data, unsigned timeMs)
{
    g_stamps.push_back(timeMs);
    return g_realWrite(video, data, timeMs);
}

struct ExpText : GkPanel
{
    using GkPanel::expTimeText;
};

} // namespace

class TstNetCameraSession : public QObject, public SessionFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listedOnceFound();
    void opensWithThePanelsOfItsKind_data();
    void opensWithThePanelsOfItsKind();
    void everyPanelReachesTheCamera_data();
    void everyPanelReachesTheCamera();
    void libraryExposureShown();
    void trueColoursAtOddWidth();
    void snapshotAndQuickSave();
    void recordTwoSeconds();
    void removedWhileOpen();
    void removedWhileRecording();
    void restartFindsTheCamera();
    void heldGuiThreadPullsOnce();

private:
    bool open();
    GkNCamera *camera() const;
    bool stepFrames(int n);
    // Moves one control of a side panel as a user does; the puts the camera must make for it.
    QStringList act(GkPanel *panel);

    MapLoader m_table; // the window's language table
};

void TstNetCameraSession::initTestCase()
{
    QVERIFY(loadLibraries());
}

void TstNetCameraSession::init()
{
    // No USB camera: the network camera is the only one.
    SimUsb_Reset();
    SimUsb_DetachAll();
    SimNet_Reset();
    SimNet_SetStepMode(1);
    makeSettings(Saves::PicturesAndVideos);
}

void TstNetCameraSession::cleanup()
{
    tearDownWindow();
    SimNet_SetStepMode(0);
    SimNet_Reset();
    SimUsb_Reset();
    dropSettings();
}

bool TstNetCameraSession::open()
{
    return clickEntry(kName, 10000) && camera() != nullptr;
}

GkNCamera *TstNetCameraSession::camera() const
{
    return cameraAs<GkNCamera>();
}

bool TstNetCameraSession::stepFrames(int n)
{
    return stepCounted<GkNCamera>(n, &GkNCamera::m_nFrames, &SimNet_Step);
}

QStringList TstNetCameraSession::act(GkPanel *panel)
{
    if (!unfold(panel)) {
        return { "panel disabled" };
    }
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    if (panel == panels->m_pColorPanel) {
        sliderRowOf(panel, gkText("ids_gamma")).slider->setValue(150);
        return { "10 150" };
    }
    if (panel == panels->m_pFlipPanel) {
        childWithText<QCheckBox>(panel, gkText("IDD_CAMERAFLIP.v"))->click();
        return { "129 1" };
    }
    if (panel == panels->m_pChromaPanel) {
        childWithText<QRadioButton>(panel, gkText("IDD_CAMERAMODE.gray"))->click();
        return { "128 1" };
    }
    if (panel == panels->m_pRGBWBPanel) {
        sliderRowOf(panel, gkText("ids_red")).slider->setValue(60);
        return { "19 60" };
    }
    if (panel == panels->m_pAWBPanel) {
        childWithText<QCheckBox>(panel, gkText("ids_auto"))->click();
        return { "12 1" };
    }
    if (panel == panels->m_pTWBPanel) {
        sliderRowOf(panel, gkText("IDD_CAMERAWB.tem")).slider->setValue(4000);
        return { "4 4000" };
    }
    if (panel == panels->m_pPowerPanel) {
        childWithText<QRadioButton>(panel, gkText("IDD_CAMERALS.ac50"))->click();
        return { "14 1", "11 1" };
    }
    if (panel == panels->m_pMiscPanel) {
        sliderRowOf(panel, gkText("IDD_CAMERAMISC.sh")).slider->setValue(40);
        return { "18 40" };
    }
    if (panel == panels->m_pSamplePanel) {
        // Binning or skipping is shown but not the camera's to change.
        childWithText<QRadioButton>(panel, gkText("ids_skip"))->click();
        return {};
    }
    if (panel == panels->m_pExpPanel) {
        QStringList expected { "11 0", "1 " };
        panel->findChild<QCheckBox *>("autoExpBox")->click();
        QSlider *slider = panel->findChild<QSlider *>("expSlider");
        slider->setValue(slider->value() + 10);
        // The low-light box is usable only while automatic exposure is off.
        if (QCheckBox *llc = panel->findChild<QCheckBox *>("llcBox")) {
            llc->click();
            expected << "17 1";
        }
        return expected;
    }
    return { "no action for " + panel->m_strTitle };
}

void TstNetCameraSession::listedOnceFound()
{
    // Before the library has reported the camera, the list holds its placeholder only.
    m_window.reset(new MainWindow);
    QCOMPARE(listNames(), QStringList(gkText("ids_nodevice")));
    m_window->show();
    QTRY_COMPARE_WITH_TIMEOUT(listNames(), QStringList(kName), 60000);
    QCOMPARE(m_window->m_pCtrlPanel->m_pCamListPanel->getCamList().first().kind,
             int(GKCamList::KIND_NETWORK));
}

void TstNetCameraSession::opensWithThePanelsOfItsKind_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("exposure");
    QTest::addColumn<QString>("whiteBalance");
    QTest::addRow("byGains") << uint(GESKNAM_FLAG_WBGAIN) << "normal"
                             << "gains";
    QTest::addRow("gainsBitFirst") << uint(GESKNAM_FLAG_WBGAIN | GESKNAM_FLAG_AWBONLY) << "normal"
                                   << "gains";
    QTest::addRow("automaticOnly") << uint(GESKNAM_FLAG_AWBONLY) << "lowLight"
                                   << "automatic";
    QTest::addRow("byTemperature") << 0u << "normal"
                                   << "temperature";
}

void TstNetCameraSession::opensWithThePanelsOfItsKind()
{
    QFETCH(uint, flags);
    QFETCH(QString, exposure);
    QFETCH(QString, whiteBalance);
    SimNet_SetFlags(flags);
    startWindow();
    QVERIFY(open());
    GkCtrlPanel *p = m_window->m_pCtrlPanel;
    QCOMPARE(m_window->m_pTabWidget->count(), 1);
    QVERIFY(!gkText("ids_video").isEmpty());
    QCOMPARE(m_window->m_pTabWidget->tabText(0), gkText("ids_video") + "[" + kName + "]");
    QCOMPARE(m_window->currentView(), m_window->videoView());

    GkExpPanel *exp = exposure == "normal" ? p->m_pNExpPanel : p->m_pLLExpPanel;
    GkWBPanel *wb = whiteBalance == "gains"
        ? p->m_pRGBWBPanel
        : (whiteBalance == "automatic" ? p->m_pAWBPanel : p->m_pTWBPanel);
    const QVector<GkPanel *> expected { p->m_pCamListPanel,
                                        p->m_pNCapturePanel,
                                        exp,
                                        wb,
                                        p->m_pColorPanelStd,
                                        p->m_pPowerPanel,
                                        p->m_pChromaPanelStd,
                                        p->m_pFlipPanel,
                                        p->m_pSamplePanel,
                                        p->m_pMiscPanel };
    QCOMPARE(p->m_activePanels, expected);
    QVERIFY(p->m_pHistPanel->isHidden());
    QVERIFY(p->m_pDfcPanel->isHidden());
    QCOMPARE(p->m_pCapturePanel->findChild<QComboBox *>("previewBox")->itemText(0),
             QString("1920 x 1080"));
    QVERIFY(stepFrames(2));
    QCOMPARE(livePicture().size(), QSize(1920, 1080));
}

void TstNetCameraSession::everyPanelReachesTheCamera_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addRow("byGains") << uint(GESKNAM_FLAG_WBGAIN);
    QTest::addRow("automaticOnly") << uint(GESKNAM_FLAG_AWBONLY);
    QTest::addRow("byTemperature") << 0u;
}

void TstNetCameraSession::everyPanelReachesTheCamera()
{
    QFETCH(uint, flags);
    SimNet_SetFlags(flags);
    startWindow();
    QVERIFY(open());
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    QVERIFY(stepFrames(2));
    QImage before = livePicture();

    for (GkPanel *panel : QVector<GkPanel *>(panels->m_activePanels)) {
        if (panel == panels->m_pCamListPanel) {
            continue;
        }
        SimNet_ClearLog();
        if (panel == panels->m_pCapturePanel) {
            // No setting of its own: a snapshot, into a tab of its own.
            const int tabs = m_window->m_pTabWidget->count();
            panel->findChild<QPushButton *>("snapButton")->click();
            QVERIFY(stepFrames(1));
            QTRY_COMPARE_WITH_TIMEOUT(m_window->m_pTabWidget->count(), tabs + 1, 60000);
            QCOMPARE(netPutLog(), QStringList());
            continue;
        }
        const QStringList expected = act(panel);
        if (expected.isEmpty()) {
            QVERIFY2(netPutLog().isEmpty(), qPrintable(panel->m_strTitle));
        }
        for (const QString &line : expected) {
            QVERIFY2(logHas(line),
                     qPrintable(panel->m_strTitle + ": " + line + " in " + netPutLog().join(", ")));
        }
        QVERIFY(stepFrames(2));
        const QImage after = livePicture();
        if (panel == panels->m_pFlipPanel) {
            QVERIFY(meanDifference(before.mirrored(false, true), after)
                    < meanDifference(before, after));
        } else if (panel == panels->m_pColorPanel) {
            QVERIFY(meanDifference(before, after) > 2.0);
        } else if (panel == panels->m_pChromaPanel) {
            for (int y = 0; y < after.height(); y += 7) {
                for (int x = 0; x < after.width(); x += 7) {
                    const QRgb p = after.pixel(x, y);
                    QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
                }
            }
        }
        before = after;
    }
}

void TstNetCameraSession::libraryExposureShown()
{
    startWindow();
    QVERIFY(open());
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    GkExpPanel *exp = panels->m_pExpPanel;
    exp->changePanelStatus();
    QVERIFY(exp->findChild<QCheckBox *>("autoExpBox")->isChecked());
    QList<int> times;
    QList<int> gains;
    // The camera outlives this function: the connection ends with the lists it fills.
    QObject listening;
    connect(camera(), &GkCamera::sendEvent, &listening, [&](eEvent e, int v) {
        if (e == EV_EXPOSURE_TIME) {
            times << v;
        } else if (e == EV_GAIN) {
            gains << v;
        }
    });
    // A dim specimen: the library's automatic exposure lengthens the exposure, then raises the
    // gain, and says so parameter by parameter.
    SimNet_SetLight(0.02);
    for (int i = 0; i < 40 && gains.isEmpty(); ++i) {
        QVERIFY(stepFrames(1));
    }
    QVERIFY(!times.isEmpty());
    QVERIFY(!gains.isEmpty());
    QCOMPARE(exp->findChild<QPushButton *>("expTimeButton")->text(),
             ExpText::expTimeText(times.last()));
    QCOMPARE(exp->findChild<QSlider *>("gainSlider")->value(), gains.last());
    // The gain in per cent, shown as a factor.
    QCOMPARE(exp->findChild<QLabel *>("gainLabel")->text(),
             QString::number(gains.last() / 100.0, 'f', 1));
}

void TstNetCameraSession::trueColoursAtOddWidth()
{
    // 1366 pixels of 3 bytes leave 2 filler bytes at the end of every row.
    SimNet_SetFrameSize(1366, 768);
    startWindow();
    QVERIFY(open());
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    QCOMPARE(m_window->m_pTabWidget->tabText(0), camera()->displayName());
    GkExpPanel *exp = panels->m_pExpPanel;
    exp->changePanelStatus();
    exp->findChild<QCheckBox *>("autoExpBox")->click(); // the picture held still
    QVERIFY(stepFrames(2));
    const QImage before = livePicture();
    QCOMPARE(before.size(), QSize(1366, 768));
    GkWBPanel *wb = panels->m_pWBPanel;
    wb->changePanelStatus();
    QSlider *red = sliderRowOf(wb, gkText("ids_red")).slider;
    red->setValue(red->maximum());
    QVERIFY(logHas("19 127"));
    QVERIFY(stepFrames(2));
    const QImage after = livePicture();
    for (int first : { 0, 384, 760 }) {
        const auto was = redBlue(before, first, 8);
        const auto now = redBlue(after, first, 8);
        const QString where = QString("rows from %1: red %2 -> %3, blue %4 -> %5")
                                  .arg(first)
                                  .arg(was.first)
                                  .arg(now.first)
                                  .arg(was.second)
                                  .arg(now.second);
        QVERIFY2(now.first > was.first * 1.3, qPrintable(where));
        QVERIFY2(std::abs(now.second - was.second) < was.second * 0.1 + 1.0, qPrintable(where));
    }
}

void TstNetCameraSession::snapshotAndQuickSave()
{
    startWindow();
    QVERIFY(open());
    QVERIFY(stepFrames(1));
    GkCapturePanel *capture = m_window->m_pCtrlPanel->m_pCapturePanel;
    capture->findChild<QPushButton *>("snapButton")->click();
    QVERIFY(stepFrames(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_pTabWidget->count(), 2, 60000);
    QCOMPARE(m_window->currentView(), m_window->videoView()); // the snapshot is not made current
    auto *snapshot = qobject_cast<GkView *>(m_window->m_pTabWidget->widget(1));
    QCOMPARE(snapshot->type(), 1);
    QCOMPARE(snapshot->getFrameSize(), QSize(1920, 1080));

    m_window->m_pQuickSaveAction->trigger();
    QVERIFY(stepFrames(1));
    const QDir images(m_dir->filePath("images"));
    QTRY_COMPARE_WITH_TIMEOUT(images.entryList(QDir::Files), QStringList { "img0001.png" }, 60000);
    const QImage saved(images.filePath("img0001.png"));
    QCOMPARE(saved.size(), QSize(1920, 1080));
    // The file holds the picture the live view showed when it was saved.
    QCOMPARE(meanDifference(saved.convertToFormat(QImage::Format_RGB888), livePicture()), 0.0);
}

void TstNetCameraSession::recordTwoSeconds()
{
    SimNet_SetStepMode(0);
    startWindow();
    QVERIFY(open());
    // A busy machine is slow to the first frames.
    QTRY_VERIFY_WITH_TIMEOUT(camera()->m_nFrames > 3, 60000);
    // The time stamps the camera gives the writer, seen on their way.
    g_stamps.clear();
    g_realWrite = g_lib->Gesknam_WriteVideo;
    g_lib->Gesknam_WriteVideo = stampedWrite;
    const auto restore = qScopeGuard([] { g_lib->Gesknam_WriteVideo = g_realWrite; });
    QPushButton *record
        = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("recordButton");
    record->click();
    QVERIFY(camera()->m_bRecording);
    QCOMPARE(record->text(), gkText("ids_stop"));
    const QString file = camera()->m_strVideo;
    // At least two seconds: a busy machine may let the check miss the second that reads 00:00:02.
    const unsigned framesBefore = camera()->m_nFrames;
    QTRY_VERIFY_WITH_TIMEOUT(camera()->m_recStart.msecsTo(QTime::currentTime()) >= 2000, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(camera()->m_nFrames - framesBefore > 12, 60000);
    const QString info = camera()->recordInfo();
    QVERIFY2(info.contains("00:00:"),
             qPrintable(QString("'%1', recording %2").arg(info).arg(camera()->m_bRecording)));
    record->click();
    QVERIFY(!camera()->m_bRecording);
    QCOMPARE(record->text(), gkText("ids_reco"));
    QCOMPARE(m_window->statusBar()->currentMessage(), file);
    const VideoFacts video = readVideo(file);
    QVERIFY(video.opened);
    QCOMPARE(QSize(video.width, video.height), QSize(1920, 1080));
    // Every frame that came while recording, each at the time it came.
    QVERIFY(g_stamps.size() > 10);
    QCOMPARE(video.frames, int(g_stamps.size()));
    QVERIFY(std::is_sorted(g_stamps.begin(), g_stamps.end()));
    const long long spanMs = g_stamps.back() - g_stamps.front();
    // The stamps' span and the last frame's share, which is the recording's average frame (a
    // busy machine makes that long, so it is computed, not bounded); each on the file's 5 ms
    // clock.
    const long long frames = static_cast<long long>(g_stamps.size());
    const long long expectedMs = spanMs + (spanMs + (frames - 1) / 2) / (frames - 1);
    QVERIFY2(qAbs(video.durationMs - expectedMs) <= 10,
             qPrintable(QString("%1 for stamps over %2 ms in %3 frames")
                            .arg(video.durationMs)
                            .arg(spanMs)
                            .arg(frames)));
    QCOMPARE(video.decodedFrames, video.frames);
    QVERIFY(video.stampsIncrease);
    QVERIFY(video.distinctAtGuessedRate);
    bool ran = false;
    const QStringList warnings = readerWarnings(file, &ran);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TstNetCameraSession::removedWhileOpen()
{
    startWindow();
    QVERIFY(open());
    QVERIFY(stepFrames(1));
    MessageWatch messages;
    SimNet_SetPresent(0);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 60000);
    QCOMPARE(messages.texts.first(), gkText("ids_surpriseremoval"));
    QVERIFY(!camera());
    QCOMPARE(m_window->m_pTabWidget->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(listNames(), QStringList(gkText("ids_nodevice")), 60000);
    QVERIFY(!m_window->m_pQuickSaveAction->isEnabled());

    // Found again, it opens without a restart.
    SimNet_SetPresent(1);
    QVERIFY(open());
    QVERIFY(stepFrames(1));
    QCOMPARE(m_window->m_pTabWidget->count(), 1);
    QCOMPARE(messages.texts.size(), 1);
}

void TstNetCameraSession::removedWhileRecording()
{
    SimNet_SetStepMode(0);
    startWindow();
    QVERIFY(open());
    m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("recordButton")->click();
    QVERIFY(camera()->m_bRecording);
    const QString file = camera()->m_strVideo;
    const unsigned frames = camera()->m_nFrames;
    QTRY_VERIFY_WITH_TIMEOUT(camera()->m_nFrames > frames + 5, 60000);
    MessageWatch messages;
    SimNet_SetPresent(0);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 60000);
    QCOMPARE(messages.texts.first(), gkText("ids_surpriseremoval"));
    QVERIFY(!camera());
    QCOMPARE(m_window->m_pTabWidget->count(), 0);
    QCOMPARE(m_window->statusBar()->currentMessage(), file);
    const VideoFacts video = readVideo(file);
    QVERIFY(video.opened);
    QVERIFY(video.frames >= 5);
    QCoreApplication::processEvents();
    QCOMPARE(messages.texts.size(), 1);

    SimNet_SetPresent(1);
    QVERIFY(open());
    QTRY_VERIFY_WITH_TIMEOUT(camera()->m_nFrames > 1, 60000);
    QCOMPARE(messages.texts.size(), 1);
}

void TstNetCameraSession::restartFindsTheCamera()
{
    startWindow();
    QVERIFY(open());
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    panels->m_pColorPanel->changePanelStatus();
    sliderRowOf(panels->m_pColorPanel, gkText("ids_hue")).slider->setValue(-40);
    panels->m_pFlipPanel->changePanelStatus();
    childWithText<QCheckBox>(panels->m_pFlipPanel, gkText("IDD_CAMERAFLIP.v"))->click();
    QVERIFY(logHas("7 -40"));
    QVERIFY(logHas("129 1"));
    closeWindow();

    // The camera starts again from its own defaults.
    SimNet_Reset();
    SimNet_SetStepMode(1);
    SimNet_ClearLog();
    startWindow();
    QVERIFY(open());
    panels = m_window->m_pCtrlPanel;
    QVERIFY(!panels->m_pColorPanel->isCollapse());
    QCOMPARE(sliderRowOf(panels->m_pColorPanel, gkText("ids_hue")).slider->value(), -40);
    QVERIFY(
        childWithText<QCheckBox>(panels->m_pFlipPanel, gkText("IDD_CAMERAFLIP.v"))->isChecked());
    // What the panels show is what the camera does.
    int hue = 0;
    int flip = 0;
    QCOMPARE(g_lib->Gesknam_get_Para(camera()->m_hCam, GESKNAM_PARA_HUE, &hue), 0);
    QCOMPARE(g_lib->Gesknam_get_Para(camera()->m_hCam, GESKNAM_PARA_VFLIP, &flip), 0);
    QCOMPARE(hue, -40);
    QCOMPARE(flip, 1);
}

void TstNetCameraSession::heldGuiThreadPullsOnce()
{
    startWindow();
    QVERIFY(open());
    QVERIFY(stepFrames(1));
    GkNCamera *cam = camera();
    const unsigned pulled = cam->m_nFrames;

    // The GUI thread held while the camera sends ten frames, each let through once the one
    // before is sent and announced, however long a busy machine takes for it.
    for (int i = 0; i < 10; ++i) {
        SimNet_Step(1);
        QVERIFY(holdUntilNetSettled());
    }

    // The newest frame is pulled once, not once for every frame sent while the GUI was away:
    // every announcement was queued before the loop ran again, and the next frame's pull, queued
    // after them all, is the second.
    QTRY_VERIFY_WITH_TIMEOUT(cam->m_nFrames > pulled, 60000);
    QCOMPARE(cam->m_nFrames, pulled + 1);
    QVERIFY(stepFrames(1));
    QCOMPARE(cam->m_nFrames, pulled + 2);
}

QTEST_MAIN(TstNetCameraSession)
#include "tst_netcamerasession.moc"
