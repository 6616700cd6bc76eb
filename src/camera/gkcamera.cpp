#include "gkcamera.h"

#include <QByteArray>
#include <QFile>
#include <QPointF>
#include <QScopedValueRollback>
#include <QThread>

#include <opencv2/core.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "bgrswap.h"
#include "cfg.h"
#include "edfpro.h"
#include "gkdfc.h"
#include "gkedfview.h"
#include "gklibloader.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkpicturefile.h"
#include "gkprocessor.h"
#include "gkshape.h"
#include "gkstitchview.h"
#include "gkstitchwidget.h"
#include "gktime.h"
#include "gkview.h"
#include "gkviewhost.h"
#include "maploader.h"

namespace {

const char *utf8(const QString &text, QByteArray &keep)
{
    keep = text.toUtf8();
    return keep.constData();
}

} // namespace

struct GkCamera::RunContext
{
    GkCamera *camera = nullptr;
    int run = 0;
    std::atomic<int> width { 0 };
    std::atomic<int> height { 0 };

    // The stitching engine's latest report, kept until the GUI thread takes it (guarded by
    // reportMutex); pending while an event for it is posted and not yet handled.
    std::mutex reportMutex;
    GkStitchReport report;
    bool reportPending = false;
};

GkCamera::GkCamera()
    : QObject(nullptr)
{
    qRegisterMetaType<eEvent>("eEvent");
    setFrameHeader(0, 0);
    // Emitted on the engines' worker threads: the slots run queued on the GUI thread.
    connect(this, &GkCamera::showEdfImage, this, &GkCamera::onShowEdfImage);
    connect(this, &GkCamera::doEdfEvent, this, &GkCamera::onDoEdfEvent);
    connect(this, &GkCamera::showStitchImage, this, &GkCamera::onShowStitchImage);
    connect(this, &GkCamera::doStitchEvent, this, &GkCamera::onDoStitchEvent);
}

GkCamera::~GkCamera()
{
    // A camera deleted while recording still leaves a playable file.
    if (m_hVideo && g_lib && g_lib->Gesknam_CloseVideo) {
        g_lib->Gesknam_CloseVideo(m_hVideo);
    }
    // A camera deleted with a run going (the kinds end it when they close): its worker must end
    // before the context it calls back with goes.
    delete m_pEdf;
    delete m_pStitch;
    delete m_pRunContext;
    delete m_pDfc;
}

int GkCamera::frameStride(int width)
{
    if (width < 1) {
        return 0;
    }
    return static_cast<int>(((static_cast<size_t>(width) * 24 + 31) / 32) * 4);
}

size_t GkCamera::frameBytes(int width, int height)
{
    if (width < 1 || height < 1) {
        return 0;
    }
    return static_cast<size_t>(frameStride(width)) * static_cast<size_t>(height);
}

QImage GkCamera::createImage(const void *data, int width, int height, QImage::Format format)
{
    if (!data || width < 1 || height < 1) {
        return QImage();
    }
    // The wrapper only borrows the pixels; copy() makes the image own them.
    const QImage borrowed(
        static_cast<const uchar *>(data), width, height, frameStride(width), format);
    return borrowed.copy();
}

void GkCamera::bgr2rgb(unsigned char *buffer, int length)
{
    if (!buffer) {
        return;
    }
    for (int i = 0; i + 3 <= length; i += 3) {
        const unsigned char first = buffer[i];
        buffer[i] = buffer[i + 2];
        buffer[i + 2] = first;
    }
}

void GkCamera::bgr2rgb(unsigned char *buffer, int width, int height, int stride)
{
    if (!buffer || width < 1 || height < 1 || stride < width * 3) {
        return;
    }
    for (int y = 0; y < height; ++y) {
        swapFirstAndThird(buffer + static_cast<size_t>(y) * static_cast<size_t>(stride), width);
    }
}

