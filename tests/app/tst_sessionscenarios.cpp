// The scenarios every kind of camera goes through in a user's session, driven through the real
// main window on an offscreen screen, once over a table of the kinds (the simulated USB models, the
// simulated network camera, the simulated UVC cameras): every panel moved with the camera and the
// picture following, snapshot and quick save, a two-second recording read back, a recording
// without a frame, the settings found again after a restart, a GUI thread held while frames come,
// and the camera pulled out while open or while recording. A row holds what its kind is set up with
// and what its kind's session is expected to show; the steps are the same for all.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "buildinfo.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkbitdepthpanel.h"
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
#include "gkhistwidget.h"
#include "gkhotplug.h"
#include "gklabel.h"
#include "gklibloader.h"
#include "gkmiscpanel.h"
#include "gkncamera.h"
#include "gkpowerpanel.h"
#include "gkpresentwidget.h"
#include "gksamplepanel.h"
#include "gkscamera.h"
#include "gkscmos.h"
#include "gkscmoscameralnx.h"
#include "gkstatusbaritem.h"
#include "gktabwidget.h"
#include "gktecpanel.h"
#include "gkucamera.h"
#include "gkuvcsimbackend.h"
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
#include "uvcrequests.h"
#include "uvcsimmanager.h"
#include "videofacts.h"

using namespace uvctest;

namespace {

// The kinds of camera the rows are of.
enum Kind : int { kUsb = 0, kNetwork = 1, kUvc = 2 };
enum SimModel : int { kCooledColour = 0, kMonochrome = 1, kBasicColour = 2 };

// What the picture shows after a panel that not every kind's picture follows alike.
enum Shows : int {
    kColourChanges = 1, // the colour panel changes the picture
    kColourBrightens = 2, // the colour panel's move brightens it
    kRedRises = 4, // the white balance raises red and leaves blue
    kExposureBrightens = 8, // the longer exposure brightens it
};

const QString kNetName = QStringLiteral("Simulated Network Colour 2MP");

QString usbName(int model)
{
    return QString::fromUtf8(SimUsb_Model(model)->name);
}

bool usbLogHas(const QString &prefix)
{
    for (const QString &line : putLog()) {
        if (line.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

bool netLogHas(const QString &prefix)
{
    for (const QString &line : netPutLog()) {
        if (line.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

// The writer's entry, replaced to see the time stamps the camera gives it (GUI thread only).
decltype(GKLibLoader::Gesknam_WriteVideo) g_realWrite = nullptr;
std::vector<unsigned> g_stamps;

int32_t stampedWrite(HGesknamVideo video, const void *data, unsigned timeMs)
{
    // Only the frames the writer took: a busy machine's writer may refuse some.
    const int32_t result = g_realWrite(video, data, timeMs);
    if (result == GESKNAM_S_OK) {
        g_stamps.push_back(timeMs);
    }
    return result;
}

// Bytes the program holds on the heap now (in use, mapped blocks included); 0 where the
// allocator does not tell (under a sanitizer).
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A frame told by a grid of its pixels.
QVector<QRgb> sampleOf(const QImage &image)
{
    QVector<QRgb> sample;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            sample << image.pixel((2 * x + 1) * image.width() / 16,
                                  (2 * y + 1) * image.height() / 16);
        }
    }
    return sample;
}

// What the live view's canvas shows, told the same way.
QVector<QRgb> sampleOf(GkPresentWidget *canvas)
{
    QVector<QRgb> sample;
    const QSize size = canvas->getFrameSize();
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            sample << (canvas->getImageValue((2 * x + 1) * size.width() / 16,
                                             (2 * y + 1) * size.height() / 16)
                       | 0xff000000u);
        }
    }
    return sample;
}

// Before each call the GUI thread makes to a camera, what the live view shows: the pictures it
// showed one after the other.
class ShownLog : public QObject
{
public:
    explicit ShownLog(GkPresentWidget *canvas)
        : m_canvas(canvas)
    { }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall) {
            note();
        }
        return false;
    }
    void note()
    {
        const QVector<QRgb> now = sampleOf(m_canvas);
        if (shown.isEmpty() || shown.last() != now) {
            shown << now;
        }
    }
    QList<QVector<QRgb>> shown;

private:
    GkPresentWidget *m_canvas;
};

// The columns every scenario's rows begin with: the kind, the camera list's entry to open, and
// for a USB camera its model (plugged in again by it).
void cameraColumns()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<int>("model");
}

} // namespace

class TstSessionScenarios : public QObject, public SessionFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void everyPanelReachesTheCamera_data();
    void everyPanelReachesTheCamera();
    void snapshotAndQuickSave_data();
    void snapshotAndQuickSave();
    void recordTwoSeconds_data();
    void recordTwoSeconds();
    void recordingWithoutFrameLeavesNoFile_data();
    void recordingWithoutFrameLeavesNoFile();
    void restartFindsTheSettings_data();
    void restartFindsTheSettings();
    void heldGuiThread_data();
    void heldGuiThread();
    void removedWhileOpen_data();
    void removedWhileOpen();
    void removedWhileRecording_data();
    void removedWhileRecording();

private:
    // The kind's simulator in its starting state, fresh settings, and the window; beforeWindow
    // runs just before the window starts.
    void
    start(int kind, const QString &name, int model, const std::function<void()> &beforeWindow = {});
    // The UVC manager over the simulated backend (the UVC rows) or the machine's own (the
    // others, as a session without the simulated UVC cameras has it).
    void useSimulatedUvc(bool on);
    // The simulated UVC cameras back to their built-in state, and the manager's list with them.
    void resetUvc();
    GkCamera *open();
    GkCamera *camera() const;
    // The open camera's frame count: the frames pulled for a USB camera, those come for the
    // others.
    qint64 frames() const;
    bool stepFrames(int n);
    // The simulator makes frames on its own.
    void runFreely();
    bool unplug();
    bool plug();
    void clearLog();
    // The kind's simulator back to its starting state, as a camera that forgot everything.
    void forgetEverything();
    // The colour control the restart rows move (hue, for a UVC camera brightness), as the device
    // holds it.
    long colourOnDevice() const;
    // The GUI thread held while the library of a USB or network camera makes ten frames.
    void holdWhileLibraryMakesFrames();
    // The GUI thread held while a UVC camera streams 90 frames, each of another place.
    void holdWhileUvcStreams();

    // One action of the user on a side panel; the calls the camera must make for it (none: the
    // camera is not touched).
    QStringList actUsb(GkPanel *panel);
    QStringList actNet(GkPanel *panel);
    void actUvc(GkPanel *panel, int type, QImage &before, QStringList &expected);

    int m_kind = -1;
    QString m_name;
    int m_model = -1;
    GkUvcSimBackend *m_sim = nullptr;
    bool m_simInstalled = false;
    MapLoader m_table; // the window's language table
};

void TstSessionScenarios::initTestCase()
{
    qRegisterMetaType<QVector<QString>>();
    QVERIFY(loadLibraries());
    m_sim = new GkUvcSimBackend;
}

void TstSessionScenarios::cleanupTestCase()
{
    useUvcBackend(nullptr);
    delete m_sim;
}

