#include "gkcamera.h"

#include <QByteArray>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "bgrswap.h"
#include "cfg.h"
#include "gkcamerahost.h"
#include "gkdfc.h"
#include "gklibloader.h"
#include "gktime.h"
#include "maploader.h"

namespace {

// How long a frame still waiting at a recording's end waits for the writer's room, at most.
constexpr unsigned kEndingWaitMs = 2000;

const char *utf8(const QString &text, QByteArray &keep)
{
    keep = text.toUtf8();
    return keep.constData();
}

} // namespace

GkCamera::GkCamera()
    : QObject(nullptr)
{
    qRegisterMetaType<eEvent>("eEvent");
    setFrameHeader(0, 0);
}

GkCamera::~GkCamera()
{
    // A camera deleted while recording still leaves a playable file.
    if (m_rec.video && g_lib && g_lib->Gesknam_CloseVideo) {
        g_lib->Gesknam_CloseVideo(m_rec.video);
    }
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

void GkCamera::deliverFrame(
    void *pixels, int width, int height, unsigned capturedMs, GkFrameRoad road)
{
    if (road != GkFrameRoad::Recorded) {
        doImageRecord(pixels, width, height, capturedMs);
    }
    if (road == GkFrameRoad::RecordOnly) {
        return;
    }
    doImageShow(pixels, width, height);
    if (isProcessing()) {
        doImageProcess(pixels, width, height, kGkFrameChannelBits);
        return;
    }
    if (servesFromFrames()) {
        doQuickSave(pixels, width, height);
        doImageSnap(pixels, width, height);
    }
}

void GkCamera::doImageShow(void *data, int width, int height)
{
    if (GkCameraHost *host = GkCameraHost::current()) {
        host->showFrame(data, width, height);
    }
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
    // copy. Burning the shapes in paints into a copy, as a picture over foreign pixels is
    // read-only.
    quickSaveFrame(QImage(static_cast<const uchar *>(data),
                          width,
                          height,
                          frameStride(width),
                          QImage::Format_RGB888));
}

void GkCamera::doImageRecord(void *data, int width, int height, unsigned capturedMs)
{
    recordFrame(data, width, height, capturedMs);
}

unsigned GkCamera::captureClockMs()
{
    return captureClockMsAt(std::chrono::steady_clock::now());
}

unsigned GkCamera::captureClockMsAt(std::chrono::steady_clock::time_point t)
{
    // From the first use, so that 32 bits last 49 days of running.
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
    return elapsed > 0 ? static_cast<unsigned>(elapsed) : 0u;
}

void GkCamera::restartClock()
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_clock.restart();
}

void GkCamera::recordFrame(const void *data, int width, int height, unsigned capturedMs)
{
    if (!data) {
        return;
    }
    int failedRecording = 0;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (!m_rec.video || (m_pSink && m_pSink->holdsFrames())) {
            return;
        }
        // The writer takes no size: a frame of another size would be read past its end or out of
        // step, so it is left out of the file.
        if (width != m_rec.width || height != m_rec.height) {
            return;
        }
        ++m_rec.offered;
        int32_t written = g_lib && g_lib->Gesknam_WriteVideo
            ? g_lib->Gesknam_WriteVideo(m_rec.video, data, capturedMs)
            : GESKNAM_E_FAIL;
        // The frames still waiting when the user stops wait for the writer's room: the user
        // waits for the file to be finished anyway, and no camera frame is lost meanwhile.
        if (written == GESKNAM_S_FALSE && m_bEndingRecording && g_lib->Gesknam_WaitVideo
            && QThread::currentThread() == thread()
            && g_lib->Gesknam_WaitVideo(m_rec.video, kEndingWaitMs) == GESKNAM_S_OK) {
            written = g_lib->Gesknam_WriteVideo(m_rec.video, data, capturedMs);
        }
        if (written == GESKNAM_S_OK) {
            ++m_rec.frames;
            return;
        }
        // The writer is behind: the frame is not in the file, and the recording goes on.
        if (written == GESKNAM_S_FALSE) {
            ++m_rec.refused;
            return;
        }
        failedRecording = m_rec.number;
    }
    if (QThread::currentThread() == thread()) {
        if (m_bEndingRecording) {
            m_bEndFailed = true;
        } else {
            endRecording(true);
        }
        return;
    }
    // The recording may have ended, and another begun, by the time the GUI thread gets here.
    QMetaObject::invokeMethod(
        this,
        [this, failedRecording] {
            if (m_rec.video && m_rec.number == failedRecording) {
                endRecording(true);
            }
        },
        Qt::QueuedConnection);
}

