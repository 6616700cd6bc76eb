#include "gkscmoslnx.h"

#include "gkuvccapture.h"

namespace {

constexpr int kStandard = 2;
constexpr int kRegisterModel = 3; // 5001:0547, everything by register
constexpr int kBrightnessExposureModel = 4; // 0547:abcd and 0547:abce, exposure as brightness

constexpr unsigned kNoAe = GkUvcModel::NO_AUTO_EXPOSURE_UI;
constexpr unsigned kNoAeNoWb = GkUvcModel::NO_AUTO_EXPOSURE_UI | GkUvcModel::NO_WHITE_BALANCE_UI;

// Found by the first part the id contains, in this order.
constexpr GkUvcModel kModels[] = {
    { "0547abce", kBrightnessExposureModel, 0, 64, 0, 19, 100, 1, 1, 0 },
    { "0547abcd", kBrightnessExposureModel, 0, 64, 0, 19, 100, 1, 1, 0 },
    { "50010547", kRegisterModel, 0, 64, 0, 19, 100, 1, 1, 0 },
    { "0c456366", kStandard, 0, 64, 0, 32, 100, -1, -1, 0 },
    { "1b176689", kStandard, 0, 80, 0, 80, 142, -1, -1, 0 },
    { "0ac83420", kStandard, 0, 6, 0, 20, 150, 0, -1, kNoAeNoWb },
    { "0ac83450", kStandard, 0, 32, 0, 16, 100, 0, -1, kNoAeNoWb },
    { "0ac83370", kStandard, 0, 64, 0, 32, 100, -1, -1, 0 },
    { "0ac83610", kStandard, 0, 48, 0, 21, 75, -1, -1, kNoAeNoWb },
    { "1e4e0568", kStandard, 50, 55, 30, 50, 55, -1, -1, 0 },
    { "0bda3038", kStandard, 0, 64, 0, 50, 300, 1, 1, 0 },
    { "0ac80568", kStandard, 0, 64, 0, 19, 100, -1, -1, kNoAe },
};
constexpr GkUvcModel kOtherModels = { "", kStandard, 0, 64, 0, 19, 100, -1, -1, 0 };

long long asLongLong(long value)
{
    return static_cast<long long>(value);
}

} // namespace

const GkUvcModel &gkUvcModel(const QString &id)
{
    for (const GkUvcModel &model : kModels) {
        if (id.contains(QLatin1String(model.idPart))) {
            return model;
        }
    }
    return kOtherModels;
}

GKSCMOSLNX::GKSCMOSLNX(const QString &id)
    : m_strId(id)
{
    const GkUvcModel &model = gkUvcModel(id);
    m_nType = model.type;
    m_lDftHue = model.hue;
    m_lDftSaturation = model.saturation;
    m_lDftBrightness = model.brightness;
    m_lDftContrast = model.contrast;
    m_lDftGamma = model.gamma;
    if (model.autoExposure >= 0) {
        m_bAutoExpSupp = model.autoExposure != 0;
    }
    if (model.autoWhiteBalance >= 0) {
        m_bAutoWBSupp = model.autoWhiteBalance != 0;
    }

    m_pCapture = std::make_unique<GkUvcCapture>(id);
    if (!m_pCapture->isValid()) {
        m_pCapture.reset();
        return;
    }
    if (m_nType == kStandard) {
        // Both probes leave the automatic mode on in the device.
        const bool autoExposure = m_pCapture->isAutoExposureSupport();
        if (model.autoExposure != 0) {
            m_bAutoExpSupp = autoExposure;
        }
        m_bAutoWBSupp = m_pCapture->isWhiteBalanceSupport();
    }
    m_pCapture->installCallBack(&GkSCMOS::eventCallback, this);
}

GKSCMOSLNX::~GKSCMOSLNX()
{
    // The stream thread must be gone before this object is.
    stopSCMOSCamera();
}

void GKSCMOSLNX::put(long *out, long value)
{
    if (out) {
        *out = value;
    }
}

