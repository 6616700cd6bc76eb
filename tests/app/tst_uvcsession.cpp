// A user's session with the simulated UVC cameras through the real main window on an offscreen
// screen: the camera list beside the USB and network cameras, each kind opened with its panels,
// resolution, removals of other cameras and mid-stream, a device failing or slow, and a restart
// that finds the camera's settings again. Open, stream, resolution and close also run over the
// V4L2 code against a scripted capture node. The scenarios every kind goes through (panels,
// snapshot, recording, removal of the open camera) are in tst_sessionscenarios.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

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
#include "gkframepanel.h"
#include "gkhistpanel.h"
#include "gkhotplug.h"
#include "gklabel.h"
#include "gklibloader.h"
#include "gkmiscpanel.h"
#include "gkpowerpanel.h"
#include "gkpresentwidget.h"
#include "gksamplepanel.h"
#include "gkscamera.h"
#include "gkscmoscameralnx.h"
#include "gkscmoslnx.h"
#include "gktabwidget.h"
#include "gkuvccapture.h"
#include "gkuvcsimbackend.h"
#include "gkv4l2device.h"
#include "gkvideoview.h"
#include "gkwbpanel.h"
#include "gkzoom.h"
#include "mainwindow.h"
#include "maploader.h"
#include "modalwatch.h"
#include "panelrows.h"
#include "scriptedv4l2.h"
#include "sessionfixture.h"
#include "testsettings.h"
#include "uvcrequests.h"
#include "uvcsimmanager.h"
#include "videofacts.h"

using namespace uvctest;

namespace {

const QString kScriptedName = "Scripted UVC Camera";

// One camera of the table whose capture node is the scripted V4L2 node: the V4L2 code of the
// capture object runs as on a machine, only the kernel answers from the script.
class ScriptedUvcBackend : public GkUvcBackend
{
public:
    explicit ScriptedUvcBackend(ScriptedV4l2 *node)
        : m_node(node)
    { }
    QVector<GkUvcDeviceInfo> devices() override
    {
        GkUvcDeviceInfo d;
        d.vendorId = 0x0c45;
        d.productId = 0x6366;
        d.name = kScriptedName;
        d.busNumber = 1;
        d.deviceNumber = 4;
        d.portPath = "1.4";
        d.key = "scripted";
        return { d };
    }
    int monitorFd() const override { return -1; }
    int drainMonitor() override { return -1; }
    std::unique_ptr<GkUvcDevice> open(const GkUvcDeviceInfo &) override
    {
        auto device = std::make_unique<GkV4l2Device>(m_node, "/dev/video-scripted");
        if (!device->open()) {
            return nullptr;
        }
        return device;
    }
    bool hasRegisterAccess() const override { return false; }

private:
    ScriptedV4l2 *m_node;
};

// The fit rule: the largest zoom step strictly below the percentage at which the picture fills
// the view in its tighter direction, never above 100.
double fitScale(GkView *view)
{
    const QSize frame = view->getFrameSize();
    const QSize widget = view->getWidgetSize();
    const double percent
        = std::min(double(widget.width()) / frame.width(), double(widget.height()) / frame.height())
        * 100;
    int step = 0;
    for (int i = g_zoomcnt - 1; i >= 0; --i) {
        if (g_zoom[i] < percent) {
            step = g_zoom[i];
            break;
        }
    }
    return std::min(step, 100) / 100.0;
}

} // namespace

class TstUvcSession : public QObject, public SessionFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void listsTheCameras();
    void opensEachKind_data();
    void opensEachKind();
    void openStreamResolutionClose_data();
    void openStreamResolutionClose();
    void anotherCameraRemoved_data();
    void anotherCameraRemoved();
    void removedMidStream();
    void failedControlRequest();
    void slowDevice();
    void storedValuesReachTheDevice_data();
    void storedValuesReachTheDevice();
    void panelsShowWhatAutomaticExposureChose_data();
    void panelsShowWhatAutomaticExposureChose();
    void resolutionThatCannotStreamGoesBack();
    void fastestStreamOfEachSize();
    void quickSaveTellsThePath();
    void liveViewFittedAtOpen();