void TstSessionScenarios::useSimulatedUvc(bool on)
{
    if (on == m_simInstalled) {
        return;
    }
    // The camera list makes the manager over the backend in use at the next window.
    useUvcBackend(on ? m_sim : nullptr);
    m_simInstalled = on;
}

void TstSessionScenarios::resetUvc()
{
    resetUvcSim(*m_sim);
}

void TstSessionScenarios::start(int kind,
                                const QString &name,
                                int model,
                                const std::function<void()> &beforeWindow)
{
    m_kind = kind;
    m_name = name;
    m_model = model;
    useSimulatedUvc(kind == kUvc);
    switch (kind) {
    case kUsb:
        SimUsb_Reset();
        SimNet_Reset();
        SimUsb_SetStepMode(1);
        SimUsb_ClearLog();
        break;
    case kNetwork:
        // No USB camera: the network camera is the only one.
        SimUsb_Reset();
        SimUsb_DetachAll();
        SimNet_Reset();
        SimNet_SetStepMode(1);
        break;
    default:
        SimUsb_Reset();
        SimNet_Reset();
        resetUvc();
        break;
    }
    makeSettings(Saves::PicturesAndVideos);
    if (beforeWindow) {
        beforeWindow();
    }
    startWindow();
}

void TstSessionScenarios::cleanup()
{
    tearDownWindow();
    switch (m_kind) {
    case kUsb:
        SimUsb_SetStepMode(0);
        SimUsb_Reset();
        break;
    case kNetwork:
        SimNet_SetStepMode(0);
        SimNet_Reset();
        SimUsb_Reset();
        break;
    case kUvc:
        m_sim->clearFaults();
        break;
    default:
        break;
    }
    dropSettings();
    m_kind = -1;
}

GkCamera *TstSessionScenarios::open()
{
    // A USB camera is listed at once; the others once their library or manager found them.
    return clickEntry(m_name, m_kind == kUsb ? 0 : 10000) ? camera() : nullptr;
}

GkCamera *TstSessionScenarios::camera() const
{
    switch (m_kind) {
    case kUsb:
        return cameraAs<GkUCamera>();
    case kNetwork:
        return cameraAs<GkNCamera>();
    default:
        return cameraAs<GkSCamera>();
    }
}

qint64 TstSessionScenarios::frames() const
{
    if (m_kind == kUsb) {
        return cameraAs<GkUCamera>()->m_nPulled;
    }
    return camera()->m_nFrames;
}

bool TstSessionScenarios::stepFrames(int n)
{
    if (m_kind == kUsb) {
        return stepCounted<GkUCamera>(n, &GkUCamera::m_nPulled, &SimUsb_Step);
    }
    if (m_kind == kNetwork) {
        return stepCounted<GkNCamera>(n, &GkNCamera::m_nFrames, &SimNet_Step);
    }
    return stepCameraFrames(*m_sim, n, [this] { return cameraAs<GkSCamera>(); });
}

void TstSessionScenarios::runFreely()
{
    if (m_kind == kUsb) {
        SimUsb_SetStepMode(0);
    } else if (m_kind == kNetwork) {
        SimNet_SetStepMode(0);
    } else {
        m_sim->setStepMode(false);
    }
}

bool TstSessionScenarios::unplug()
{
    if (m_kind == kUsb) {
        SimUsb_Detach(SimUsb_Serial(cameraAs<GkUCamera>()->m_device.id));
        return true;
    }
    if (m_kind == kNetwork) {
        SimNet_SetPresent(0);
        return true;
    }
    return m_sim->unplug(keyOf(m_name));
}

bool TstSessionScenarios::plug()
{
    if (m_kind == kUsb) {
        SimUsb_Attach(m_model);
        return true;
    }
    if (m_kind == kNetwork) {
        SimNet_SetPresent(1);
        return true;
    }
    return m_sim->plug(keyOf(m_name));
}

void TstSessionScenarios::clearLog()
{
    if (m_kind == kUsb) {
        SimUsb_ClearLog();
    } else if (m_kind == kNetwork) {
        SimNet_ClearLog();
    } else {
        m_sim->clearLog();
    }
}

void TstSessionScenarios::forgetEverything()
{
    if (m_kind == kUsb) {
        SimUsb_Reset();
        SimUsb_SetStepMode(1);
        SimUsb_ClearLog();
    } else if (m_kind == kNetwork) {
        SimNet_Reset();
        SimNet_SetStepMode(1);
        SimNet_ClearLog();
    } else {
        resetUvc();
    }
}

long TstSessionScenarios::colourOnDevice() const
{
    int value = 0;
    if (m_kind == kUsb) {
        const GkUCamera *cam = cameraAs<GkUCamera>();
        return cam && g_lib->Geskcam_get_Hue(cam->m_hCam, &value) == 0 ? value : LONG_MIN;
    }
    if (m_kind == kNetwork) {
        const GkNCamera *cam = cameraAs<GkNCamera>();
        return cam && g_lib->Gesknam_get_Para(cam->m_hCam, GESKNAM_PARA_HUE, &value) == 0
            ? value
            : LONG_MIN;
    }
    return m_sim->controlValue(keyOf(m_name), 2, 2);
}

QStringList TstSessionScenarios::actUsb(GkPanel *panel)
{
    if (!unfold(panel)) {
        return { "panel disabled" };
    }
    if (auto *colour = qobject_cast<GkColorPanel *>(panel)) {
        sliderRowOf(colour, gkText("ids_gamma")).slider->setValue(150);
        return { "Geskcam_put_Gamma 150" };
    }
    if (auto *flip = qobject_cast<GkFlipPanel *>(panel)) {
        childWithText<QCheckBox>(flip, gkText("IDD_CAMERAFLIP.v"))->click();
        return { "Geskcam_put_VFlip 1" };
    }
    if (auto *chroma = qobject_cast<GkChromaPanel *>(panel)) {
        childWithText<QRadioButton>(chroma, gkText("IDD_CAMERAMODE.gray"))->click();
        return { "Geskcam_put_Chrome 1" };
    }
    if (auto *wb = qobject_cast<GkWBPanel *>(panel)) {
        sliderRowOf(wb, gkText("IDD_CAMERAWB.tem")).slider->setValue(4000);
        return { "Geskcam_put_TempTint 4000 " };
    }
    if (auto *power = qobject_cast<GkPowerPanel *>(panel)) {
        childWithText<QRadioButton>(power, gkText("IDD_CAMERALS.ac50"))->click();
        return { "Geskcam_put_HZ 1" };
    }
    if (auto *frame = qobject_cast<GkFramePanel *>(panel)) {
        frame->findChild<QSlider *>()->setValue(0);
        return { "Geskcam_put_Speed 0" };
    }
    if (auto *sample = qobject_cast<GkSamplePanel *>(panel)) {
        childWithText<QRadioButton>(sample, gkText("ids_skip"))->click();
        return { "Geskcam_put_Mode 1" };
    }
    if (auto *depth = qobject_cast<GkBitdepthPanel *>(panel)) {
        for (QRadioButton *radio : depth->findChildren<QRadioButton *>()) {
            if (!radio->isChecked()) {
                radio->click();
                break;
            }
        }
        return { "Geskcam_put_Option 6 1" };
    }
    if (qobject_cast<GkHistPanel *>(panel)) {
        return { "Geskcam_put_Option 5 1" }; // expanding it asks for the histograms
    }
    if (auto *tec = qobject_cast<GkTecPanel *>(panel)) {
        tec->findChild<QSlider *>()->setValue(1);
        childWithText<QRadioButton>(tec, gkText("IDD_CAMERACOOL.off"))->click();
        return { "Geskcam_put_Option 7 1", "Geskcam_put_Option 8 0" };
    }
    if (auto *exposure = qobject_cast<GkExpPanel *>(panel)) {
        exposure->findChild<QCheckBox *>("autoExpBox")->click();
        QSlider *slider = exposure->findChild<QSlider *>("expSlider");
        slider->setValue(slider->value() + 10);
        return { "Geskcam_put_AutoExpoEnable 0", "Geskcam_put_ExpoTime " };
    }
    if (auto *capture = qobject_cast<GkCapturePanel *>(panel)) {
        QStringList expected;
        if (QCheckBox *automatic = capture->findChild<QCheckBox *>("autoExpBox")) {
            automatic->click();
            capture->findChild<QSlider *>("gainSlider")->setValue(200);
            expected << "Geskcam_put_AutoExpoEnable 0"
                     << "Geskcam_put_ExpoAGain 200";
        }
        auto *box = capture->findChild<QComboBox *>("previewBox");
        const int other = (box->currentIndex() + 1) % box->count();
        box->setCurrentIndex(other);
        expected << QString("Geskcam_put_eSize %1").arg(other);
        return expected;
    }
    return {};
}

