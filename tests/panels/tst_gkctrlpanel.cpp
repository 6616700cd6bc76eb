// The control-panel coordinator on its own, with the simulated USB cameras and a small host that
// makes real live and image views: the column and the camera list, the panels fitted to each
// model, the exposure step and the times sent, the camera's reports, a failed open, hot-plug by the
// open camera's identity, errors, the exposure dialog outliving its camera, snapshots, histograms
// and levels, triggering, and the stored collapsed states.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "buildinfo.h"
#include "cfg.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkauxrect.h"
#include "gkbitdepthpanel.h"
#include "gkcamlistpanel.h"
#include "gkcapturepanel.h"
#include "gkchromapanel.h"
#include "gkcolorpanel.h"
#include "gkctrlpanel.h"
#include "gkdfcpanel.h"
#include "gkexppanel.h"
#include "gkexptimeeditdialog.h"
#include "gkflippanel.h"
#include "gkframepanel.h"
#include "gkhistpanel.h"
#include "gkhistwidget.h"
#include "gkimageview.h"
#include "gklabel.h"
#include "gklibloader.h"
#include "gkmiscpanel.h"
#include "gkpowerpanel.h"
#include "gkpresentwidget.h"
#include "gksamplepanel.h"
#include "gktecpanel.h"
#include "gkucamera.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "gkwbpanel.h"
#include "maploader.h"
#include "modalwatch.h"
#include "panelrows.h"
#include "simlog.h"
#include "testsettings.h"

namespace {

// Indices into the simulator's model table, as modelName() and SimUsb_Attach() take them.
enum SimModel : int { kCooledColour = 0, kMonochrome = 1, kBasicColour = 2 };

QString modelName(int model)
{
    return QString::fromUtf8(SimUsb_Model(model)->name);
}

// The tabs as the coordinator hands them over, and the main window's other services.
class Host : public GkViewHost, public GkCtrlPanelHost
{
public:
    struct Tab
    {
        // Turns null by itself when the view is deleted, so a tab record does not keep a dangling
        // pointer.
        QPointer<GkView> view;
        QString title;
        double resolution = 0;
        bool current = false;
    };

    // Installs itself for both interfaces. init() therefore makes the host before the coordinator
    // that will ask for it.
    Host()
    {
        GkViewHost::install(this);
        GkCtrlPanelHost::install(this);
    }
    // Deletes the views still alive. Those already deleted, for example after a failed open or an
    // error, are null in the list, and deleting null does nothing.
    ~Host() override
    {
        for (const QPointer<GkView> &view : qAsConst(made)) {
            delete view.data();
        }
    }

    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return m_dir.path(); }
    void setLastFolder(QString const &) override { }
    // One counter serves images and videos, so two calls do not give the same name: img1.png, then
    // rec2.mp4.
    QString getSaveFileName(bool video) override
    {
        return m_dir.filePath(QString("%1%2").arg(video ? "rec" : "img").arg(++names)
                              + (video ? ".mp4" : ".png"));
    }
    bool withLayer() const override { return true; }
    GkView *currentView() const override { return current; }
    // The view has no parent and is kept in the list of views made, which lets the destructor
    // delete it and a test see whether it is gone.
    GkView *createVideoView() override
    {
        made << new GkVideoView(true);
        return made.last();
    }
    GkView *createImageView(bool unsaved) override
    {
        made << new GkImageView(unsaved);
        return made.last();
    }
    // Records the arguments for the tests and keeps the two pointers that currentView() and
    // videoView() answer with. A view added without makeCurrent leaves the current one as it was.
    void addViewTab(GkView *view,
                    QString title,
                    int width,
                    int height,
                    double resolution,
                    bool makeCurrent) override
    {
        view->setInitSize(width, height);
        tabs.append({ view, title, resolution, makeCurrent });
        if (makeCurrent) {
            current = view;
        }
        // Type 0 is the live view; snapshots have type 1 and must not take its place.
        if (view->type() == 0) {
            live = view;
        }
    }
    GkView *videoView() const override { return live; }
    void resetAdvStatus(bool enable) override { advEnabled = enable; }

    double calibrationResolution() const override { return calibration; }
    void reLayoutActions() override { ++relayouts; }
    void updateStatusBar() override { }
    void showStatusMessage(const QString &text) override { messages << text; }
    // Counts the call, then deletes the live view at once. The guarded pointers to it in the
    // lists, the current view and the live view become null with that.
    void discardLiveView() override
    {
        ++discarded;
        delete live.data();
    }

    QList<QPointer<GkView>> made;
    QList<Tab> tabs;
    QPointer<GkView> current;
    QPointer<GkView> live;
    // Answer of calibrationResolution(); a test sets it before a snapshot is taken.
    double calibration = 0;
    bool advEnabled = false;
    int relayouts = 0;
    int discarded = 0;
    int names = 0;
    QStringList messages;

private:
    QTemporaryDir m_dir;
};

// A user's click: only an enabled button takes it.
void clickOn(QAbstractButton *button)
{
    QVERIFY(button);
    button->click();
}

// The hot-plug callback as the main window registers it, counting its calls.
std::atomic<int> g_hotPlugs { 0 };

// The context is the plain pointer given at registration, so the callback has to be unregistered
// before that coordinator is deleted. The count is raised after the emission: a test that sees it
// rise knows the signal has been sent.
void hotPlugCallback(void *context)
{
    emit static_cast<GkCtrlPanel *>(context)->eventHotPlug(QString());
    ++g_hotPlugs;
}

// A library entry replaced for the scope of a test.
template<typename Fn>
class EntryOverride
{
public:
    // Keeps the old entry before writing the new one, and holds a reference to the place it came
    // from.
    EntryOverride(Fn &entry, Fn replacement)
        : m_entry(entry)
        , m_saved(entry)
    {
        m_entry = replacement;
    }
    // Puts the old entry back on every way out of the scope, also when a failed check returns from
    // the test early.
    ~EntryOverride() { m_entry = m_saved; }

private:
    Fn &m_entry;
    Fn m_saved;
};

// A network record a test makes, as the library's enumeration.
GesknamDevice g_netRecord = {};

// Answers with the one record the test has filled in, or with 0 when there is no array or no room
// in it.
int netEnumAnswer(GesknamDevice *devices, int capacity)
{
    if (!devices || capacity < 1) {
        return 0;
    }
    devices[0] = g_netRecord;
    return 1;
}

// The resolution ratios a test gives by index, as numerator / denominator.
int g_ratioNumerator[2] = { 1, 1 };

// The denominator is 1, so the numerator alone is the ratio. An index of 2 or more is answered
// with the entry at 1, which keeps the read inside the array.
int32_t ratioAnswer(HGeskcam, unsigned index, int *denominator, int *numerator)
{
    *denominator = 1;
    *numerator = g_ratioNumerator[index < 2 ? index : 1];
    return GESKCAM_S_OK;
}