// The capture's range of one control; the default is the capture's current value unless the
// camera keeps a default of its own.
void GKSCMOSLNX::putCaptureRange(
    CaptureRead read, long *min, long *max, long *def, const long *ownDefault) const
{
    long current = 0, minimum = 0, maximum = 0;
    (m_pCapture.get()->*read)(&current, &minimum, &maximum);
    put(min, minimum);
    put(max, maximum);
    put(def, ownDefault ? *ownDefault : current);
}

bool GKSCMOSLNX::putRegisterRange(const FixedRange &range, long *min, long *max, long *def) const
{
    if (m_nType != kRegisterModel) {
        return false;
    }
    put(min, range.min);
    put(max, range.max);
    put(def, range.def);
    return true;
}

void GKSCMOSLNX::putRange(const FixedRange &range,
                          CaptureRead read,
                          long *min,
                          long *max,
                          long *def,
                          const long *ownDefault) const
{
    if (putRegisterRange(range, min, max, def) || !m_pCapture) {
        return;
    }
    putCaptureRange(read, min, max, def, ownDefault);
}

void GKSCMOSLNX::putWhiteBalanceGain(const FixedRange &range, long *min, long *max, long *def) const
{
    if (putRegisterRange(range, min, max, def) || m_nType != kBrightnessExposureModel) {
        return;
    }
    // That model has no gains: an empty range.
    put(min, 0);
    put(max, 0);
    put(def, 0);
}

void GKSCMOSLNX::setValue(long address, CaptureWrite write, long value)
{
    if (m_nType == kRegisterModel) {
        geskham_fbs_put(address, value);
    } else if (m_pCapture) {
        (m_pCapture.get()->*write)(value);
    }
}

void GKSCMOSLNX::setRegister(long address, long value)
{
    if (m_nType == kRegisterModel) {
        geskham_fbs_put(address, value);
    }
}

bool GKSCMOSLNX::registers() const
{
    return m_pCapture && m_pCapture->hasRegisterAccess();
}

// The gamma control that carries a register address is the real gamma of every camera but the
// register model, where it carries nothing else: there the address stays, elsewhere the gamma
// the camera had is put back after the access.
bool GKSCMOSLNX::gammaCarriesOnlyAddresses() const
{
    return m_nType == kRegisterModel;
}

long GKSCMOSLNX::gammaBeforeAccess()
{
    if (gammaCarriesOnlyAddresses()) {
        return -1;
    }
    long current = 0, minimum = 0, maximum = 0;
    m_pCapture->getDefGamma(&current, &minimum, &maximum);
    return current;
}

void GKSCMOSLNX::restoreGamma(long gamma)
{
    if (gamma >= 0) {
        m_pCapture->setGamma(gamma);
    }
}

void GKSCMOSLNX::geskham_fbs_put(long address, long value)
{
    if (!registers()) {
        return;
    }
    const long gamma = gammaBeforeAccess();
    m_pCapture->setGamma(address);
    m_pCapture->setHue(value);
    restoreGamma(gamma);
}

void GKSCMOSLNX::geskham_fbs_get(long address, long *value)
{
    if (!value) {
        return;
    }
    *value = readRegister(address);
}

long GKSCMOSLNX::readRegister(long address)
{
    if (!registers()) {
        return 0;
    }
    const long gamma = gammaBeforeAccess();
    m_pCapture->setGamma(address);
    // Minimum, maximum, then the current value, which carries the register.
    long current = 0;
    long minimum = 0;
    long maximum = 0;
    m_pCapture->getDefHue(&current, &minimum, &maximum);
    restoreGamma(gamma);
    return current;
}

void GKSCMOSLNX::geskham_nxp_put(long id, long value)
{
    if (id == kNxpBrightness && m_pCapture) {
        m_pCapture->setBrightness(value);
    }
}