QStringList TstSessionScenarios::actNet(GkPanel *panel)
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

// A UVC camera of that type: the requests the device must see, as start-of-line prefixes in
// order. The exposure's first time is set and its picture taken as before.
void TstSessionScenarios::actUvc(GkPanel *panel, int type, QImage &before, QStringList &expected)
{
    if (auto *exp = qobject_cast<GkExpPanel *>(panel)) {
        // Automatic exposure on and off, then a short time and a longer one.
        exp->findChild<QCheckBox *>("autoExpBox")->click();
        exp->findChild<QCheckBox *>("autoExpBox")->click();
        QSlider *slider = exp->findChild<QSlider *>("expSlider");
        // Times that leave the picture below white, so that the later panels show.
        const int low = type == 2 ? 1 : type == 3 ? 2 : 4;
        const int high = type == 2 ? 8 : type == 3 ? 5 : 60;
        slider->setValue(low);
        QVERIFY(stepFrames(2));
        before = livePicture(2);
        slider->setValue(high);
        // The standard camera's positions 1 and 8 are steps 0 and 7.
        expected = type == 3 ? registerWrite(7, 1) + registerWrite(7, 0) + registerWrite(12, low)
                + registerWrite(12, high)
            : type == 2 ? QStringList { "set ct.aemode 8",
                                        "set ct.aemode 1",
                                        "set ct.exposure 1",
                                        "set ct.exposure 128" }
                        : QStringList { "set ct.aemode 8",
                                        "set ct.aemode 1",
                                        "set pu.brightness 4",
                                        "set pu.brightness 60" };
    } else if (auto *wb = qobject_cast<GkWBPanel *>(panel)) {
        if (type != 3) {
            childWithText<QCheckBox>(wb, gkText("ids_auto"))->click();
            childWithText<QCheckBox>(wb, gkText("ids_auto"))->click();
            sliderRowOf(wb, gkText("IDD_CAMERAWB.tem")).slider->setValue(3000);
            expected = QStringList { "set pu.awb 1", "set pu.awb 0", "set pu.wbtemp 3000" };
        } else {
            // Manual balance, then the red gain up.
            childWithText<QRadioButton>(wb, gkText("IDD_CAMERAWB.m"))->click();
            QSlider *red = sliderRowOf(wb, gkText("ids_red")).slider;
            QVERIFY(red->isEnabled());
            red->setValue(60);
            if (type == 3) {
                expected = registerWrite(8, 0) + registerWrite(69, 60);
            }
        }
    } else if (auto *colour = qobject_cast<GkColorPanel *>(panel)) {
        if (type == 2) {
            sliderRowOf(colour, gkText("ids_bri")).slider->setValue(60);
            expected = QStringList { "set pu.brightness 60" };
        } else {
            sliderRowOf(colour, gkText("ids_gamma")).slider->setValue(40);
            expected = type == 3 ? registerWrite(72, 40) : QStringList { "set pu.gamma 40" };
        }
    } else if (auto *power = qobject_cast<GkPowerPanel *>(panel)) {
        // 60 Hz, then back to the lamp's 50 Hz, which shows no bands.
        childWithText<QRadioButton>(power, gkText("IDD_CAMERALS.ac60"))->click();
        childWithText<QRadioButton>(power, gkText("IDD_CAMERALS.ac50"))->click();
        expected = type == 2 ? QStringList { "set pu.power 2", "set pu.power 1" }
                             : registerWrite(6, 1) + registerWrite(6, 0);
    } else if (auto *chroma = qobject_cast<GkChromaPanel *>(panel)) {
        childWithText<QRadioButton>(chroma, gkText("IDD_CAMERAMODE.gray"))->click();
        expected = registerWrite(1, 1);
    } else if (auto *flip = qobject_cast<GkFlipPanel *>(panel)) {
        childWithText<QCheckBox>(flip, gkText("IDD_CAMERAFLIP.v"))->click();
        if (type == 3) {
            expected = registerWrite(4, 1);
        }
    } else if (auto *misc = qobject_cast<GkMiscPanel *>(panel)) {
        sliderRowOf(misc, gkText("IDD_CAMERAMISC.sh")).slider->setValue(6);
        if (type == 3) {
            expected = registerWrite(65, 6);
        }
    } else {
        QFAIL(qPrintable("no action for " + panel->m_strTitle));
    }
}

