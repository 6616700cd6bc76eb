#include "gkscamera.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <utility>

#include "gkscmos.h"
#include "gkscmoscameralnx.h"
#include "maploader.h"

GKSCMOSCAMERA *GkSCameraF::m_pSCam = nullptr;

GKSCMOSCAMERA *GkSCameraF::instance()
{
    if (!m_pSCam) {
        m_pSCam = new GKSCMOSCAMERALNX;
    }
    return m_pSCam;
}

namespace {

// The controls the device takes as a plain number, by the device's key for them.
struct DeviceCtl
{
    GkCtl ctl;
    eControl control;
};

const DeviceCtl kDeviceCtls[] = {
    { GkCtl::AutoExposureTarget, CTRL_TARGET },
    { GkCtl::ExposureTime, CTRL_EXPOSURE_TIME },
    { GkCtl::ExposureAGain, CTRL_GAIN },
    { GkCtl::WhiteBalanceTemp, CTRL_COLOR_TEMPERATURE },
    { GkCtl::WhiteBalanceR, CTRL_WB_RED },
    { GkCtl::WhiteBalanceB, CTRL_WB_BLUE },
    { GkCtl::Hue, CTRL_HUE },
    { GkCtl::Saturation, CTRL_SATURATION },
    { GkCtl::Brightness, CTRL_BRIGHTNESS },
    { GkCtl::Contrast, CTRL_CONTRAST },
    { GkCtl::Gamma, CTRL_GAMMA },
    { GkCtl::Sharpness, CTRL_SHARPNESS },
    { GkCtl::Denoise, CTRL_DENOISE },
};

const DeviceCtl *deviceCtl(GkCtl ctl)
{
    const auto found = std::find_if(std::begin(kDeviceCtls),
                                    std::end(kDeviceCtls),
                                    [ctl](const DeviceCtl &c) { return c.ctl == ctl; });
    return found == std::end(kDeviceCtls) ? nullptr : found;
}

// The range and default of each control, as the device gives them. The outputs start from 0 for
// every query: a query the device layer does not answer for the kind leaves 0, 0, 0 instead of
// the last query's range.
void fromRange(CameraParam &p, GkSCMOS *d, std::initializer_list<GkCtl> ctls)
{
    for (GkCtl ctl : ctls) {
        long min = 0;
        long max = 0;
        long def = 0;
        d->getControlRange(deviceCtl(ctl)->control, &min, &max, &def);
        setParam(ctlParam(p, ctl), def, min, max, true);
    }
}

// The mains-frequency codes of the panels and of the device, pair by pair.
const std::pair<int, ePower> kPowerCodes[] = {
    { 0, POWER_60HZ },
    { 1, POWER_50HZ },
    { 2, POWER_DC },
};

int clampToInt(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

long long logStep(long long time)
{
    logExpTime(time);
    return time;
}

// The defaults every UVC kind starts from: what the device reports of the standard controls,
// and the entries no UVC camera has switched off.
CameraParam commonParams(GkSCMOS *d)
{
    CameraParam p;
    const int resolutions = d->getSupportResolution().size();
    GkCamera::setResolutionRange(p.PreviewResolution, resolutions);
    p.PreviewResolution.value = 0;
    p.PreviewResolution.supported = true;
    GkCamera::setResolutionRange(p.SnapResolution, resolutions);
    p.SnapResolution.value = 0;
    p.SnapResolution.supported = false;
    setParam(p.AutoExposureEnable, 0, 0, 1, d->isAutoExposureSupport());
    setParam(p.AutoExposureTarget, 0, 0, 2147483647, true);
    setParam(p.ExposureComp, 0, 0, 2147483647, d->isBacklightCompensationSupport());
    fromRange(p, d, { GkCtl::ExposureTime });
    if (d->isGainSupported()) {
        fromRange(p, d, { GkCtl::ExposureAGain });
    } else {
        setParam(p.ExposureAGain, 0, 0, 0, false);
    }
    setParam(p.AutoWhiteBalance, 0, 0, 1, d->isAutoWhiteBalanceSupport());
    if (d->isTemptureSupported()) {
        fromRange(p, d, { GkCtl::WhiteBalanceTemp });
    } else {
        setParam(p.WhiteBalanceTemp, 0, 0, 100, false);
    }
    for (stParam *off : { &p.WhiteBalanceTint,
                          &p.WhiteBalanceR,
                          &p.WhiteBalanceG,
                          &p.WhiteBalanceB,
                          &p.Sharpnesss,
                          &p.Denoise }) {
        setParam(*off, 0, 0, 2147483647, false);
    }
    fromRange(
        p, d, { GkCtl::Hue, GkCtl::Saturation, GkCtl::Brightness, GkCtl::Contrast, GkCtl::Gamma });
    setParam(p.PowerFrequency, GkSCamera::powerFromDevice(d->getPowerFrequency()), 0, 2, true);
    if (p.PowerFrequency.value < 0) {
        p.PowerFrequency.value = 2;
    }
    for (stParam *off :
         { &p.BitDepth, &p.BinSkip, &p.TecSwitch, &p.FanSpeedValue, &p.TriggerSource }) {
        setParam(*off, 0, 0, 1, false);
    }
    setParam(p.FrameSpeed, 0, 0, 2147483647, false);
    setParam(p.HFlip, 0, 0, 1, false);
    setParam(p.VFlip, 0, 0, 1, false);
    setParam(p.MonochromeEnable, 0, 0, 1, true);
    setParam(p.TargetTempture, 0, 0, 0, false);
    setParam(p.TriggerSwitch, 0, 0, 0, false);
    setParam(p.TriggerNumber, 1, 1, 65534, false);
    return p;
}
// Often enough for the panel to follow the picture, seldom enough that the control requests do
// not crowd the stream's.
constexpr int kAutoExposurePollMs = 250;

} // namespace

GkSCamera::GkSCamera(const tagGKSCMOSDev &device)
    : m_device(device)
{
    m_autoExposurePoll.setInterval(kAutoExposurePollMs);
    connect(&m_autoExposurePoll, &QTimer::timeout, this, &GkSCamera::echoHeldExposure);
}

GkSCamera::~GkSCamera()
{
    closeDevice();
}

const char *GkSCamera::group()
{
    m_group = m_device.name.toUtf8();
    return m_group.constData();
}

int GkSCamera::powerToDevice(int panelCode)
{
    for (const auto &code : kPowerCodes) {
        if (code.first == panelCode) {
            return code.second;
        }
    }
    return -1;
}

int GkSCamera::powerFromDevice(int power)
{
    for (const auto &code : kPowerCodes) {
        if (code.second == power) {
            return code.first;
        }
    }
    return -1;
}

int GkSCamera::camType() const
{
    return m_pDevice ? m_pDevice->type() : static_cast<int>(CameraKind::Uvc);
}

QString GkSCamera::displayName() const
{
    return gkText("ids_video") + QLatin1Char('[') + m_device.name + QLatin1Char(']');
}

bool GkSCamera::isWBSupp() const
{
    return m_pDevice && m_pDevice->isWBSupp();
}

// Opening and closing

int GkSCamera::openDevice()
{
    closeDevice();
    GKSCMOSCAMERA *manager = GkSCameraF::instance();
    m_pDevice = manager ? manager->createSCMOSCamera(m_device.id) : nullptr;
    if (!m_pDevice) {
        return 1;
    }
    // A device that does not start stays set until the coordinator closes the camera.
    if (!m_pDevice->startSCMOSCamera()) {
        return 1;
    }
    // Directly on the stream thread: the recording gets every frame there, and the GUI thread is
    // handed only the newest one (a GUI thread held up would otherwise meet a queue of frames,
    // each a whole picture, and show them one after the other).
    connect(
        m_pDevice,
        &GkSCMOS::imageCome,
        this,
        [this](const QImage &image) { onStreamImage(image); },
        Qt::DirectConnection);
    loadParamsCfg();
    if (!pushStoredValues()) {
        return 1;
    }
    const QSize size = m_pDevice->getResolution();
    setFrameHeader(size.width(), size.height());
    m_clock.start();
    initResList();
    m_bOpened = true;
    followAutoExposure(m_curParam.AutoExposureEnable.value != 0);
    return 0;
}

void GkSCamera::closeDevice()
{
    if (!m_pDevice) {
        return;
    }
    endSession();
    m_autoExposurePoll.stop();
    // Returns once the stream thread has ended: no frame callback can meet the deleted object.
    // The frame it left waiting goes with the stream; a hand-over still on its way finds none.
    m_pDevice->stopSCMOSCamera();
    delete m_pDevice;
    m_pDevice = nullptr;
    m_latest.clear();
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nFrames = 0;
    m_bOpened = false;
}

void GkSCamera::enableQuickSave(bool)
{
    if (isOpen()) {
        m_bQuickSave = true;
    }
}

// Parameters

pCameraParam GkSCamera::loadParamsCfg()
{
    if (!isOpen()) {
        return nullptr;
    }
    GkSCMOS *d = m_pDevice;
    CameraParam p = commonParams(d);

    const CameraKind kind = cameraKind(d->type());
    if (kind == CameraKind::UvcRegister) {
        p.HFlip.supported = true;
        p.VFlip.supported = true;
        setParam(p.AutoWhiteBalance, 0, 0, 2, true);
        fromRange(p,
                  d,
                  { GkCtl::Sharpness,
                    GkCtl::Denoise,
                    GkCtl::WhiteBalanceR,
                    GkCtl::WhiteBalanceB,
                    GkCtl::AutoExposureTarget,
                    GkCtl::ExposureTime,
                    GkCtl::ExposureAGain });
    } else if (kind == CameraKind::UvcBrightnessExposure) {
        // This family has no flips, sharpness, noise reduction, exposure target or colour gains
        // to set: its balance is the standard automatic one and the colour temperature.
        p.AutoExposureTarget.supported = false;
    }

    m_dftParam = p;
    // The stored values over the defaults; nothing is written to the device here.
    loadParams(group(), &p);
    m_curParam = p;
    return &m_curParam;
}

// The device keeps nothing of the last session (a replug, another program, the support probes that
// switched its automatic modes on): every value the panels will show is written, in the order of
// the stored set, so that panels and device agree from the first frame. An automatic mode goes
// before the values it governs, and a running one owns them: they are not written.
bool GkSCamera::pushStoredValues()
{
    GkSCMOS *d = m_pDevice;
    CameraParam &p = m_curParam;
    const int resolution = static_cast<int>(p.PreviewResolution.value);
    const QList<QSize> sizes = d->getSupportResolution();
    if (resolution >= 0 && resolution < sizes.size() && sizes.at(resolution) != d->getResolution()
        && d->setPreviewResolution(resolution) == RES_NO_STREAM) {
        return false;
    }
    // What streams now is what the panels show, whatever the setting said.
    p.PreviewResolution.value = std::max(0, sizes.indexOf(d->getResolution()));
    p.SnapResolution.value = p.PreviewResolution.value;

    const bool autoExposure = p.AutoExposureEnable.supported && p.AutoExposureEnable.value != 0;
    if (p.AutoExposureEnable.supported) {
        d->setAutoExposure(autoExposure);
    }
    writeControls(p, { GkCtl::AutoExposureTarget });
    if (!autoExposure) {
        writeControls(p, { GkCtl::ExposureTime });
    }
    writeControls(p, { GkCtl::ExposureAGain });

    const bool modes = cameraKind(d->type()) == CameraKind::UvcRegister;
    bool autoWhiteBalance = false;
    if (p.AutoWhiteBalance.supported) {
        if (modes) {
            // The register model's balance is a mode: manual, whole picture or region.
            d->setWBMode(static_cast<eWBMode>(p.AutoWhiteBalance.value));
            autoWhiteBalance = p.AutoWhiteBalance.value != WBMODE_MANUAL;
        } else if (d->isAutoWhiteBalanceSupport()) {
            autoWhiteBalance = p.AutoWhiteBalance.value != 0;
            d->setAutoWhiteBalance(autoWhiteBalance);
        }
    }
    if (p.WhiteBalanceTemp.supported && !autoWhiteBalance && d->isTemptureSupported()) {
        d->setColorTempture(static_cast<long>(p.WhiteBalanceTemp.value));
    }
    writeControls(p,
                  { GkCtl::WhiteBalanceR,
                    GkCtl::WhiteBalanceB,
                    GkCtl::Sharpness,
                    GkCtl::Denoise,
                    GkCtl::Saturation,
                    GkCtl::Gamma,
                    GkCtl::Contrast,
                    GkCtl::Hue,
                    GkCtl::Brightness,
                    GkCtl::PowerFrequency,
                    GkCtl::HFlip,
                    GkCtl::VFlip,
                    GkCtl::Monochrome });
    readBackControls();
    return true;
}

void GkSCamera::saveParamsCfg()
{
    if (isOpen()) {
        saveParams(group());
    }
}

void GkSCamera::initResList()
{
    if (isOpen()) {
        m_resList = m_pDevice->getSupportResolution();
    }
}

// Resolution, recording, snapshot

void GkSCamera::onCurPreviewResIndexChanged(int index)
{
    if (!isOpen() || index < 0 || index == m_curParam.PreviewResolution.value
        || index >= m_resList.size()) {
        return;
    }
    const eResChange result = m_pDevice->setPreviewResolution(index);
    if (result == RES_NO_STREAM) {
        // Nothing streams any more: the coordinator closes the camera and says why.
        emit sendEvent(EV_ERROR, ERR_STREAM);
        return;
    }
    // Kept: the resolution that streams again is the one the panels are put back to.
    const int streaming = result == RES_CHANGED
        ? index
        : std::max(0, m_resList.indexOf(m_pDevice->getResolution()));
    m_curParam.PreviewResolution.value = streaming;
    m_curParam.SnapResolution.value = streaming;
    const QSize size = m_pDevice->getResolution();
    setFrameHeader(size.width(), size.height());
    m_nFrames = 0;
    restartClock();
    emit sendEvent(EV_RESOLUTION_CHANGED, 0);
    if (result == RES_KEPT) {
        emit sendEvent(EV_WARNING, WARN_RESOLUTION_KEPT);
    }
}

void GkSCamera::onRecordVideoClicked(bool)
{
    if (!isOpen()) {
        return;
    }
    const QSize size = m_pDevice->getResolution();
    doRecVideo(size.width(), size.height());
    emit sendEvent(EV_REPAINT_PANEL, REPAINT_CAPTURE);
}

void GkSCamera::onCaptureImageClicked(bool)
{
    if (isOpen()) {
        m_bCapture = true;
    }
}

// Frames

void GkSCamera::onStreamImage(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        return;
    }
    const auto captured = GkSCMOS::imageCaptured();
    const unsigned capturedMs = captured == std::chrono::steady_clock::time_point()
        ? captureClockMs()
        : captureClockMsAt(captured);
    if (image.format() == QImage::Format_RGB888) {
        recordFrame(image.constBits(), image.width(), image.height(), capturedMs);
    } else {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        recordFrame(rgb.constBits(), rgb.width(), rgb.height(), capturedMs);
    }
    if (m_latest.put(image)) {
        QMetaObject::invokeMethod(
            this, [this] { onFrameWaiting(); }, Qt::QueuedConnection);
    }
}

