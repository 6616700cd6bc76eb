#include "gkliverun.h"

#include <QScopedValueRollback>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "edfpro.h"
#include "gkcamera.h"
#include "gkedfview.h"
#include "gkprocessor.h"
#include "gkstitchview.h"
#include "gkstitchwidget.h"
#include "gkview.h"
#include "gkviewhost.h"
#include "maploader.h"

struct GkLiveRun::RunContext
{
    GkLiveRun *owner = nullptr;
    int run = 0;
    std::atomic<int> width { 0 };
    std::atomic<int> height { 0 };

    // The stitching engine's latest report, kept until the GUI thread takes it (guarded by
    // reportMutex); pending while an event for it is posted and not yet handled.
    std::mutex reportMutex;
    GkStitchReport report;
    bool reportPending = false;
};

GkLiveRun::GkLiveRun(GkCamera *camera)
    : QObject(nullptr)
    , m_pCamera(camera)
{
    // Emitted on the engines' worker threads: the slots run queued on the GUI thread.
    connect(this, &GkLiveRun::showEdfImage, this, &GkLiveRun::takeEdfResult);
    connect(this, &GkLiveRun::doEdfEvent, this, &GkLiveRun::takeEdfEvent);
    connect(this, &GkLiveRun::showStitchImage, this, &GkLiveRun::takeStitchReport);
    connect(this, &GkLiveRun::doStitchEvent, this, &GkLiveRun::takeStitchEvent);
    if (camera) {
        camera->attachSink(this);
        // Before the camera stores its settings: the run gives back the automatic exposure it
        // took.
        connect(camera, &GkCamera::closing, this, &GkLiveRun::stop);
    }
}

GkLiveRun::~GkLiveRun()
{
    if (m_pCamera && m_pCamera->frameSink() == this) {
        m_pCamera->attachSink(nullptr);
    }
    // Deleted with a run going (the window goes): the worker must end before the context it
    // calls back with goes.
    delete m_pEdf;
    delete m_pStitch;
    delete m_pRunContext;
}

void GkLiveRun::toggle(eAdvMode mode)
{
    if (m_bInToggle) {
        return;
    }
    const QScopedValueRollback<bool> busy(m_bInToggle, true);
    if (running()) {
        finish();
        return;
    }
    if (m_pCamera && (mode == ADV_EDF || mode == ADV_STITCH)) {
        start(mode, m_pCamera->frameWidth(), m_pCamera->frameHeight());
    }
}

void GkLiveRun::stop()
{
    if (running()) {
        finish();
    } else if (GkViewHost *host = GkViewHost::current()) {
        host->endProcessing();
    }
}

GkCamera *GkLiveRun::camera() const
{
    return m_pCamera.data();
}

bool GkLiveRun::running() const
{
    return m_pEdf != nullptr || m_pStitch != nullptr;
}

GkView *GkLiveRun::runView() const
{
    return running() ? m_pRunView.data() : nullptr;
}

CGkProcessor *GkLiveRun::makeStitchEngine(void *context, int width, int height)
{
    return new CGkProcessor(width,
                            height,
                            8LL * width,
                            8LL * height,
                            &GkLiveRun::stitchCallback,
                            &GkLiveRun::stitchEventCallback,
                            context);
}

CEdfPro *GkLiveRun::startEdfEngine(void *context)
{
    std::unique_ptr<CEdfPro> engine(
        new CEdfPro(EDF_PYRAMID, &GkLiveRun::edfCallback, &GkLiveRun::edfEventCallback, context));
    engine->startProcess();
    return engine.release();
}