void GKSCMOSLNX::geskham_nxp_get(long id, long *value)
{
    if (id != kNxpBrightness || !value || !m_pCapture) {
        return;
    }
    long current = 0, minimum = 0, maximum = 0;
    m_pCapture->getDefBrightness(&current, &minimum, &maximum);
    *value = current;
}

void GKSCMOSLNX::geskham_nxp_range(long id, long *min, long *max, long *def)
{
    if (id != kNxpBrightness || !m_pCapture) {
        return;
    }
    putCaptureRange(&GkUvcCapture::getDefBrightness, min, max, def, nullptr);
}

// Streaming and resolutions

bool GKSCMOSLNX::startSCMOSCamera()
{
    return m_pCapture && m_pCapture->startCamera();
}

void GKSCMOSLNX::stopSCMOSCamera()
{
    if (!m_pCapture) {
        return;
    }
    // Joins the stream thread: a frame callback already running has returned after this.
    m_pCapture->stopCamera();
    m_pCapture.reset();
}

QList<QSize> GKSCMOSLNX::getSupportResolution()
{
    return m_pCapture ? m_pCapture->getReso() : QList<QSize>();
}

eResChange GKSCMOSLNX::setPreviewResolution(int index)
{
    if (!m_pCapture) {
        return RES_NO_STREAM;
    }
    switch (m_pCapture->setPreviewRes(index)) {
    case GkUvcCapture::ResolutionChanged:
        return RES_CHANGED;
    case GkUvcCapture::ResolutionKept:
        return RES_KEPT;
    default:
        return RES_NO_STREAM;
    }
}

QSize GKSCMOSLNX::getResolution()
{
    return m_pCapture ? m_pCapture->getRes() : QSize(0, 0);
}

// Exposure and gain

bool GKSCMOSLNX::isAutoExposureSupport()
{
    return m_bAutoExpSupp;
}

void GKSCMOSLNX::setAutoExposure(bool on)
{
    if (!m_bAutoExpSupp) {
        return;
    }
    if (m_nType == kRegisterModel) {
        geskham_fbs_put(REG_AUTO_EXPOSURE, on ? 1 : 0);
    } else if (m_pCapture) {
        m_pCapture->setAutoExposure(on);
    }
}

bool GKSCMOSLNX::isBacklightCompensationSupport()
{
    return false;
}

void GKSCMOSLNX::setBacklightCompensation(bool) { }

void GKSCMOSLNX::getDefaultTarget(long *min, long *max, long *def)
{
    putRegisterRange({ 0, 19, 9 }, min, max, def);
}

void GKSCMOSLNX::setTarget(long target)
{
    setRegister(REG_TARGET, target);
}

long GKSCMOSLNX::getExposureTime()
{
    if (m_nType == kRegisterModel) {
        return readRegister(REG_EXPOSURE);
    }
    if (!m_pCapture) {
        return 0;
    }
    long current = 0, minimum = 0, maximum = 0;
    if (m_nType == kBrightnessExposureModel) {
        m_pCapture->getDefBrightness(&current, &minimum, &maximum);
        return current;
    }
    m_pCapture->getDefExposureTime(&current, &minimum, &maximum);
    long long time = asLongLong(current);
    powExpTime(time);
    return static_cast<long>(time);
}

long GKSCMOSLNX::getGain()
{
    if (m_nType == kRegisterModel) {
        return readRegister(REG_GAIN);
    }
    if (!m_pCapture) {
        return 0;
    }
    long current = 0, minimum = 0, maximum = 0;
    m_pCapture->getDefGain(&current, &minimum, &maximum);
    return current;
}