void GkCamera::setFrameHeader(int width, int height)
{
    m_header = GkFrameHeader();
    m_header.biWidth = width;
    m_header.biHeight = height;
    m_header.biSizeImage = static_cast<uint32_t>(frameBytes(width, height));
}

void GkCamera::getExpSliderRange(long min, long max, int *sMin, int *sMax)
{
    _expSliderRange(min, max, sMin, sMax);
}

int GkCamera::real2Slider(long us)
{
    return _real2ExpSlider(us);
}

long GkCamera::slider2Real(int slider)
{
    return _expSlider2Real(slider);
}

void GkCamera::saveParams(const char *group)
{
    if (!m_bOpened) {
        return;
    }
    for (int i = 0; i < kGkCtlCount; ++i) {
        const GkCtlRow &row = gkCtlRows()[i];
        cfgWrite(group, row.key, (m_curParam.*row.field).value);
    }
}

void GkCamera::loadParams(const char *group, CameraParam *set)
{
    if (!set) {
        return;
    }
    for (int i = 0; i < kGkCtlCount; ++i) {
        const GkCtlRow &row = gkCtlRows()[i];
        stParam &param = set->*row.field;
        param.value = cfgRead(group, row.key, &param);
    }
}

void GkCamera::setResolutionRange(stParam &param, int count)
{
    param.min = 0;
    param.max = count > 0 ? count - 1 : 0;
    if (param.value > param.max) {
        param.value = param.max;
    }
    if (param.value < 0) {
        param.value = 0;
    }
}

bool GkCamera::initDfc(int frames)
{
    if (!m_pDfc) {
        m_pDfc = new GkDfc();
    }
    return m_pDfc->initDfc(
        m_header.biWidth, m_header.biHeight, frames, &GkCamera::dfcCaptureCallback, this);
}

void GkCamera::dfcCaptureCallback(void *context, int a, int b, void *data)
{
    GkCamera *camera = static_cast<GkCamera *>(context);
    if (!camera) {
        return;
    }
    if (!data) {
        emit camera->dfcCaptureCallback(a, b);
        return;
    }
    if (!camera->m_pDfc || a < 1 || b < 1) {
        return;
    }
    // The engine hands its own dark frame; it takes over a copy of its own.
    const size_t bytes = static_cast<size_t>(a) * static_cast<size_t>(b) * 3;
    unsigned char *copy = new unsigned char[bytes];
    std::memcpy(copy, data, bytes);
    camera->m_pDfc->setDfcData(copy);
    emit camera->dfcCaptureCallback(0, 0);
}

void GkCamera::onEventUsbError()
{
    emit sendEvent(EV_ERROR, ERR_DEVICE);
}

void GkCamera::doImageShow(void *data, int width, int height)
{
    GkViewHost *host = GkViewHost::current();
    GkView *view = host ? host->currentView() : nullptr;
    if (!view || view->type() == 1) {
        return;
    }
    view->present(data, width, height);
}

void GkCamera::doImageSnap(void *data, int width, int height)
{
    if (!m_bCapture) {
        return;
    }
    m_bCapture = false;
    emit imageCaptured(createImage(data, width, height, QImage::Format_RGB888));
}

void GkCamera::doQuickSave(void *data, int width, int height)
{
    if (!m_bQuickSave) {
        return;
    }
    m_bQuickSave = false;
    // The picture is only read while it is saved, within this call: it is the frame itself, not a
    // copy. Burning the shapes in paints into a copy, as a picture over foreign pixels is read-only.
    quickSaveFrame(QImage(static_cast<const uchar *>(data), width, height, frameStride(width),
                          QImage::Format_RGB888));
}

void GkCamera::doImageRecord(void *data, int width, int height, unsigned capturedMs)
{
    recordFrame(data, width, height, capturedMs);
}

unsigned GkCamera::captureClockMs()
{
    // From the first use, so that 32 bits last 49 days of running.
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void GkCamera::restartClock()
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_clock.restart();
}