private:
    // The simulated cameras back to their built-in state, and the manager's list with them.
    void resetUvc();
    GkSCamera *open(const QString &name);
    GkSCamera *camera() const;
    bool stepFrames(int n);
    // Closes the live view and with it the camera.
    bool closeCamera();
    QSize shownSize() const;

    GkUvcSimBackend *m_sim = nullptr;
    MapLoader m_table;
};

void TstUvcSession::initTestCase()
{
    qRegisterMetaType<QVector<QString>>();
    QVERIFY(loadLibraries());
    // Before any window: the camera list makes the UVC manager over this backend.
    m_sim = new GkUvcSimBackend;
    useUvcBackend(m_sim);
}

void TstUvcSession::cleanupTestCase()
{
    useUvcBackend(nullptr);
    delete m_sim;
}

void TstUvcSession::init()
{
    SimUsb_Reset();
    SimNet_Reset();
    resetUvc();
    makeSettings(Saves::PicturesAndVideos);
    startWindow();
}

void TstUvcSession::cleanup()
{
    tearDownWindow();
    m_sim->clearFaults();
    dropSettings();
}

void TstUvcSession::resetUvc()
{
    resetUvcSim(*m_sim);
}

GkSCamera *TstUvcSession::open(const QString &name)
{
    return clickEntry(name, 10000) ? camera() : nullptr;
}

GkSCamera *TstUvcSession::camera() const
{
    return cameraAs<GkSCamera>();
}

bool TstUvcSession::stepFrames(int n)
{
    return stepCameraFrames(*m_sim, n, [this] { return camera(); });
}

bool TstUvcSession::closeCamera()
{
    QPointer<GkCamera> closing = camera();
    m_window->m_pTabWidget->closeWidgetAt(0);
    return !m_window->m_pCtrlPanel->m_pCamera && QTest::qWaitFor([&] { return !closing; }, 60000);
}

QSize TstUvcSession::shownSize() const
{
    auto *view = qobject_cast<GkVideoView *>(m_window->videoView());
    return view ? view->m_pCanvas->getFrameSize() : QSize();
}

void TstUvcSession::listsTheCameras()
{
    // The USB cameras first, then the UVC ones under their names, then the network camera.
    QTRY_COMPARE_WITH_TIMEOUT(listNames().size(), 7, 60000);
    QCOMPARE(listNames().mid(3, 3), QStringList({ kStandardName, kRegisterName, kCameraBName }));
    const QList<GKCamList> entries = m_window->m_pCtrlPanel->m_pCamListPanel->getCamList();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(entries.at(i).kind, int(GKCamList::KIND_USB));
        QCOMPARE(entries.at(3 + i).kind, int(GKCamList::KIND_UVC));
        QCOMPARE(entries.at(3 + i).index, i);
    }
    QCOMPARE(entries.last().kind, int(GKCamList::KIND_NETWORK));
    QVERIFY(!listNames().contains("Simulated Keyboard"));

    // The keyboard's comings and goings change nothing.
    QSignalSpy enumerated(GkSCameraF::m_pSCam, &GKSCMOSCAMERA::scmosHotPlug);
    QVERIFY(m_sim->unplug("1234:5678"));
    QTRY_VERIFY_WITH_TIMEOUT(enumerated.count() >= 1, 60000);
    QVERIFY(m_sim->plug("1234:5678"));
    QTRY_VERIFY_WITH_TIMEOUT(enumerated.count() >= 2, 60000);
    QCOMPARE(listNames().size(), 7);
    QVERIFY(!listNames().contains("Simulated Keyboard"));
}

void TstUvcSession::opensEachKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addRow("kind2") << kStandardName << 2;
    QTest::addRow("kind3") << kRegisterName << 3;
    QTest::addRow("kind4") << kCameraBName << 4;
}