HGesknamVideo GkCamera::recordHandle() const
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_rec.video;
}

unsigned GkCamera::recordedFrames() const
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    return m_rec.frames;
}

unsigned GkCamera::droppedFrames() const
{
    unsigned refused = 0;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        if (!m_rec.video) {
            return 0;
        }
        refused = m_rec.refused;
    }
    return refused + m_pulled.lost();
}

void GkCamera::doImageProcess(void *data, int width, int height, int channelBits)
{
    if (m_pSink) {
        m_pSink->pushFrame(data, width, height, channelBits);
    }
}

bool GkCamera::isProcessing() const
{
    return m_pSink && m_pSink->holdsFrames();
}

void GkCamera::doProcess(eAdvMode mode)
{
    if (GkCameraHost *host = GkCameraHost::current()) {
        host->toggleLiveRun(this, mode);
    }
}

void GkCamera::stopProcess()
{
    if (GkCameraHost *host = GkCameraHost::current()) {
        host->endLiveRun(this);
    }
}

void GkCamera::attachSink(GkFrameSink *sink)
{
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_pSink = sink;
}

GkFrameSink *GkCamera::frameSink() const
{
    return m_pSink;
}

void GkCamera::quickSaveFrame(QImage image)
{
    GkCameraHost *host = GkCameraHost::current();
    if (!host || image.isNull()) {
        return;
    }
    double scale = 1.0;
    if (!snapshotFromPreview()) {
        // The picture comes from the still resolution, whose pixels are a different size from
        // the preview's that the calibration and the shapes belong to.
        const double preview
            = getResolutionRatio(static_cast<unsigned int>(m_curParam.PreviewResolution.value));
        const double snap
            = getResolutionRatio(static_cast<unsigned int>(m_curParam.SnapResolution.value));
        scale = preview != 0.0 ? snap / preview : 1.0;
    }
    const QString name = host->quickSave(image, snapshotFromPreview(), scale);
    if (!name.isEmpty()) {
        emit quickSaved(name);
    }
}

void GkCamera::doRecVideo(int width, int height)
{
    if (m_rec.running) {
        stopRec();
        return;
    }
    GkCameraHost *host = GkCameraHost::current();
    const QString name = host ? host->getSaveFileName(true) : QString();
    if (name.isEmpty()) {
        return;
    }
    QByteArray path;
    // Right after the camera opened or changed its size no average is known yet: the rate of the
    // last frames stands in, and without it the writer is told no rate (0).
    const float fps = m_fAvgFps >= 1.0f ? m_fAvgFps : (m_fFps >= 1.0f ? m_fFps : 0.0f);
    HGesknamVideo video = (g_lib && g_lib->Gesknam_OpenVideo && width > 0 && height > 0)
        ? g_lib->Gesknam_OpenVideo(
            width, height, static_cast<int>(fps), 10000000, 100, utf8(name, path), 0)
        : nullptr;
    if (!video) {
        emit startedRecVideo(1);
        return;
    }
    m_rec.start = QTime::currentTime();
    m_rec.running = true;
    m_rec.file = name;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        m_rec.video = video;
        m_rec.width = width;
        m_rec.height = height;
        m_rec.frames = 0;
        m_rec.offered = 0;
        m_rec.refused = 0;
        ++m_rec.number;
    }
    // Without the memory for the queue the frames are pulled as they are met, as before a
    // recording.
    if (pullsWhileRecording()) {
        m_pulled.start(width, height, fps);
    }
    emit startedRecVideo(0);
}

void GkCamera::takePulledFrames(bool ending)
{
    const bool sized = m_pulled.width() == frameWidth() && m_pulled.height() == frameHeight();
    // The frames waiting now, and no more: frames that come meanwhile are announced again, and
    // a GUI thread slower than the camera still gets back to its other events.
    GkFrameQueue::Frame frame;
    for (int left = m_pulled.waiting(); left > 0 && m_pulled.take(frame); --left) {
        if (!sized) {
            m_pulled.release(frame);
        } else if (!ending && left == 1) {
            // The newest frame becomes the frame buffer's, as a frame pulled here would.
            m_pulled.releaseInto(frame, m_pBuffer);
            takePulledFrame(m_pBuffer, frame.capturedMs, true);
        } else {
            takePulledFrame(frame.pixels, frame.capturedMs, false);
            m_pulled.release(frame);
        }
    }
}