void GKSCMOSLNX::getDefaultExposureTime(long *min, long *max, long *def)
{
    if (!m_bExpCached) {
        long current = 0, minimum = 0, maximum = 0;
        if (m_nType == kRegisterModel) {
            minimum = 1;
            maximum = 999;
            current = 16;
        } else if (!m_pCapture) {
            return;
        } else if (m_nType == kBrightnessExposureModel) {
            m_pCapture->getDefBrightness(&current, &minimum, &maximum);
        } else {
            m_pCapture->getDefExposureTime(&current, &minimum, &maximum);
        }
        m_lExpMin = minimum;
        m_lExpMax = maximum;
        m_lExpDef = current;
        m_bExpCached = true;
    }
    long long lo = m_lExpMin;
    long long hi = m_lExpMax;
    long long d = m_lExpDef;
    if (m_nType == kStandard) {
        // The cache holds steps; every answer is a time.
        powExpTime(lo);
        powExpTime(hi);
        powExpTime(d);
    }
    put(min, static_cast<long>(lo));
    put(max, static_cast<long>(hi));
    put(def, static_cast<long>(d));
}

void GKSCMOSLNX::setExposureTime(long time)
{
    if (m_nType == kRegisterModel) {
        geskham_fbs_put(REG_EXPOSURE, time);
        return;
    }
    if (!m_pCapture) {
        return;
    }
    if (m_nType == kBrightnessExposureModel) {
        m_pCapture->setBrightness(time);
        return;
    }
    long long step = time;
    logExpTime(step);
    m_pCapture->setExposureTime(static_cast<long>(step));
}

void GKSCMOSLNX::getDefaultGain(long *min, long *max, long *def)
{
    putRange({ 0, 63, 0 }, &GkUvcCapture::getDefGain, min, max, def, nullptr);
}

void GKSCMOSLNX::setGain(long gain)
{
    setValue(REG_GAIN, &GkUvcCapture::setGain, gain);
}

// White balance

bool GKSCMOSLNX::isWBSupp()
{
    return isAutoWhiteBalanceSupport() || isTemptureSupported();
}

void GKSCMOSLNX::setWBMode(eWBMode mode)
{
    setRegister(REG_WB_MODE, mode);
}

void GKSCMOSLNX::getDefaultWBRed(long *min, long *max, long *def)
{
    putWhiteBalanceGain({ 0, 63, 18 }, min, max, def);
}

void GKSCMOSLNX::setWBRed(long red)
{
    setRegister(REG_RED, red);
}

void GKSCMOSLNX::getDefaultWBBlue(long *min, long *max, long *def)
{
    putWhiteBalanceGain({ 0, 63, 20 }, min, max, def);
}

void GKSCMOSLNX::setWBBlue(long blue)
{
    setRegister(REG_BLUE, blue);
}

bool GKSCMOSLNX::isAutoWhiteBalanceSupport()
{
    return m_bAutoWBSupp;
}

void GKSCMOSLNX::setAutoWhiteBalance(bool on)
{
    if (!m_bAutoWBSupp) {
        return;
    }
    if (m_nType == kRegisterModel) {
        geskham_fbs_put(REG_WB_MODE, on ? 1 : 0);
    } else if (m_pCapture) {
        m_pCapture->setWhiteBalance(on);
    }
}

void GKSCMOSLNX::getDefaultColorTempture(long *min, long *max, long *def)
{
    if (!m_pCapture) {
        return;
    }
    putCaptureRange(&GkUvcCapture::getDefColorTempture, min, max, def, nullptr);
}

void GKSCMOSLNX::setColorTempture(long kelvin)
{
    if (m_pCapture) {
        m_pCapture->setColorTempture(kelvin);
    }
}

void GKSCMOSLNX::setROI(const QRectF &rect)
{
    if (m_nType != kRegisterModel) {
        return;
    }
    // Each edge truncated toward zero.
    geskham_fbs_put(REG_ROI_LEFT, static_cast<long>(rect.x()));
    geskham_fbs_put(REG_ROI_RIGHT, static_cast<long>(rect.x() + rect.width()));
    geskham_fbs_put(REG_ROI_TOP, static_cast<long>(rect.y()));
    geskham_fbs_put(REG_ROI_BOTTOM, static_cast<long>(rect.y() + rect.height()));
}

// Colour

void GKSCMOSLNX::getDefaultHue(long *min, long *max, long *def)
{
    if (m_nType != kStandard || !m_pCapture) {
        return;
    }
    putCaptureRange(&GkUvcCapture::getDefHue, min, max, def, &m_lDftHue);
}

