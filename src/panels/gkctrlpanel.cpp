#include "gkctrlpanel.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "gkcamera.h"
#include "gkcamlistpanel.h"
#include "gkcamroster.h"
#include "gkdfc.h"
#include "gkdfcpanel.h"
#include "gkexppanel.h"
#include "gkflippanel.h"
#include "gkframepanel.h"
#include "gkhistpanel.h"
#include "gkimageview.h"
#include "gklibloader.h"
#include "gkmeasuremanager.h"
#include "gkncamera.h"
#include "gkpowerpanel.h"
#include "gkscamera.h"
#include "gktime.h"
#include "gktriggerpanel.h"
#include "gkucamera.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "gkwbpanel.h"
#include "maploader.h"

namespace {

constexpr long long kTriggerCeilingUs = 5000000;
constexpr int kStatusIntervalMs = 1000;

bool triggers(const CameraParam &p)
{
    return p.TriggerSwitch.supported;
}

} // namespace

// Construction and the column

GkCtrlPanel::GkCtrlPanel(QWidget *parent)
    : QWidget(parent)
{
    qRegisterMetaType<eErrors>("eErrors");
    qRegisterMetaType<eWarnings>("eWarnings");
    qRegisterMetaType<eAdvMode>("eAdvMode");
    qRegisterMetaType<eTriggerType>("eTriggerType");
    qRegisterMetaType<GKCamList>("GKCamList");

    m_sidePanels.create();
    connect(m_pCamListPanel, &GkCamListPanel::camClicked, this, &GkCtrlPanel::onCamClicked);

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
        // What the camera reports while it closes is no longer the panels' to show.
        m_sidePanels.bind(m_pCamera, false);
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
        GkCtrlPanelHost *host = GkCtrlPanelHost::current();
        if (GkView *view = qobject_cast<GkView *>(sender()); host && view) {
            host->liveRunTabClosed(view);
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
    m_sidePanels.enable(on, m_pCamera);
}

void GkCtrlPanel::savePanelsStatus()
{
    m_sidePanels.saveStates();
}

void GkCtrlPanel::loadPanelsStatus()
{
    m_sidePanels.loadStates();
    m_bPanelStatesLoaded = true;
    enablePanels(true);
}

void GkCtrlPanel::reConfigPanels()
{
    if (!m_pCamera) {
        return;
    }
    m_sidePanels.fit(*m_pCamera);
    if (GkCtrlPanelHost *host = GkCtrlPanelHost::current()) {
        host->reLayoutActions();
    }
    loadPanelsStatus();
    connectSignals();
    reSetParamRange();
}

void GkCtrlPanel::reSetParamRange()
{
    if (m_pCamera) {
        m_sidePanels.showParams(*m_pCamera);
    }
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
    m_sidePanels.bind(m_pCamera, on);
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
    // The panels take the echoes of their own controls; what is left concerns several panels,
    // the view or the camera as a whole.
    switch (event) {
    case EV_ERROR:
        onCameraError(static_cast<eErrors>(value));
        break;
    case EV_WARNING:
        onCameraWarning(static_cast<eWarnings>(value));
        break;
    // The time on the exposure and the capture panel both, moved to the power panel's step.
    case EV_EXPOSURE_TIME_SET:
        m_expTime.showLabel(value);
        break;
    case EV_EXPOSURE_TIME:
        m_expTime.show(value);
        break;
    case EV_RESOLUTION_CHANGED:
        curPreviewResChanged();
        break;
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