// Whether a region rectangle of a live canvas is shown; the canvas keeps its rectangles to itself.
struct CanvasRects : GkPresentWidget
{
    // Naming the members through the derived struct gives access to protected ones, and the member
    // pointer then works on a plain GkPresentWidget; no object of this struct is made. A type
    // other than ART_WHITEBALANCE selects the exposure rectangle.
    static bool shown(GkPresentWidget *canvas, eAuxRectType type)
    {
        GkAuxRect *GkPresentWidget::*member
            = type == ART_WHITEBALANCE ? &CanvasRects::m_pWBRect : &CanvasRects::m_pAERect;
        return !(canvas->*member)->m_bHidden;
    }
};

} // namespace

// Each test starts with a reset simulator, temporary settings, a fresh host and a fresh
// coordinator from init(). It opens a camera by clicking its label through open(), then drives the
// coordinator through its panels, the camera's signals or the simulator, and checks the panels,
// the host's records and the log of library calls.
class TstGkCtrlPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void columnAtConstruction();
    void placeholderGivesWayToNetworkCamera();
    void networkNameShownAsItIs();
    void panelsFitTheModel_data();
    void panelsFitTheModel();
    void formatExpTime_data();
    void formatExpTime();
    void stepFromLightSource_data();
    void stepFromLightSource();
    void sentTimeStaysInCameraRange_data();
    void sentTimeStaysInCameraRange();
    void exposureReportShownOncePerValue();
    void echoesReachTheirPanel_data();
    void echoesReachTheirPanel();
    void failedOpen_data();
    void failedOpen();
    void hotPlugByIdentity_data();
    void hotPlugByIdentity();
    void errorEvents_data();
    void errorEvents();
    void exposureDialogOutlivesCamera();
    void snapshotResolution_data();
    void snapshotResolution();
    void regionRectanglesFollowPanels_data();
    void regionRectanglesFollowPanels();
    void histogramCopiedAndQueued();
    void histogramFollowsPanel();
    void levelsCopiedOnDelivery();
    void triggerTimeText_data();
    void triggerTimeText();
    void triggerOutOfRangeRefused();
    void loopRunLocksControls();
    void panelStatesStored();

private:
    // False when the model is not listed as well as when opening it failed.
    bool open(int model);
    QStringList listNames() const;
    // Null without an open camera or with one of another class, so it is used after a successful
    // open().
    GkUCamera *camera() const { return qobject_cast<GkUCamera *>(m_panel->m_pCamera); }

    GKLibLoader m_loader;
    MapLoader m_table;
    // Declared in the order of creation; members are destroyed in reverse, the coordinator first
    // and the settings last.
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<Host> m_host;
    QScopedPointer<GkCtrlPanel> m_panel;
};

void TstGkCtrlPanel::initTestCase()
{
    // The library's entries are called from init() on, so nothing can run when loading fails.
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
    g_langcnt = 15;
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkCtrlPanel::init()
{
    SimUsb_Reset();
    SimUsb_SetStepMode(1);
    SimUsb_ClearLog();
    // The order matters from here: the settings are in place before a coordinator can read or
    // store panel states, and the host before the coordinator uses it.
    m_settings.reset(new TemporarySettings);
    m_host.reset(new Host);
    m_panel.reset(new GkCtrlPanel);
    // Registers the plain pointer to the coordinator; cleanup() has to take it back.
    g_lib->Geskcam_HotPlug(&hotPlugCallback, m_panel.data());
}

void TstGkCtrlPanel::cleanup()
{
    // Comes first, since the callback would otherwise emit on a deleted coordinator.
    g_lib->Geskcam_HotPlug(nullptr, nullptr);
    // The coordinator goes before the host, whose services it uses.
    m_panel.reset();
    m_host.reset();
    // A closed camera waits for its deletion in the event queue. Delivering that now keeps it from
    // reaching into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SimUsb_SetStepMode(0);
    SimUsb_Reset();
    // The settings outlive the coordinator, so whatever it stores on its way out lands in the
    // temporary ones.
    m_settings.reset();
}

// Clicks the first label with the model's name, as a user would. The click is handled before
// mouseClick() returns, so the camera pointer already tells whether the open succeeded.
bool TstGkCtrlPanel::open(int model)
{
    for (GkLabel *label : m_panel->m_pCamListPanel->findChildren<GkLabel *>()) {
        // Labels taken off the list stay children of the panel until they are deleted, but are
        // hidden. isHidden() is asked because isVisible() would be false for every label here: the
        // panel itself is not shown.
        if (!label->isHidden() && label->text() == modelName(model)) {
            QTest::mouseClick(label, Qt::LeftButton);
            return m_panel->m_pCamera != nullptr;
        }
    }
    return false;
}

QStringList TstGkCtrlPanel::listNames() const
{
    QStringList names;
    for (const GKCamList &entry : m_panel->m_pCamListPanel->getCamList()) {
        names << entry.name;
    }
    return names;
}

void TstGkCtrlPanel::columnAtConstruction()
{
    GkCtrlPanel &c = *m_panel;
    QCOMPARE(c.m_allPanels.size(), 22);
    // Order counts as well as membership. Fifteen of the 22 panels stand in the column before a
    // camera is chosen.
    QCOMPARE(c.m_activePanels,
             (QVector<GkPanel *> { c.m_pCamListPanel,
                                   c.m_pNCapturePanel,
                                   c.m_pNExpPanel,
                                   c.m_pTWBPanel,
                                   c.m_pColorPanelStd,
                                   c.m_pPowerPanel,
                                   c.m_pFramePanel,
                                   c.m_pChromaPanelStd,
                                   c.m_pFlipPanel,
                                   c.m_pSamplePanel,
                                   c.m_pBitdepthPanel,
                                   c.m_pHistPanel,
                                   c.m_pDfcPanel,
                                   c.m_pTecPanel,
                                   c.m_pMiscPanel }));
    for (GkPanel *panel : qAsConst(c.m_allPanels)) {
        const bool active = c.m_activePanels.contains(panel);
        // isHidden() tells whether the panel itself was hidden, and works although the column is
        // not on screen.
        QCOMPARE(panel->isHidden(), !active);
        // Without stored states, only the camera list and the capture panel start expanded.
        const bool expanded = panel == c.m_pCamListPanel || panel == c.m_pNCapturePanel;
        if (active) {
            QCOMPARE(panel->isCollapse(), !expanded);
        }
    }
    // No camera: the list works, the controls do not.
    QVERIFY(c.m_pCamListPanel->findChild<QGroupBox *>()->isEnabled());
    QVERIFY(!c.m_pColorPanel->findChild<QGroupBox *>()->isEnabled());
    QVERIFY(!c.m_pNCapturePanel->findChild<QPushButton *>("snapButton")->isEnabled());
    QCOMPARE(
        listNames(),
        QStringList({ modelName(kCooledColour), modelName(kMonochrome), modelName(kBasicColour) }));
    QVERIFY(!c.m_pCamera);
}

void TstGkCtrlPanel::placeholderGivesWayToNetworkCamera()
{
    // The fixture's coordinator was built with three cameras attached. Detaching them and building
    // a second one gives a list that is empty from the start.
    SimUsb_DetachAll();
    GkCtrlPanel panel;
    QCOMPARE(panel.m_pCamListPanel->getCamList().size(), 1);
    QCOMPARE(panel.m_pCamListPanel->getCamList().first().kind, int(GKCamList::KIND_NODEVICE));
    QCOMPARE(panel.m_pCamListPanel->getCamList().first().name, gkText("ids_nodevice"));
    // The placeholder is an entry like the others, so the coordinator itself must refuse it even
    // if a click came through.
    panel.onCamClicked(panel.m_pCamListPanel->getCamList().first());
    QVERIFY(!panel.m_pCamera);

    // The network library lists its camera only once it has been started and has found it.
    SimNet_Reset();
    // The events of the library are ignored here; the test passes the one it needs to the
    // coordinator itself.
    g_lib->Gesknam_Init([](unsigned, unsigned, void *, GesknamEventExtra *) {}, nullptr);
    // Stopped on every way out, a failed wait included: its discovery thread must not run on into
    // the next test, which would find the library already started.
    const auto stopNetwork = qScopeGuard([] { g_lib->Gesknam_Fini(); });
    GesknamDevice devices[GESKNAM_MAX] = {};
    // Discovery takes its time on another thread, so the enumeration is repeated until it finds
    // the camera or ten seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT(g_lib->Gesknam_Enum(devices, GESKNAM_MAX) > 0, 10000);
    // Makes the coordinator read the network list again. The placeholder has to go, leaving one
    // entry.
    panel.notifyEvent(GESKNAM_EVENT_ENUM, 0);
    const QList<GKCamList> list = panel.m_pCamListPanel->getCamList();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().kind, int(GKCamList::KIND_NETWORK));
    QCOMPARE(list.first().name, QString::fromUtf8(devices[0].displayname));
}