void GkCamera::recordFrame(const void *data, int width, int height, unsigned capturedMs)
{
    if (!data || m_bRunActive) {
        return;
    }
    int failedRecording = 0;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (!m_hVideo) {
            return;
        }
        // The writer takes no size: a frame of another size would be read past its end or out of
        // step, so it is left out of the file.
        if (width != m_nRecWidth || height != m_nRecHeight) {
            return;
        }
        if (g_lib && g_lib->Gesknam_WriteVideo
            && g_lib->Gesknam_WriteVideo(m_hVideo, data, capturedMs) == 0) {
            ++m_nRecFrames;
            return;
        }
        failedRecording = m_nRecording;
    }
    if (QThread::currentThread() == thread()) {
        endRecording(true);
        return;
    }
    // The recording may have ended, and another begun, by the time the GUI thread gets here.
    QMetaObject::invokeMethod(
        this,
        [this, failedRecording] {
            if (m_hVideo && m_nRecording == failedRecording) {
                endRecording(true);
            }
        },
        Qt::QueuedConnection);
}

unsigned GkCamera::recordedFrames() const
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_nRecFrames;
}

void GkCamera::doImageProcess(void *data, int width, int height, int flag)
{
    if (!m_pEdf && !m_pStitch) {
        return;
    }
    int failure = 0;
    try {
        if (m_pStitch) {
            m_pStitch->pushBack(data, width, height, flag, 0);
        } else {
            m_pEdf->pushBack(data, width, height, flag, 0);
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
                this, [this, run, failure] { onDoStitchEvent(run, failure); },
                Qt::QueuedConnection);
        } else {
            QMetaObject::invokeMethod(
                this, [this, run, failure] { onDoEdfEvent(run, failure); }, Qt::QueuedConnection);
        }
    }
}

bool GkCamera::isProcessing() const
{
    return m_pEdf != nullptr || m_pStitch != nullptr;
}

void GkCamera::quickSaveFrame(QImage image)
{
    GkViewHost *host = GkViewHost::current();
    GkView *view = GkViewHost::currentLiveView();
    if (!view || image.isNull()) {
        return;
    }
    const QString name = host->getSaveFileName(false);
    if (name.isEmpty()) {
        return;
    }

    GkPictureFile::Request request;
    request.picture = image;
    if (snapshotFromPreview()) {
        GkMeasureManager *manager = view->getMManager();
        request.shapes = manager ? manager->getShapeListRef() : QList<GkShape *>();
        request.withLayer = host->withLayer();
        request.pixelsPerMetre = host->getResolution();
    } else {
        // The picture comes from the still resolution, whose pixels are a different size from
        // the preview's that the calibration and the shapes belong to: it gets the calibration
        // scaled to its pixels, in its maker note in either mode, and no shapes.
        const double preview
            = getResolutionRatio(static_cast<unsigned int>(m_curParam.PreviewResolution.value));
        const double snap
            = getResolutionRatio(static_cast<unsigned int>(m_curParam.SnapResolution.value));
        const double scale = preview != 0.0 ? snap / preview : 1.0;
        request.pixelsPerMetre = scale * host->getResolution();
    }
    const GkPictureFile::Result result = GkPictureFile::write(name, request);
    if (result.outcome == GkPictureFile::Failed) {
        host->reportSaveFailure(name, false, result.reason);
        return;
    }
    emit quickSaved(name);
    if (result.outcome == GkPictureFile::WrittenWithoutMeasurements) {
        host->reportSaveFailure(name, true, QString());
    }
}