void GkSCamera::onFrameWaiting()
{
    int arrived = 0;
    const QImage image = m_latest.take(&arrived);
    if (!isOpen() || image.isNull()) {
        return;
    }
    handleFrame(image, arrived, false);
}

void GkSCamera::onImageCome(QImage image)
{
    // Frames queued before the camera closed, or by a device object of an earlier open, arrive
    // after it: they belong to no stream.
    if (!isOpen() || (sender() && sender() != m_pDevice)) {
        return;
    }
    handleFrame(image, 1, true);
}

void GkSCamera::handleFrame(QImage image, int arrived, bool record)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1) {
        return;
    }
    if (image.format() != QImage::Format_RGB888) {
        image = image.convertToFormat(QImage::Format_RGB888);
    }
    const int width = image.width();
    const int height = image.height();
    // The image is shared with the stream thread: the pixels are only read, so it is not copied.
    void *pixels = const_cast<uchar *>(image.constBits());
    deliverFrame(pixels,
                 width,
                 height,
                 captureClockMs(),
                 record ? GkFrameRoad::Whole : GkFrameRoad::Recorded);
    // Every frame the device made counts, also those the view never met.
    m_nFrames += static_cast<unsigned>(std::max(arrived, 1));
    const qint64 elapsedMs = m_clock.elapsed();
    const float fps = elapsedMs > 0
        ? static_cast<float>(m_nFrames) * 1000.0f / static_cast<float>(elapsedMs)
        : 0.0f;
    m_fFps = fps;
    m_fAvgFps = fps;
}

