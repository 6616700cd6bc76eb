#include "gkncamera.h"

#include <QSize>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "gklibloader.h"
#include "maploader.h"

namespace {

void *g_streamContext = nullptr;
// A frame event is on its way to the GUI thread.
std::atomic<bool> g_framePosted { false };
// When the library announced its latest frame, on GkCamera::captureClockMs.
std::atomic<unsigned> g_frameArrivedMs { 0 };
// The open camera, whose frames the library's thread pulls while it records; held while a frame
// is pulled, so that the camera cannot close under the pull.
std::mutex g_openMutex;
GkNCamera *g_open = nullptr;

using Member = stParam CameraParam::*;

// The current-set entry each library parameter id feeds.
struct IdKey
{
    unsigned id;
    Member member;
};

constexpr IdKey kIdKeys[] = {
    { GESKNAM_PARA_EXPOTIME, &CameraParam::ExposureTime },
    { GESKNAM_PARA_AGAIN, &CameraParam::ExposureAGain },
    { GESKNAM_PARA_AEXPOTARGET, &CameraParam::AutoExposureTarget },
    { GESKNAM_PARA_TEMP, &CameraParam::WhiteBalanceTemp },
    { GESKNAM_PARA_TINT, &CameraParam::WhiteBalanceTint },
    { GESKNAM_PARA_CONTRAST, &CameraParam::Contrast },
    { GESKNAM_PARA_HUE, &CameraParam::Hue },
    { GESKNAM_PARA_SATURATION, &CameraParam::Saturation },
    { GESKNAM_PARA_BRIGHTNESS, &CameraParam::Brightness },
    { GESKNAM_PARA_GAMMA, &CameraParam::Gamma },
    { GESKNAM_PARA_AEXPO, &CameraParam::AutoExposureEnable },
    { GESKNAM_PARA_AWB, &CameraParam::AutoWhiteBalance },
    { GESKNAM_PARA_BINSKIP, &CameraParam::BinSkip },
    { GESKNAM_PARA_HZ, &CameraParam::PowerFrequency },
    { GESKNAM_PARA_LOWLIGHT, &CameraParam::ExposureComp },
    { GESKNAM_PARA_SHARPNESS, &CameraParam::Sharpnesss },
    { GESKNAM_PARA_WBGAIN_R, &CameraParam::WhiteBalanceR },
    { GESKNAM_PARA_WBGAIN_G, &CameraParam::WhiteBalanceG },
    { GESKNAM_PARA_WBGAIN_B, &CameraParam::WhiteBalanceB },
    { GESKNAM_PARA_DENOISE, &CameraParam::Denoise },
    { GESKNAM_PARA_CHROME, &CameraParam::MonochromeEnable },
    { GESKNAM_PARA_VFLIP, &CameraParam::VFlip },
    { GESKNAM_PARA_HFLIP, &CameraParam::HFlip },
};

unsigned idOf(Member member)
{
    for (const IdKey &k : kIdKeys) {
        if (k.member == member) {
            return k.id;
        }
    }
    return 0;
}

Member memberOf(unsigned id)
{
    for (const IdKey &k : kIdKeys) {
        if (k.id == id) {
            return k.member;
        }
    }
    return nullptr;
}

// The order in which the values are read back when the camera closes (and given back to it when
// it opens).
constexpr unsigned kSaveOrder[] = {
    GESKNAM_PARA_AEXPO,     GESKNAM_PARA_AEXPOTARGET, GESKNAM_PARA_EXPOTIME,
    GESKNAM_PARA_AGAIN,     GESKNAM_PARA_TEMP,        GESKNAM_PARA_TINT,
    GESKNAM_PARA_WBGAIN_R,  GESKNAM_PARA_WBGAIN_G,    GESKNAM_PARA_WBGAIN_B,
    GESKNAM_PARA_HUE,       GESKNAM_PARA_SATURATION,  GESKNAM_PARA_BRIGHTNESS,
    GESKNAM_PARA_CONTRAST,  GESKNAM_PARA_GAMMA,       GESKNAM_PARA_LOWLIGHT,
    GESKNAM_PARA_SHARPNESS, GESKNAM_PARA_DENOISE,     GESKNAM_PARA_AWB,
    GESKNAM_PARA_HZ,        GESKNAM_PARA_VFLIP,       GESKNAM_PARA_HFLIP,
    GESKNAM_PARA_CHROME,    GESKNAM_PARA_BINSKIP,
};

// What a parameter change the library announces is reported as, by id.
struct IdEvent
{
    unsigned id;
    eEvent event;
};

constexpr IdEvent kIdEvents[] = {
    { GESKNAM_PARA_EXPOTIME, EV_EXPOSURE_TIME },
    { GESKNAM_PARA_AGAIN, EV_GAIN },
    { GESKNAM_PARA_AEXPOTARGET, EV_EXPOSURE_TARGET },
    { GESKNAM_PARA_TEMP, EV_COLOR_TEMPERATURE },
    { GESKNAM_PARA_TINT, EV_TINT },
    { GESKNAM_PARA_CONTRAST, EV_CONTRAST },
    { GESKNAM_PARA_HUE, EV_HUE },
    { GESKNAM_PARA_SATURATION, EV_SATURATION },
    { GESKNAM_PARA_BRIGHTNESS, EV_BRIGHTNESS },
    { GESKNAM_PARA_GAMMA, EV_GAMMA },
    { GESKNAM_PARA_AEXPO, EV_AUTOEXPOSURE },
    { GESKNAM_PARA_AWB, EV_AUTO_WB },
    { GESKNAM_PARA_BINSKIP, EV_SAMPLING },
    { GESKNAM_PARA_HZ, EV_POWER },
    { GESKNAM_PARA_LOWLIGHT, EV_LOWLIGHT },
    { GESKNAM_PARA_SHARPNESS, EV_SHARPNESS },
    { GESKNAM_PARA_WBGAIN_R, EV_RED_GAIN },
    { GESKNAM_PARA_WBGAIN_G, EV_GREEN_GAIN },
    { GESKNAM_PARA_WBGAIN_B, EV_BLUE_GAIN },
    { GESKNAM_PARA_DENOISE, EV_NOISE_REDUCTION },
};

// The record's entry for an id of its table (1 to 63); null for any other id, which has no entry.
const GesknamParaRange *tableEntry(const GesknamDevice &device, unsigned id)
{
    if (id < 1 || id >= GESKNAM_PARA_COUNT) {
        return nullptr;
    }
    return &device.para[id];
}

// An entry of the record as a parameter. The record comes from outside: a range given upside down
// is taken between its two ends, and a default outside it is moved to its nearer end, so that no
// panel gets an inverted range and no loaded value escapes it.
stParam paramFrom(const GesknamParaRange &entry)
{
    stParam p;
    p.min = std::min<long long>(entry.minimum, entry.maximum);
    p.max = std::max<long long>(entry.minimum, entry.maximum);
    p.value = std::clamp<long long>(entry.defValue, p.min, p.max);
    p.supported = entry.notSupported == 0;
    return p;
}

bool supportedIn(const GesknamDevice &device, unsigned id)
{
    const GesknamParaRange *entry = tableEntry(device, id);
    return entry && entry->notSupported == 0;
}

} // namespace