void TstSessionScenarios::everyPanelReachesTheCamera_data()
{
    cameraColumns();
    QTest::addColumn<uint>("netFlags"); // the network camera's kind of white balance
    QTest::addColumn<int>("every"); // the live picture's pixels compared, every n-th
    QTest::addColumn<bool>("opensShown"); // its live tab checked at open
    QTest::addColumn<bool>("captureLast"); // its capture panel moved last, at a new size
    QTest::addColumn<bool>("captureSnaps"); // its capture panel only takes a snapshot
    QTest::addColumn<bool>("unfoldedFirst"); // each panel unfolded and usable before the log
    QTest::addColumn<int>("shows"); // Shows
    QTest::addColumn<int>("moved"); // the panels moved, or -1 unchecked
    QTest::addColumn<bool>("closeKeepsPanels"); // closing the tab keeps the panels' states
    for (const int model : { int(kCooledColour), int(kMonochrome), int(kBasicColour) }) {
        const char *tag = model == kCooledColour ? "usbCooledColour"
            : model == kMonochrome               ? "usbMonochrome"
                                                 : "usbBasicColour";
        QTest::addRow("%s", tag) << int(kUsb) << usbName(model) << model << 0u << 1 << true << true
                                 << false << false << int(kColourChanges) << -1 << true;
    }
    QTest::addRow("netByGains") << int(kNetwork) << kNetName << -1 << uint(GESKNAM_FLAG_WBGAIN) << 1
                                << false << false << true << false << int(kColourChanges) << -1
                                << false;
    QTest::addRow("netAutomaticOnly")
        << int(kNetwork) << kNetName << -1 << uint(GESKNAM_FLAG_AWBONLY) << 1 << false << false
        << true << false << int(kColourChanges) << -1 << false;
    QTest::addRow("netByTemperature")
        << int(kNetwork) << kNetName << -1 << 0u << 1 << false << false << true << false
        << int(kColourChanges) << -1 << false;
    QTest::addRow("uvcKind2") << int(kUvc) << kStandardName << -1 << 0u << 2 << false << false
                              << false << true << int(kColourBrightens) << 4 << false;
    QTest::addRow("uvcKind3") << int(kUvc) << kRegisterName << -1 << 0u << 2 << false << false
                              << false << true << int(kRedRises) << 7 << false;
    QTest::addRow("uvcKind4") << int(kUvc) << kCameraBName << -1 << 0u << 2 << false << false
                              << false << true << int(kExposureBrightens) << 4 << false;
}

void TstSessionScenarios::everyPanelReachesTheCamera()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(int, model);
    QFETCH(uint, netFlags);
    QFETCH(int, every);
    QFETCH(bool, opensShown);
    QFETCH(bool, captureLast);
    QFETCH(bool, captureSnaps);
    QFETCH(bool, unfoldedFirst);
    QFETCH(int, shows);
    QFETCH(int, moved);
    QFETCH(bool, closeKeepsPanels);
    start(kind, camera, model, [&] {
        if (kind == kNetwork) {
            SimNet_SetFlags(netFlags);
        }
    });
    QVERIFY(open());
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    if (opensShown) {
        QCOMPARE(m_window->m_pTabWidget->count(), 1);
        QCOMPARE(m_window->m_pTabWidget->tabText(0), this->camera()->displayName());
        QCOMPARE(m_window->currentView(), m_window->videoView());
    }
    QVERIFY(stepFrames(2));
    QImage before = livePicture(every);
    if (opensShown) {
        QCOMPARE(before.size(), QSize(this->camera()->frameWidth(), this->camera()->frameHeight()));
    }
    const int type = kind == kUvc ? this->camera()->camType() : -1;

    QVector<GkPanel *> order = panels->m_activePanels;
    if (captureLast) {
        // Its new resolution would make every later picture larger.
        order.removeOne(panels->m_pCapturePanel);
        order.append(panels->m_pCapturePanel);
    }
    int acted = 0;
    for (GkPanel *panel : qAsConst(order)) {
        // The list opens cameras; dark frames and a UVC camera's resolution have tests of their
        // own.
        if (panel == panels->m_pCamListPanel || (kind == kUsb && qobject_cast<GkDfcPanel *>(panel))
            || (kind == kUvc && panel == panels->m_pCapturePanel)) {
            continue;
        }
        if (unfoldedFirst) {
            if (panel->isCollapse()) {
                panel->changePanelStatus();
            }
            QVERIFY2(panel->findChild<QGroupBox *>()->isEnabled(), qPrintable(panel->m_strTitle));
        }
        clearLog();
        if (captureSnaps && panel == panels->m_pCapturePanel) {
            // No setting of its own: a snapshot, into a tab of its own.
            const int tabs = m_window->m_pTabWidget->count();
            panel->findChild<QPushButton *>("snapButton")->click();
            QVERIFY(stepFrames(1));
            QTRY_COMPARE_WITH_TIMEOUT(m_window->m_pTabWidget->count(), tabs + 1, 60000);
            QCOMPARE(netPutLog(), QStringList());
            continue;
        }
        QStringList expected; // empty: the camera is not touched
        if (kind == kUsb) {
            expected = actUsb(panel);
            QVERIFY2(!expected.isEmpty(), qPrintable(panel->m_strTitle));
        } else if (kind == kNetwork) {
            expected = actNet(panel);
        } else {
            actUvc(panel, type, before, expected);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        ++acted;
        if (kind == kUvc) {
            const QStringList log = requestLines(*m_sim, keyOf(camera));
            if (expected.isEmpty()) {
                QVERIFY2(log.isEmpty(), qPrintable(panel->m_strTitle + ": " + log.join(", ")));
            } else {
                QVERIFY2(inOrder(log, expected),
                         qPrintable(panel->m_strTitle + ": " + log.join(", ")));
            }
        } else {
            if (kind == kNetwork && expected.isEmpty()) {
                QVERIFY2(netPutLog().isEmpty(), qPrintable(panel->m_strTitle));
            }
            for (const QString &line : expected) {
                const bool logged = kind == kUsb ? usbLogHas(line) : netLogHas(line);
                const QString in = kind == kUsb ? QString() : " in " + netPutLog().join(", ");
                QVERIFY2(logged, qPrintable(panel->m_strTitle + ": " + line + in));
            }
        }
        QVERIFY2(stepFrames(2), qPrintable(panel->m_strTitle));
        const QImage after = livePicture(every);
        // The picture follows the settings that make it.
        if (qobject_cast<GkCapturePanel *>(panel)) {
            // The picture comes at the new size.
            const GkCamera *cam = this->camera();
            const QSize size = cam->m_resList.at(int(cam->m_curParam.PreviewResolution.value));
            QCOMPARE(after.size(), size);
        } else if (qobject_cast<GkFlipPanel *>(panel)) {
            QVERIFY(meanDifference(before.mirrored(false, true), after)
                    < meanDifference(before, after));
        } else if (qobject_cast<GkColorPanel *>(panel) && (shows & kColourChanges)) {
            QVERIFY(meanDifference(before, after) > 2.0);
        } else if (qobject_cast<GkColorPanel *>(panel) && (shows & kColourBrightens)) {
            QVERIFY2(meanOf(after) > meanOf(before) + 10,
                     qPrintable(QString::number(meanOf(after))));
        } else if (qobject_cast<GkChromaPanel *>(panel)) {
            for (int y = 0; y < after.height(); y += 7) {
                for (int x = 0; x < after.width(); x += 7) {
                    const QRgb p = after.pixel(x, y);
                    QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
                }
            }
        } else if (auto *hist = qobject_cast<GkHistPanel *>(panel)) {
            GkHistWidget *widget = hist->findChild<GkHistWidget *>();
            QTRY_VERIFY_WITH_TIMEOUT(
                [widget] {
                    for (int i = 0; i < 256; ++i) {
                        if (widget->bin(3, i) > 0) {
                            return true;
                        }
                    }
                    return false;
                }(),
                60000);
        } else if (qobject_cast<GkWBPanel *>(panel) && (shows & kRedRises)) {
            // Red up, blue as it was.
            QVERIFY2(meanOf(after, 0) > meanOf(before, 0) + 20
                         && std::abs(meanOf(after, 2) - meanOf(before, 2)) < 5,
                     qPrintable(QString("red %1 to %2, blue %3 to %4")
                                    .arg(meanOf(before, 0))
                                    .arg(meanOf(after, 0))
                                    .arg(meanOf(before, 2))
                                    .arg(meanOf(after, 2))));
        } else if (qobject_cast<GkExpPanel *>(panel) && (shows & kExposureBrightens)) {
            QVERIFY2(meanOf(after) > meanOf(before) + 10,
                     qPrintable(QString::number(meanOf(after))));
        }
        before = after;
    }
    if (moved >= 0) {
        QCOMPARE(acted, moved);
    }

    if (closeKeepsPanels) {
        // Closing the live view's tab closes the camera and keeps the panels' states.
        QPointer<GkCamera> closing = panels->m_pCamera;
        QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(0));
        QVERIFY(!panels->m_pCamera);
        QTRY_VERIFY_WITH_TIMEOUT(!closing, 60000);
        QVERIFY(!panels->m_pColorPanel->findChild<QGroupBox *>()->isEnabled());
        QSettings store(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                        QString::fromLocal8Bit(get__APP_NAME()));
        store.beginGroup("PanelStatus");
        QCOMPARE(store.childKeys().size(), 15);
        QCOMPARE(store.value("PanelHist").toLongLong(), 0LL);
    }
}