void TstGkCtrlPanel::networkNameShownAsItIs()
{
    // Markup, and no end inside the field: the flags word follows the name in the record.
    std::memset(&g_netRecord, 0, sizeof(g_netRecord));
    const QByteArray markup = "<b>Net</b>";
    // Fills the field to its last byte, so no terminating zero is inside it. The reader must stop
    // at the field's end instead of running on.
    std::memset(g_netRecord.displayname, 'x', sizeof(g_netRecord.displayname));
    std::memcpy(g_netRecord.displayname, markup.constData(), size_t(markup.size()));
    // The model field is filled in the same way, so it has no terminating zero either.
    std::memset(g_netRecord.model, 'm', sizeof(g_netRecord.model));
    // Stays in force until the test returns, then the library's own enumeration is back.
    EntryOverride<decltype(GKLibLoader::Gesknam_Enum)> enumerate(g_lib->Gesknam_Enum,
                                                                 netEnumAnswer);
    m_panel->notifyEvent(GESKNAM_EVENT_ENUM, 0);
    // The markup has 10 characters and is followed by 246 times x, which makes the 256 characters
    // of the field.
    const QString name = QString::fromLatin1(markup) + QString(256 - markup.size(), 'x');
    // The network camera is listed after the three USB cameras.
    QCOMPARE(listNames().last(), name);
    GkLabel *label = nullptr;
    for (GkLabel *l : m_panel->m_pCamListPanel->findChildren<GkLabel *>()) {
        if (l->text() == name) {
            label = l;
        }
    }
    QVERIFY(label);
    // Every character is drawn, the tags included.
    QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(name));
}

void TstGkCtrlPanel::panelsFitTheModel_data()
{
    QTest::addColumn<int>("model");
    // The panels expected for the model, from the top of the column to the bottom.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("expInCapture");
    QTest::addColumn<QString>("firstResolution");
    QTest::addRow("cooledColour") << int(kCooledColour)
                                  << QStringList { "list",  "trigger", "twb",  "colour", "power",
                                                   "frame", "chroma",  "flip", "sample", "bitdepth",
                                                   "hist",  "dfc",     "tec" }
                                  << true << "3840 x 2160";
    // No white balance and no colour mode on a monochrome sensor; the trigger panel carries
    // the exposure.
    QTest::addRow("monochrome") << int(kMonochrome)
                                << QStringList { "list", "trigger",  "colour", "power", "frame",
                                                 "flip", "bitdepth", "hist",   "dfc" }
                                << true << "2732 x 2048";
    QTest::addRow("basicColour") << int(kBasicColour)
                                 << QStringList { "list",   "capture", "exposure", "twb",
                                                  "colour", "power",   "frame",    "chroma",
                                                  "flip",   "hist",    "dfc" }
                                 << false << "1280 x 960";
}

void TstGkCtrlPanel::panelsFitTheModel()
{
    QFETCH(int, model);
    QFETCH(QStringList, shown);
    QFETCH(bool, expInCapture);
    QFETCH(QString, firstResolution);
    GkCtrlPanel &c = *m_panel;
    // Readable names for the panels, so a failed comparison prints words instead of addresses.
    const QMap<GkPanel *, QString> names {
        { c.m_pCamListPanel, "list" },
        { c.m_pNCapturePanel, "capture" },
        { c.m_pTriggerPanel, "trigger" },
        { c.m_pNExpPanel, "exposure" },
        { c.m_pLLExpPanel, "llexposure" },
        { c.m_pTWBPanel, "twb" },
        { c.m_pAWBPanel, "awb" },
        { c.m_pRGBWBPanel, "rgbwb" },
        { c.m_pRGBWBPanelUvc, "rgbwbuvc" },
        { c.m_pColorPanelStd, "colour" },
        { c.m_pColorPanelUvc, "colouruvc" },
        { c.m_pPowerPanel, "power" },
        { c.m_pFramePanel, "frame" },
        { c.m_pChromaPanelStd, "chroma" },
        { c.m_pChromaPanelUvc, "chromauvc" },
        { c.m_pFlipPanel, "flip" },
        { c.m_pSamplePanel, "sample" },
        { c.m_pBitdepthPanel, "bitdepth" },
        { c.m_pHistPanel, "hist" },
        { c.m_pDfcPanel, "dfc" },
        { c.m_pTecPanel, "tec" },
        { c.m_pMiscPanel, "misc" },
    };
    QVERIFY(open(model));
    QStringList active;
    for (GkPanel *panel : qAsConst(c.m_activePanels)) {
        active << names.value(panel);
    }
    QCOMPARE(active, shown);
    QStringList visible;
    // Looks at what is really hidden, apart from the coordinator's own list. A panel that was left
    // visible without being active would show up here.
    for (GkPanel *panel : qAsConst(c.m_allPanels)) {
        if (!panel->isHidden()) {
            visible << names.value(panel);
        }
    }
    QCOMPARE(visible, shown);
    QCOMPARE(c.m_bExpInCapture, expInCapture);
    QCOMPARE(c.m_pCapturePanel->findChild<QComboBox *>("previewBox")->itemText(0), firstResolution);
    // Opening a camera lays out the main window's actions once, not once for each panel that
    // changed.
    QCOMPARE(m_host->relayouts, 1);
    QCOMPARE(m_host->tabs.size(), 1);
    QCOMPARE(m_host->tabs.first().title, camera()->displayName());
    QVERIFY(m_host->advEnabled);
    // The timer starts with the camera; after a failed open there is none.
    QVERIFY(c.m_pStatusTimer && c.m_pStatusTimer->isActive());
}