void GkCamera::stopRec()
{
    endRecording(false);
}

void GkCamera::endRecording(bool failed)
{
    if (m_bEndingRecording) {
        m_bEndFailed = true;
        return;
    }
    // The frames the camera made before the end and the GUI thread has not come to yet belong in
    // the file.
    if (m_pulled.running()) {
        m_pulled.stop();
        if (!failed) {
            m_bEndingRecording = true;
            m_bEndFailed = false;
            takePulledFrames(true);
            m_bEndingRecording = false;
            failed = m_bEndFailed;
        }
    }
    m_pulled.clear();
    m_rec.running = false;
    HGesknamVideo video = nullptr;
    unsigned frames = 0;
    unsigned made = 0;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        video = std::exchange(m_rec.video, nullptr);
        frames = std::exchange(m_rec.frames, 0u);
        made = std::exchange(m_rec.offered, 0u) + m_pulled.lost();
        m_rec.refused = 0;
        m_rec.width = 0;
        m_rec.height = 0;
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
    m_recOutcome.madeFrames = made;
    if (closed != GESKNAM_E_HANDLE && closed != -1) {
        m_recOutcome.keptFrames = report.frames;
        m_recOutcome.keptMs = report.durationMs;
    }
    if (cut) {
        m_recOutcome.osError = report.osError;
    }
    if (frames == 0 || (cut && report.frames == 0)) {
        // A file without a picture (trigger mode with no trigger, stopped before the first
        // frame, or a disk that was full before the first fragment was written) would only look
        // like a recording.
        QFile::remove(m_rec.file);
        emit stopedRecVideo(cut ? REC_LOST : (failed ? REC_FAILED : REC_EMPTY), m_rec.file);
        return;
    }
    if (cut) {
        emit stopedRecVideo(REC_CUT, m_rec.file);
        return;
    }
    emit stopedRecVideo((failed || closed != 0) ? REC_FAILED : REC_SAVED, m_rec.file);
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
    if (!m_rec.running) {
        return QString();
    }
    long long ms = m_rec.start.msecsTo(QTime::currentTime());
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
    const QString time
        = QString::asprintf("%s: %.2d:%.2d:%.2d", utf8(gkText("ids_record"), record), h, m, s);
    // The user hears of frames the machine could not keep while it records, not only after.
    const unsigned dropped = droppedFrames();
    if (dropped == 0) {
        return time;
    }
    return time + QStringLiteral(", ")
        + fillPlaceholders(gkText("ids_recorddropping"), "%s", { QString::number(dropped) });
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
                  REPAINT_WB,
                  true);
}

void GkCamera::onColorDftClicked(bool)
{
    resetControls(
        { GkCtl::Hue, GkCtl::Saturation, GkCtl::Brightness, GkCtl::Contrast, GkCtl::Gamma },
        REPAINT_COLOUR,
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

void GkCamera::resetControls(std::initializer_list<GkCtl> ctls, eRepaintPanel panel, bool write)
{
    if (!hasDevice()) {
        return;
    }
    for (GkCtl ctl : ctls) {
        const GkCtlRow &row = gkCtlRow(ctl);
        if (!(m_curParam.*row.field).supported) {
            continue;
        }
        // Not stored: the panels' answer to the echo brings the value in force.
        if (write) {
            writeControl(ctl, (m_dftParam.*row.field).value);
        }
        if (row.hasEcho) {
            echoDefault(ctl, row.echo);
        }
    }
    emit sendEvent(EV_REPAINT_PANEL, panel);
}

void GkCamera::echoDefault(GkCtl ctl, eEvent event)
{
    const stParam &def = ctlParam(m_dftParam, ctl);
    if (def.supported) {
        emit sendEvent(event, static_cast<int>(std::clamp<long long>(def.value, INT_MIN, INT_MAX)));
    }
}

void GkCamera::writeControls(const CameraParam &set, std::initializer_list<GkCtl> ctls)
{
    for (GkCtl ctl : ctls) {
        const stParam &param = ctlParam(set, ctl);
        if (param.supported) {
            writeControl(ctl, param.value);
        }
    }
}

void GkCamera::readBackControls()
{
    for (int i = 0; i < kGkCtlCount; ++i) {
        const GkCtlRow &row = gkCtlRows()[i];
        readControl(row.ctl, (m_curParam.*row.field).value);
    }
}

void GkCamera::endSession()
{
    if (isRecording()) {
        stopRec();
    }
    emit closing();
    saveParamsCfg();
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