void TstUvcSession::opensEachKind()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    GkSCamera *cam = open(name);
    QVERIFY(cam);
    QCOMPARE(cam->camType(), kind);
    GkCtrlPanel *p = m_window->m_pCtrlPanel;
    QCOMPARE(p->m_strUvcName, name);
    QVERIFY(p->m_strUvcId.endsWith(keyOf(name).remove(':')));
    QCOMPARE(m_window->m_pTabWidget->count(), 1);
    QCOMPARE(m_window->m_pTabWidget->tabText(0), cam->displayName());

    // The panel variants of the kind.
    const bool maker = kind != 2;
    QCOMPARE(p->m_pCapturePanel, p->m_pNCapturePanel);
    QCOMPARE(p->m_pExpPanel, maker ? p->m_pNExpPanel : p->m_pLLExpPanel);
    QCOMPARE(p->m_pExpPanel->m_bExpTimeInMs, maker);
    // Kind 4 balances as a standard camera does: automatically or by colour temperature.
    QCOMPARE(p->m_pWBPanel, kind == 3 ? p->m_pRGBWBPanelUvc : p->m_pAWBPanel);
    QCOMPARE(p->m_pColorPanel, maker ? p->m_pColorPanelUvc : p->m_pColorPanelStd);
    QCOMPARE(p->m_pChromaPanelUvc->isHidden(), kind != 3);
    QVERIFY(p->m_pChromaPanelStd->isHidden());
    // Only the register model can flip, sharpen and reduce noise.
    QCOMPARE(p->m_pFlipPanel->isHidden(), kind != 3);
    QCOMPARE(p->m_pMiscPanel->isHidden(), kind != 3);
    QVERIFY(!p->m_pPowerPanel->isHidden());
    QVERIFY(!p->m_pWBPanel->isHidden());
    QVERIFY(p->m_pHistPanel->isHidden());
    QVERIFY(p->m_pDfcPanel->isHidden());
    QVERIFY(p->m_pFramePanel->isHidden());
    QVERIFY(p->m_pSamplePanel->isHidden());

    // The exposure slider: steps for the standard camera, one position a unit for the others.
    GkExpPanel *exposure = p->m_pExpPanel;
    if (exposure->isCollapse()) {
        exposure->changePanelStatus();
    }
    // Only a kind that takes an exposure target shows its row.
    QSlider *target = exposure->findChild<QSlider *>("tgtSlider");
    QCOMPARE(target && !target->isHidden(), kind == 3);
    QSlider *slider = exposure->findChild<QSlider *>("expSlider");
    QCOMPARE(slider->minimum(), 1);
    // The standard camera's steps 0 to 10, each at its own position.
    QCOMPARE(slider->maximum(), kind == 2 ? 11 : kind == 3 ? 999 : 1000);
    QVERIFY(slider->isEnabled());
    m_sim->clearLog();
    slider->setValue(5);
    slider->setValue(6);
    const QStringList log = requestLines(*m_sim, keyOf(name));
    QStringList written;
    for (const QString &line : log) {
        if (line.startsWith(kind == 2       ? "set ct.exposure"
                                : kind == 4 ? "set pu.brightness"
                                            : "set pu.hue")) {
            written << line.section(' ', 2);
        }
    }
    // One position up: twice the time on the standard camera, one unit more on the others.
    QCOMPARE(written, kind == 2 ? QStringList({ "16", "32" }) : QStringList({ "5", "6" }));
    QCOMPARE(cam->m_curParam.ExposureTime.value, cam->slider2Real(6));
    if (kind == 2) {
        // Every position its own step, from the bottom one to the top one (2^10 of 1 to 2047).
        m_sim->clearLog();
        for (int position : { 1, 2, 3, slider->maximum() }) {
            slider->setValue(position);
        }
        QCOMPARE(requestLines(*m_sim, keyOf(name)).filter("set ct.exposure"),
                 QStringList({ "set ct.exposure 1",
                               "set ct.exposure 2",
                               "set ct.exposure 4",
                               "set ct.exposure 1024" }));
    }
}

void TstUvcSession::openStreamResolutionClose_data()
{
    QTest::addColumn<bool>("v4l2");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("second");
    QTest::addRow("simulated") << false << kStandardName << 2 << QSize(1280, 720)
                               << QSize(640, 480);
    QTest::addRow("makersModel") << false << kCameraBName << 4 << QSize(1920, 1080)
                                 << QSize(640, 480);
    QTest::addRow("v4l2Scripted") << true << kScriptedName << 2 << QSize(64, 48) << QSize(128, 96);
}