void TstGkCtrlPanel::formatExpTime_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<qlonglong>("step");
    QTest::addColumn<qlonglong>("minimum");
    QTest::addColumn<qlonglong>("time");
    QTest::addColumn<qlonglong>("expected");
    // 12345 is 1.23 steps of 10000 and goes down to one step. The next row sits exactly on the
    // half, 1.5 steps, and goes up to two.
    QTest::addRow("step10msRoundsDown")
        << int(kBasicColour) << 10000LL << 50LL << 12345LL << 10000LL;
    QTest::addRow("step10msHalfRoundsUp")
        << int(kBasicColour) << 10000LL << 50LL << 15000LL << 20000LL;
    // 3000 is 0.36 of a step and rounds to 0, which is below the minimum of 100, so one step is
    // added: 8333.
    QTest::addRow("step8333RaisedAboveMinimum")
        << int(kBasicColour) << 8333LL << 100LL << 3000LL << 8333LL;
    // Lowered by one step only, not to the 5 s ceiling.
    QTest::addRow("triggerCeilingOneStepDown")
        << int(kCooledColour) << 10000LL << 10LL << 6000000LL << 5990000LL;
    // With a step of 1 each microsecond is a whole step, so the time comes back as it was.
    QTest::addRow("dcStepUnchanged") << int(kBasicColour) << 1LL << 50LL << 12345LL << 12345LL;
}

void TstGkCtrlPanel::formatExpTime()
{
    QFETCH(int, model);
    QFETCH(qlonglong, step);
    QFETCH(qlonglong, minimum);
    QFETCH(qlonglong, time);
    QFETCH(qlonglong, expected);
    QVERIFY(open(model));
    // Set after the open, so that the values of the row stand and not those that came with the
    // camera.
    m_panel->m_expTime.m_llExpTimeStep = step;
    m_panel->m_pCamera->m_curParam.ExposureTime.min = minimum;
    QCOMPARE(qlonglong(m_panel->formatExpTime(long(time))), expected);
}

void TstGkCtrlPanel::stepFromLightSource_data()
{
    // The step arrives in milliseconds as a float and is kept in whole microseconds: 10.0 becomes
    // 10000 and 8.333333 becomes 8333.
    QTest::addColumn<float>("ms");
    QTest::addColumn<qlonglong>("step");
    QTest::addRow("ac50Hz") << 10.0f << 10000LL;
    QTest::addRow("ac60Hz") << 8.333333f << 8333LL;
    QTest::addRow("dc") << 0.001f << 1LL;
    // Zero, a negative number and NaN all give a step of 1. A step of 0 could not be used to round
    // times to whole steps.
    QTest::addRow("zero") << 0.0f << 1LL;
    QTest::addRow("negative") << -5.0f << 1LL;
    QTest::addRow("notANumber") << std::numeric_limits<float>::quiet_NaN() << 1LL;
}

void TstGkCtrlPanel::stepFromLightSource()
{
    QFETCH(float, ms);
    QFETCH(qlonglong, step);
    QVERIFY(open(kBasicColour));
    m_panel->onExpTimeStepChanged(ms);
    QCOMPARE(m_panel->m_expTime.m_llExpTimeStep, step);
    // Every time is a whole number of steps, whatever the step came from.
    QCOMPARE(qlonglong(m_panel->formatExpTime(123456)) % step, 0LL);
}

void TstGkCtrlPanel::sentTimeStaysInCameraRange_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<qlonglong>("minimum");
    QTest::addColumn<qlonglong>("maximum");
    QTest::addColumn<qlonglong>("time");
    // The time formatExpTime() gives may lie outside the camera's range; what is sent must not.
    // The two are therefore checked apart.
    QTest::addColumn<qlonglong>("shown");
    QTest::addColumn<qlonglong>("sent");
    // One step up and one step down both leave a range narrower than the step.
    QTest::addRow("rangeNarrowerThanStep")
        << int(kBasicColour) << 12000LL << 15000LL << 14000LL << 10000LL << 12000LL;
    // The trigger ceiling lies above what the camera takes.
    QTest::addRow("ceilingAboveCameraMaximum")
        << int(kCooledColour) << 10LL << 4000000LL << 4500000LL << 4500000LL << 4000000LL;
}

void TstGkCtrlPanel::sentTimeStaysInCameraRange()
{
    QFETCH(int, model);
    QFETCH(qlonglong, minimum);
    QFETCH(qlonglong, maximum);
    QFETCH(qlonglong, time);
    QFETCH(qlonglong, shown);
    QFETCH(qlonglong, sent);
    QVERIFY(open(model));
    m_panel->m_expTime.m_llExpTimeStep = 10000;
    // A reference into the camera's own parameters, so the last check reads what the coordinator
    // wrote there.
    stParam &range = m_panel->m_pCamera->m_curParam.ExposureTime;
    range.min = minimum;
    range.max = maximum;
    range.value = time;
    QCOMPARE(qlonglong(m_panel->formatExpTime(long(time))), shown);
    // Opening the camera may have sent times of its own; after this the log holds just what the
    // release sends.
    SimUsb_ClearLog();
    m_panel->onSliderExpTimeReleased();
    QVERIFY(putLog().contains(QString("Geskcam_put_ExpoTime %1").arg(sent)));
    // The camera's parameters keep the time that was sent, not the one rounded to steps.
    QCOMPARE(range.value, sent);
}

void TstGkCtrlPanel::exposureReportShownOncePerValue()
{
    QVERIFY(open(kBasicColour));
    m_panel->m_expTime.m_llExpTimeStep = 10000;
    GkExpPanel *exposure = m_panel->m_pExpPanel;
    QPushButton *label = exposure->findChild<QPushButton *>("expTimeButton");
    // 12345 is rounded to one step of 10000 microseconds, so the button reads 10.00ms and the
    // slider stands where real2Slider() puts 10000.
    emit m_panel->m_pCamera->sendEvent(EV_EXPOSURE_TIME, 12345);
    QCOMPARE(label->text(), QString("10.00ms"));
    QCOMPARE(exposure->getExpSliderPos(), m_panel->m_pCamera->real2Slider(10000));
    // 12000 rounds to the time shown: the report changes nothing.
    exposure->setExpTimeLabel(0);
    emit m_panel->m_pCamera->sendEvent(EV_EXPOSURE_TIME, 12000);
    QCOMPARE(label->text(), QString("0.00ms"));

    // The next camera's first report is shown even when it repeats the last one.
    m_panel->closeView(0);
    QVERIFY(open(kBasicColour));
    // The same mark as above, but this time the report has to replace it.
    exposure->setExpTimeLabel(0);
    emit m_panel->m_pCamera->sendEvent(EV_EXPOSURE_TIME, 12345);
    QCOMPARE(label->text(), QString("10.00ms"));
}