// Exposure

void GkSCamera::onAutoExpStateChanged(int state)
{
    if (!isOpen()) {
        return;
    }
    const bool on = state == Qt::Checked;
    m_pDevice->setAutoExposure(on);
    m_curParam.AutoExposureEnable.value = on ? 1 : 0;
    echoHeldExposure();
    if (!on) {
        // The manual values take over as the automatic exposure left them: written back, so that
        // a standard camera runs at the step its panel shows, and stored.
        for (GkCtl ctl : { GkCtl::ExposureTime, GkCtl::ExposureAGain }) {
            applyControl(ctl, ctlParam(m_curParam, ctl).value);
        }
    }
    followAutoExposure(on);
}

void GkSCamera::followAutoExposure(bool on)
{
    if (on && isOpen() && m_curParam.AutoExposureEnable.supported) {
        m_autoExposurePoll.start();
    } else {
        m_autoExposurePoll.stop();
    }
}

// The echoes move the panels' sliders too, which their panels send on only in manual exposure,
// when the value is already the one in force.
void GkSCamera::echoHeldExposure()
{
    if (!isOpen()) {
        return;
    }
    const std::pair<GkCtl, eEvent> echoes[]
        = { { GkCtl::ExposureTime, EV_EXPOSURE_TIME }, { GkCtl::ExposureAGain, EV_GAIN } };
    for (const auto &echo : echoes) {
        long long held = 0;
        stParam &param = ctlParam(m_curParam, echo.first);
        if (heldExposure(echo.first, held) && held != param.value) {
            param.value = held;
            emit sendEvent(echo.second, clampToInt(held));
        }
    }
}