void GkCamera::doRecVideo(int width, int height)
{
    if (m_bRecording) {
        stopRec();
        return;
    }
    GkViewHost *host = GkViewHost::current();
    const QString name = host ? host->getSaveFileName(true) : QString();
    if (name.isEmpty()) {
        return;
    }
    QByteArray path;
    HGesknamVideo video = (g_lib && g_lib->Gesknam_OpenVideo && width > 0 && height > 0)
        ? g_lib->Gesknam_OpenVideo(
            width, height, static_cast<int>(m_fAvgFps), 10000000, 100, utf8(name, path), 0)
        : nullptr;
    if (!video) {
        emit startedRecVideo(1);
        return;
    }
    m_recStart = QTime::currentTime();
    m_bRecording = true;
    m_strVideo = name;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_hVideo = video;
        m_nRecWidth = width;
        m_nRecHeight = height;
        m_nRecFrames = 0;
        ++m_nRecording;
    }
    emit startedRecVideo(0);
}

void GkCamera::stopRec()
{
    endRecording(false);
}

void GkCamera::endRecording(bool failed)
{
    m_bRecording = false;
    HGesknamVideo video = nullptr;
    unsigned frames = 0;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        video = std::exchange(m_hVideo, nullptr);
        frames = std::exchange(m_nRecFrames, 0u);
        m_nRecWidth = 0;
        m_nRecHeight = 0;
    }
    if (!video) {
        return;
    }
    GesknamVideoReport report = {};
    report.size = sizeof(report);
    const int closed = (g_lib && g_lib->Gesknam_CloseVideoReport)
        ? g_lib->Gesknam_CloseVideoReport(video, &report)
        : -1;
    // The writer says why a write failed only when it closed the file itself.
    const bool cut = closed != GESKNAM_E_HANDLE && closed != -1 && report.osError != 0;
    m_recOutcome = GkRecordOutcome();
    if (cut) {
        m_recOutcome.osError = report.osError;
        m_recOutcome.keptFrames = report.frames;
        m_recOutcome.keptMs = report.durationMs;
    }
    if (frames == 0 || (cut && report.frames == 0)) {
        // A file without a picture (trigger mode with no trigger, stopped before the first
        // frame, or a disk that was full before the first fragment was written) would only look
        // like a recording.
        QFile::remove(m_strVideo);
        emit stopedRecVideo(cut ? REC_LOST : (failed ? REC_FAILED : REC_EMPTY), m_strVideo);
        return;
    }
    if (cut) {
        emit stopedRecVideo(REC_CUT, m_strVideo);
        return;
    }
    emit stopedRecVideo((failed || closed != 0) ? REC_FAILED : REC_SAVED, m_strVideo);
}

void GkCamera::doProcess(eAdvMode mode)
{
    if (m_bInDoProcess) {
        return;
    }
    const QScopedValueRollback<bool> busy(m_bInDoProcess, true);
    if (isProcessing()) {
        finishProcess();
        return;
    }
    if (mode == ADV_EDF) {
        startEdf();
    } else if (mode == ADV_STITCH) {
        startStitch();
    }
}

CGkProcessor *GkCamera::makeStitchEngine(void *context, int width, int height)
{
    return new CGkProcessor(width, height, 8LL * width, 8LL * height, &GkCamera::stitchCallback,
                            &GkCamera::stitchEventCallback, context);
}

void GkCamera::startStitch()
{
    GkViewHost *host = GkViewHost::current();
    const int width = frameWidth();
    const int height = frameHeight();
    if (!host || width <= 0 || height <= 0) {
        return;
    }
    auto context = std::make_unique<RunContext>();
    context->camera = this;
    context->run = m_nRun + 1;
    // The engine first: when its mosaic cannot be allocated, no tab has been opened for it.
    std::unique_ptr<CGkProcessor> engine;
    try {
        engine.reset(makeStitchEngine(context.get(), width, height));
    } catch (...) {
        engine.reset();
    }
    if (!engine) {
        host->resetAdvStatus(true);
        GkMessageBox(host->hostWindow(), gkText("ids_stitchfail"), MSG_OK, MSG_OK).display();
        return;
    }
    auto *view = qobject_cast<GkStitchView *>(host->createStitchView());
    if (!view) {
        host->resetAdvStatus(true);
        return;
    }
    m_nRun = context->run;
    m_pRunContext = context.release();
    m_pStitch = engine.release();
    m_bRunActive = true;
    m_pRunView = view;
    view->setProcessing(true);
    host->addViewTab(view, gkText("ids_stitch"), 8 * width, 8 * height,
                     host->calibrationResolution(), true);
    view->installProcessor(m_pStitch);
    try {
        m_pStitch->startProcess();
    } catch (...) {
        // No worker thread: the run ends at once, its empty tab with it.
        const QString text = gkText("ids_stitchfail");
        endRunWithBar();
        GkMessageBox(host->hostWindow(), text, MSG_OK, MSG_OK).display();
        return;
    }
    switchAutoExposureOffForRun();
}