void GkLiveRun::start(eAdvMode mode, int width, int height)
{
    GkViewHost *host = GkViewHost::current();
    if (!host || width <= 0 || height <= 0) {
        return;
    }
    const bool stitch = mode == ADV_STITCH;
    const char *const failure = stitch ? "ids_stitchfail" : "ids_errgeneric";
    auto context = std::make_unique<RunContext>();
    context->owner = this;
    context->run = m_nRun + 1;
    // A stitching engine is started once its tab shows its mosaic; a fusion engine at once.
    std::unique_ptr<CGkProcessor> stitcher;
    std::unique_ptr<CEdfPro> fuser;
    try {
        if (stitch) {
            stitcher.reset(makeStitchEngine(context.get(), width, height));
        } else {
            fuser.reset(startEdfEngine(context.get()));
        }
    } catch (...) {
        stitcher.reset();
        fuser.reset();
    }
    if (!stitcher && !fuser) {
        host->resetAdvStatus(true);
        emit failed(gkText(failure));
        return;
    }
    GkView *view = stitch ? host->createStitchView() : host->createEdfView(POS_BOTTOMLEFT);
    auto *stitchView = qobject_cast<GkStitchView *>(view);
    if (!view || (stitch && !stitchView)) {
        host->resetAdvStatus(true);
        return;
    }
    m_nRun = context->run;
    m_pRunContext = context.release();
    m_pStitch = stitcher.release();
    m_pEdf = fuser.release();
    m_bHoldsFrames = true;
    m_pRunView = view;
    view->setProcessing(true);
    const int scale = stitch ? 8 : 1;
    host->addViewTab(view,
                     gkText(stitch ? "ids_stitch" : "ids_edf"),
                     scale * width,
                     scale * height,
                     host->calibrationResolution(),
                     true);
    if (stitchView) {
        m_expanding = connect(this,
                              &GkLiveRun::expandingChanged,
                              stitchView->m_pCanvas,
                              &GkStitchWidget::setExpanding);
        stitchView->installProcessor(m_pStitch);
        try {
            m_pStitch->startProcess();
        } catch (...) {
            // No worker thread: the run ends at once, its empty tab with it.
            const QString text = gkText(failure);
            endRunWithBar();
            emit failed(text);
            return;
        }
    }
    switchAutoExposureOffForRun();
}

void GkLiveRun::finish()
{
    if (!running()) {
        return;
    }
    // From here on, what the run still reports is dropped.
    CGkProcessor *stitcher = std::exchange(m_pStitch, nullptr);
    CEdfPro *fuser = std::exchange(m_pEdf, nullptr);
    m_bHoldsFrames = false;
    disconnect(m_expanding);
    if (fuser) {
        fuser->stopProcess();
        presentLastResult(fuser);
    }
    // Ending the tab's processing stops a stitching engine, lets the blending queue drain and
    // crops the mosaic into the tab, which stays to be measured and saved.
    if (GkViewHost *host = GkViewHost::current()) {
        host->endProcessing();
    }
    if (GkView *view = m_pRunView.data(); stitcher && view && view->m_bProcessing) {
        view->setProcessing(false);
    }
    delete stitcher;
    delete fuser;
    delete m_pRunContext;
    m_pRunContext = nullptr;
    m_pRunView = nullptr;
    restoreAutoExposure();
}

void GkLiveRun::presentLastResult(CEdfPro *engine)
{
    // Results still queued or in work when the run ends would be dropped on their way: the
    // engine's last one, read now that its worker has ended, holds every fused step.
    const int width = m_pRunContext ? m_pRunContext->width.load() : 0;
    const int height = m_pRunContext ? m_pRunContext->height.load() : 0;
    auto *view = qobject_cast<GkEdfView *>(m_pRunView.data());
    if (!view || width <= 0 || height <= 0) {
        return;
    }
    QImage last(width, height, QImage::Format_RGB888);
    if (!last.isNull()) {
        engine->readData(last.bits(), last.bytesPerLine());
        view->presentResult(last.bits(), width, height);
    }
}

void GkLiveRun::switchAutoExposureOffForRun()
{
    if (!m_pCamera) {
        return;
    }
    const stParam &autoExposure = m_pCamera->m_curParam.AutoExposureEnable;
    m_bAutoExpBeforeRun = autoExposure.supported && autoExposure.value != 0;
    emit m_pCamera->sendEvent(EV_AUTOEXPOSURE, 0);
}