// The panel controls

bool GkSCamera::hasDevice() const
{
    return isOpen();
}

bool GkSCamera::writeControl(GkCtl ctl, long long value)
{
    if (const DeviceCtl *c = deviceCtl(ctl)) {
        m_pDevice->setControl(c->control, static_cast<long>(value));
        return true;
    }
    switch (ctl) {
    case GkCtl::PowerFrequency: {
        const int power = powerToDevice(static_cast<int>(value));
        if (power < 0) {
            return false;
        }
        m_pDevice->setPowerFrequency(static_cast<ePower>(power));
        return true;
    }
    case GkCtl::Monochrome:
        m_pDevice->setColorMode(static_cast<eColor>(value));
        return true;
    case GkCtl::VFlip:
    case GkCtl::HFlip:
        m_pDevice->setFlipMode(ctl == GkCtl::VFlip ? FLIP_VERTICAL : FLIP_HORIZONTAL,
                               static_cast<int>(value));
        return true;
    default:
        return false;
    }
}

// A standard control answers what it took: the exposure on the device's own step (or its
// automatic choice) and the gain, within the range the panels show. The register model keeps the
// values written, as does a device answering a range upside down.
bool GkSCamera::readControl(GkCtl ctl, long long &value)
{
    if (cameraKind(m_pDevice->type()) == CameraKind::UvcRegister) {
        return false;
    }
    return heldExposure(ctl, value);
}