void TstGkCtrlPanel::echoesReachTheirPanel_data()
{
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown"); // what the panel shows once the echo came
    QTest::addRow("colourTemperature") << int(EV_COLOR_TEMPERATURE) << 5000 << "5000";
    QTest::addRow("tint") << int(EV_TINT) << 900 << "900";
    QTest::addRow("gain") << int(EV_GAIN) << 150 << "150";
    QTest::addRow("exposureTarget") << int(EV_EXPOSURE_TARGET) << 100 << "100";
    // Each value differs from what its panel shows after the open; the test checks this before it
    // sends the report.
    QTest::addRow("saturation") << int(EV_SATURATION) << 40 << "40";
    QTest::addRow("darkFrameDiscarded") << int(EV_DFC_DISCARDED) << 0 << "no dark frame";
}

void TstGkCtrlPanel::echoesReachTheirPanel()
{
    QFETCH(int, event);
    QFETCH(int, value);
    QFETCH(QString, shown);
    QVERIFY(open(kBasicColour));
    GkCtrlPanel &c = *m_panel;
    auto *dfcBox = c.m_pDfcPanel->findChild<QCheckBox *>();
    QVERIFY(dfcBox);
    // Enabled by hand so that the report of a discarded dark frame has something to change.
    dfcBox->setEnabled(true);
    // Reads the one place where the event of this row should show, as text, so that the five
    // sliders and the dark-frame box can be compared alike.
    auto state = [&]() -> QString {
        switch (event) {
        case EV_COLOR_TEMPERATURE:
            return QString::number(c.m_pWBPanel->getTempSliderPos());
        case EV_TINT:
            return QString::number(c.m_pWBPanel->getTintSliderPos());
        case EV_GAIN:
            return QString::number(c.m_pExpPanel->getGainSliderPos());
        case EV_EXPOSURE_TARGET:
            return QString::number(c.m_pExpPanel->findChild<QSlider *>("tgtSlider")->value());
        case EV_SATURATION:
            return QString::number(sliderRowOf(c.m_pColorPanel, gkText("ids_sat")).slider->value());
        default:
            return dfcBox->isEnabled() ? "dark frame" : "no dark frame";
        }
    };
    const QString before = state();
    // Without this a report that was ignored could pass because the panel happened to show the
    // value already.
    QVERIFY(before != shown);

    // Another camera's report is not this panel's.
    GkCamera other;
    emit other.sendEvent(static_cast<eEvent>(event), value);
    QCOMPARE(state(), before);

    // Keeps hold of the camera after closeView() has cleared the coordinator's pointer, and would
    // turn null if it were deleted.
    QPointer<GkCamera> opened = c.m_pCamera;
    emit opened->sendEvent(static_cast<eEvent>(event), value);
    QCOMPARE(state(), shown);

    // Nor is a report of the camera once closed, while it waits for its deletion.
    c.closeView(0);
    // The camera must still be alive, as the emission below goes through it.
    QVERIFY(opened);
    dfcBox->setEnabled(true);
    const QString closed = state();
    // One more than the value already shown, so a late report that came through would change the
    // panel.
    emit opened->sendEvent(static_cast<eEvent>(event), value + 1);
    QCOMPARE(state(), closed);
}

void TstGkCtrlPanel::failedOpen_data()
{
    QTest::addColumn<int>("failure");
    QTest::addRow("openRefused") << SIMUSB_FAIL_OPEN;
    QTest::addRow("streamRefused") << SIMUSB_FAIL_START;
}

void TstGkCtrlPanel::failedOpen()
{
    QFETCH(int, failure);
    // 0 stands for expanded and differs from the colour panel's default. A failed open that stored
    // the states on its way out would leave traces in the settings.
    cfgWrite("PanelStatus", "PanelColor", 0);
    QSignalSpy failed(m_panel.data(), &GkCtrlPanel::openDeviceFailed);
    // Makes the next such call fail and no later one, so the second open below can succeed.
    SimUsb_FailNext(failure);
    QVERIFY(!open(kBasicColour));
    QCOMPARE(failed.count(), 1);
    QVERIFY(m_host->tabs.isEmpty());
    // A live view was made for the attempt and must be deleted again, without having been handed
    // over as a tab.
    QCOMPARE(m_host->made.size(), 1);
    QVERIFY(!m_host->made.first()); // the live view made for it is gone
    QVERIFY(!m_panel->m_pStatusTimer);
    QVERIFY(!m_panel->m_pColorPanel->findChild<QGroupBox *>()->isEnabled());
    {
        QSettings store(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                        QString::fromLocal8Bit(get__APP_NAME()));
        // No group may be stored under the model's name for a camera that did not open.
        QVERIFY(!store.childGroups().contains(modelName(kBasicColour)));
        QCOMPARE(store.value("PanelStatus/PanelColor").toLongLong(), 0LL);
        // The stored 0 is unchanged and no second panel's state has appeared, so the states were
        // not written at all.
        QVERIFY(!store.contains("PanelStatus/PanelCapture"));
    }
    // Another click opens at once.
    QVERIFY(open(kBasicColour));
    QCOMPARE(m_host->tabs.size(), 1);
}

void TstGkCtrlPanel::hotPlugByIdentity_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("staysOpen");
    // The list got shorter, but not by the open camera.
    QTest::addRow("otherCameraUnplugged") << "detachOther" << true;
    QTest::addRow("openCameraUnplugged") << "detachOpen" << false;
    // As long as before, but the open camera is not in it.
    QTest::addRow("openCameraSwapped") << "swapOpen" << false;
    QTest::addRow("cameraPluggedIn") << "attach" << true;
}