void TstUvcSession::openStreamResolutionClose()
{
    QFETCH(bool, v4l2);
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QSize, first);
    QFETCH(QSize, second);

    ScriptedV4l2 node;
    ScriptedUvcBackend scripted(&node);
    // The manager of another backend for this row only; the simulated one comes back after it.
    struct BackendSwap
    {
        TstUvcSession *test;
        GkUvcSimBackend *sim;
        bool on = false;
        ~BackendSwap()
        {
            if (!on) {
                return;
            }
            test->closeWindow();
            useUvcBackend(sim);
        }
    } swap { this, m_sim };
    if (v4l2) {
        closeWindow();
        useUvcBackend(&scripted);
        swap.on = true;
        startWindow();
    }
    const auto waitFrames = [&](int n) {
        if (!v4l2) {
            return stepFrames(n);
        }
        GkSCamera *cam = camera();
        return QTest::qWaitFor([&] { return camera() == cam && cam->m_nFrames >= unsigned(n); },
                               60000);
    };

    // Open and stream.
    GkSCamera *cam = open(name);
    QVERIFY(cam);
    QCOMPARE(cam->camType(), kind);
    QVERIFY(waitFrames(2));
    QCOMPARE(QSize(cam->frameWidth(), cam->frameHeight()), first);
    QCOMPARE(shownSize(), first);
    if (v4l2) {
        // The scripted node's frames are grey.
        const QImage picture = livePicture(2);
        const QRgb px = picture.pixel(picture.width() / 2, picture.height() / 2);
        QVERIFY(qRed(px) == qGreen(px) && qGreen(px) == qBlue(px));
        node.clearCalls();
    }

    // The second size.
    GkCapturePanel *capture = m_window->m_pCtrlPanel->m_pCapturePanel;
    auto *box = capture->findChild<QComboBox *>("previewBox");
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(1), QString("%1 x %2").arg(second.width()).arg(second.height()));
    box->setCurrentIndex(1);
    QCOMPARE(cam->m_curParam.PreviewResolution.value, 1LL);
    QCOMPARE(QSize(cam->frameWidth(), cam->frameHeight()), second);
    QVERIFY(waitFrames(1));
    QTRY_COMPARE_WITH_TIMEOUT(shownSize(), second, 60000);
    if (v4l2) {
        QVERIFY2(inOrder(node.calls(), { "STREAMOFF", "REQBUFS 0", "S_FMT 128x96", "STREAMON" }),
                 qPrintable(node.calls().join(", ")));
        node.clearCalls();
    }

    // Closing the live view closes the camera and its stream.
    QPointer<GkCamera> closing = cam;
    QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(0));
    QVERIFY(!m_window->m_pCtrlPanel->m_pCamera);
    QTRY_VERIFY_WITH_TIMEOUT(!closing, 60000);
    if (v4l2) {
        QVERIFY2(inOrder(node.calls(), { "STREAMOFF", "REQBUFS 0", "close" }),
                 qPrintable(node.calls().join(", ")));
    }
    // Open again at once.
    QVERIFY(open(name));
    QVERIFY(waitFrames(1));
}

void TstUvcSession::anotherCameraRemoved_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addRow("anotherUvc") << false;
    QTest::addRow("usb") << true;
}

void TstUvcSession::anotherCameraRemoved()
{
    QFETCH(bool, usb);
    GkSCamera *cam = open(kRegisterName);
    QVERIFY(cam);
    MessageWatch messages;
    const QString other = usb ? QString::fromUtf8(SimUsb_Model(0)->name) : kCameraBName;
    QVERIFY(listNames().contains(other));
    if (usb) {
        SimUsb_DetachAll();
    } else {
        QVERIFY(m_sim->unplug(kCameraBKey));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!listNames().contains(other), 60000);
    QCOMPARE(camera(), cam);
    QVERIFY(stepFrames(1));
    QCOMPARE(m_window->m_pTabWidget->count(), 1);
    QCOMPARE(messages.texts.size(), 0);
}

void TstUvcSession::removedMidStream()
{
    GkSCamera *cam = open(kCameraBName);
    QVERIFY(cam);
    QPointer<GkCamera> watched = cam;
    MessageWatch messages;
    m_sim->removeAfterFrames(kCameraBKey, 3);
    m_sim->step(10);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 60000);
    QCOMPARE(messages.texts.first(), gkText("ids_surpriseremoval"));
    QVERIFY(!camera());
    QCOMPARE(m_window->m_pTabWidget->count(), 0);
    QVERIFY(!listNames().contains(kCameraBName));
    QTRY_VERIFY_WITH_TIMEOUT(!watched, 60000);
}

