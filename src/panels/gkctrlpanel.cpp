#include "gkctrlpanel.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "cfg.h"
#include "gkawbpanel.h"
#include "gkbitdepthpanel.h"
#include "gkcamera.h"
#include "gkcamlistpanel.h"
#include "gkcamroster.h"
#include "gkchromapanel.h"
#include "gkcolorpanel.h"
#include "gkdfc.h"
#include "gkdfcpanel.h"
#include "gkflippanel.h"
#include "gkframepanel.h"
#include "gkhistpanel.h"
#include "gkimageview.h"
#include "gklibloader.h"
#include "gkllexppanel.h"
#include "gkmeasuremanager.h"
#include "gkmiscpanel.h"
#include "gkncamera.h"
#include "gkncapturepanel.h"
#include "gknexppanel.h"
#include "gkpowerpanel.h"
#include "gkrgbwbpanel.h"
#include "gksamplepanel.h"
#include "gkscamera.h"
#include "gkscmoslnx.h"
#include "gktecpanel.h"
#include "gktime.h"
#include "gktriggerpanel.h"
#include "gktwbpanel.h"
#include "gkucamera.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "maploader.h"

namespace {

GkCtrlPanelHost *g_ctrlHost = nullptr;

constexpr long long kTriggerCeilingUs = 5000000;
constexpr int kStatusIntervalMs = 1000;
const char *const kPanelGroup = "PanelStatus";

bool triggers(const CameraParam &p)
{
    return p.TriggerSwitch.supported;
}

} // namespace

// The host

GkCtrlPanelHost::~GkCtrlPanelHost()
{
    if (g_ctrlHost == this) {
        g_ctrlHost = nullptr;
    }
}

void GkCtrlPanelHost::install(GkCtrlPanelHost *host)
{
    g_ctrlHost = host;
}

GkCtrlPanelHost *GkCtrlPanelHost::current()
{
    return g_ctrlHost;
}

// Construction and the column

GkCtrlPanel::GkCtrlPanel(QWidget *parent)
    : QWidget(parent)
{
    qRegisterMetaType<eErrors>("eErrors");
    qRegisterMetaType<eWarnings>("eWarnings");
    qRegisterMetaType<eAdvMode>("eAdvMode");
    qRegisterMetaType<eTriggerType>("eTriggerType");
    qRegisterMetaType<GKCamList>("GKCamList");

    m_pCamListPanel = new GkCamListPanel(this);
    connect(m_pCamListPanel, &GkCamListPanel::camClicked, this, &GkCtrlPanel::onCamClicked);
    m_pNCapturePanel = new GkNCapturePanel(this);
    m_pTriggerPanel = new GkTriggerPanel(this);
    m_pTriggerPanel->hide();
    m_pNExpPanel = new GkNExpPanel(this);
    m_pLLExpPanel = new GkLLExpPanel(this);
    m_pLLExpPanel->hide();
    m_pTWBPanel = new GkTWBPanel(this);
    m_pAWBPanel = new GkAWBPanel(this);
    m_pAWBPanel->hide();
    m_pRGBWBPanel = new GkRGBWBPanel(this, false);
    m_pRGBWBPanel->hide();
    m_pRGBWBPanelUvc = new GkRGBWBPanel(this, true);
    m_pRGBWBPanelUvc->hide();
    m_pColorPanelStd = new GkColorPanel(this, false);
    m_pColorPanelUvc = new GkColorPanel(this, true);
    m_pColorPanelUvc->hide();
    m_pPowerPanel = new GkPowerPanel(this);
    m_pFramePanel = new GkFramePanel(this);
    m_pChromaPanelStd = new GkChromaPanel(this, false);
    m_pChromaPanelUvc = new GkChromaPanel(this, true);
    m_pChromaPanelUvc->hide();
    m_pFlipPanel = new GkFlipPanel(this);
    m_pSamplePanel = new GkSamplePanel(this);
    m_pBitdepthPanel = new GkBitdepthPanel(this);
    m_pHistPanel = new GkHistPanel(this);
    m_pDfcPanel = new GkDfcPanel(this);
    m_pTecPanel = new GkTecPanel(this);
    m_pMiscPanel = new GkMiscPanel(this);

    m_pCapturePanel = m_pNCapturePanel;
    m_pExpPanel = m_pNExpPanel;
    m_pWBPanel = m_pTWBPanel;
    m_pColorPanel = m_pColorPanelStd;
    m_pChromaPanel = m_pChromaPanelStd;

    GkPanel *const collapsed[]
        = { m_pExpPanel,   m_pWBPanel,   m_pColorPanel,  m_pChromaPanel,   m_pPowerPanel,
            m_pFramePanel, m_pFlipPanel, m_pSamplePanel, m_pBitdepthPanel, m_pHistPanel,
            m_pDfcPanel,   m_pTecPanel,  m_pMiscPanel };
    for (GkPanel *panel : collapsed) {
        panel->changePanelStatus();
    }

    m_allPanels = { m_pCamListPanel,  m_pNCapturePanel,  m_pTriggerPanel,   m_pNExpPanel,
                    m_pLLExpPanel,    m_pTWBPanel,       m_pAWBPanel,       m_pRGBWBPanel,
                    m_pRGBWBPanelUvc, m_pColorPanelStd,  m_pColorPanelUvc,  m_pPowerPanel,
                    m_pFramePanel,    m_pChromaPanelStd, m_pChromaPanelUvc, m_pFlipPanel,
                    m_pSamplePanel,   m_pBitdepthPanel,  m_pHistPanel,      m_pDfcPanel,
                    m_pTecPanel,      m_pMiscPanel };
    m_activePanels
        = { m_pCamListPanel,  m_pCapturePanel, m_pExpPanel,    m_pWBPanel,   m_pColorPanel,
            m_pPowerPanel,    m_pFramePanel,   m_pChromaPanel, m_pFlipPanel, m_pSamplePanel,
            m_pBitdepthPanel, m_pHistPanel,    m_pDfcPanel,    m_pTecPanel,  m_pMiscPanel };

    m_pColumn = new QWidget;
    m_pColumnLayout = new QVBoxLayout(m_pColumn);
    for (GkPanel *panel : qAsConst(m_allPanels)) {
        m_pColumnLayout->addWidget(panel);
    }
    m_pColumnLayout->addStretch(1);
    m_pColumnLayout->setSizeConstraint(QLayout::SetMinimumSize);
    m_pColumnLayout->setContentsMargins(1, 1, 1, 1);
    m_pColumnLayout->setSpacing(1);
    m_pColumn->setContentsMargins(0, 0, 0, 0);

    m_pScroll = new QScrollArea;
    m_pScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pScroll->setWidget(m_pColumn);
    m_pScroll->setWidgetResizable(true);
    m_pScroll->setMinimumWidth(kMinColumnWidth);
    m_pScroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_pScroll);
    // The column has no horizontal scroll bar: whatever it needs beyond the dock's width would be
    // cut off, so the dock follows what the panels shown need.
    m_pColumn->installEventFilter(this);

    enablePanels(false);
    enumCamList(true);

    // The USB library's hot-plug callback emits on the library's thread: the automatic
    // connection queues it to the GUI thread.
    connect(this, &GkCtrlPanel::eventHotPlug, this, &GkCtrlPanel::onEventHotPlug);
}