void GKSCMOSLNX::setHue(long hue)
{
    if (m_nType == kStandard && m_pCapture) {
        m_pCapture->setHue(hue);
    }
}

void GKSCMOSLNX::getDefaultSaturation(long *min, long *max, long *def)
{
    putRange({ 0, 15, 8 }, &GkUvcCapture::getDefSaturation, min, max, def, &m_lDftSaturation);
}

void GKSCMOSLNX::setSaturation(long saturation)
{
    setValue(REG_SATURATION, &GkUvcCapture::setSaturation, saturation);
}

void GKSCMOSLNX::getDefaultBrightness(long *min, long *max, long *def)
{
    if (m_nType != kStandard || !m_pCapture) {
        return;
    }
    putCaptureRange(&GkUvcCapture::getDefBrightness, min, max, def, &m_lDftBrightness);
}

void GKSCMOSLNX::setBrightness(long brightness)
{
    if (m_nType == kStandard && m_pCapture) {
        m_pCapture->setBrightness(brightness);
    }
}

void GKSCMOSLNX::getDefaultContrast(long *min, long *max, long *def)
{
    putRange({ 0, 15, 8 }, &GkUvcCapture::getDefContrast, min, max, def, &m_lDftContrast);
}

void GKSCMOSLNX::setContrast(long contrast)
{
    setValue(REG_CONTRAST, &GkUvcCapture::setContrast, contrast);
}

void GKSCMOSLNX::getDefaultGamma(long *min, long *max, long *def)
{
    putRange({ 0, 63, 32 }, &GkUvcCapture::getDefGamma, min, max, def, &m_lDftGamma);
}

void GKSCMOSLNX::setGamma(long gamma)
{
    setValue(REG_GAMMA, &GkUvcCapture::setGamma, gamma);
}

// Mains frequency, colour mode, flips, sharpness and noise reduction

ePower GKSCMOSLNX::getPowerFrequency()
{
    if (m_nType != kStandard) {
        if (!m_pCapture) {
            return POWER_50HZ;
        }
        const long value = readRegister(REG_POWER);
        return value == POWER_50HZ || value == POWER_60HZ ? static_cast<ePower>(value) : POWER_DC;
    }
    if (!m_pCapture) {
        return POWER_DC;
    }
    // The UVC power-line values: 1 50 Hz, 2 60 Hz, 0 disabled.
    long value = 0;
    m_pCapture->getHz(&value);
    if (value == 1) {
        return POWER_50HZ;
    }
    if (value == 2) {
        return POWER_60HZ;
    }
    return POWER_DC;
}

void GKSCMOSLNX::setPowerFrequency(ePower power)
{
    if (m_nType != kStandard) {
        geskham_fbs_put(REG_POWER, power);
        return;
    }
    if (m_pCapture) {
        m_pCapture->setHz(power == POWER_50HZ ? 1 : power == POWER_60HZ ? 2 : 0);
    }
}

void GKSCMOSLNX::setColorMode(eColor mode)
{
    setRegister(REG_COLOR_MODE, mode);
}

void GKSCMOSLNX::setFlipMode(eFlip axis, int on)
{
    setRegister(axis == FLIP_HORIZONTAL ? REG_HFLIP : REG_VFLIP, on);
}

void GKSCMOSLNX::getDefaultSharpness(long *min, long *max, long *def)
{
    putRegisterRange({ 0, 7, 3 }, min, max, def);
}

void GKSCMOSLNX::setSharpness(long sharpness)
{
    setRegister(REG_SHARPNESS, sharpness);
}

void GKSCMOSLNX::getDefaultDenoise(long *min, long *max, long *def)
{
    putRegisterRange({ 0, 7, 5 }, min, max, def);
}

void GKSCMOSLNX::setDenoise(long denoise)
{
    setRegister(REG_DENOISE, denoise);
}