void TstSessionScenarios::snapshotAndQuickSave_data()
{
    cameraColumns();
    QTest::addColumn<QSize>("size"); // of the snapshot and the file; empty: the camera's own
    QTest::addColumn<bool>("numbered"); // the snapshot's tab is titled by its number, unsaved
    QTest::addColumn<QString>("file"); // the file's very name, or empty
    QTest::addColumn<QString>("pattern"); // what the file's name matches, or empty
    QTest::addColumn<bool>("asShown"); // the file holds what the live view shows
    QTest::addRow("usbBasicColour") << int(kUsb) << usbName(kBasicColour) << int(kBasicColour)
                                    << QSize() << true << QString() << QString() << false;
    QTest::addRow("network") << int(kNetwork) << kNetName << -1 << QSize(1920, 1080) << false
                             << "img0001.png" << QString() << true;
    // Prefix, four-digit counter, the chosen type.
    QTest::addRow("uvcStandard") << int(kUvc) << kStandardName << -1 << QSize(1280, 720) << false
                                 << QString() << "^img\\d{4}\\.png$" << false;
}

void TstSessionScenarios::snapshotAndQuickSave()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(int, model);
    QFETCH(QSize, size);
    QFETCH(bool, numbered);
    QFETCH(QString, file);
    QFETCH(QString, pattern);
    QFETCH(bool, asShown);
    start(kind, camera, model);
    QVERIFY(open());
    QVERIFY(stepFrames(1));
    GkCapturePanel *capture = m_window->m_pCtrlPanel->m_pCapturePanel;
    capture->findChild<QPushButton *>("snapButton")->click();
    QVERIFY(stepFrames(1));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_pTabWidget->count(), 2, 60000);
    if (numbered) {
        QCOMPARE(m_window->m_pTabWidget->tabText(1), QString("1*"));
    }
    QCOMPARE(m_window->currentView(), m_window->videoView()); // the snapshot is not made current
    auto *snapshot = qobject_cast<GkView *>(m_window->m_pTabWidget->widget(1));
    QCOMPARE(snapshot->type(), 1);
    if (size.isValid()) {
        QCOMPARE(snapshot->getFrameSize(), size);
    }

    m_window->m_pQuickSaveAction->trigger();
    QVERIFY(stepFrames(1));
    const QDir images(m_dir->filePath("images"));
    if (!file.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(images.entryList(QDir::Files), QStringList { file }, 60000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(images.entryList(QDir::Files).size(), 1, 60000);
    }
    const QString name = images.entryList(QDir::Files).first();
    if (!pattern.isEmpty()) {
        QVERIFY2(QRegularExpression(pattern).match(name).hasMatch(), qPrintable(name));
    }
    const QImage saved(images.filePath(name));
    QCOMPARE(saved.size(),
             size.isValid() ? size
                            : QSize(this->camera()->frameWidth(), this->camera()->frameHeight()));
    if (asShown) {
        // The file holds the picture the live view showed when it was saved.
        QCOMPARE(meanDifference(saved.convertToFormat(QImage::Format_RGB888), livePicture()), 0.0);
    }
}

void TstSessionScenarios::recordTwoSeconds_data()
{
    cameraColumns();
    QTest::addColumn<QSize>("size"); // of the recording
    QTest::addColumn<bool>("chooseSize"); // the size chosen in the capture panel first
    QTest::addColumn<int>("framesFirst"); // frames awaited before recording, or -1
    QTest::addColumn<bool>("byClock"); // two seconds awaited on the recording's start time
    QTest::addColumn<QString>("info"); // what the recording's time reads
    QTest::addColumn<bool>("infoAwaited"); // the reading awaited, not read once
    QTest::addColumn<int>("framesWhile"); // frames awaited while recording, or -1
    QTest::addColumn<bool>("statusItem"); // the status bar's record item shows the time
    QTest::addColumn<int>("recorded"); // frames the camera counts written, awaited, or -1
    QTest::addColumn<bool>("buttonSays"); // the record button reads Stop, then Record
    QTest::addColumn<bool>("inVideos"); // the file is in the videos folder
    QTest::addColumn<int>("videoFrames"); // at least this many frames in the file, or -1
    QTest::addColumn<bool>("stamps"); // every frame written at the stamp it came with
    // The basic model runs at some 88 frames a second, the cooled one at some 50 at 1920x1080.
    QTest::addRow("usbBasicColour")
        << int(kUsb) << usbName(kBasicColour) << int(kBasicColour) << QSize(1280, 960) << true << -1
        << true << "00:00:0" << false << -1 << true << 2 << true << false << 2 << false;
    QTest::addRow("usbCooledAt1920x1080")
        << int(kUsb) << usbName(kCooledColour) << int(kCooledColour) << QSize(1920, 1080) << true
        << -1 << true << "00:00:0" << false << -1 << true << 2 << true << false << 2 << false;
    // More than twelve frames while recording.
    QTest::addRow("network") << int(kNetwork) << kNetName << -1 << QSize(1920, 1080) << false << 3
                             << true << "00:00:" << false << 13 << false << -1 << true << false
                             << -1 << true;
    // A busy machine may bring fewer than ten frames in two seconds: they are awaited. The time
    // awaited reads two seconds or more: a check held up for a second would miss the one second
    // that reads 00:00:02.
    QTest::addRow("uvcStandard") << int(kUvc) << kStandardName << -1 << QSize(1280, 720) << false
                                 << 3 << false << "00:00:(0[2-9]|[1-5][0-9])$" << true << 10
                                 << false << 10 << false << true << 10 << false;
}