GkNCamera::GkNCamera(const GesknamDevice &device)
    : m_device(device)
{
    // The library need not end the name inside its field; invalid UTF-8 is replaced when shown.
    const char *name = m_device.displayname;
    m_name = QByteArray(name, int(qstrnlen(name, sizeof(m_device.displayname))));
}

GkNCamera::~GkNCamera()
{
    closeDevice();
}

void GkNCamera::setStreamContext(void *context)
{
    g_streamContext = context;
}

void *GkNCamera::streamContext()
{
    return g_streamContext;
}

bool GkNCamera::postEvent(unsigned event)
{
    if (event != GESKNAM_EVENT_IMAGE) {
        return true;
    }
    // Every frame's arrival, also of those whose event is not posted: the frame pulled is the
    // latest one.
    const unsigned arrivedMs = captureClockMs();
    g_frameArrivedMs = arrivedMs;
    {
        std::lock_guard<std::mutex> lock(g_openMutex);
        if (GkNCamera *camera = g_open) {
            camera->pullForRecording(arrivedMs);
        }
    }
    return !g_framePosted.exchange(true);
}

void GkNCamera::pullForRecording(unsigned arrivedMs)
{
    // While recording, every frame is pulled here, before the library makes the next one over
    // it; the queue does nothing otherwise.
    m_pulled.push(
        [this](unsigned char *pixels) {
            // The library sends each frame at the size it opened with, which the queue was made
            // for; one of another size is not this recording's.
            int width = 0;
            int height = 0;
            return g_lib->Gesknam_get_Size(m_hCam, &width, &height) == GESKNAM_S_OK
                && width == m_pulled.width() && height == m_pulled.height()
                && g_lib->Gesknam_PullImage(m_hCam, pixels, 24, &width, &height) == GESKNAM_S_OK
                && width == m_pulled.width() && height == m_pulled.height();
        },
        arrivedMs);
}