CEdfPro *GkCamera::startEdfEngine(void *context)
{
    std::unique_ptr<CEdfPro> engine(
        new CEdfPro(EDF_PYRAMID, &GkCamera::edfCallback, &GkCamera::edfEventCallback, context));
    engine->startProcess();
    return engine.release();
}

void GkCamera::startEdf()
{
    GkViewHost *host = GkViewHost::current();
    const int width = frameWidth();
    const int height = frameHeight();
    if (!host || width <= 0 || height <= 0) {
        return;
    }
    auto context = std::make_unique<RunContext>();
    context->camera = this;
    context->run = m_nRun + 1;
    // The engine first: when it cannot be made or started, no tab has been opened for it.
    CEdfPro *engine = nullptr;
    try {
        engine = startEdfEngine(context.get());
    } catch (...) {
        engine = nullptr;
    }
    if (!engine) {
        host->resetAdvStatus(true);
        GkMessageBox(host->hostWindow(), gkText("ids_errgeneric"), MSG_OK, MSG_OK).display();
        return;
    }
    GkView *view = host->createEdfView(POS_BOTTOMLEFT);
    if (!view) {
        delete engine;
        host->resetAdvStatus(true);
        return;
    }
    m_nRun = context->run;
    m_pRunContext = context.release();
    m_pEdf = engine;
    m_bRunActive = true;
    m_pRunView = view;
    view->setProcessing(true);
    host->addViewTab(view, gkText("ids_edf"), width, height, host->calibrationResolution(), true);
    switchAutoExposureOffForRun();
}

void GkCamera::finishProcess()
{
    if (m_pStitch) {
        CGkProcessor *engine = m_pStitch;
        m_pStitch = nullptr; // from here on, what the run still reports is dropped
        m_bRunActive = false;
        // Ending the tab's processing stops the engine, lets the blending queue drain and crops
        // the mosaic into the tab, which stays to be measured and saved.
        if (GkViewHost *host = GkViewHost::current()) {
            host->endProcessing();
        }
        if (GkView *view = m_pRunView.data(); view && view->m_bProcessing) {
            view->setProcessing(false);
        }
        delete engine;
        delete m_pRunContext;
        m_pRunContext = nullptr;
        m_pRunView = nullptr;
        restoreAutoExposure();
        return;
    }
    if (!m_pEdf) {
        return;
    }
    CEdfPro *engine = m_pEdf;
    m_pEdf = nullptr; // from here on, what the run still reports is dropped
    m_bRunActive = false;
    engine->stopProcess();
    // Results still queued or in work when the run ends would be dropped on their way: the
    // engine's last one, read now that its worker has ended, holds every fused step.
    const int width = m_pRunContext ? m_pRunContext->width.load() : 0;
    const int height = m_pRunContext ? m_pRunContext->height.load() : 0;
    if (auto *view = qobject_cast<GkEdfView *>(m_pRunView.data())) {
        if (width > 0 && height > 0) {
            QImage last(width, height, QImage::Format_RGB888);
            if (!last.isNull()) {
                engine->readData(last.bits(), last.bytesPerLine());
                view->presentResult(last.bits(), width, height);
            }
        }
    }
    if (GkViewHost *host = GkViewHost::current()) {
        host->endProcessing();
    }
    delete engine;
    delete m_pRunContext;
    m_pRunContext = nullptr;
    m_pRunView = nullptr;
    restoreAutoExposure();
}