void TstUvcSession::failedControlRequest()
{
    GkSCamera *cam = open(kStandardName);
    QVERIFY(cam);
    GkColorPanel *colour = m_window->m_pCtrlPanel->m_pColorPanel;
    colour->changePanelStatus();
    QSlider *brightness = sliderRowOf(colour, gkText("ids_bri")).slider;
    MessageWatch messages;
    m_sim->failOnce(GkUvcSimBackend::CallControlSet, EIO);
    brightness->setValue(30);
    QCOMPARE(m_sim->controlValue(kStandardKey, 2, 2), 0L);
    // Nothing is reported and the panel stays usable: the next move reaches the device.
    QVERIFY(colour->findChild<QGroupBox *>()->isEnabled());
    brightness->setValue(31);
    QCOMPARE(m_sim->controlValue(kStandardKey, 2, 2), 31L);
    QVERIFY(stepFrames(1));
    QCOMPARE(camera(), cam);
    QCOMPARE(messages.texts.size(), 0);
}

void TstUvcSession::slowDevice()
{
    m_sim->setStepMode(false);
    GkSCamera *cam = open(kStandardName);
    QVERIFY(cam);
    QTRY_VERIFY_WITH_TIMEOUT(cam->m_nFrames >= 1, 60000);
    // A frame every half second.
    m_sim->setSlow(kStandardKey, 500, 0);
    const unsigned frames = cam->m_nFrames;
    QTRY_VERIFY_WITH_TIMEOUT(cam->m_nFrames > frames, 60000);
    // Then the device stalls for good: in step mode, with no step, it makes nothing more. The
    // frames it began before are awaited, so that the count below is the last one.
    m_sim->setStepMode(true);
    QTRY_COMPARE_WITH_TIMEOUT((long long)cam->m_nFrames, m_sim->framesMade(kStandardKey), 60000);
    const unsigned stalled = cam->m_nFrames;

    // The window goes on without the device's frames.
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    QTRY_VERIFY_WITH_TIMEOUT(ran, 60000);
    GkColorPanel *colour = m_window->m_pCtrlPanel->m_pColorPanel;
    colour->changePanelStatus();
    sliderRowOf(colour, gkText("ids_bri")).slider->setValue(12);
    QCOMPARE(m_sim->controlValue(kStandardKey, 2, 2), 12L);
    // No frame came since the stall began: nothing above waited for one.
    QCOMPARE(cam->m_nFrames, stalled);
    QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(0));
    QVERIFY(!m_window->m_pCtrlPanel->m_pCamera);
}

void TstUvcSession::storedValuesReachTheDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("position"); // of the exposure slider
    QTest::addColumn<QString>("colourRow"); // the colour slider moved
    QTest::addColumn<int>("colourValue");
    QTest::addRow("kind2") << kStandardName << 5 << "ids_bri" << 25;
    QTest::addRow("kind3") << kRegisterName << 5 << "ids_gamma" << 40;
    QTest::addRow("kind4") << kCameraBName << 30 << "ids_gamma" << 150;
}