int GkNCamera::camType() const
{
    return static_cast<int>(CameraKind::Network);
}

QString GkNCamera::displayName() const
{
    return gkText("ids_video") + QLatin1Char('[') + QString::fromUtf8(m_name) + QLatin1Char(']');
}

bool GkNCamera::isWBSupp() const
{
    return m_hCam && m_curParam.MonochromeEnable.supported;
}

void GkNCamera::put(unsigned id, long long value)
{
    // The library takes the value at once; its status is not examined.
    g_lib->Gesknam_put_Para(m_hCam, id, static_cast<int>(value));
}

// Put and reported only: the set keeps the value it had, and with it the stored settings.
void GkNCamera::onSharpnessValueChanged(int value)
{
    applyControl(GkCtl::Sharpness, value, false);
}

void GkNCamera::onDenoiseValueChanged(int value)
{
    applyControl(GkCtl::Denoise, value, false);
}

bool GkNCamera::hasDevice() const
{
    return m_hCam != nullptr;
}

bool GkNCamera::writeControl(GkCtl ctl, long long value)
{
    switch (ctl) {
    case GkCtl::WhiteBalanceTemp:
        // The automatic white balance owns the temperature while it runs.
        if (m_curParam.AutoWhiteBalance.value == 0) {
            put(GESKNAM_PARA_TEMP, value);
        }
        return true;
    case GkCtl::PowerFrequency:
        put(GESKNAM_PARA_HZ, value);
        // Under mains light the exposure must follow its flicker: automatic exposure is turned on.
        if (value != 2) {
            put(GESKNAM_PARA_AEXPO, 1);
        }
        return true;
    case GkCtl::BinSkip:
        // The library's sampling is read and stored, not set from the panels.
        return false;
    default:
        break;
    }
    const unsigned id = idOf(gkCtlRow(ctl).field);
    if (id == 0) {
        return false;
    }
    put(id, value);
    return true;
}

// Opening and closing

int GkNCamera::openDevice()
{
    closeDevice();
    if (!g_lib) {
        return 1;
    }
    m_hCam = g_lib->Gesknam_Open(&m_device);
    if (!m_hCam) {
        return 1;
    }
    // A frame event that found no camera to take it (the last one closed first) was never
    // handled.
    g_framePosted = false;
    loadParamsCfg();
    pushStoredValues();

    // A failed read or an empty size would leave a buffer that no frame fits: the camera is
    // given back at once.
    int width = 0;
    int height = 0;
    const size_t bytes = g_lib->Gesknam_get_Size(m_hCam, &width, &height) == GESKNAM_S_OK
            && width > 0 && height > 0
        ? frameBytes(width, height)
        : 0;
    m_pBuffer = bytes ? new (std::nothrow) unsigned char[bytes] : nullptr;
    if (!m_pBuffer) {
        g_lib->Gesknam_Close(m_hCam);
        m_hCam = nullptr;
        setFrameHeader(0, 0);
        return 1;
    }
    std::memset(m_pBuffer, 0, bytes);
    setFrameHeader(width, height);

    const int32_t status = g_lib->Gesknam_StartPullModeWithCallback(m_hCam, g_streamContext);
    if (status != GESKNAM_S_OK) {
        // The handle stays until the coordinator, told by this error, closes the camera.
        emit sendEvent(EV_ERROR, ERR_NET_STREAM);
        return status;
    }
    connect(this, &GkCamera::eventOccurred, this, &GkCamera::onEventCome, Qt::UniqueConnection);
    m_clock.start();
    initResList();
    m_bOpened = true;
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_open = this;
    return 0;
}

void GkNCamera::closeDevice()
{
    if (!m_hCam) {
        return;
    }
    endSession();
    {
        std::lock_guard<std::mutex> lock(g_openMutex);
        if (g_open == this) {
            g_open = nullptr;
        }
    }
    g_lib->Gesknam_Close(m_hCam);
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_hCam = nullptr;
    m_nFrames = 0;
    m_bOpened = false;
    m_clock.invalidate();
}

// Parameters