void GkCamera::switchAutoExposureOffForRun()
{
    m_bAutoExpBeforeRun
        = m_curParam.AutoExposureEnable.supported && m_curParam.AutoExposureEnable.value != 0;
    emit sendEvent(EV_AUTOEXPOSURE, 0);
}

void GkCamera::restoreAutoExposure()
{
    if (!std::exchange(m_bAutoExpBeforeRun, false)) {
        return;
    }
    // The panels' box follows and switches the camera back on through its own signal; a camera
    // whose panels are already let go (it is closing) is switched here, so that what it stores
    // is what the user had.
    emit sendEvent(EV_AUTOEXPOSURE, 1);
    if (m_curParam.AutoExposureEnable.value == 0) {
        onAutoExpStateChanged(Qt::Checked);
    }
}

void GkCamera::endRunWithBar()
{
    if (GkViewHost *host = GkViewHost::current()) {
        host->resetAdvStatus(true);
    }
    finishProcess();
}

void GkCamera::stopProcess()
{
    if (!isProcessing()) {
        if (GkViewHost *host = GkViewHost::current()) {
            host->endProcessing();
        }
        return;
    }
    finishProcess();
}

void GkCamera::doProcessError(char const *key)
{
    if (!isProcessing()) {
        return;
    }
    // The run is over before the message shows, so that nothing of it is touched from inside the
    // message's own event loop.
    const QString text = gkText(key ? key : m_pEdf ? "ids_errgeneric" : "ids_stitchfail");
    const QPointer<GkStitchView> stitchView
        = m_pStitch ? qobject_cast<GkStitchView *>(m_pRunView.data()) : nullptr;
    endRunWithBar();
    // A run that ends without any stitched frame has said so already, with the same words.
    if (stitchView && stitchView->m_pCanvas->endFailed()) {
        return;
    }
    GkViewHost *host = GkViewHost::current();
    GkMessageBox(host ? host->hostWindow() : nullptr, text, MSG_OK, MSG_OK).display();
}

GkView *GkCamera::runView() const
{
    return isProcessing() ? m_pRunView.data() : nullptr;
}

void GkCamera::edfCallback(
    void *context, int status, void *data, int rowStep, int width, int height, int type)
{
    auto *run = static_cast<RunContext *>(context);
    if (!run || !run->camera) {
        return;
    }
    const bool empty = !data || width <= 0 || height <= 0;
    run->width = empty ? 0 : width;
    run->height = empty ? 0 : height;
    QImage result;
    if (!empty) {
        const size_t row = size_t(width) * 3;
        if (type != CV_8UC3 || rowStep < 0 || size_t(rowStep) < row) {
            emit run->camera->doEdfEvent(run->run, EDF_EVENT_ERROR);
            return;
        }
        // The engine's picture is valid only during this call: a copy of its own, in the rows
        // padded to 4 bytes that the view reads, travels on and is freed by its last holder.
        result = resultImage(data, rowStep, width, height);
        if (result.isNull()) {
            emit run->camera->doEdfEvent(run->run, EDF_EVENT_NOMEM);
            return;
        }
    }
    emit run->camera->showEdfImage(run->run, status, result);
}

QImage GkCamera::resultImage(const void *data, int rowStep, int width, int height)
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

void GkCamera::edfEventCallback(void *context, eImageproEdfEvent event)
{
    auto *run = static_cast<RunContext *>(context);
    if (run && run->camera) {
        emit run->camera->doEdfEvent(run->run, int(event));
    }
}

void GkCamera::stitchCallback(void *context,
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
    if (!run || !run->camera) {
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
        emit run->camera->showStitchImage(run->run);
    }
}