bool GkSCamera::heldExposure(GkCtl ctl, long long &value)
{
    if (ctl != GkCtl::ExposureTime && ctl != GkCtl::ExposureAGain) {
        return false;
    }
    // Asked before the set's checks: the device meets the same requests at every open.
    const long held
        = ctl == GkCtl::ExposureTime ? m_pDevice->getExposureTime() : m_pDevice->getGain();
    const stParam &param = ctlParam(m_curParam, ctl);
    if (!param.supported || param.min > param.max) {
        return false;
    }
    value = std::clamp<long long>(held, param.min, param.max);
    return true;
}

void GkSCamera::onExpDftClicked(bool)
{
    if (!isOpen()) {
        return;
    }
    // Only reported: the panels' answer to these events drives the device.
    if (m_dftParam.AutoExposureEnable.supported) {
        emit sendEvent(EV_AUTOEXPOSURE, clampToInt(m_dftParam.AutoExposureEnable.value));
        emit sendEvent(EV_EXPOSURE_TIME, clampToInt(m_dftParam.ExposureTime.value));
    }
    echoDefault(GkCtl::ExposureAGain, EV_GAIN);
    echoDefault(GkCtl::AutoExposureTarget, EV_EXPOSURE_TARGET);
    emit sendEvent(EV_REPAINT_PANEL, REPAINT_EXPOSURE);
}

// White balance