pCameraParam GkNCamera::loadParamsCfg()
{
    if (!m_hCam) {
        return nullptr;
    }
    CameraParam set;
    for (const IdKey &k : kIdKeys) {
        if (const GesknamParaRange *entry = tableEntry(m_device, k.id)) {
            set.*k.member = paramFrom(*entry);
        }
    }
    setParam(set.PreviewResolution, 0, 0, 0, false);
    setParam(set.SnapResolution, 0, 0, 0, false);
    setParam(set.BitDepth, 0, 0, 0, false);
    setParam(set.FrameSpeed, 0, 0, 0, false);
    setParam(set.TargetTempture, 0, 0, 0, false);
    setParam(set.TriggerSwitch, 0, 0, 0, false);
    // Every camera of the library answers both flips (ids without a table entry): the flip panel
    // is offered.
    setParam(set.HFlip, 0, 0, 1, true);
    setParam(set.VFlip, 0, 0, 1, true);
    setParam(set.TecSwitch, 0, 0, 1, false);
    setParam(set.FanSpeedValue, 0, 0, 1, false);
    setParam(set.TriggerSource, 0, 0, 1, false);
    setParam(set.TriggerNumber, 1, 1, 65534, false);
    if (set.AutoExposureEnable.supported) {
        set.AutoExposureEnable.value = 1;
    }

    // A colour camera is one that balances white in the way its flags word names.
    const uint32_t flags = m_device.flag;
    bool colour = false;
    if (flags & GESKNAM_FLAG_WBGAIN) {
        colour = supportedIn(m_device, GESKNAM_PARA_WBGAIN_R)
            || supportedIn(m_device, GESKNAM_PARA_WBGAIN_G)
            || supportedIn(m_device, GESKNAM_PARA_WBGAIN_B);
    } else if (flags & GESKNAM_FLAG_AWBONLY) {
        colour = supportedIn(m_device, GESKNAM_PARA_AWB);
    } else {
        colour
            = supportedIn(m_device, GESKNAM_PARA_TEMP) || supportedIn(m_device, GESKNAM_PARA_TINT);
    }
    setParam(set.MonochromeEnable, 0, 0, 1, colour);

    m_dftParam = set;
    loadParams(group(), &set);
    m_curParam = set;
    return &m_curParam;
}

void GkNCamera::pushStoredValues()
{
    for (unsigned id : kSaveOrder) {
        const stParam &p = m_curParam.*memberOf(id);
        // The automatic white balance owns the temperature while it runs.
        if (!p.supported || (id == GESKNAM_PARA_TEMP && m_curParam.AutoWhiteBalance.value != 0)) {
            continue;
        }
        int value = 0;
        if (g_lib->Gesknam_get_Para(m_hCam, id, &value) != GESKNAM_S_OK || value != p.value) {
            put(id, p.value);
        }
    }
}

void GkNCamera::saveParamsCfg()
{
    // A camera whose open failed never got its values from a working device.
    if (!m_hCam || !m_bOpened) {
        return;
    }
    for (unsigned id : kSaveOrder) {
        // A read that failed tells nothing: the value in force is kept.
        int value = 0;
        if (g_lib->Gesknam_get_Para(m_hCam, id, &value) == GESKNAM_S_OK) {
            (m_curParam.*memberOf(id)).value = value;
        }
    }
    saveParams(group());
}

void GkNCamera::onSliderPressed()
{
    m_bSliderHeld = true;
}

void GkNCamera::onSliderReleased()
{
    m_bSliderHeld = false;
}

// Library events

void GkNCamera::onEventCome(unsigned int flag, unsigned int param)
{
    // Events still on their way when the camera closed belong to a handle that is gone.
    if (!m_hCam) {
        return;
    }
    switch (flag) {
    case GESKNAM_EVENT_IMAGE:
        // Before the pull: a frame made from here on is announced again.
        g_framePosted = false;
        onFrameReady();
        break;
    case GESKNAM_EVENT_PARA:
        onEventPara(param);
        break;
    case GESKNAM_EVENT_ERROR:
        onEventUsbError();
        break;
    default:
        break;
    }
}

void GkNCamera::onFrameReady()
{
    if (!m_pBuffer) {
        return;
    }
    if (m_pulled.running()) {
        takePulledFrames(false);
        return;
    }
    // Read before the pull: a frame the library makes in between is newer than the stamp, never
    // older, so stamps keep the frames' order.
    const unsigned capturedMs = g_frameArrivedMs;
    int width = 0;
    int height = 0;
    if (g_lib->Gesknam_PullImage(m_hCam, m_pBuffer, 24, &width, &height) != GESKNAM_S_OK) {
        return;
    }
    const int w = frameWidth();
    const int h = frameHeight();
    // A frame of another size than the buffer was made for is not this buffer's frame.
    if (width != w || height != h) {
        return;
    }
    countAndDeliver(m_pBuffer, capturedMs, true);
}