void GkCamera::stitchEventCallback(void *context, eImageproStitchEvent event)
{
    auto *run = static_cast<RunContext *>(context);
    if (run && run->camera) {
        emit run->camera->doStitchEvent(run->run, int(event));
    }
}

int GkCamera::stitchBacklog() const
{
    if (!m_pStitch || !m_pRunContext) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_pRunContext->reportMutex);
    return m_pRunContext->reportPending ? 1 : 0;
}

void GkCamera::onShowStitchImage(int run)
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

void GkCamera::onDoStitchEvent(int run, int event)
{
    if (run != m_nRun || !m_pStitch) {
        return;
    }
    auto *view = qobject_cast<GkStitchView *>(m_pRunView.data());
    if (!view) {
        return;
    }
    switch (event) {
    case STITCH_EV_ERROR:
    case STITCH_EV_NO_MEMORY:
        doProcessError();
        break;
    case STITCH_EV_EXPAND_STARTED:
        view->m_pCanvas->m_bExpanding = true;
        view->m_pCanvas->update();
        break;
    case STITCH_EV_EXPAND_FAILED:
    case STITCH_EV_EXPAND_FINISHED:
        view->m_pCanvas->m_bExpanding = false;
        view->m_pCanvas->update();
        break;
    default:
        break;
    }
}

void GkCamera::onShowEdfImage(int run, int, QImage result)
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

void GkCamera::onDoEdfEvent(int run, int event)
{
    if (run != m_nRun || !m_pEdf) {
        return;
    }
    if (event == EDF_EVENT_ERROR || event == EDF_EVENT_NOMEM) {
        doProcessError();
    } else if (event == EDF_EVENT_SIZE) {
        doProcessError("ids_edfsizechanged");
    }
}

QString GkCamera::fpsInfo() const
{
    QByteArray rate;
    QByteArray frames;
    return QString::asprintf("%s: %.1f, %s: %u",
                             utf8(gkText("ids_framerate"), rate),
                             static_cast<double>(m_fFps),
                             utf8(gkText("ids_frame"), frames),
                             m_nFrames);
}

QString GkCamera::recordInfo() const
{
    if (!m_bRecording) {
        return QString();
    }
    long long ms = m_recStart.msecsTo(QTime::currentTime());
    if (ms < 0) {
        ms += 24LL * 60 * 60 * 1000; // the recording ran past midnight
    }
    unsigned int h = 0;
    unsigned int m = 0;
    unsigned int s = 0;
    unsigned int msRest = 0;
    unsigned int usRest = 0;
    formatTime(static_cast<unsigned long long>(ms) * 1000ULL, h, m, s, msRest, usRest);
    QByteArray record;
    return QString::asprintf("%s: %.2d:%.2d:%.2d", utf8(gkText("ids_record"), record), h, m, s);
}

QString GkCamera::tempInfo() const
{
    const float t = getTemp();
    if (t == -999.0f) {
        return QString();
    }
    QByteArray label;
    QByteArray unit;
    return QString::asprintf("%s: %.1f %s",
                             utf8(gkText("ids_stemp"), label),
                             static_cast<double>(t),
                             utf8(gkText("ids_ucelsius"), unit));
}

// The panel controls

void GkCamera::onWBDftClicked(bool)
{
    resetControls({ GkCtl::WhiteBalanceTemp,
                    GkCtl::WhiteBalanceTint,
                    GkCtl::WhiteBalanceR,
                    GkCtl::WhiteBalanceG,
                    GkCtl::WhiteBalanceB },
                  2,
                  true);
}

void GkCamera::onColorDftClicked(bool)
{
    resetControls(
        { GkCtl::Hue, GkCtl::Saturation, GkCtl::Brightness, GkCtl::Contrast, GkCtl::Gamma },
        3,
        true);
}

// The radio panels send -1 while no button is checked.
void GkCamera::onLightFrequencyClicked(int index, bool)
{
    if (index != -1) {
        applyControl(GkCtl::PowerFrequency, index);
    }
}