void GkLiveRun::restoreAutoExposure()
{
    if (!std::exchange(m_bAutoExpBeforeRun, false) || !m_pCamera) {
        return;
    }
    // The panels' box follows and switches the camera back on through its own signal; a camera
    // whose panels are already let go (it is closing) is switched here, so that what it stores
    // is what the user had.
    emit m_pCamera->sendEvent(EV_AUTOEXPOSURE, 1);
    if (m_pCamera->m_curParam.AutoExposureEnable.value == 0) {
        m_pCamera->onAutoExpStateChanged(Qt::Checked);
    }
}

void GkLiveRun::endRunWithBar()
{
    if (GkViewHost *host = GkViewHost::current()) {
        host->resetAdvStatus(true);
    }
    finish();
}

void GkLiveRun::fail(char const *key)
{
    if (!running()) {
        return;
    }
    const QString text = gkText(key ? key : m_pEdf ? "ids_errgeneric" : "ids_stitchfail");
    const QPointer<GkStitchView> stitchView
        = m_pStitch ? qobject_cast<GkStitchView *>(m_pRunView.data()) : nullptr;
    endRunWithBar();
    // A run that ends without any stitched frame has said so already, with the same words.
    if (stitchView && stitchView->m_pCanvas->endFailed()) {
        return;
    }
    emit failed(text);
}

void GkLiveRun::pushFrame(void *data, int width, int height, int channelBits)
{
    if (!running()) {
        return;
    }
    int failure = 0;
    try {
        if (m_pStitch) {
            m_pStitch->pushBack(data, width, height, channelBits, 0);
        } else {
            m_pEdf->pushBack(data, width, height, channelBits, 0);
        }
    } catch (const cv::Exception &e) {
        failure = e.code == cv::Error::StsNoMem ? EDF_EVENT_NOMEM : EDF_EVENT_ERROR;
    } catch (const std::bad_alloc &) {
        failure = EDF_EVENT_NOMEM;
    } catch (...) {
        failure = EDF_EVENT_ERROR;
    }
    if (failure != 0) {
        // The frame could not be copied: the run ends as after an engine error, once the frame
        // handler this runs in has returned.
        const int run = m_nRun;
        if (m_pStitch) {
            QMetaObject::invokeMethod(
                this,
                [this, run, failure] { takeStitchEvent(run, failure); },
                Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(
                this, [this, run, failure] { takeEdfEvent(run, failure); }, Qt::QueuedConnection);
        }
    }
}

void GkLiveRun::edfCallback(
    void *context, int status, void *data, int rowStep, int width, int height, int type)
{
    auto *run = static_cast<RunContext *>(context);
    if (!run || !run->owner) {
        return;
    }
    const bool empty = !data || width <= 0 || height <= 0;
    run->width = empty ? 0 : width;
    run->height = empty ? 0 : height;
    QImage result;
    if (!empty) {
        const size_t row = size_t(width) * 3;
        if (type != CV_8UC3 || rowStep < 0 || size_t(rowStep) < row) {
            emit run->owner->doEdfEvent(run->run, EDF_EVENT_ERROR);
            return;
        }
        // The engine's picture is valid only during this call: a copy of its own, in the rows
        // padded to 4 bytes that the view reads, travels on and is freed by its last holder.
        result = resultImage(data, rowStep, width, height);
        if (result.isNull()) {
            emit run->owner->doEdfEvent(run->run, EDF_EVENT_NOMEM);
            return;
        }
    }
    emit run->owner->showEdfImage(run->run, status, result);
}

QImage GkLiveRun::resultImage(const void *data, int rowStep, int width, int height)
{
    QImage result(width, height, QImage::Format_RGB888);
    if (result.isNull()) {
        return result;
    }
    const size_t row = size_t(width) * 3;
    const auto *from = static_cast<const uchar *>(data);
    for (int y = 0; y < height; ++y) {
        std::memcpy(result.scanLine(y), from + size_t(y) * size_t(rowStep), row);
    }
    return result;
}

void GkLiveRun::edfEventCallback(void *context, eImageproEdfEvent event)
{
    auto *run = static_cast<RunContext *>(context);
    if (run && run->owner) {
        emit run->owner->doEdfEvent(run->run, int(event));
    }
}

void GkLiveRun::stitchCallback(void *context,
                               void *data,
                               int,
                               int canvasWidth,
                               int canvasHeight,
                               int frameWidth,
                               int frameHeight,
                               int,
                               int x,
                               int y,
                               eImageproStitchQuality quality,
                               float focus,
                               bool newBlend,
                               bool expanded)
{
    auto *run = static_cast<RunContext *>(context);
    if (!run || !run->owner) {
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(run->reportMutex);
        GkStitchReport &r = run->report;
        // A report that replaces one not yet shown keeps its news: a blend or a growth in
        // between must still make the view read the mosaic again.
        const bool blended = run->reportPending && r.newBlend;
        const bool grown = run->reportPending && r.expanded;
        r.data = data;
        r.mosaicWidth = canvasWidth;
        r.mosaicHeight = canvasHeight;
        r.frameWidth = frameWidth;
        r.frameHeight = frameHeight;
        r.frameX = x;
        r.frameY = y;
        r.quality = int(quality);
        r.focus = focus;
        r.newBlend = newBlend || blended;
        r.expanded = expanded || grown;
        post = !run->reportPending;
        run->reportPending = true;
    }
    if (post) {
        emit run->owner->showStitchImage(run->run);
    }
}

void GkLiveRun::stitchEventCallback(void *context, eImageproStitchEvent event)
{
    auto *run = static_cast<RunContext *>(context);
    if (run && run->owner) {
        emit run->owner->doStitchEvent(run->run, int(event));
    }
}

int GkLiveRun::backlog() const
{
    if (!m_pStitch || !m_pRunContext) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_pRunContext->reportMutex);
    return m_pRunContext->reportPending ? 1 : 0;
}