// Changes what is plugged in, has the coordinator read the list at once, and then lets the
// library's own notices arrive. A camera that stays must raise no error; one that is gone must be
// closed at once and reported once, however many notices follow.
void TstGkCtrlPanel::hotPlugByIdentity()
{
    QFETCH(QString, change);
    QFETCH(bool, staysOpen);
    QVERIFY(open(kBasicColour));
    QPointer<GkCamera> opened = m_panel->m_pCamera;
    // Taken while the camera is open, since its record is out of reach once the coordinator has
    // closed it.
    const int serial = SimUsb_Serial(camera()->m_device.id);
    QSignalSpy errors(m_panel.data(), &GkCtrlPanel::errorOccured);
    // Read before the change, because the callback may run as soon as the simulator detaches or
    // attaches a device.
    const int before = g_hotPlugs;
    if (change == "detachOther") {
        // Takes away the simulated camera with this identity, which is not the open one.
        SimUsb_Detach(SimUsb_Serial("SIMUSB-MN56-0002"));
    } else if (change == "detachOpen") {
        SimUsb_Detach(serial);
    } else if (change == "swapOpen") {
        // The newcomer is of the same model and has the same name, so neither the name nor the
        // length of the list gives the swap away; the identity does.
        SimUsb_Detach(serial);
        SimUsb_Attach(kBasicColour);
    } else {
        SimUsb_Attach(kCooledColour);
    }
    // The list is read again before the library's own reports (the hot-plug notice, the error
    // of a device that went) arrive: the decision is the list's alone.
    m_panel->onEventHotPlug(QString());
    QCOMPARE(m_panel->m_pCamera == opened.data(), staysOpen);
    // Waits for the library's callback and then delivers what it queued, so the checks below cover
    // its late effects too.
    QTRY_VERIFY_WITH_TIMEOUT(g_hotPlugs > before, 10000);
    QCoreApplication::processEvents();
    if (staysOpen) {
        QCOMPARE(m_panel->m_pCamera, opened.data());
        QVERIFY(errors.isEmpty());
        QCOMPARE(m_host->discarded, 0);
        return;
    }
    // The error is shown from the event loop, so the test waits for it. An unplugged camera gives
    // ERR_REMOVED.
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().value<eErrors>(), ERR_REMOVED);
    QVERIFY(!m_panel->m_pCamera);
    QCOMPARE(m_host->discarded, 1);
    QVERIFY(!m_panel->m_pColorPanel->findChild<QGroupBox *>()->isEnabled());
    // Whatever else was still on its way from the gone camera shows nothing more.
    QTRY_VERIFY(!opened);
    QCoreApplication::processEvents();
    // Still one after the camera has been deleted and the remaining events have been handled.
    QCOMPARE(errors.count(), 1);
}

void TstGkCtrlPanel::errorEvents_data()
{
    // The error the camera reports; the last column is the one the user should be told.
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("unplugFirst");
    QTest::addColumn<int>("shown");
    QTest::addRow("deviceError") << int(ERR_DEVICE) << false << int(ERR_DEVICE);
    QTest::addRow("snapshotError") << int(ERR_SNAPSHOT) << false << int(ERR_SNAPSHOT);
    // The camera cannot tell why it failed; the list can.
    QTest::addRow("deviceGoneFromList") << int(ERR_DEVICE) << true << int(ERR_REMOVED);
}

void TstGkCtrlPanel::errorEvents()
{
    QFETCH(int, error);
    QFETCH(bool, unplugFirst);
    QFETCH(int, shown);
    QVERIFY(open(kBasicColour));
    QPointer<GkCamera> failing = m_panel->m_pCamera;
    QSignalSpy errors(m_panel.data(), &GkCtrlPanel::errorOccured);
    // The camera leaves the list first, so an ERR_DEVICE that follows can be turned into
    // ERR_REMOVED.
    if (unplugFirst) {
        SimUsb_Detach(SimUsb_Serial(camera()->m_device.id));
    }
    // A burst from inside the camera's own signal: it is closed at once and deleted later.
    emit failing->sendEvent(EV_ERROR, error);
    // The second report finds the camera already closed. It must neither close a view again nor
    // add a second message.
    emit failing->sendEvent(EV_ERROR, ERR_DEVICE);
    // The signal is still running in the camera's own code, so deleting it there would pull the
    // object from under its caller.
    QVERIFY(failing);
    QVERIFY(!m_panel->m_pCamera);
    QCOMPARE(m_host->discarded, 1);
    QVERIFY(errors.isEmpty()); // shown once the camera's handler has returned
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(int(errors.first().first().value<eErrors>()), shown);
    // The deferred deletion happens once the event loop runs.
    QTRY_VERIFY(!failing);
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), 1);
    // The next camera opens.
    QVERIFY(open(kCooledColour));
}

// The dialog runs its own event loop, in which the camera can fail and be closed. When the dialog
// returns with an accepted time, the coordinator has to look again whether a camera is left.
void TstGkCtrlPanel::exposureDialogOutlivesCamera()
{
    QVERIFY(open(kBasicColour));
    QPointer<GkCamera> opened = m_panel->m_pCamera;
    SimUsb_ClearLog();
    // Set up before the dialog opens, because the call that opens it does not return until the
    // dialog is closed.
    ModalWatch watch([&](QWidget *window) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (!dialog) {
            return;
        }
        // The camera fails while the user types a time.
        emit opened->sendEvent(EV_ERROR, ERR_DEVICE);
        // Stands in for typing: the dialog is accepted with a time that would be easy to find in
        // the log.
        static_cast<GkExpTimeEditDialog *>(dialog)->m_llExpTime = 20000;
        dialog->accept();
    });
    m_panel->onValueExpTimeEdit();
    QCOMPARE(watch.seen, 1);
    QVERIFY(!m_panel->m_pCamera);
    // The accepted time must not be sent, since the camera it was meant for is closed.
    QVERIFY(!putLog().contains("Geskcam_put_ExpoTime 20000"));
}

void TstGkCtrlPanel::snapshotResolution_data()
{
    QTest::addColumn<int>("previewIndex");
    QTest::addColumn<int>("snapNumerator");
    QTest::addColumn<int>("previewNumerator");
    // The calibration of 1000 times the snapshot's ratio, divided by the preview's. Ratios 2 and 1
    // give 2000; a snapshot ratio of 0 gives 0.
    QTest::addColumn<double>("resolution");
    // Snapshot and preview use the same resolution index, so the calibration is passed on as it
    // is.
    QTest::addRow("sameResolution") << 0 << 1 << 1 << 1000.0;
    QTest::addRow("halfSizePreview") << 1 << 2 << 1 << 2000.0;
    QTest::addRow("snapshotRatioZero") << 1 << 0 << 1 << 0.0;
    // Divided by a ratio of 0: uncalibrated, not infinite.
    QTest::addRow("previewRatioZero") << 1 << 1 << 0 << 0.0;
}

void TstGkCtrlPanel::snapshotResolution()
{
    QFETCH(int, previewIndex);
    QFETCH(int, snapNumerator);
    QFETCH(int, previewNumerator);
    QFETCH(double, resolution);
    QVERIFY(open(kBasicColour));
    m_host->calibration = 1000.0;
    CameraParam &p = m_panel->m_pCamera->m_curParam;
    p.SnapResolution.value = 0;
    p.PreviewResolution.value = previewIndex;
    // Entry 0 answers for the snapshot's resolution and entry 1 for the preview's, matching the
    // two indices set above.
    g_ratioNumerator[0] = snapNumerator;
    g_ratioNumerator[1] = previewNumerator;
    EntryOverride<decltype(GKLibLoader::Geskcam_get_ResolutionRatio)> ratio(
        g_lib->Geskcam_get_ResolutionRatio, &ratioAnswer);
    // Hands over an image directly, so no snapshot has to be taken from the simulator.
    m_panel->onImageCaptured(QImage(64, 48, QImage::Format_RGB888));
    // The first tab is the live view; the snapshot adds a second one and leaves the first current.
    QCOMPARE(m_host->tabs.size(), 2);
    const Host::Tab &snapshot = m_host->tabs.last();
    QCOMPARE(snapshot.view->type(), 1);
    QVERIFY(!snapshot.current);
    QCOMPARE(snapshot.resolution, resolution);
}