void GkCamera::onSubsampleClicked(int index, bool)
{
    if (index != -1) {
        applyControl(GkCtl::BinSkip, index);
    }
}

void GkCamera::onBitdepthClicked(int index, bool)
{
    if (index != -1) {
        applyControl(GkCtl::BitDepth, index);
    }
}

bool GkCamera::applyControl(GkCtl ctl, long long value, bool store)
{
    if (!hasDevice()) {
        return false;
    }
    const GkCtlRow &row = gkCtlRow(ctl);
    stParam &param = m_curParam.*row.field;
    if (!param.supported || !writeControl(ctl, value)) {
        return false;
    }
    if (store) {
        param.value = value;
    }
    if (row.hasEcho) {
        emit sendEvent(row.echo, static_cast<int>(value));
    }
    return true;
}

void GkCamera::resetControls(std::initializer_list<GkCtl> ctls, int panel, bool write)
{
    if (!hasDevice()) {
        return;
    }
    for (GkCtl ctl : ctls) {
        const GkCtlRow &row = gkCtlRow(ctl);
        const stParam &def = m_dftParam.*row.field;
        if (!(m_curParam.*row.field).supported) {
            continue;
        }
        // Not stored: the panels' answer to the echo brings the value in force.
        if (write) {
            writeControl(ctl, def.value);
        }
        if (row.hasEcho) {
            emit sendEvent(row.echo,
                           static_cast<int>(std::clamp<long long>(def.value, INT_MIN, INT_MAX)));
        }
    }
    emit sendEvent(EV_REPAINT_PANEL, panel);
}

short GkCamera::toTenths(int celsius)
{
    const long long tenths = static_cast<long long>(celsius) * 10;
    return static_cast<short>(std::clamp<long long>(
        tenths, std::numeric_limits<short>::min(), std::numeric_limits<short>::max()));
}

void GkCamera::_expSliderRange(long min, long max, int *sMin, int *sMax)
{
    m_llExpMin = min;
    m_llExpMax = max;
    const double cube
        = static_cast<double>(min) * static_cast<double>(max) * static_cast<double>(max);
    m_nSliderMin = static_cast<int>(std::cbrt(cube) / 1000.0 + 1.0);
    m_nSliderMax = static_cast<int>(static_cast<double>(max) / 1000.0);
    // A maximum below a millisecond (or the 0 to 0 of a setting the camera lacks) leaves no
    // millisecond on the slider; one position keeps the mapping free of a division by zero.
    if (m_nSliderMax < m_nSliderMin) {
        m_nSliderMax = m_nSliderMin;
    }
    if (sMin) {
        *sMin = m_nSliderMin;
    }
    if (sMax) {
        *sMax = m_nSliderMax;
    }
}

int GkCamera::_real2ExpSlider(long us)
{
    if (m_nSliderMax < 1) {
        return m_nSliderMin; // no range set yet
    }
    const double top = static_cast<double>(m_nSliderMax);
    int slider = static_cast<int>(std::cbrt(static_cast<double>(us) / (1000.0 * top)) * top);
    if (slider < m_nSliderMin) {
        slider = m_nSliderMin;
    }
    if (slider > m_nSliderMax) {
        slider = m_nSliderMax;
    }
    return slider;
}

long GkCamera::_expSlider2Real(int slider)
{
    if (slider == m_nSliderMin) {
        return static_cast<long>(m_llExpMin);
    }
    if (slider == m_nSliderMax || m_nSliderMax < 1) {
        return static_cast<long>(m_llExpMax);
    }
    const double top = static_cast<double>(m_nSliderMax);
    const double r = static_cast<double>(slider) / top;
    long long us = static_cast<long long>(r * r * top * 1000.0 * r);
    if (us < m_llExpMin) {
        us = m_llExpMin;
    }
    if (us > m_llExpMax) {
        us = m_llExpMax;
    }
    return static_cast<long>(us);
}

float GkCamera::getTemp() const
{
    return -999.0f;
}