void TstSessionScenarios::recordTwoSeconds()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(int, model);
    QFETCH(QSize, size);
    QFETCH(bool, chooseSize);
    QFETCH(int, framesFirst);
    QFETCH(bool, byClock);
    QFETCH(QString, info);
    QFETCH(bool, infoAwaited);
    QFETCH(int, framesWhile);
    QFETCH(bool, statusItem);
    QFETCH(int, recorded);
    QFETCH(bool, buttonSays);
    QFETCH(bool, inVideos);
    QFETCH(int, videoFrames);
    QFETCH(bool, stamps);
    start(kind, camera, model);
    runFreely();
    QVERIFY(open());
    GkCamera *cam = this->camera();
    if (chooseSize && QSize(cam->frameWidth(), cam->frameHeight()) != size) {
        const int index = previewBox()->findText(
            QString("%1 x %2").arg(size.width()).arg(size.height()), Qt::MatchContains);
        QVERIFY2(index >= 0, qPrintable(QString("no %1x%2").arg(size.width()).arg(size.height())));
        previewBox()->setCurrentIndex(index);
        QTRY_COMPARE_WITH_TIMEOUT(QSize(cam->frameWidth(), cam->frameHeight()), size, 60000);
    }
    if (framesFirst >= 0) {
        // A busy machine is slow to the first frames.
        QTRY_VERIFY_WITH_TIMEOUT(frames() > framesFirst, 60000);
    }
    // The time stamps the camera gives the writer, seen on their way.
    g_stamps.clear();
    if (stamps) {
        g_realWrite = g_lib->Gesknam_WriteVideo;
        g_lib->Gesknam_WriteVideo = stampedWrite;
    }
    const auto restore = qScopeGuard([stamps] {
        if (stamps) {
            g_lib->Gesknam_WriteVideo = g_realWrite;
        }
    });
    QPushButton *record
        = m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("recordButton");
    record->click();
    QVERIFY(cam->isRecording());
    if (buttonSays) {
        QCOMPARE(record->text(), gkText("ids_stop"));
    }
    const QString file = cam->recordFile();
    if (inVideos) {
        QVERIFY(file.startsWith(m_dir->filePath("videos")));
    }
    const qint64 framesBefore = frames();
    const QRegularExpression reads(info);
    if (byClock) {
        // At least two seconds: a busy machine may let the check miss the second that reads
        // 00:00:02.
        QTRY_VERIFY_WITH_TIMEOUT(cam->recordStart().msecsTo(QTime::currentTime()) >= 2000, 60000);
    }
    if (infoAwaited) {
        QTRY_VERIFY_WITH_TIMEOUT(reads.match(cam->recordInfo()).hasMatch(), 60000);
    }
    if (framesWhile >= 0) {
        QTRY_VERIFY_WITH_TIMEOUT(frames() - framesBefore >= framesWhile, 60000);
    }
    if (!infoAwaited) {
        const QString said = cam->recordInfo();
        QVERIFY2(reads.match(said).hasMatch(),
                 qPrintable(QString("'%1', recording %2").arg(said).arg(cam->isRecording())));
    }
    if (statusItem) {
        QTRY_VERIFY_WITH_TIMEOUT(reads.match(m_window->m_pRecordItem->text()).hasMatch(), 60000);
    }
    if (recorded >= 0) {
        // A busy machine may have shown, and so recorded, fewer frames by then: they are awaited.
        QTRY_VERIFY_WITH_TIMEOUT(cam->recordedFrames() >= unsigned(recorded), 60000);
    }
    record->click();
    QVERIFY(!cam->isRecording());
    if (buttonSays) {
        QCOMPARE(record->text(), gkText("ids_reco"));
    }
    // A busy machine may not keep every frame: the status then says how many of them it kept.
    const GkRecordOutcome outcome = cam->lastRecordOutcome();
    QString said = file;
    QVERIFY(GkCapturePanel::recordEndText(REC_SAVED, said, outcome));
    QCOMPARE(m_window->statusBar()->currentMessage(), said);
    const VideoFacts video = readVideo(file);
    QVERIFY(video.opened);
    QCOMPARE(video.frames, int(outcome.keptFrames));
    if (videoFrames >= 0) {
        QVERIFY2(video.frames >= videoFrames, qPrintable(QString::number(video.frames)));
    }
    QCOMPARE(QSize(video.width, video.height), size);
    if (stamps) {
        // Every frame the writer took while recording, each at the time it came.
        QVERIFY(g_stamps.size() > 10);
        QCOMPARE(video.frames, int(g_stamps.size()));
        QVERIFY(std::is_sorted(g_stamps.begin(), g_stamps.end()));
        const long long spanMs = g_stamps.back() - g_stamps.front();
        // The stamps' span and the last frame's share, which is the recording's average frame
        // (a busy machine makes that long, so it is computed, not bounded); each on the file's
        // 5 ms clock.
        const long long n = static_cast<long long>(g_stamps.size());
        const long long expectedMs = spanMs + (spanMs + (n - 1) / 2) / (n - 1);
        QVERIFY2(qAbs(video.durationMs - expectedMs) <= 10,
                 qPrintable(QString("%1 for stamps over %2 ms in %3 frames")
                                .arg(video.durationMs)
                                .arg(spanMs)
                                .arg(n)));
    }
    QCOMPARE(video.decodedFrames, video.frames);
    QVERIFY(video.stampsIncrease);
    QVERIFY(video.distinctAtGuessedRate);
    bool ran = false;
    const QStringList warnings = readerWarnings(file, &ran);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    const QString index = indexLengthDisagreement(file, video.durationMs);
    QVERIFY2(index.isEmpty(), qPrintable(index));
}

void TstSessionScenarios::recordingWithoutFrameLeavesNoFile_data()
{
    cameraColumns();
    QTest::addColumn<bool>("trigger"); // recorded in trigger mode, where no trigger brings a frame
    QTest::addRow("usbCooledTriggered")
        << int(kUsb) << usbName(kCooledColour) << int(kCooledColour) << true;
    QTest::addRow("usbBasicColour")
        << int(kUsb) << usbName(kBasicColour) << int(kBasicColour) << false;
    QTest::addRow("network") << int(kNetwork) << kNetName << -1 << false;
    QTest::addRow("uvcStandard") << int(kUvc) << kStandardName << -1 << false;
}

// A recording stopped before any frame reached it leaves no file and says so; one frame is a
// recording.
void TstSessionScenarios::recordingWithoutFrameLeavesNoFile()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(int, model);
    QFETCH(bool, trigger);
    start(kind, camera, model);
    GkCamera *cam = open();
    QVERIFY(cam);
    QVERIFY(stepFrames(1));
    GkCapturePanel *capture = m_window->m_pCtrlPanel->m_pCapturePanel;
    if (trigger) {
        capture->findChild<QRadioButton *>("triggerRadio")->click();
    }
    QPushButton *record = capture->findChild<QPushButton *>("recordButton");
    QVERIFY(record && record->isEnabled());
    record->click();
    QVERIFY(cam->isRecording());
    const QString file = cam->recordFile();
    QVERIFY(QFileInfo::exists(file));
    // Stopped before any frame came.
    record->click();
    QVERIFY(!cam->isRecording());
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(m_window->statusBar()->currentMessage(), gkText("ids_recordempty"));
    QVERIFY(!gkText("ids_recordempty").isEmpty());
    if (trigger) {
        return;
    }

    // One frame is a recording.
    record->click();
    QVERIFY(cam->isRecording());
    const QString second = cam->recordFile();
    QVERIFY(stepFrames(1));
    record->click();
    QCOMPARE(m_window->statusBar()->currentMessage(), second);
    const VideoFacts video = readVideo(second);
    QVERIFY(video.opened);
    QCOMPARE(video.frames, 1);
}

