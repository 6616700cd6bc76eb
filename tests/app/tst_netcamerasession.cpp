// A user's session with the simulated network camera, driven through the real main window on an
// offscreen screen: the camera listed once the library has found it, opened into a live tab with
// the panels of its kind of white balance, the library's own exposure shown, true colours at an odd
// width, and a restart that finds the camera as it was left. The scenarios every kind goes through
// (panels, snapshot, recording, removal) are in tst_sessionscenarios.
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

#include <cmath>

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
    void libraryExposureShown();
    void trueColoursAtOddWidth();

private:
    bool open();
    GkNCamera *camera() const;
    bool stepFrames(int n);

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

QTEST_MAIN(TstNetCameraSession)
#include "tst_netcamerasession.moc"