void TstGkCtrlPanel::regionRectanglesFollowPanels_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<bool>("expand"); // the exposure and white-balance panels
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("triggerMode");
    QTest::addColumn<bool>("exposureShown");
    QTest::addColumn<bool>("wbShown");
    QTest::addRow("panelsCollapsed")
        << int(kBasicColour) << false << false << false << false << false;
    // An expanded panel shows its rectangle and a collapsed one hides it; manual exposure hides
    // the exposure rectangle even when expanded.
    QTest::addRow("panelsExpanded") << int(kBasicColour) << true << false << false << true << true;
    QTest::addRow("manualExposure") << int(kBasicColour) << true << true << false << false << true;
    // With triggering the exposure region follows the trigger panel, expanded from the start.
    QTest::addRow("triggerPanelVideoMode")
        << int(kCooledColour) << false << false << false << true << false;
    QTest::addRow("triggerPanelTriggerMode")
        << int(kCooledColour) << false << false << true << false << false;
    // The white-balance panel is toggled here too, but it is not in this model's column, so its
    // rectangle must stay hidden.
    QTest::addRow("monochromeWithoutWhiteBalance")
        << int(kMonochrome) << true << false << false << true << false;
}

void TstGkCtrlPanel::regionRectanglesFollowPanels()
{
    QFETCH(int, model);
    QFETCH(bool, expand);
    QFETCH(bool, manual);
    QFETCH(bool, triggerMode);
    QFETCH(bool, exposureShown);
    QFETCH(bool, wbShown);
    QVERIFY(open(model));
    if (expand) {
        // Both panels start collapsed, so one toggle expands them.
        m_panel->m_pExpPanel->changePanelStatus();
        m_panel->m_pWBPanel->changePanelStatus();
    }
    if (manual) {
        // Automatic exposure is on after the open; the click turns it off.
        m_panel->m_pExpPanel->findChild<QCheckBox *>("autoExpBox")->click();
    }
    if (triggerMode) {
        clickOn(m_panel->m_pTriggerPanel->findChild<QRadioButton *>("triggerRadio"));
    }
    // The rectangles belong to the canvas of the live view that the host recorded when the camera
    // was opened.
    GkPresentWidget *canvas = qobject_cast<GkVideoView *>(m_host->live.data())->m_pCanvas;
    QCOMPARE(CanvasRects::shown(canvas, ART_AUTOEXPOSURE), exposureShown);
    QCOMPARE(CanvasRects::shown(canvas, ART_WHITEBALANCE), wbShown);
}

void TstGkCtrlPanel::histogramCopiedAndQueued()
{
    QVERIFY(open(kBasicColour));
    GkHistWidget *widget = m_panel->m_pHistPanel->findChild<GkHistWidget *>();
    // Grey, blue, green, red as the library hands them, each with its own bin; freed as soon as
    // the callback returns.
    std::unique_ptr<float[]> arrays(new float[4 * 256]());
    for (int a = 0; a < 4; ++a) {
        // Grey gets 1 in bin 10, blue 2 in bin 11, green 3 in bin 12 and red 4 in bin 13. A
        // swapped channel would therefore show in the wrong bin.
        arrays[a * 256 + 10 + a] = float(a + 1);
    }
    // The callback runs on a thread of its own, as it would when the library calls it, so it may
    // not touch the widget directly.
    std::thread library([&] {
        GkCtrlPanel::histogramCallback(
            &arrays[0], &arrays[256], &arrays[512], &arrays[768], m_panel.data());
    });
    // The arrays have to live until the callback has returned; only then are they freed, before
    // the event loop delivers the copy.
    library.join();
    arrays.reset();
    QCOMPARE(widget->bin(3, 10), 0.0f); // nothing touched on the library's thread
    // The widget scales the colours together and the grey alone.
    QTRY_COMPARE(widget->bin(3, 10), 1.0f);
    // The widget counts red, green, blue, grey from 0 to 3. The highest colour value is 4, so red
    // becomes 4/4, green 3/4 and blue 2/4; grey is divided by its own maximum of 1.
    QCOMPARE(widget->bin(0, 13), 1.0f);
    QCOMPARE(widget->bin(1, 12), 0.75f);
    QCOMPARE(widget->bin(2, 11), 0.5f);
    // Red must have nothing in the bin that was filled for grey.
    QCOMPARE(widget->bin(0, 10), 0.0f);
}

void TstGkCtrlPanel::histogramFollowsPanel()
{
    QVERIFY(open(kBasicColour));
    // The panel starts collapsed, so the first toggle expands it.
    QVERIFY(m_panel->m_pHistPanel->isCollapse());
    SimUsb_ClearLog();
    // Expanding the panel sets the option to 1 and collapsing it sets 0. The log is cleared in
    // between, so each search sees the calls of one toggle.
    m_panel->m_pHistPanel->changePanelStatus();
    QVERIFY(putLog().contains("Geskcam_put_Option 5 1"));
    SimUsb_ClearLog();
    m_panel->m_pHistPanel->changePanelStatus();
    QVERIFY(putLog().contains("Geskcam_put_Option 5 0"));
}

void TstGkCtrlPanel::levelsCopiedOnDelivery()
{
    QVERIFY(open(kBasicColour));
    GkHistWidget *widget = m_panel->m_pHistPanel->findChild<GkHistWidget *>();
    // Four different values in each array, so levels that arrive in another order are noticed.
    ushort low[4] = { 10, 20, 30, 40 };
    ushort high[4] = { 200, 210, 220, 230 };
    emit m_panel->m_pCamera->histLevelChanged(low, high);
    // The sender's arrays change right after the emission.
    std::fill(std::begin(low), std::end(low), ushort(0));
    std::fill(std::begin(high), std::end(high), ushort(0));
    // Whatever is still queued is delivered here, after the arrays were set to 0. The widget can
    // show 10 to 40 and 200 to 230 only if the levels were copied before that.
    QCoreApplication::processEvents();
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(widget->lowLevel(i), ushort(10 * (i + 1)));
        QCOMPARE(widget->highLevel(i), ushort(200 + 10 * i));
    }
}

void TstGkCtrlPanel::triggerTimeText_data()
{
    QTest::addColumn<qlonglong>("minimum");
    QTest::addColumn<qlonglong>("maximum");
    QTest::addColumn<QString>("minText");
    QTest::addColumn<QString>("maxText");
    // A minimum of 0 gives no text at all, and units that are 0 are left out: 3600000000
    // microseconds are just "1h". That number does not fit a signed 32-bit integer, so the time
    // must stay 64 bits wide.
    QTest::addRow("zeroMinimumHourMaximum") << 0LL << 3600000000LL << ""
                                            << "1h";
    QTest::addRow("secondAndAHalf") << 1500000LL << 1500000LL << "1s500ms"
                                    << "1s500ms";
    // 3723004005 microseconds are 3600 s, 120 s and 3 s, then 4 ms and 5 microseconds, so each of
    // the five units appears once.
    QTest::addRow("everyUnit") << 1LL << 3723004005LL << QString("1") + gkText("ids_us")
                               << QString("1h2m3s4ms5") + gkText("ids_us");
}