void TstSessionScenarios::restartFindsTheSettings_data()
{
    cameraColumns();
    QTest::addColumn<QString>("row"); // the key of the colour panel's row moved
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("flip"); // the vertical flip is ticked as well
    // What the kind's library log shows of the moves.
    QTest::addColumn<QStringList>("calls");
    QTest::addRow("usbBasicColour")
        << int(kUsb) << usbName(kBasicColour) << int(kBasicColour) << "ids_hue" << 40 << false
        << QStringList({ "Geskcam_put_Hue 40" });
    QTest::addRow("network") << int(kNetwork) << kNetName << -1 << "ids_hue" << -40 << true
                             << QStringList({ "7 -40", "129 1" });
    QTest::addRow("uvcStandard") << int(kUvc) << kStandardName << -1 << "ids_bri" << 25 << false
                                 << QStringList();
}

// The panels as they were left and the values the user set come back with the camera after a
// restart, also to a camera that forgot everything: the panels show them and the device has
// them.
void TstSessionScenarios::restartFindsTheSettings()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(int, model);
    QFETCH(QString, row);
    QFETCH(int, value);
    QFETCH(bool, flip);
    QFETCH(QStringList, calls);
    const auto logged
        = [kind](const QString &call) { return kind == kUsb ? usbLogHas(call) : netLogHas(call); };
    const QString vertical = gkText("IDD_CAMERAFLIP.v");
    start(kind, camera, model);
    QVERIFY(open());
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    panels->m_pCapturePanel->changePanelStatus();
    panels->m_pColorPanel->changePanelStatus();
    sliderRowOf(panels->m_pColorPanel, gkText(qPrintable(row))).slider->setValue(value);
    if (flip) {
        panels->m_pFlipPanel->changePanelStatus();
        childWithText<QCheckBox>(panels->m_pFlipPanel, vertical)->click();
    }
    for (const QString &call : calls) {
        QVERIFY2(logged(call), qPrintable(call));
    }
    QCOMPARE(colourOnDevice(), long(value));
    closeWindow();

    forgetEverything();
    if (kind == kUvc) {
        QCOMPARE(colourOnDevice(), 0L);
    }
    startWindow();
    QVERIFY(open());
    panels = m_window->m_pCtrlPanel;
    QVERIFY(panels->m_pCapturePanel->isCollapse());
    QVERIFY(!panels->m_pColorPanel->isCollapse());
    QVERIFY(panels->m_pExpPanel->isCollapse());
    QCOMPARE(sliderRowOf(panels->m_pColorPanel, gkText(qPrintable(row))).slider->value(), value);
    // The camera was given the values again.
    for (const QString &call : calls) {
        QVERIFY2(logged(call), qPrintable(call));
    }
    // What the panels show is what the camera does.
    QCOMPARE(colourOnDevice(), long(value));
    if (flip) {
        QVERIFY(childWithText<QCheckBox>(panels->m_pFlipPanel, vertical)->isChecked());
        int flipped = 0;
        QCOMPARE(
            g_lib->Gesknam_get_Para(cameraAs<GkNCamera>()->m_hCam, GESKNAM_PARA_VFLIP, &flipped),
            0);
        QCOMPARE(flipped, 1);
    }
}

void TstSessionScenarios::heldGuiThread_data()
{
    cameraColumns();
    QTest::addRow("usbBasicColour") << int(kUsb) << usbName(kBasicColour) << int(kBasicColour);
    QTest::addRow("network") << int(kNetwork) << kNetName << -1;
    QTest::addRow("uvcStandard") << int(kUvc) << kStandardName << -1;
}

// A GUI thread held by a long task while the camera goes on making frames: once it is back, it
// takes the newest frame once, not every frame made meanwhile, and goes on from there.
void TstSessionScenarios::heldGuiThread()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(int, model);
    start(kind, camera, model);
    QVERIFY(open());
    if (kind == kUvc) {
        holdWhileUvcStreams();
    } else {
        holdWhileLibraryMakesFrames();
    }
}

void TstSessionScenarios::holdWhileLibraryMakesFrames()
{
    QVERIFY(stepFrames(1));
    GkCamera *cam = camera();
    unsigned rateFrames = 0;
    unsigned ms = 0;
    unsigned madeBefore = 0;
    if (m_kind == kUsb) {
        QCOMPARE(g_lib->Geskcam_get_FrameRate(
                     cameraAs<GkUCamera>()->m_hCam, &rateFrames, &ms, &madeBefore),
                 0);
    }
    const qint64 pulled = frames();

    // The GUI thread held while the library makes ten frames, each let through once the one
    // before is made and announced, however long a busy machine takes for it.
    for (int i = 0; i < 10; ++i) {
        if (m_kind == kUsb) {
            SimUsb_Step(1);
            QVERIFY(holdUntilUsbSettled());
        } else {
            SimNet_Step(1);
            QVERIFY(holdUntilNetSettled());
        }
    }
    if (m_kind == kUsb) {
        unsigned made = 0;
        QCOMPARE(
            g_lib->Geskcam_get_FrameRate(cameraAs<GkUCamera>()->m_hCam, &rateFrames, &ms, &made),
            0);
        QCOMPARE(made, madeBefore + 10);
    }

    // The newest frame is pulled once, not once for every frame made while the GUI was away:
    // every announcement was queued before the loop ran again, and the next frame's pull, queued
    // after them all, is the second.
    QTRY_VERIFY_WITH_TIMEOUT(camera() == cam && frames() > pulled, 60000);
    QCOMPARE(frames(), pulled + 1);
    QVERIFY(stepFrames(1));
    QCOMPARE(frames(), pulled + 2);
}