void GkNCamera::takePulledFrame(unsigned char *pixels, unsigned capturedMs, bool wholeRoad)
{
    countAndDeliver(pixels, capturedMs, wholeRoad);
}

void GkNCamera::countAndDeliver(unsigned char *pixels, unsigned capturedMs, bool wholeRoad)
{
    const int w = frameWidth();
    const int h = frameHeight();
    ++m_nFrames;
    const qint64 elapsedMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    // No time has passed yet on the first frames: no rate, not an infinite one.
    m_fFps = elapsedMs > 0 ? static_cast<float>(m_nFrames * 1000.0 / elapsedMs) : 0.0f;
    m_fAvgFps = m_fFps;
    // Row by row: the padding at the end of each row is not part of a pixel.
    bgr2rgb(pixels, w, h, frameStride(w));
    deliverFrame(
        pixels, w, h, capturedMs, wholeRoad ? GkFrameRoad::Whole : GkFrameRoad::RecordOnly);
}

void GkNCamera::onEventPara(unsigned int id)
{
    if (!m_hCam || m_bSliderHeld) {
        return;
    }
    int value = 0;
    // A failed read leaves the value unknown: there is nothing to report.
    if (g_lib->Gesknam_get_Para(m_hCam, id, &value) != GESKNAM_S_OK) {
        return;
    }
    for (const IdEvent &e : kIdEvents) {
        if (e.id != id) {
            continue;
        }
        if (id == GESKNAM_PARA_EXPOTIME) {
            m_curParam.ExposureTime.value = value;
        }
        emit sendEvent(e.event, value);
        return;
    }
}

// Resolution, recording, snapshot, quick save

QSize GkNCamera::librarySize() const
{
    int width = 0;
    int height = 0;
    if (g_lib->Gesknam_get_Size(m_hCam, &width, &height) == GESKNAM_S_OK && width > 0
        && height > 0) {
        return QSize(width, height);
    }
    return QSize(frameWidth(), frameHeight());
}

void GkNCamera::initResList()
{
    if (!m_hCam) {
        return;
    }
    m_resList.clear();
    m_resList.append(librarySize());
}

void GkNCamera::onCurPreviewResIndexChanged(int index)
{
    if (!m_hCam || index < 0 || index == m_curParam.PreviewResolution.value) {
        return;
    }
    m_curParam.PreviewResolution.value = index;
    m_curParam.SnapResolution.value = index;
    m_nFrames = 0;
    m_clock.restart();
    emit sendEvent(EV_RESOLUTION_CHANGED, 0);
}

void GkNCamera::onRecordVideoClicked(bool)
{
    if (!m_hCam) {
        return;
    }
    const QSize size = librarySize();
    doRecVideo(size.width(), size.height());
    emit sendEvent(EV_REPAINT_PANEL, REPAINT_CAPTURE);
}

void GkNCamera::onCaptureImageClicked(bool)
{
    if (m_hCam) {
        m_bCapture = true;
    }
}

void GkNCamera::enableQuickSave(bool enable)
{
    m_bQuickSave = enable;
}

// Exposure

void GkNCamera::onExpDftClicked(bool)
{
    if (!m_hCam) {
        return;
    }
    const CameraParam &d = m_dftParam;
    put(GESKNAM_PARA_AEXPOTARGET, d.AutoExposureTarget.value);
    emit sendEvent(EV_EXPOSURE_TARGET, static_cast<int>(d.AutoExposureTarget.value));
    put(GESKNAM_PARA_EXPOTIME, d.ExposureTime.value);
    m_curParam.ExposureTime.value = d.ExposureTime.value;
    emit sendEvent(EV_EXPOSURE_TIME, static_cast<int>(d.ExposureTime.value));
    put(GESKNAM_PARA_AGAIN, d.ExposureAGain.value);
    emit sendEvent(EV_GAIN, static_cast<int>(d.ExposureAGain.value));
    emit sendEvent(EV_REPAINT_PANEL, REPAINT_EXPOSURE);
}

// White balance

void GkNCamera::onWBClicked(bool)
{
    if (m_hCam) {
        put(GESKNAM_PARA_AWB, 1);
    }
}