GkCtrlPanel::~GkCtrlPanel()
{
    // The window goes without its live view having closed the camera (a test, a crash path):
    // the library must stop calling into objects about to go.
    if (m_pCamera) {
        GkCamera *camera = m_pCamera;
        m_pCamera = nullptr;
        disconnect(camera, nullptr, this, nullptr);
        camera->closeDevice();
        delete camera;
    }
}

bool GkCtrlPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pColumn && event->type() == QEvent::LayoutRequest) {
        // After the column's own layout has taken the request and set its new minimum.
        QMetaObject::invokeMethod(this, &GkCtrlPanel::fitColumnWidth, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void GkCtrlPanel::fitColumnWidth()
{
    m_pColumnLayout->activate();
    const int needed = m_pColumn->minimumSizeHint().width()
        + m_pScroll->verticalScrollBar()->sizeHint().width() + 2 * m_pScroll->frameWidth();
    const int width = qBound(kMinColumnWidth, needed, kMaxColumnWidth);
    if (m_pScroll->minimumWidth() != width) {
        m_pScroll->setMinimumWidth(width);
    }
}

int GkCtrlPanel::openCameraType() const
{
    return m_pCamera ? m_pCamera->camType() : -1;
}

void GkCtrlPanel::switchNavBar()
{
    for (GkPanel *panel : qAsConst(m_activePanels)) {
        panel->switchNavBar();
    }
}

// The camera list

void GkCtrlPanel::enumCamList(bool skipNetwork)
{
    m_roster.enumerate(m_pCamListPanel, skipNetwork);
    // Once, however often the list is rebuilt.
    GKSCMOSCAMERA *manager = GkSCameraF::instance();
    disconnect(manager, &GKSCMOSCAMERA::scmosHotPlug, this, &GkCtrlPanel::onEventHotPlug);
    connect(manager, &GKSCMOSCAMERA::scmosHotPlug, this, &GkCtrlPanel::onEventHotPlug);
}

void GkCtrlPanel::onEventEnum()
{
    m_roster.addAnnouncedNetwork(m_pCamListPanel);
}

void GkCtrlPanel::onEventHotPlug(QString)
{
    enumCamList(false);
    if (m_pCamera && !m_roster.lists(m_iOpenKind, m_openId)) {
        closeLostCamera();
        reportError(ERR_REMOVED);
    }
}

// Opening and closing

void GkCtrlPanel::onCamClicked(GKCamList entry)
{
    if (m_pCamera) {
        return;
    }
    GkCamera *camera = nullptr;
    QByteArray identity;
    switch (entry.kind) {
    case GKCamList::KIND_USB:
        if (const GeskcamDevice *d = m_roster.usbDevice(entry.index)) {
            camera = new GkUCamera(*d);
            identity = GkCamRoster::recordText(d->id, sizeof(d->id));
        }
        break;
    case GKCamList::KIND_NETWORK:
        if (const GesknamDevice *d = m_roster.netDevice(entry.index)) {
            m_netDevice = *d;
            camera = new GkNCamera(m_netDevice);
            identity
                = GkCamRoster::recordText(m_netDevice.displayname, sizeof(m_netDevice.displayname));
        }
        break;
    case GKCamList::KIND_UVC:
        if (const tagGKSCMOSDev *d = m_roster.uvcDevice(entry.index)) {
            m_strUvcId = d->id;
            m_strUvcName = d->name;
            camera = new GkSCamera({ m_strUvcId, m_strUvcName });
            identity = m_strUvcId.toUtf8();
        }
        break;
    default:
        break;
    }
    if (!camera) {
        return;
    }
    // A child, so that a camera still waiting for its deletion goes with the coordinator.
    camera->setParent(this);
    m_pCamera = camera;
    m_iOpenKind = entry.kind;
    m_openId = identity;
    m_strOpenName = entry.name;
    openCamera();
}

void GkCtrlPanel::openCamera()
{
    if (!m_pCamera) {
        return;
    }
    // A new camera's first report must be shown, even when it repeats the last camera's time.
    m_expTime.m_llLastExpTime = GkExpTime::kNoExpTime;
    m_pStatusTimer = new QTimer(this);
    m_pStatusTimer->setInterval(kStatusIntervalMs);
    connect(m_pStatusTimer, SIGNAL(timeout()), this, SLOT(onShowVideoInfo()));

    GkViewHost *host = GkViewHost::current();
    GkView *view = host ? host->createVideoView() : nullptr;
    if (!view || m_pCamera->openDevice() != 0) {
        // Nothing was shown or restored for this camera: its view goes, and neither its
        // parameters (the camera writes none for a failed open) nor the panels' states are
        // stored.
        if (view && view != host->videoView()) {
            delete view;
        }
        // As the list shows it, so that the user knows which of two of a model it was.
        const QString name = m_strOpenName.isEmpty() ? m_pCamera->displayName() : m_strOpenName;
        closeDevice();
        emit openDeviceFailed(name);
        return;
    }
    GkCamera *camera = m_pCamera;
    GkCtrlPanelHost *ctrlHost = GkCtrlPanelHost::current();
    host->addViewTab(view,
                     camera->displayName(),
                     camera->frameWidth(),
                     camera->frameHeight(),
                     ctrlHost ? ctrlHost->calibrationResolution() : 0.0,
                     true);
    host->resetAdvStatus(true);
    reConfigPanels();
    // The camera may have failed while the panels were set.
    if (m_pCamera != camera) {
        return;
    }
    onAuxRectChanged();
    if (auto *video = qobject_cast<GkVideoView *>(view)) {
        connect(video, &GkVideoView::auxRectChanged, camera, &GkCamera::onAuxRectChanged);
        // The live view whether or not its tab is current: a run switches automatic exposure
        // off from its own tab, and the view must not keep showing that mode's region.
        if (auto *usb = qobject_cast<GkUCamera *>(camera)) {
            connect(usb,
                    &GkUCamera::waitingPicture,
                    video,
                    QOverload<const QImage &>::of(&GkVideoView::present));
            connect(usb, &GkUCamera::waitingPicture, video, &GkView::fitWindow);
            connect(usb, &GkUCamera::autoExposureRectHidden, video, [video](bool hidden) {
                video->hideAuxRect(ART_AUTOEXPOSURE, hidden);
            });
        }
    }
    if (!m_pHistPanel->isCollapse()) {
        camera->installHistCb(&GkCtrlPanel::histogramCallback, this);
    }
    m_pStatusTimer->start(kStatusIntervalMs);
}

void GkCtrlPanel::closeDevice()
{
    if (m_bPanelStatesLoaded) {
        savePanelsStatus();
    }
    m_bPanelStatesLoaded = false;
    m_pCapturePanel->triggerDone();
    if (GkViewHost *host = GkViewHost::current()) {
        host->resetAdvStatus(false);
    }
    if (m_pStatusTimer) {
        m_pStatusTimer->stop();
        delete m_pStatusTimer;
        m_pStatusTimer = nullptr;
    }
    if (m_pCamera) {
        GkCamera *camera = m_pCamera;
        m_bClosing = true;
        camera->closeDevice();
        disConnectSignals();
        m_bClosing = false;
        m_pCamera = nullptr;
        m_iOpenKind = -1;
        m_openId.clear();
        // Later: this may run inside one of the camera's own signals.
        camera->deleteLater();
    }
    enablePanels(false);
}

void GkCtrlPanel::closeLostCamera()
{
    closeDevice();
    m_pCapturePanel->clearComBox();
    if (GkCtrlPanelHost *host = GkCtrlPanelHost::current()) {
        host->discardLiveView();
    }
}

void GkCtrlPanel::closeView(int type)
{
    if (type == VIEW_LIVE) {
        closeDevice();
        m_pCapturePanel->clearComBox();
    } else if (type == VIEW_PROCESSING) {
        // Only the tab of the running live processing ends the run with it; closing a finished
        // tab leaves a run in another tab alone.
        GkView *view = qobject_cast<GkView *>(sender());
        if (!m_pCamera || !view || m_pCamera->runView() != view) {
            return;
        }
        if (GkViewHost *host = GkViewHost::current()) {
            host->resetAdvStatus(true);
        }
        // A run the tool bar did not start ends with its tab all the same.
        if (m_pCamera && m_pCamera->runView() == view) {
            m_pCamera->stopProcess();
        }
    }
}

void GkCtrlPanel::reportError(eErrors code)
{
    if (m_bErrorPending) {
        if (code == ERR_REMOVED) {
            m_ePendingError = ERR_REMOVED;
        }
        return;
    }
    m_bErrorPending = true;
    m_ePendingError = code;
    QTimer::singleShot(0, this, &GkCtrlPanel::showPendingError);
}

void GkCtrlPanel::showPendingError()
{
    // Still pending while the message is shown: what comes meanwhile is part of the same burst.
    emit errorOccured(m_ePendingError);
    m_bErrorPending = false;
}

// Snapshot, status, quick save, processing, recording, rectangles

void GkCtrlPanel::onImageCaptured(QImage image)
{
    if (m_pCamera) {
        GkCtrlPanelHost *ctrlHost = GkCtrlPanelHost::current();
        GkCapturePanel::showSnapshot(
            *m_pCamera, image, ctrlHost ? ctrlHost->calibrationResolution() : 0.0);
    }
}

void GkCtrlPanel::onShowVideoInfo()
{
    if (!m_pCamera || !GkViewHost::currentLiveView()) {
        return;
    }
    emit notifyFpsInfo(m_pCamera->fpsInfo());
    emit notifyTempInfo(m_pCamera->tempInfo());
    emit notifyRecordInfo(m_pCamera->recordInfo());
}

void GkCtrlPanel::onQuickSaveImage()
{
    if (!m_pCamera) {
        return;
    }
    if (!m_pCamera->isProcessing()) {
        m_pCamera->enableQuickSave(true);
        return;
    }
    // The frames go to the processing engine: the live view's picture is saved at once.
    GkView *view = GkViewHost::currentLiveView();
    if (!view) {
        return;
    }
    const QString name = view->saveImage(true, GkViewHost::current()->withLayer());
    if (GkCtrlPanelHost *ctrlHost = GkCtrlPanelHost::current()) {
        ctrlHost->showStatusMessage(name);
    }
}

void GkCtrlPanel::onProcess(eAdvMode mode)
{
    if (m_pCamera) {
        m_pCamera->doProcess(mode);
    }
}

void GkCtrlPanel::onStartedRecVideo(int status)
{
    if (status != 0) {
        reportError(ERR_RECORD_START);
        return;
    }
    m_pCapturePanel->showRecording(true);
    m_pFramePanel->setEnable(false);
}

void GkCtrlPanel::onStopedRecVideo(int status, QString name)
{
    m_pCapturePanel->showRecording(false);
    m_pFramePanel->setEnable(true);
    const GkRecordOutcome outcome = m_pCamera ? m_pCamera->lastRecordOutcome() : GkRecordOutcome();
    if (!GkCapturePanel::recordEndText(status, name, outcome)) {
        reportError(ERR_RECORD_END);
        return;
    }
    if (GkCtrlPanelHost *ctrlHost = GkCtrlPanelHost::current()) {
        ctrlHost->showStatusMessage(name);
    }
}

void GkCtrlPanel::onQuickSaved(QString name)
{
    if (GkCtrlPanelHost *ctrlHost = GkCtrlPanelHost::current()) {
        ctrlHost->showStatusMessage(name);
    }
}

void GkCtrlPanel::onAuxRectChanged()
{
    GkViewHost *host = GkViewHost::current();
    auto *view = qobject_cast<GkVideoView *>(host ? host->videoView() : nullptr);
    if (!m_pCamera || !view) {
        return;
    }
    QRect exposureRect;
    QRect wbRect;
    m_pCamera->getRects(exposureRect, wbRect);
    view->setAuxRect(ART_AUTOEXPOSURE, exposureRect);
    view->setAuxRect(ART_WHITEBALANCE, wbRect);
    view->hideAuxRect(ART_AUTOEXPOSURE,
                      m_bExpInCapture ? m_pCapturePanel->hidesExposureRect()
                                      : m_pExpPanel->hidesExposureRect());
    view->hideAuxRect(ART_WHITEBALANCE, !m_pCamera->isWBSupp() || m_pWBPanel->isCollapse());
}

// Collapsed states

namespace {

struct PanelKey
{
    const char *key;
    GkPanel *panel; // the variant current when the key is read or written
    long long collapsedByDefault;
};

std::array<PanelKey, 15> panelKeys(const GkCtrlPanel &c)
{
    return { {
        { "PanelCamList", c.m_pCamListPanel, 0 },
        { "PanelCapture", c.m_pCapturePanel, 0 },
        { "PanelExposure", c.m_pExpPanel, 1 },
        { "PanelWb", c.m_pWBPanel, 1 },
        { "PanelColor", c.m_pColorPanel, 1 },
        { "PanelChroma", c.m_pChromaPanel, 1 },
        { "PanelFrameSpeed", c.m_pFramePanel, 1 },
        { "PanelFlip", c.m_pFlipPanel, 1 },
        { "PanelPower", c.m_pPowerPanel, 1 },
        { "PanelSample", c.m_pSamplePanel, 1 },
        { "PanelBitdepth", c.m_pBitdepthPanel, 1 },
        { "PanelHist", c.m_pHistPanel, 1 },
        { "PanelDfc", c.m_pDfcPanel, 1 },
        { "PanelMisc", c.m_pMiscPanel, 1 },
        { "PanelTec", c.m_pTecPanel, 1 },
    } };
}

} // namespace

void GkCtrlPanel::savePanelsStatus()
{
    for (const PanelKey &k : panelKeys(*this)) {
        cfgWrite(kPanelGroup, k.key, k.panel->isCollapse() ? 1 : 0);
    }
}

void GkCtrlPanel::loadPanelsStatus()
{
    for (const PanelKey &k : panelKeys(*this)) {
        const bool collapsed = cfgRead(kPanelGroup, k.key, k.collapsedByDefault, 0, 1) != 0;
        if (collapsed != k.panel->isCollapse()) {
            k.panel->changePanelStatus();
        }
    }
    m_bPanelStatesLoaded = true;
    enablePanels(true);
}

void GkCtrlPanel::getTriggerTimeString(QString &minText, QString &maxText) const
{
    if (!m_pCamera) {
        return;
    }
    const stParam &trigger = m_pCamera->m_curParam.TriggerSwitch;
    minText += GkTriggerPanel::triggerTimeText(trigger.min);
    maxText += GkTriggerPanel::triggerTimeText(trigger.max);
}

// Panel fitting and wiring

void GkCtrlPanel::enablePanels(bool on)
{
    GkCapturePanel *capture = m_pCapturePanel;
    capture->enableControls(on, on && m_pCamera && m_pCamera->m_bSameRes);
    GkPanel *const groupBoxes[]
        = { m_pExpPanel,    m_pWBPanel,   m_pColorPanel,  m_pPowerPanel,    m_pFramePanel,
            m_pChromaPanel, m_pFlipPanel, m_pSamplePanel, m_pBitdepthPanel, m_pHistPanel };
    for (GkPanel *panel : groupBoxes) {
        panel->setEnable(on);
    }
    m_pDfcPanel->setEnable(on && !capture->isTriggerMode());
    m_pTecPanel->setEnable(on);
    m_pMiscPanel->setEnable(on);
}

// The panels of each kind. The capture panel is the standard one, or the trigger panel for a
// kind whose triggering camera carries its exposure controls there.
struct GkCtrlPanel::KindPanels
{
    CameraKind kind;
    uint32_t netFlag; // a network camera's row: the flag it needs, 0 for any
    bool triggerPanel;
    GkExpPanel *GkCtrlPanel::*exposure;
    bool expTimeInMs;
    GkWBPanel *GkCtrlPanel::*wb;
    GkColorPanel *GkCtrlPanel::*colour;
    GkChromaPanel *GkCtrlPanel::*chroma; // null: no chroma panel, the current one stays hidden
    bool chromaShown; // shown when the camera can switch to monochrome
    bool histAndDfc;
};

const GkCtrlPanel::KindPanels *GkCtrlPanel::kindPanels(CameraKind kind, uint32_t netFlags)
{
    using C = GkCtrlPanel;
    // Kind 4 has no colour gains: its balance is the standard automatic one and the colour
    // temperature, as on a standard camera.
    // clang-format off
    static const KindPanels rows[] = {
        // kind, network flag, trigger panel, exposure, in ms, white balance, colour, chroma,
        // chroma shown, histogram and dark field
        { CameraKind::Usb, 0, true, &C::m_pNExpPanel, false, &C::m_pTWBPanel,
          &C::m_pColorPanelStd, &C::m_pChromaPanelStd, true, true },
        { CameraKind::Network, GESKNAM_FLAG_WBGAIN, false, &C::m_pNExpPanel, false,
          &C::m_pRGBWBPanel, &C::m_pColorPanelStd, &C::m_pChromaPanelStd, true, false },
        { CameraKind::Network, GESKNAM_FLAG_AWBONLY, false, &C::m_pLLExpPanel, false,
          &C::m_pAWBPanel, &C::m_pColorPanelStd, &C::m_pChromaPanelStd, true, false },
        { CameraKind::Network, 0, false, &C::m_pNExpPanel, false, &C::m_pTWBPanel,
          &C::m_pColorPanelStd, &C::m_pChromaPanelStd, true, false },
        { CameraKind::Uvc, 0, false, &C::m_pLLExpPanel, false, &C::m_pAWBPanel,
          &C::m_pColorPanelStd, nullptr, false, false },
        { CameraKind::UvcRegister, 0, false, &C::m_pNExpPanel, true, &C::m_pRGBWBPanelUvc,
          &C::m_pColorPanelUvc, &C::m_pChromaPanelUvc, true, false },
        { CameraKind::UvcBrightnessExposure, 0, false, &C::m_pNExpPanel, true, &C::m_pAWBPanel,
          &C::m_pColorPanelUvc, &C::m_pChromaPanelUvc, false, false },
    };
    // clang-format on
    for (const KindPanels &row : rows) {
        if (row.kind == kind && (row.netFlag == 0 || (netFlags & row.netFlag) != 0)) {
            return &row;
        }
    }
    return nullptr;
}

const std::array<GkCtrlPanel::SliderRow, 14> &GkCtrlPanel::sliderRows()
{
    using C = GkCtrlPanel;
    using V = long long;
    static const std::array<SliderRow, 14> rows = { {
        { GkCtl::AutoExposureTarget,
          [](C &c, V v, V lo, V hi) {
              c.m_pExpPanel->setTargetValue(v, lo, hi);
              c.m_pCapturePanel->setExpTgtValue(v, lo, hi);
          },
          nullptr },
        { GkCtl::WhiteBalanceTemp,
          [](C &c, V v, V lo, V hi) { c.m_pWBPanel->setTempValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pWBPanel->enableTemp(on); } },
        { GkCtl::WhiteBalanceTint,
          [](C &c, V v, V lo, V hi) { c.m_pWBPanel->setTintValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pWBPanel->enableTint(on); } },
        { GkCtl::WhiteBalanceR,
          [](C &c, V v, V lo, V hi) { c.m_pWBPanel->setWBRValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pWBPanel->enableWBR(on); } },
        { GkCtl::WhiteBalanceG,
          [](C &c, V v, V lo, V hi) { c.m_pWBPanel->setWBGValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pWBPanel->enableWBG(on); } },
        { GkCtl::WhiteBalanceB,
          [](C &c, V v, V lo, V hi) { c.m_pWBPanel->setWBBValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pWBPanel->enableWBB(on); } },
        { GkCtl::Hue,
          [](C &c, V v, V lo, V hi) { c.m_pColorPanel->setHueValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pColorPanel->enableHue(on); } },
        { GkCtl::Saturation,
          [](C &c, V v, V lo, V hi) { c.m_pColorPanel->setSatValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pColorPanel->enableSat(on); } },
        { GkCtl::Brightness,
          [](C &c, V v, V lo, V hi) { c.m_pColorPanel->setBriValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pColorPanel->enableBri(on); } },
        { GkCtl::Contrast,
          [](C &c, V v, V lo, V hi) { c.m_pColorPanel->setContValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pColorPanel->enableCont(on); } },
        { GkCtl::Gamma,
          [](C &c, V v, V lo, V hi) { c.m_pColorPanel->setGammaValue(v, lo, hi); },
          [](C &c, bool on) { c.m_pColorPanel->enableGamma(on); } },
        { GkCtl::FrameSpeed,
          [](C &c, V v, V lo, V hi) { c.m_pFramePanel->setFrameSpeedValue(v, lo, hi); },
          nullptr },
        { GkCtl::Sharpness,
          [](C &c, V v, V lo, V hi) { c.m_pMiscPanel->setSharpnessValue(v, lo, hi); },
          nullptr },
        { GkCtl::Denoise,
          [](C &c, V v, V lo, V hi) { c.m_pMiscPanel->setDenoiseValue(v, lo, hi); },
          nullptr },
    } };
    return rows;
}

void GkCtrlPanel::reConfigPanels()
{
    GkCamera *camera = m_pCamera;
    if (!camera) {
        return;
    }
    const CameraKind kind = cameraKind(camera->camType());
    const CameraParam p = camera->m_curParam;
    const bool triggers = p.TriggerSwitch.supported;

    GkPanel *const variants[]
        = { m_pNCapturePanel, m_pTriggerPanel,  m_pNExpPanel,      m_pLLExpPanel,
            m_pTWBPanel,      m_pAWBPanel,      m_pRGBWBPanel,     m_pRGBWBPanelUvc,
            m_pColorPanelStd, m_pColorPanelUvc, m_pChromaPanelStd, m_pChromaPanelUvc };
    for (GkPanel *panel : variants) {
        panel->hide();
    }

    bool chromaShown = false;
    if (const KindPanels *row = kindPanels(kind, m_netDevice.flag)) {
        m_pCapturePanel = row->triggerPanel && triggers ? m_pTriggerPanel : m_pNCapturePanel;
        m_pExpPanel = this->*row->exposure;
        m_pExpPanel->m_bExpTimeInMs = row->expTimeInMs;
        m_pWBPanel = this->*row->wb;
        m_pColorPanel = this->*row->colour;
        if (row->chroma) {
            m_pChromaPanel = this->*row->chroma;
            chromaShown = row->chromaShown && p.MonochromeEnable.supported;
        }
        m_pHistPanel->setVisible(row->histAndDfc);
        m_pDfcPanel->setVisible(row->histAndDfc);
        if (row->triggerPanel) {
            m_bExpInCapture = triggers;
        }
    }
    m_pChromaPanel->setVisible(chromaShown);

    m_pCamListPanel->show();
    m_pCapturePanel->show();
    m_pColorPanel->show();
    // With triggering the exposure controls are the trigger panel's.
    m_pExpPanel->setVisible(!triggers);
    m_pWBPanel->setVisible(camera->isWBSupp());

    m_pSamplePanel->setVisible(p.BinSkip.supported);
    m_pBitdepthPanel->setVisible(p.BitDepth.supported);
    m_pMiscPanel->setVisible(p.Sharpnesss.supported || p.Denoise.supported);
    m_pFlipPanel->setVisible(p.HFlip.supported || p.VFlip.supported);
    m_pPowerPanel->setVisible(p.PowerFrequency.supported);
    m_pFramePanel->setVisible(p.FrameSpeed.supported);
    m_pTecPanel->setVisible(p.TargetTempture.supported || p.FanSpeedValue.supported);

    m_pCapturePanel->clearComBox();
    for (const QSize &size : qAsConst(camera->m_resList)) {
        const QString text = QString::asprintf("%d x %d", size.width(), size.height());
        m_pCapturePanel->appendSnapRes(text);
        m_pCapturePanel->appendPreviewRes(text);
    }

    m_activePanels.clear();
    for (GkPanel *panel : qAsConst(m_allPanels)) {
        if (!panel->isHidden()) {
            m_activePanels.append(panel);
        }
    }
    if (GkCtrlPanelHost *host = GkCtrlPanelHost::current()) {
        host->reLayoutActions();
    }
    loadPanelsStatus();
    connectSignals();
    reSetParamRange();
}

void GkCtrlPanel::reLayoutPanels()
{
    for (int i = m_allPanels.size() - 1; i >= 0; --i) {
        m_pColumnLayout->insertWidget(0, m_allPanels[i]);
    }
    for (int i = m_activePanels.size() - 1; i >= 0; --i) {
        m_activePanels[i]->setVisible(true);
    }
}

void GkCtrlPanel::connectSignals()
{
    disConnectSignals();
    wireSignals(true);
}

void GkCtrlPanel::disConnectSignals()
{
    wireSignals(false);
}

void GkCtrlPanel::wireSignals(bool on)
{
    GkCamera *cam = m_pCamera;
    if (!cam) {
        return;
    }
    wireCameraReports(on);
    // The coordinator hears of a mode change before the camera takes it.
    GkPanel::link(on,
                  m_pCapturePanel,
                  &GkCapturePanel::captureModeChanged,
                  this,
                  &GkCtrlPanel::onCaptureModeChanged);
    GkPanel *const bound[]
        = { m_pCapturePanel, m_pExpPanel,    m_pWBPanel,     m_pColorPanel,    m_pPowerPanel,
            m_pFramePanel,   m_pChromaPanel, m_pSamplePanel, m_pBitdepthPanel, m_pFlipPanel,
            m_pHistPanel,    m_pMiscPanel,   m_pTecPanel };
    for (GkPanel *panel : bound) {
        panel->bindCamera(cam, on);
    }
    wirePanelsToSelf(on);
    GkPanel::link(on, this, &GkCtrlPanel::eventTrigger, cam, &GkCamera::onEventTrigger);
}

void GkCtrlPanel::wireCameraReports(bool on)
{
    GkCamera *cam = m_pCamera;
    GkPanel::link(on, cam, &GkCamera::imageCaptured, this, &GkCtrlPanel::onImageCaptured);
    GkPanel::link(on, cam, &GkCamera::sendEvent, this, &GkCtrlPanel::handleEvent);
    GkPanel::link(on, cam, &GkCamera::startedRecVideo, this, &GkCtrlPanel::onStartedRecVideo);
    GkPanel::link(on, cam, &GkCamera::stopedRecVideo, this, &GkCtrlPanel::onStopedRecVideo);
    GkPanel::link(on, cam, &GkCamera::quickSaved, this, &GkCtrlPanel::onQuickSaved);
    GkPanel::link(on, cam, &GkCamera::auxRectChanged, this, &GkCtrlPanel::onAuxRectChanged);
    // The main window's slot, reached by signature through the window the view host names.
    if (GkViewHost *host = GkViewHost::current()) {
        if (QWidget *window = host->hostWindow()) {
            if (on) {
                connect(cam, SIGNAL(multiTriggerd(QImage)), window, SLOT(onMultiTrigger(QImage)));
            } else {
                disconnect(
                    cam, SIGNAL(multiTriggerd(QImage)), window, SLOT(onMultiTrigger(QImage)));
            }
        }
    }
    GkPanel::link(on,
                  cam,
                  QOverload<int, int>::of(&GkCamera::dfcCaptureCallback),
                  this,
                  &GkCtrlPanel::onDfcCaptureCallback);
    // The levels travel as pointers to the sender's arrays: delivered at once, and copied.
    GkPanel::link(on,
                  cam,
                  &GkCamera::histLevelChanged,
                  this,
                  &GkCtrlPanel::onLevelChanged,
                  Qt::DirectConnection);
}

void GkCtrlPanel::wirePanelsToSelf(bool on)
{
    GkCapturePanel *capture = m_pCapturePanel;
    GkExpPanel *exposure = m_pExpPanel;
    using C = GkCtrlPanel;
    GkPanel::link(on, capture, &GkCapturePanel::aexpStateChanged, this, &C::onAutoExpStateChanged);
    GkPanel::link(
        on, capture, &GkCapturePanel::expTimeValueChanged, this, &C::onSliderExpTimeChanged);
    GkPanel::link(
        on, capture, &GkCapturePanel::expTimeSliderReleased, this, &C::onSliderExpTimeReleased);
    GkPanel::link(on, capture, &GkCapturePanel::trigger, this, &C::onTrigger);
    GkPanel::link(on, capture, &GkCapturePanel::btnOptionClicked, this, &C::openTriggerOptionDlg);
    GkPanel::link(on, capture, &GkCapturePanel::valueExpTimeEdit, this, &C::onValueExpTimeEdit);

    GkPanel::link(on, exposure, &GkExpPanel::stateAEChanged, this, &C::onAutoExpStateChanged);
    GkPanel::link(on, exposure, &GkExpPanel::clickedExpDft, this, &C::onExpDftClicked);
    GkPanel::link(on, exposure, &GkExpPanel::valueExpTimeChanged, this, &C::onSliderExpTimeChanged);
    GkPanel::link(
        on, exposure, &GkExpPanel::expTimeSliderReleased, this, &C::onSliderExpTimeReleased);
    GkPanel::link(on, exposure, &GkExpPanel::valueExpTimeEdit, this, &C::onValueExpTimeEdit);

    GkPanel::link(
        on, m_pPowerPanel, &GkPowerPanel::expTimeStepChanged, this, &C::onExpTimeStepChanged);
    GkPanel::link(on, m_pFlipPanel, &GkFlipPanel::clickedHFlip, this, &C::onHFlipClicked);
    GkPanel::link(on, m_pFlipPanel, &GkFlipPanel::clickedVFlip, this, &C::onVFlipClicked);
    GkPanel::link(on,
                  m_pHistPanel,
                  &GkHistPanel::histPanelHideStatusChanged,
                  this,
                  &C::onHistPanelHideStatusChanged);
    GkPanel::link(on, m_pDfcPanel, &GkDfcPanel::clickedDfcCapture, this, &C::onDfcCaptureClicked);
    GkPanel::link(on, m_pDfcPanel, &GkDfcPanel::dfcStatusChanged, this, &C::onDfcEnabled);
}

void GkCtrlPanel::reSetParamRange()
{
    GkCamera *camera = m_pCamera;
    if (!camera) {
        return;
    }
    // The values as the camera holds them now: every setter below is announced to the camera,
    // which may change its own set (or close) while they are put on.
    const CameraParam p = camera->m_curParam;
    const CameraKind kind = cameraKind(camera->camType());
    const bool uvc = isUvc(kind);
    GkCapturePanel *capture = m_pCapturePanel;
    GkExpPanel *exposure = m_pExpPanel;
    GkWBPanel *wb = m_pWBPanel;
    capture->m_bExpTimeEditable = !uvc;
    exposure->m_bExpTimeEditable = !uvc;
    capture->showParams(p);

    m_expTime.resetRanges(p);

    if (kind == CameraKind::UvcRegister) {
        // The balance mode first: the colour gains follow only in manual mode.
        wb->setWBMode(p.AutoWhiteBalance.value);
    }
    wb->enableAWB(p.AutoWhiteBalance.supported);
    wb->setAutoWB(p.AutoWhiteBalance.value != 0);
    for (const SliderRow &row : sliderRows()) {
        const stParam &param = ctlParam(p, row.ctl);
        if (row.enable) {
            row.enable(*this, param.supported);
        }
        row.set(*this, param.value, param.min, param.max);
    }

    m_pChromaPanel->setColorModeChecked(p.MonochromeEnable.value == 0);
    m_pHistPanel->setHistMode(GkPanel::saturateInt(p.MonochromeEnable.value));

    m_pSamplePanel->setSubSampleMode(GkPanel::saturateInt(p.BinSkip.value), true);
    m_pBitdepthPanel->setBitdepthMode(p.BitDepth.max, p.BitDepth.value, true);
    m_pPowerPanel->setChecked(GkPanel::saturateInt(p.PowerFrequency.value), true);

    m_pFlipPanel->showParams(p);
    m_pTecPanel->showParams(p);

    // Some models have no automatic exposure or white balance whatever their controls report.
    if (kind == CameraKind::Uvc || kind == CameraKind::UvcRegister) {
        const unsigned quirks = gkUvcModel(m_strUvcId).panelQuirks;
        if (quirks & GkUvcModel::NO_AUTO_EXPOSURE_UI) {
            exposure->enableAE(false);
            exposure->enableDefBtn(false);
        }
        if (quirks & GkUvcModel::NO_WHITE_BALANCE_UI) {
            wb->enableAWB(false);
            wb->enableBtns(false);
        }
    }
}

// Camera events

void GkCtrlPanel::handleEvent(eEvent event, int value)
{
    // A camera being closed, or one closed already whose reports were still on their way, has
    // nothing more to show.
    if (m_bClosing) {
        return;
    }
    if (auto *from = qobject_cast<GkCamera *>(sender())) {
        if (from != m_pCamera) {
            return;
        }
    }
    // The echo of a slider control: its value on its slider.
    if (const GkCtlRow *echoed = gkCtlEchoedBy(event)) {
        for (const SliderRow &row : sliderRows()) {
            if (row.ctl == echoed->ctl) {
                row.set(*this, value, 0, 0);
                return;
            }
        }
    }
    GkExpPanel *exposure = m_pExpPanel;
    GkCapturePanel *capture = m_pCapturePanel;
    switch (event) {
    case EV_ERROR:
        onCameraError(static_cast<eErrors>(value));
        break;
    case EV_WARNING:
        onCameraWarning(static_cast<eWarnings>(value));
        break;
    case EV_DFC_DISCARDED:
        m_pDfcPanel->setCheckBoxChecked(false);
        m_pDfcPanel->setCheckBoxEnabled(false);
        break;
    case EV_AUTOEXPOSURE:
        exposure->setAutoExp(value != 0);
        capture->setAutoExp(value != 0);
        break;
    case EV_LOWLIGHT:
        exposure->setLLC(value != 0);
        break;
    case EV_EXPOSURE_TIME_SET:
        m_expTime.showLabel(value);
        break;
    case EV_GAIN_SET:
        exposure->setGainLabel(value);
        capture->setExpGainLabel(value);
        break;
    case EV_GAIN:
        exposure->setGainValue(value, 0, 0);
        exposure->setGainLabel(value);
        capture->setExpGainValue(value, 0, 0);
        capture->setExpGainLabel(value);
        break;
    case EV_EXPOSURE_TIME:
        m_expTime.show(value);
        break;
    case EV_AUTO_WB:
        m_pWBPanel->setAutoWB(value != 0);
        m_pWBPanel->enableTemp(value == 0);
        break;
    case EV_WB_MODE:
        m_pWBPanel->showMode(value);
        break;
    case EV_MONOCHROME:
        m_pHistPanel->setHistMode(value);
        break;
    case EV_HISTOGRAM_CHANNEL:
        m_pHistPanel->setHistogramChannel(static_cast<unsigned char>(value & 0xff));
        break;
    case EV_RESOLUTION_CHANGED:
        curPreviewResChanged();
        break;
    case EV_POWER:
        m_pPowerPanel->setChecked(value, true);
        break;
    case EV_SAMPLING:
        m_pSamplePanel->setSubSampleMode(value, true);
        break;
    case EV_TRIGGER_DONE:
        capture->triggerDone();
        break;
    case EV_REPAINT_PANEL: {
        GkPanel *const panels[] = { capture, exposure, m_pWBPanel, m_pColorPanel, m_pMiscPanel };
        if (value >= 0 && value < 5) {
            panels[value]->repaint();
        }
        break;
    }
    default:
        break;
    }
}

void GkCtrlPanel::onCameraError(eErrors code)
{
    if (!m_pCamera) {
        return;
    }
    // A camera that has shown frames failed while streaming, not in starting its picture.
    if ((code == ERR_DEVICE || code == ERR_NET_STREAM) && m_pCamera->m_nFrames > 0) {
        code = ERR_STREAM;
    }
    // Whatever the camera reports, a device missing from a fresh list was removed.
    enumCamList(false);
    if (!m_roster.lists(m_iOpenKind, m_openId)) {
        code = ERR_REMOVED;
    }
    closeLostCamera();
    reportError(code);
}

void GkCtrlPanel::onCameraWarning(eWarnings code)
{
    // Shown once the camera's own handler has returned: the message runs an event loop, in
    // which the camera may be closed and deleted.
    if (code == WARN_RESOLUTION_KEPT && m_pCamera) {
        // The boxes back to the resolution that streams.
        const CameraParam &p = m_pCamera->m_curParam;
        m_pCapturePanel->setPreviewBoxIndex(p.PreviewResolution.value);
        m_pCapturePanel->setSnapBoxIndex(p.SnapResolution.value);
    }
    QTimer::singleShot(0, this, [this, code] { emit warnOccured(code); });
}

void GkCtrlPanel::notifyEvent(unsigned int event, unsigned int parameter)
{
    if (event == GESKNAM_EVENT_ENUM) {
        onEventEnum();
        return;
    }
    if (m_pCamera && cameraKind(m_pCamera->camType()) == CameraKind::Network) {
        emit m_pCamera->eventOccurred(event, parameter);
    }
}

long long GkCtrlPanel::expTimeCeiling() const
{
    return m_expTime.ceiling();
}

long GkCtrlPanel::formatExpTime(const long &us) const
{
    return m_expTime.format(us);
}

void GkCtrlPanel::onExpTimeStepChanged(float ms)
{
    m_expTime.setStepMs(ms);
}

void GkCtrlPanel::updateExpTimeStep()
{
    m_expTime.reapply();
}

void GkCtrlPanel::onSliderExpTimeReleased()
{
    m_expTime.reapply();
}

void GkCtrlPanel::onSliderExpTimeChanged(int sliderValue)
{
    m_expTime.sliderMoved(sliderValue);
}

void GkCtrlPanel::onValueExpTimeEdit()
{
    m_expTime.edit(this);
}

void GkCtrlPanel::onExpDftClicked(bool)
{
    m_expTime.restoreDefaults();
}

void GkCtrlPanel::onAutoExpStateChanged(int on)
{
    m_expTime.showAutoState(on != 0);
}

void GkCtrlPanel::onTrigger(eTriggerType command)
{
    if (!m_pCamera) {
        return;
    }
    const CameraParam p = m_pCamera->m_curParam;
    const stParam &trigger = p.TriggerSwitch;
    if (!trigger.supported || trigger.value == 0) {
        return;
    }
    if (command != TRIGGER_STOP && (trigger.value < trigger.min || trigger.value > trigger.max)) {
        emit warnOccured(WARN_TRIGGER_RANGE);
        m_pTriggerPanel->triggerDone();
        return;
    }
    m_pCapturePanel->showTriggerRun(command, p);
    emit eventTrigger(command);
}

void GkCtrlPanel::onCaptureModeChanged(bool bVideoMode)
{
    m_pDfcPanel->setEnable(bVideoMode);
    auto *live = qobject_cast<GkVideoView *>(GkViewHost::currentLiveView());
    if (!live) {
        return;
    }
    const bool power = m_pCamera && m_pCamera->m_curParam.PowerFrequency.supported;
    if (bVideoMode) {
        live->hideAuxRect(ART_AUTOEXPOSURE, !m_pCapturePanel->isAutoExp());
        m_pPowerPanel->setEnable(power);
    } else {
        live->hideAuxRect(ART_AUTOEXPOSURE, true);
        m_pPowerPanel->setEnable(false);
    }
}

// Dark field

void GkCtrlPanel::onDfcCaptureClicked()
{
    if (m_pCamera) {
        m_pDfcPanel->startCapture(*m_pCamera);
    }
}

void GkCtrlPanel::onDfcCaptureCallback(int taken, int wanted)
{
    if (m_pCamera) {
        m_pDfcPanel->showCaptureProgress(*m_pCamera, taken, wanted);
    }
}

void GkCtrlPanel::onDfcEnabled(bool status)
{
    if (m_pCamera && m_pCamera->m_pDfc) {
        m_pCamera->m_pDfc->enableDfc(status);
    }
}

// Histogram and levels

void GkCtrlPanel::histogramCallback(
    const float *a1, const float *a2, const float *a3, const float *a4, void *context)
{
    auto *self = static_cast<GkCtrlPanel *>(context);
    if (!self || !a1 || !a2 || !a3 || !a4) {
        return;
    }
    const GkHistPanel::Histograms block = GkHistPanel::copyHistograms(a1, a2, a3, a4);
    // A library thread: the copy travels by value; the call is dropped if the coordinator goes.
    QMetaObject::invokeMethod(
        self, [self, block] { self->showHistogram(block.bins); }, Qt::QueuedConnection);
}

void GkCtrlPanel::showHistogram(const float (*bins)[256])
{
    if (m_pCamera) {
        m_pHistPanel->setHistogram(bins);
    }
}

void GkCtrlPanel::onHistPanelHideStatusChanged(int code)
{
    if (code != GkHistPanel::kPanelNumber || !m_pCamera) {
        return;
    }
    const bool shown = m_pHistPanel->isShownAnywhere();
    m_pCamera->installHistCb(shown ? &GkCtrlPanel::histogramCallback : nullptr,
                             shown ? this : nullptr);
}

void GkCtrlPanel::onLevelChanged(ushort *low, ushort *high)
{
    m_pHistPanel->takeLevel(low, high);
}

// Resolution change and flips

void GkCtrlPanel::curPreviewResChanged()
{
    if (!m_pCamera) {
        return;
    }
    const CameraParam &p = m_pCamera->m_curParam;
    if (triggers(p) || !m_pCamera->m_bSameRes) {
        m_pCapturePanel->setSnapBoxIndex(p.PreviewResolution.value);
    }
    if (!m_pHistPanel->isCollapse()) {
        m_pCamera->installHistCb(&GkCtrlPanel::histogramCallback, this);
    }
    GkView *view = GkViewHost::currentLiveView();
    if (!view) {
        return;
    }
    if (GkMeasureManager *manager = view->getMManager()) {
        manager->reSetMMager();
    }
    view->setInitSize(m_pCamera->frameWidth(), m_pCamera->frameHeight());
    view->fitWindow();
    if (GkCtrlPanelHost *ctrlHost = GkCtrlPanelHost::current()) {
        ctrlHost->updateStatusBar();
    }
    onAuxRectChanged();
}

void GkCtrlPanel::onHFlipClicked(bool)
{
    if (GkView *view = GkViewHost::currentLiveView()) {
        if (GkMeasureManager *manager = view->getMManager()) {
            manager->hFlip();
        }
    }
}

void GkCtrlPanel::onVFlipClicked(bool)
{
    if (GkView *view = GkViewHost::currentLiveView()) {
        if (GkMeasureManager *manager = view->getMManager()) {
            manager->vFlip();
        }
    }
}