void GkLiveRun::takeStitchReport(int run)
{
    // A report of another run, or one that came after its run ended, reads nothing: that run's
    // engine and mosaic are gone or belong to another tab.
    if (run != m_nRun || !m_pStitch || !m_pRunContext) {
        return;
    }
    GkStitchReport r;
    {
        std::lock_guard<std::mutex> lock(m_pRunContext->reportMutex);
        if (!m_pRunContext->reportPending) {
            return;
        }
        r = m_pRunContext->report;
        m_pRunContext->reportPending = false;
    }
    if (!r.data) {
        endRunWithBar();
        return;
    }
    GkViewHost *host = GkViewHost::current();
    auto *view = qobject_cast<GkStitchView *>(m_pRunView.data());
    if (!view || !view->m_bProcessing || !host || host->currentView() != view) {
        return;
    }
    view->present(r);
}

void GkLiveRun::takeStitchEvent(int run, int event)
{
    if (run != m_nRun || !m_pStitch || !qobject_cast<GkStitchView *>(m_pRunView.data())) {
        return;
    }
    switch (event) {
    case STITCH_EV_ERROR:
    case STITCH_EV_NO_MEMORY:
        fail(nullptr);
        break;
    case STITCH_EV_EXPAND_STARTED:
        emit expandingChanged(true);
        break;
    case STITCH_EV_EXPAND_FAILED:
    case STITCH_EV_EXPAND_FINISHED:
        emit expandingChanged(false);
        break;
    default:
        break;
    }
}

void GkLiveRun::takeEdfResult(int run, int, QImage result)
{
    // A report of another run, or one that came after its run ended, is dropped with its picture.
    if (run != m_nRun || !m_pEdf) {
        return;
    }
    if (result.isNull()) {
        endRunWithBar();
        return;
    }
    // Every result reaches its own run's tab, current or not, so that nothing is missing when the
    // user comes back to it.
    if (auto *view = qobject_cast<GkEdfView *>(m_pRunView.data())) {
        view->presentResult(
            const_cast<uchar *>(result.constBits()), result.width(), result.height());
    }
}

void GkLiveRun::takeEdfEvent(int run, int event)
{
    if (run != m_nRun || !m_pEdf) {
        return;
    }
    if (event == EDF_EVENT_ERROR || event == EDF_EVENT_NOMEM) {
        fail(nullptr);
    } else if (event == EDF_EVENT_SIZE) {
        fail("ids_edfsizechanged");
    }
}