void TstUvcSession::storedValuesReachTheDevice()
{
    QFETCH(QString, name);
    QFETCH(int, position);
    QFETCH(QString, colourRow);
    QFETCH(int, colourValue);
    const QString key = keyOf(name);
    // What the device holds where the panels show exposure time, the colour row and automatic
    // exposure.
    auto held = [&](int kind) {
        if (kind == 3) {
            return QString("%1 %2 %3")
                .arg(m_sim->registerValue(key, 12))
                .arg(m_sim->registerValue(key, colourRow == "ids_gamma" ? 72 : 0))
                .arg(m_sim->registerValue(key, 7));
        }
        const bool gamma = colourRow == "ids_gamma";
        const long exposure
            = kind == 4 ? m_sim->controlValue(key, 2, 2) : m_sim->controlValue(key, 1, 4);
        const long aemode = m_sim->controlValue(key, 1, 2);
        return QString("%1 %2 %3")
            .arg(exposure)
            .arg(m_sim->controlValue(key, 2, gamma ? 9 : 2))
            .arg(aemode == 2 || aemode == 8 ? 1 : 0);
    };
    auto shownValues = [&](int kind) {
        GkCtrlPanel *p = m_window->m_pCtrlPanel;
        GkExpPanel *exposure = p->m_pExpPanel;
        GkSCamera *cam = camera();
        const long time = cam->slider2Real(exposure->findChild<QSlider *>("expSlider")->value());
        long long deviceTime = time;
        if (kind == 2) {
            logExpTime(deviceTime);
            deviceTime = 1LL << deviceTime;
        }
        return QString("%1 %2 %3")
            .arg(deviceTime)
            .arg(sliderRowOf(p->m_pColorPanel, gkText(qPrintable(colourRow))).slider->value())
            .arg(exposure->findChild<QCheckBox *>("autoExpBox")->isChecked() ? 1 : 0);
    };

    // A first open over a device whose probes left its automatic modes on: the panels and the
    // device agree at once.
    GkSCamera *cam = open(name);
    QVERIFY(cam);
    const int kind = cam->camType();
    GkCtrlPanel *p = m_window->m_pCtrlPanel;
    for (GkPanel *panel : std::initializer_list<GkPanel *> { p->m_pExpPanel, p->m_pColorPanel }) {
        if (panel->isCollapse()) {
            panel->changePanelStatus();
        }
    }
    QCOMPARE(held(kind), shownValues(kind));
    if (kind != 3) {
        auto *autoWb = childWithText<QCheckBox>(p->m_pWBPanel, gkText("ids_auto"));
        QVERIFY(autoWb);
        QCOMPARE(m_sim->controlValue(key, 2, 11) != 0, autoWb->isChecked());
    } else {
        // The balance mode register and the mode the panel shows.
        auto *manual = childWithText<QRadioButton>(p->m_pWBPanel, gkText("IDD_CAMERAWB.m"));
        QVERIFY(manual);
        QCOMPARE(m_sim->registerValue(key, 8) == 0, manual->isChecked());
    }
    QVERIFY(stepFrames(2));
    // Not the near-black picture of a gamma left at a register's address.
    QVERIFY2(meanOf(livePicture(2)) > 40, qPrintable(QString::number(meanOf(livePicture(2)))));

    p->m_pExpPanel->findChild<QSlider *>("expSlider")->setValue(position);
    sliderRowOf(p->m_pColorPanel, gkText(qPrintable(colourRow))).slider->setValue(colourValue);
    const QString stored = held(kind);
    QCOMPARE(stored, shownValues(kind));
    QVERIFY(stepFrames(2));
    const QImage before = livePicture(2);
    QVERIFY(closeCamera());

    // Replugged: the device is back at its defaults, the panels still where they were, and the
    // stored values are those positions. The open writes them.
    resetUvc();
    QVERIFY(held(kind) != stored);
    cam = open(name);
    QVERIFY(cam);
    QCOMPARE(held(kind), stored);
    QCOMPARE(shownValues(kind), stored);
    QVERIFY(stepFrames(2));
    const QImage after = livePicture(2);
    QVERIFY2(std::abs(meanOf(after) - meanOf(before)) < 3 && meanDifference(before, after) < 8,
             qPrintable(QString("mean %1 then %2, difference %3")
                            .arg(meanOf(before))
                            .arg(meanOf(after))
                            .arg(meanDifference(before, after))));
}

void TstUvcSession::panelsShowWhatAutomaticExposureChose_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("gain"); // set by hand before automatic exposure runs
    QTest::addRow("standard") << kStandardName << 40;
    QTest::addRow("registerModel") << kRegisterName << 20;
}