void GkSCamera::onAWBStateChanged(int state)
{
    if (!isOpen()) {
        return;
    }
    const bool on = state == Qt::Checked;
    m_pDevice->setAutoWhiteBalance(on);
    long long stored = 1;
    if (!on) {
        // Without a temperature control nothing takes over from the automatic balance.
        if (m_pDevice->isTemptureSupported()) {
            m_pDevice->setColorTempture(static_cast<long>(m_curParam.WhiteBalanceTemp.value));
            stored = 0;
        }
    }
    m_curParam.AutoWhiteBalance.value = stored;
    emit sendEvent(EV_AUTO_WB, static_cast<int>(stored));
}

void GkSCamera::onWBDftClicked(bool)
{
    if (!isOpen()) {
        return;
    }
    if (m_dftParam.WhiteBalanceB.supported) {
        m_pDevice->setWBBlue(static_cast<long>(m_dftParam.WhiteBalanceB.value));
        emit sendEvent(EV_BLUE_GAIN, clampToInt(m_dftParam.WhiteBalanceB.value));
    }
    if (m_dftParam.WhiteBalanceR.supported) {
        m_pDevice->setWBRed(static_cast<long>(m_dftParam.WhiteBalanceR.value));
        emit sendEvent(EV_RED_GAIN, clampToInt(m_dftParam.WhiteBalanceR.value));
    }
    if (m_dftParam.WhiteBalanceTemp.supported) {
        emit sendEvent(EV_COLOR_TEMPERATURE, clampToInt(m_dftParam.WhiteBalanceTemp.value));
        emit sendEvent(EV_AUTO_WB, m_pDevice->isAutoWhiteBalanceSupport() ? 1 : 0);
    }
    emit sendEvent(EV_REPAINT_PANEL, REPAINT_WB);
}

void GkSCamera::onWBMode(int mode)
{
    if (!isOpen()) {
        return;
    }
    m_pDevice->setWBMode(static_cast<eWBMode>(mode));
    if (m_curParam.AutoWhiteBalance.supported && m_curParam.AutoWhiteBalance.max >= 2) {
        m_curParam.AutoWhiteBalance.value = mode;
    }
    if (mode == WBMODE_MANUAL) {
        // The manual gains take over again as they were left.
        m_pDevice->setWBBlue(static_cast<long>(m_curParam.WhiteBalanceB.value));
        m_pDevice->setWBRed(static_cast<long>(m_curParam.WhiteBalanceR.value));
    }
    emit sendEvent(EV_WB_MODE, mode);
}

// Mains frequency, colour mode, flips, sharpness and noise reduction

// The chroma panel of these cameras sends the device's own colour-mode code.
void GkSCamera::onColorModeClicked(int code, bool)
{
    applyControl(GkCtl::Monochrome, code);
}

void GkSCamera::onColorDftClicked(bool)
{
    resetControls(
        { GkCtl::Hue, GkCtl::Brightness, GkCtl::Saturation, GkCtl::Contrast, GkCtl::Gamma },
        REPAINT_COLOUR,
        true);
}

// Only reported: the panels' answer to the echoes drives the device.
void GkSCamera::onMiscDftClicked()
{
    resetControls({ GkCtl::Denoise, GkCtl::Sharpness }, REPAINT_MISC, false);
}

// The exposure slider: steps for a standard camera, the time itself for the maker's models

void GkSCamera::_expSliderRange(long min, long max, int *sMin, int *sMax)
{
    long long a = min;
    long long b = max;
    if (logarithmic()) {
        logExpTime(a);
        logExpTime(b);
    }
    m_llExpMin = min;
    m_llExpMax = max;
    m_nSliderMin = 1;
    // An inverted range (a device answering a maximum below its minimum) leaves one position.
    m_nSliderMax = b >= a ? clampToInt(b - a + 1) : 1;
    if (sMin) {
        *sMin = m_nSliderMin;
    }
    if (sMax) {
        *sMax = m_nSliderMax;
    }
}

int GkSCamera::_real2ExpSlider(long us)
{
    if (logarithmic()) {
        return clampToInt(logStep(us) - logStep(m_llExpMin) + m_nSliderMin);
    }
    return clampToInt(static_cast<long long>(us) - m_llExpMin + m_nSliderMin);
}

long GkSCamera::_expSlider2Real(int slider)
{
    const long long offset = static_cast<long long>(slider) - m_nSliderMin;
    if (logarithmic()) {
        long long r = offset + logStep(m_llExpMin);
        powExpTime(r);
        return static_cast<long>(r);
    }
    return static_cast<long>(offset + m_llExpMin);
}