void TstSessionScenarios::holdWhileUvcStreams()
{
    QVERIFY(stepFrames(2));
    auto *cam = cameraAs<GkSCamera>();
    auto *view = qobject_cast<GkVideoView *>(m_window->videoView());
    QVERIFY(view);
    QCOMPARE(view->getCanvasSize(), QSize(1280, 720));

    // Every frame the stream thread hands on, as it hands it on. The stream thread may still be
    // inside the slot when the connection is undone, so what the slot fills is shared with it
    // rather than on this function's stack.
    struct Made
    {
        std::mutex mutex;
        QList<QVector<QRgb>> samples;
        int count()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return samples.size();
        }
    };
    const auto made = std::make_shared<Made>();
    const QMetaObject::Connection watching = connect(
        cam->m_pDevice,
        &GkSCMOS::imageCome,
        this,
        [made](const QImage &image) {
            const QVector<QRgb> sample = sampleOf(image);
            std::lock_guard<std::mutex> lock(made->mutex);
            made->samples << sample;
        },
        Qt::DirectConnection);
    const auto unwatch = qScopeGuard([&] { disconnect(watching); });
    ShownLog log(view->m_pCanvas);
    cam->installEventFilter(&log);
    const auto unfilter = qScopeGuard([&] { cam->removeEventFilter(&log); });
    log.note();

    // The GUI thread held while the camera streams 90 frames (three seconds at its 30 frames a
    // second), each from another place on the specimen. Each frame is awaited on the stream
    // thread before the next is let through, so that none is made over the stage's next place,
    // however slowly a busy machine turns them out.
    const size_t frameBytes = size_t(1280) * 720 * 3;
    const size_t before = heapInUse();
    const int count = 90;
    for (int i = 0; i < count; ++i) {
        m_sim->setStage(40.0 * (i + 1), 25.0 * (i + 1));
        m_sim->step(1);
        QDeadlineTimer deadline(60000);
        while (made->count() <= i && !deadline.hasExpired()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QVERIFY2(made->count() == i + 1,
                 qPrintable(QString("frame %1 came as frame %2").arg(i + 1).arg(made->count())));
    }
    const size_t after = heapInUse();
    if (before > 0) {
        QVERIFY2(after < before + 2 * frameBytes,
                 qPrintable(QString("%1 MB more over %2 frames")
                                .arg((double(after) - double(before)) / 1e6)
                                .arg(count)));
    }
    disconnect(watching);

    // The first picture the view shows afterwards is the newest frame.
    const QVector<QRgb> newest = made->samples.last();
    QTRY_VERIFY_WITH_TIMEOUT((log.note(), log.shown.last() == newest), 60000);
    QVERIFY(log.shown.size() >= 2);
    QVERIFY(made->samples.at(made->samples.size() - 2) != newest);
    QVERIFY2(log.shown.at(1) == newest,
             qPrintable(QString("%1 pictures shown after the stall").arg(log.shown.size() - 1)));
    // The frame count is the camera's: the frames the view never met count too.
    QTRY_VERIFY_WITH_TIMEOUT(cam->m_nFrames >= unsigned(2 + count), 60000);
}

void TstSessionScenarios::removedWhileOpen_data()
{
    cameraColumns();
    QTest::addColumn<bool>("framed"); // a frame shown before it goes
    QTest::addColumn<bool>("listEmpties"); // the list is left with its placeholder, in time
    QTest::addColumn<bool>("quickSaveOff"); // quick save is disabled with no camera
    QTest::addColumn<bool>("entryAwaited"); // its entry awaited before the click again
    QTest::addRow("usbBasicColour") << int(kUsb) << usbName(kBasicColour) << int(kBasicColour)
                                    << false << false << true << true;
    QTest::addRow("network") << int(kNetwork) << kNetName << -1 << true << true << true << false;
    QTest::addRow("uvcStandard") << int(kUvc) << kStandardName << -1 << true << false << false
                                 << false;
}

void TstSessionScenarios::removedWhileOpen()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(int, model);
    QFETCH(bool, framed);
    QFETCH(bool, listEmpties);
    QFETCH(bool, quickSaveOff);
    QFETCH(bool, entryAwaited);
    start(kind, camera, model);
    QVERIFY(open());
    if (framed) {
        QVERIFY(stepFrames(1));
    }
    MessageWatch messages;
    QVERIFY(unplug());
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 60000);
    QCOMPARE(messages.texts.first(), gkText("ids_surpriseremoval"));
    QVERIFY(!this->camera());
    QCOMPARE(m_window->m_pTabWidget->count(), 0);
    if (listEmpties) {
        QTRY_COMPARE_WITH_TIMEOUT(listNames(), QStringList(gkText("ids_nodevice")), 60000);
    } else {
        QVERIFY(!listNames().contains(camera));
    }
    if (quickSaveOff) {
        QVERIFY(!m_window->m_pQuickSaveAction->isEnabled());
    }

    // Plugged in again, it opens without a restart.
    QVERIFY(plug());
    if (entryAwaited) {
        QTRY_VERIFY_WITH_TIMEOUT(listEntry(camera), 60000);
    }
    QVERIFY(open());
    QVERIFY(stepFrames(1));
    QCOMPARE(m_window->m_pTabWidget->count(), 1);
    QCOMPARE(messages.texts.size(), 1);
}

void TstSessionScenarios::removedWhileRecording_data()
{
    cameraColumns();
    QTest::addColumn<int>("framesFirst"); // frames awaited before recording, or -1
    // Frames awaited as the camera counts them written, not as they came: those the device
    // made while the file was being opened are not in it.
    QTest::addColumn<bool>("countedWritten");
    QTest::addColumn<bool>("tabsGone"); // no tab is left
    QTest::addColumn<int>("videoFrames"); // at least this many frames in the file
    QTest::addColumn<bool>("reopens"); // found again, it opens and streams without a word
    QTest::addRow("usbBasicColour") << int(kUsb) << usbName(kBasicColour) << int(kBasicColour) << -1
                                    << false << false << 1 << false;
    QTest::addRow("network") << int(kNetwork) << kNetName << -1 << -1 << false << true << 5 << true;
    QTest::addRow("uvcStandard") << int(kUvc) << kStandardName << -1 << 2 << true << true << 5
                                 << false;
}

void TstSessionScenarios::removedWhileRecording()
{
    QFETCH(int, kind);
    QFETCH(QString, camera);
    QFETCH(int, model);
    QFETCH(int, framesFirst);
    QFETCH(bool, countedWritten);
    QFETCH(bool, tabsGone);
    QFETCH(int, videoFrames);
    QFETCH(bool, reopens);
    start(kind, camera, model);
    runFreely();
    QVERIFY(open());
    GkCamera *cam = this->camera();
    if (framesFirst >= 0) {
        QTRY_VERIFY_WITH_TIMEOUT(frames() > framesFirst, 60000);
    }
    m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QPushButton *>("recordButton")->click();
    QVERIFY(cam->isRecording());
    const QString file = cam->recordFile();
    if (countedWritten) {
        QTRY_VERIFY_WITH_TIMEOUT(cam->recordedFrames() >= 5, 60000);
    } else {
        const qint64 before = frames();
        QTRY_VERIFY_WITH_TIMEOUT(frames() > before + 5, 60000);
    }
    MessageWatch messages;
    QVERIFY(unplug());
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 60000);
    QCOMPARE(messages.texts.first(), gkText("ids_surpriseremoval"));
    QVERIFY(!this->camera());
    if (tabsGone) {
        QCOMPARE(m_window->m_pTabWidget->count(), 0);
    }
    QCOMPARE(m_window->statusBar()->currentMessage(), file);
    const VideoFacts video = readVideo(file);
    QVERIFY(video.opened);
    QVERIFY(video.frames >= videoFrames);
    QCoreApplication::processEvents();
    QCOMPARE(messages.texts.size(), 1);

    if (reopens) {
        QVERIFY(plug());
        QVERIFY(open());
        QTRY_VERIFY_WITH_TIMEOUT(frames() > 1, 60000);
        QCOMPARE(messages.texts.size(), 1);
    }
}

QTEST_MAIN(TstSessionScenarios)
#include "tst_sessionscenarios.moc"