void TstUvcSession::panelsShowWhatAutomaticExposureChose()
{
    QFETCH(QString, name);
    QFETCH(int, gain);
    const QString key = keyOf(name);
    const bool registers = name == kRegisterName;
    // The exposure time and gain the device holds, as the exposure panel writes them: the
    // register model's time in milliseconds, the standard camera's as the time of the step its
    // control holds (2^step of its units).
    auto heldTime = [&] {
        if (registers) {
            return QString::asprintf("%.2fms", double(m_sim->registerValue(key, 12)));
        }
        const long raw = m_sim->controlValue(key, 1, 4);
        const int step = raw > 0 ? int(std::floor(std::log2(double(raw)))) : 0;
        const long long us = static_cast<long long>(std::ldexp(1.0, step) * 1000.0 / 8.188);
        return QString::asprintf("%.2fms", us / 1000.0);
    };
    auto heldGain = [&] {
        // The register model's panel reads gains in hundredths.
        return registers ? QString::number(m_sim->registerValue(key, 14) / 100.0, 'f', 1)
                         : QString::number(double(m_sim->controlValue(key, 2, 4)), 'f', 1);
    };

    GkSCamera *cam = open(name);
    QVERIFY(cam);
    GkExpPanel *exposure = m_window->m_pCtrlPanel->m_pExpPanel;
    QVERIFY(unfold(exposure));
    auto *autoBox = exposure->findChild<QCheckBox *>("autoExpBox");
    auto *gainSlider = exposure->findChild<QSlider *>("gainSlider");
    auto *gainLabel = exposure->findChild<QLabel *>("gainLabel");
    auto *timeButton = exposure->findChild<QPushButton *>("expTimeButton");
    QVERIFY(autoBox && gainSlider && gainLabel && timeButton);
    QVERIFY(!autoBox->isChecked());
    // From the open on the label reads the device's gain, not the widget's first text.
    QCOMPARE(gainLabel->text(), heldGain());
    QCOMPARE(timeButton->text(), heldTime());

    gainSlider->setValue(gain);
    QCOMPARE(gainLabel->text(), heldGain());
    QVERIFY(stepFrames(2));
    const double manualMean = meanOf(livePicture(4));
    const QString manualTime = timeButton->text();

    // Automatic exposure darkens the bright picture; the panel follows what the device chose.
    autoBox->click();
    QVERIFY(autoBox->isChecked());
    for (int i = 0; i < 60 && std::abs(meanOf(livePicture(4)) - manualMean) < 20; ++i) {
        QVERIFY(stepFrames(1));
    }
    QVERIFY2(std::abs(meanOf(livePicture(4)) - manualMean) >= 20,
             qPrintable(QString("mean %1 then %2").arg(manualMean).arg(meanOf(livePicture(4)))));
    QVERIFY(heldTime() != manualTime);
    QTRY_COMPARE_WITH_TIMEOUT(timeButton->text(), heldTime(), 60000);
    QCOMPARE(gainLabel->text(), heldGain());

    // Switched off, the camera keeps what the automatic exposure left, and the panel shows it.
    const QString chosenTime = heldTime();
    autoBox->click();
    QVERIFY(!autoBox->isChecked());
    QVERIFY(stepFrames(3));
    const double keptMean = meanOf(livePicture(4));
    QCOMPARE(timeButton->text(), heldTime());
    QCOMPARE(gainLabel->text(), heldGain());
    QCOMPARE(heldTime(), chosenTime);
    QCOMPARE(cam->m_curParam.ExposureAGain.value, (long long)gain);

    // Touching the slider and putting it back is the time the panel shows: the picture stays.
    QSlider *timeSlider = exposure->findChild<QSlider *>("expSlider");
    const int at = timeSlider->value();
    timeSlider->setValue(at == timeSlider->maximum() ? at - 1 : at + 1);
    timeSlider->setValue(at);
    QCOMPARE(timeButton->text(), chosenTime);
    QVERIFY(stepFrames(3));
    QVERIFY2(std::abs(meanOf(livePicture(4)) - keptMean) < 3,
             qPrintable(QString("mean %1 then %2").arg(keptMean).arg(meanOf(livePicture(4)))));
}