void TstGkCtrlPanel::triggerTimeText()
{
    QFETCH(qlonglong, minimum);
    QFETCH(qlonglong, maximum);
    QFETCH(QString, minText);
    QFETCH(QString, maxText);
    // The call adds to the text it is given, so the marks passed in must still stand in front of
    // the result.
    QString minOut = "<";
    QString maxOut = ">";
    m_panel->getTriggerTimeString(minOut, maxOut);
    QCOMPARE(minOut, QString("<")); // no camera: unchanged
    QVERIFY(open(kCooledColour));
    // Refers to the open camera's own parameters, from which the text is made.
    stParam &trigger = m_panel->m_pCamera->m_curParam.TriggerSwitch;
    trigger.min = minimum;
    trigger.max = maximum;
    m_panel->getTriggerTimeString(minOut, maxOut);
    QCOMPARE(minOut, "<" + minText);
    QCOMPARE(maxOut, ">" + maxText);
}

void TstGkCtrlPanel::triggerOutOfRangeRefused()
{
    QVERIFY(open(kCooledColour));
    GkCapturePanel *trigger = m_panel->m_pTriggerPanel;
    clickOn(trigger->findChild<QRadioButton *>("triggerRadio"));
    // The buttons for triggering are tried only once the panel has really left video mode.
    QVERIFY(trigger->isTriggerMode());
    stParam &time = m_panel->m_pCamera->m_curParam.TriggerSwitch;
    time.min = 10;
    // Below the minimum of 10 set just above, so the trigger must be refused.
    time.value = 5;
    QSignalSpy warnings(m_panel.data(), &GkCtrlPanel::warnOccured);
    QSignalSpy commands(m_panel.data(), &GkCtrlPanel::eventTrigger);
    QPushButton *single = trigger->findChild<QPushButton *>("singleButton");
    clickOn(single);
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.first().first().value<eWarnings>(), WARN_TRIGGER_RANGE);
    // The button still has its first caption and does not show a run that was not started.
    QCOMPARE(single->text(), gkText("IDD_CAMERATRIGGER.si"));
    // A stop may be sent on the way, but no command that starts a trigger.
    for (const QList<QVariant> &sent : qAsConst(commands)) {
        QCOMPARE(sent.first().value<eTriggerType>(), TRIGGER_STOP);
    }
    QCOMPARE(camera()->m_eTrigCmd, TRIGGER_STOP);
}

void TstGkCtrlPanel::loopRunLocksControls()
{
    QVERIFY(open(kCooledColour));
    GkCapturePanel *trigger = m_panel->m_pTriggerPanel;
    QGroupBox *dfcBox = m_panel->m_pDfcPanel->findChild<QGroupBox *>();
    QVERIFY(dfcBox->isEnabled());
    clickOn(trigger->findChild<QRadioButton *>("triggerRadio"));
    QVERIFY(!dfcBox->isEnabled()); // dark frames only in video mode
    // A trigger time the camera accepts, so the loop is not refused for its range.
    m_panel->m_pCamera->m_curParam.TriggerSwitch.value = 20000;

    QPushButton *loop = trigger->findChild<QPushButton *>("loopButton");
    QWidget *record = trigger->findChild<QPushButton *>("recordButton");
    QWidget *preview = trigger->findChild<QComboBox *>("previewBox");
    QWidget *gain = trigger->findChild<QSlider *>("gainSlider");
    QWidget *single = trigger->findChild<QPushButton *>("singleButton");
    QWidget *sequence = trigger->findChild<QPushButton *>("seqButton");
    clickOn(loop);
    QCOMPARE(camera()->m_eTrigCmd, TRIGGER_LOOP);
    // While the loop runs, recording, the preview size, the gain and the other two ways to trigger
    // are locked.
    for (QWidget *locked : { record, preview, gain, single, sequence }) {
        QVERIFY2(!locked->isEnabled(), qPrintable(locked->objectName()));
    }
    // The loop button has to stay usable, as a second click on it ends the run.
    QVERIFY(loop->isEnabled());
    clickOn(loop);
    QCOMPARE(camera()->m_eTrigCmd, TRIGGER_STOP);
    for (QWidget *unlocked : { record, preview, gain, sequence }) {
        QVERIFY2(unlocked->isEnabled(), qPrintable(unlocked->objectName()));
    }
    // Back in video mode the dark-frame controls are available again.
    clickOn(trigger->findChild<QRadioButton *>("videoRadio"));
    QVERIFY(dfcBox->isEnabled());
}

void TstGkCtrlPanel::panelStatesStored()
{
    QVERIFY(open(kBasicColour));
    // Nothing stored: the list and the capture panel expanded, the rest collapsed.
    for (GkPanel *panel : qAsConst(m_panel->m_activePanels)) {
        const bool expanded
            = panel == m_panel->m_pCamListPanel || panel == m_panel->m_pCapturePanel;
        QCOMPARE(panel->isCollapse(), !expanded);
    }
    // Both panels are turned to the opposite of their default, so a restart that fell back to the
    // defaults would fail below.
    m_panel->m_pCapturePanel->changePanelStatus();
    m_panel->m_pColorPanel->changePanelStatus();
    // Closing the view stores the states, which the checks on the settings rely on.
    m_panel->closeView(0);
    QCOMPARE(m_panel->m_pCapturePanel->findChild<QComboBox *>("previewBox")->count(), 0);
    {
        QSettings store(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                        QString::fromLocal8Bit(get__APP_NAME()));
        store.beginGroup("PanelStatus");
        // One key for each panel that has a stored state; the values are 1 for collapsed and 0 for
        // expanded.
        QCOMPARE(store.childKeys().size(), 15);
        QCOMPARE(store.value("PanelCapture").toLongLong(), 1LL);
        QCOMPARE(store.value("PanelColor").toLongLong(), 0LL);
        QCOMPARE(store.value("PanelHist").toLongLong(), 1LL);
    }
    // A new coordinator, as after a restart.
    g_lib->Geskcam_HotPlug(nullptr, nullptr);
    // The new coordinator is built before reset() deletes the old one. What it finds in the
    // settings was stored by the closeView() above.
    m_panel.reset(new GkCtrlPanel);
    QVERIFY(open(kBasicColour));
    QVERIFY(m_panel->m_pCapturePanel->isCollapse());
    QVERIFY(!m_panel->m_pColorPanel->isCollapse());
    // A panel that was not touched comes back collapsed, so the states are kept apart from each
    // other.
    QVERIFY(m_panel->m_pExpPanel->isCollapse());
}

QTEST_MAIN(TstGkCtrlPanel)
#include "tst_gkctrlpanel.moc"