void TstUvcSession::resolutionThatCannotStreamGoesBack()
{
    GkSCamera *cam = open(kStandardName);
    QVERIFY(cam);
    QVERIFY(stepFrames(1));
    auto *box = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QComboBox *>("previewBox");
    QCOMPARE(box->currentIndex(), 0);

    // Too little USB bandwidth for the new size: STREAMON answers ENOSPC.
    {
        MessageWatch messages;
        m_sim->failOnce(GkUvcSimBackend::CallStreamOn, ENOSPC);
        box->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(
            messages.texts, QStringList { gkText("ids_resolutionkept") }, 60000);
    }
    QCOMPARE(camera(), cam);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(cam->m_curParam.PreviewResolution.value, 0LL);
    QVERIFY(stepFrames(2));
    QCOMPARE(shownSize(), QSize(1280, 720));

    // Neither the new size nor the old one streams: the camera closes with the stream's message.
    MessageWatch messages;
    m_sim->failOnce(GkUvcSimBackend::CallFormat, EINVAL);
    m_sim->failOnce(GkUvcSimBackend::CallStreamOn, ENOSPC);
    box->setCurrentIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts, QStringList { gkText("ids_streamfail") }, 60000);
    QVERIFY(!camera());
}

void TstUvcSession::fastestStreamOfEachSize()
{
    // The camera lists YUYV at 10 frames a second first for 1280 x 720, MJPEG at 30 after it;
    // at 640 x 480 both give 30.
    GkSCamera *cam = open(kStandardName);
    QVERIFY(cam);
    auto *device = qobject_cast<GKSCMOSLNX *>(cam->m_pDevice);
    QVERIFY(device && device->m_pCapture);
    auto streaming = [&] {
        const GkUvcFormat f = device->m_pCapture->formats().at(device->m_pCapture->activeFormat());
        return QString("%1x%2 %3 %4 fps")
            .arg(f.width)
            .arg(f.height)
            .arg(f.pixelFormat == GkUvcMjpeg ? "MJPEG" : "YUYV")
            .arg(f.framesPerSecond());
    };
    QCOMPARE(streaming(), QString("1280x720 MJPEG 30 fps"));
    QVERIFY(stepFrames(1));
    auto *box = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QComboBox *>("previewBox");
    box->setCurrentIndex(1);
    QCOMPARE(streaming(), QString("640x480 MJPEG 30 fps"));
    QVERIFY(stepFrames(1));
    QTRY_COMPARE_WITH_TIMEOUT(shownSize(), QSize(640, 480), 60000);
}

void TstUvcSession::quickSaveTellsThePath()
{
    QVERIFY(open(kStandardName));
    QVERIFY(stepFrames(1));
    m_window->statusBar()->clearMessage();
    m_window->m_pQuickSaveAction->trigger();
    QVERIFY(stepFrames(1));
    const QDir images(m_dir->filePath("images"));
    QTRY_COMPARE_WITH_TIMEOUT(images.entryList(QDir::Files).size(), 1, 60000);
    QCOMPARE(m_window->statusBar()->currentMessage(),
             images.filePath(images.entryList(QDir::Files).first()));
}

void TstUvcSession::liveViewFittedAtOpen()
{
    // A large window; the 1280x960 camera.
    m_window->resize(1500, 960);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), QSize(1500, 960), 60000);
    QVERIFY(open(kRegisterName));
    QVERIFY(stepFrames(1));
    GkView *view = m_window->videoView();
    QVERIFY(view);
    QCOMPARE(view->getCanvasSize(), QSize(1280, 960));
    QTRY_COMPARE_WITH_TIMEOUT(view->getScale(), fitScale(view), 60000);
    QVERIFY2(view->getScale() < 1.0, qPrintable(QString::number(view->getScale())));
    QCOMPARE(m_window->m_pZoomBox->currentText(),
             QString("%1%").arg(qRound(view->getScale() * 100)));

    // The results dock takes part of the view's height: the picture is fitted again.
    const double alone = view->getScale();
    const int height = view->getWidgetSize().height();
    m_window->m_pResultsButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->getWidgetSize().height() < height, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(view->getScale(), fitScale(view), 60000);
    QVERIFY2(view->getScale() < alone, qPrintable(QString::number(view->getScale())));

    // A zoom the user chose stays when the dock goes.
    m_window->m_pZoomBox->setCurrentIndex(7);
    QCOMPARE(view->getScale(), 1.0);
    const int withDock = view->getWidgetSize().height();
    m_window->m_pResultsButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(view->getWidgetSize().height() > withDock, 60000);
    QCOMPARE(view->getScale(), 1.0);
}

QTEST_MAIN(TstUvcSession)
#include "tst_uvcsession.moc"
