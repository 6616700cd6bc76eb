/*
 * Turns camera-level calls into operations on one capture object, choosing the path by m_nType,
 * which the constructor takes from the model table. The register model sends most controls through
 * geskham_fbs_put, which writes an address to gamma and then a value to hue, while the other kinds
 * mostly use the capture's own controls. getControlRange and setControl look a control up in
 * kPlainCtls, whose where field picks the helper; exposure is handled apart because its unit
 * differs by kind. m_pCapture is null after a failed open or a stop, and the device is then left
 * alone.
 */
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
// Kept out of kModels and returned only after the whole table has been searched without a match.
constexpr GkUvcModel kOtherModels = { "", kStandard, 0, 64, 0, 19, 100, -1, -1, 0 };

long long asLongLong(long value)
{
    return static_cast<long long>(value);
}

} // namespace

// The match is case-sensitive, so an id with upper-case hex digits would miss its row and get
// kOtherModels. The returned reference points into a static table and stays valid for the whole
// run.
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
    // -1 leaves the member's initial false in place; for a standard camera the probe further down
    // may still change it.
    if (model.autoExposure >= 0) {
        m_bAutoExpSupp = model.autoExposure != 0;
    }
    if (model.autoWhiteBalance >= 0) {
        m_bAutoWBSupp = model.autoWhiteBalance != 0;
    }

    m_pCapture = std::make_unique<GkUvcCapture>(id);
    // With no usable device the object still exists: the type, defaults and flags from the table
    // stay readable, and m_pCapture is null for the later checks.
    if (!m_pCapture->isValid()) {
        m_pCapture.reset();
        return;
    }
    // The two maker's kinds are not probed; their rows set both flags to 1 directly.
    if (m_nType == kStandard) {
        // Both probes leave the automatic mode on in the device.
        const bool autoExposure = m_pCapture->isAutoExposureSupport();
        // A 0 in the table outranks the probe. For 0ac83420 the probe still runs, but its answer
        // is dropped and the flag stays false.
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

// A null pointer is skipped, so a caller may ask for just one of minimum, maximum and default.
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
    // The capture's read functions take the current value first, then minimum and maximum, unlike
    // the min, max, def order used by this class.
    long current = 0, minimum = 0, maximum = 0;
    (m_pCapture.get()->*read)(&current, &minimum, &maximum);
    put(min, minimum);
    put(max, maximum);
    // A contrast row of 19 is therefore answered as 19 even while the camera currently stands at
    // 30.
    put(def, ownDefault ? *ownDefault : current);
}

bool GKSCMOSLNX::putRegisterRange(const FixedRange &range, long *min, long *max, long *def) const
{
    // Returning false with the outputs untouched lets callers go on to try another source for the
    // range.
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
    // The register model is tried first because its fixed range needs no open device; a null
    // capture ends the call only for the other kinds.
    if (putRegisterRange(range, min, max, def) || !m_pCapture) {
        return;
    }
    putCaptureRange(read, min, max, def, ownDefault);
}

void GKSCMOSLNX::putWhiteBalanceGain(const FixedRange &range, long *min, long *max, long *def) const
{
    // A standard camera leaves here with the outputs as the caller set them, not with zeros.
    if (putRegisterRange(range, min, max, def) || m_nType != kBrightnessExposureModel) {
        return;
    }
    // That model has no gains: an empty range.
    put(min, 0);
    put(max, 0);
    put(def, 0);
}

// The null check is needed only on the second branch, since geskham_fbs_put tests the capture
// itself. The result of the write is not passed on.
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
    // On the other kinds the request is dropped without any sign to the caller.
    if (m_nType == kRegisterModel) {
        geskham_fbs_put(address, value);
    }
}

bool GKSCMOSLNX::registers() const
{
    // The null test comes first, so once this has returned true a caller can use m_pCapture
    // without checking it again.
    return m_pCapture && m_pCapture->hasRegisterAccess();
}

// The gamma control that carries a register address is the real gamma of every camera but the
// register model, where it carries nothing else: there the address stays, elsewhere the gamma
// the camera had is put back after the access.
bool GKSCMOSLNX::gammaCarriesOnlyAddresses() const
{
    return m_nType == kRegisterModel;
}

// Call only after registers() has returned true, because m_pCapture is used unchecked. A result of
// -1 tells restoreGamma to do nothing.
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
    // Zero counts as a real gamma and is written back; only a negative value means there is
    // nothing to restore.
    if (gamma >= 0) {
        m_pCapture->setGamma(gamma);
    }
}

void GKSCMOSLNX::geskham_fbs_put(long address, long value)
{
    if (!registers()) {
        return;
    }
    // Gamma has to be read before the address overwrites it, and the address has to be set before
    // hue delivers the value. On a camera whose gamma is 100, putting 1 into register 6 sends
    // gamma 6, hue 1, then gamma 100 again.
    const long gamma = gammaBeforeAccess();
    m_pCapture->setGamma(address);
    m_pCapture->setHue(value);
    restoreGamma(gamma);
}

// Without register access the caller receives 0, which cannot be told apart from a register that
// holds 0.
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
    // Must run between setGamma and restoreGamma, while gamma still selects the register. The
    // minimum and maximum are fetched but not used.
    m_pCapture->getDefHue(&current, &minimum, &maximum);
    restoreGamma(gamma);
    return current;
}

void GKSCMOSLNX::geskham_nxp_put(long id, long value)
{
    // There is no test of the camera kind, so this reaches brightness on every model; other ids
    // are ignored.
    if (id == kNxpBrightness && m_pCapture) {
        m_pCapture->setBrightness(value);
    }
}

void GKSCMOSLNX::geskham_nxp_get(long id, long *value)
{
    // On another id or without a capture, *value keeps what the caller put there, so it should be
    // initialised beforehand.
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
    // No own default is passed, so def is the current brightness and not m_lDftBrightness.
    putCaptureRange(&GkUvcCapture::getDefBrightness, min, max, def, nullptr);
}

// Streaming and resolutions

bool GKSCMOSLNX::startSCMOSCamera()
{
    // Returns false once stopSCMOSCamera has run, because only the constructor opens a capture;
    // streaming again takes a new object.
    return m_pCapture && m_pCapture->startCamera();
}

void GKSCMOSLNX::stopSCMOSCamera()
{
    // A repeated call, such as the destructor's after an explicit stop, ends here.
    if (!m_pCapture) {
        return;
    }
    // Joins the stream thread: a frame callback already running has returned after this.
    m_pCapture->stopCamera();
    // Released only after the stream has stopped. From here on, the capture-backed getters answer
    // their empty values.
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
    // Every other answer of the capture is reported as having no stream, the same as a missing
    // capture.
    default:
        return RES_NO_STREAM;
    }
}

QSize GKSCMOSLNX::getResolution()
{
    // QSize(0, 0) is given explicitly because a default-constructed QSize is -1 by -1.
    return m_pCapture ? m_pCapture->getRes() : QSize(0, 0);
}

// Exposure and gain

bool GKSCMOSLNX::isAutoExposureSupport()
{
    return m_bAutoExpSupp;
}

void GKSCMOSLNX::setAutoExposure(bool on)
{
    // The flag settled in the constructor decides for all kinds, so an unsupported request never
    // reaches the device.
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

// The unit depends on the kind: the register model returns its register as it is, the
// brightness-exposure model its brightness, and a standard camera a step converted to a time.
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
    // Converts in place from step to time; setExposure goes the other way with logExpTime.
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

void GKSCMOSLNX::exposureRange(long *min, long *max, long *def)
{
    // The device is asked only once. The cached default is therefore the exposure in force at the
    // first query, and later changes of exposure do not move it.
    if (!m_bExpCached) {
        long current = 0, minimum = 0, maximum = 0;
        if (m_nType == kRegisterModel) {
            // Fixed range of 1 to 999 with a default of 16, answered without touching the device.
            minimum = 1;
            maximum = 999;
            current = 16;
        } else if (!m_pCapture) {
            // Leaves before m_bExpCached is set, so the initial -1 values are never handed out as
            // a range.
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
    // The conversion works on copies. Converting the members themselves would apply it again to
    // already converted times on the next call.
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

// Takes the same unit that getExposureTime and exposureRange answer for this kind, so a value read
// from them can be passed back.
void GKSCMOSLNX::setExposure(long time)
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
    // The device takes steps, so the time is converted in place before it is sent.
    logExpTime(step);
    m_pCapture->setExposureTime(static_cast<long>(step));
}

// White balance

bool GKSCMOSLNX::isWBSupp()
{
    return isAutoWhiteBalanceSupport() || isTemptureSupported();
}

void GKSCMOSLNX::setWBMode(eWBMode mode)
{
    // Writes the numeric value of the enum to the register that setAutoWhiteBalance also uses, so
    // the later of the two calls wins.
    setRegister(REG_WB_MODE, mode);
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

void GKSCMOSLNX::setROI(const QRectF &rect)
{
    if (m_nType != kRegisterModel) {
        return;
    }
    // Each edge truncated toward zero.
    geskham_fbs_put(REG_ROI_LEFT, static_cast<long>(rect.x()));
    // Right and bottom are edges, not sizes, and the sum is truncated as a whole: x 10.6 with
    // width 20.7 gives left 10 and right 31, not 30.
    geskham_fbs_put(REG_ROI_RIGHT, static_cast<long>(rect.x() + rect.width()));
    geskham_fbs_put(REG_ROI_TOP, static_cast<long>(rect.y()));
    geskham_fbs_put(REG_ROI_BOTTOM, static_cast<long>(rect.y() + rect.height()));
}

// Mains frequency, colour mode and flips

ePower GKSCMOSLNX::getPowerFrequency()
{
    if (m_nType != kStandard) {
        if (!m_pCapture) {
            return POWER_50HZ;
        }
        const long value = readRegister(REG_POWER);
        // The register holds the ePower number itself, unlike the UVC control below, so it needs
        // only a check that it is one of the two known frequencies.
        return value == POWER_50HZ || value == POWER_60HZ ? static_cast<ePower>(value) : POWER_DC;
    }
    if (!m_pCapture) {
        return POWER_DC;
    }
    // The UVC power-line values: 1 50 Hz, 2 60 Hz, 0 disabled.
    long value = 0;
    // If the capture writes nothing, value stays 0 and the answer is POWER_DC.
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
        // The enum value goes out unmapped, matching how getPowerFrequency reads it back; without
        // register access nothing is sent.
        geskham_fbs_put(REG_POWER, power);
        return;
    }
    if (m_pCapture) {
        // The reverse of the mapping in getPowerFrequency; anything other than 50 or 60 Hz is sent
        // as 0.
        m_pCapture->setHz(power == POWER_50HZ ? 1 : power == POWER_60HZ ? 2 : 0);
    }
}

void GKSCMOSLNX::setColorMode(eColor mode)
{
    setRegister(REG_COLOR_MODE, mode);
}

void GKSCMOSLNX::setFlipMode(eFlip axis, int on)
{
    // Any axis other than FLIP_HORIZONTAL selects the vertical register, and on is written as
    // given, not reduced to 0 or 1.
    setRegister(axis == FLIP_HORIZONTAL ? REG_HFLIP : REG_VFLIP, on);
}

// The plain controls

namespace {

// Which models have a control, and where: the register model keeps it in a register, the
// others in the capture's control of the same kind.
enum class Where {
    Both, // the register, or the capture's control
    RegisterOnly,
    WhiteBalanceGain, // a register; the brightness-exposure model answers an empty range
    StandardOnly, // the capture's control of a standard camera; the maker's models have none
    CaptureOnly, // the capture's control on every model
};

// One row per control. The where value must agree with the pointers: read and write are called
// without a null check for Both, StandardOnly and CaptureOnly, so a new row of those kinds needs
// both. The address and fixed range matter only to the register model.
struct PlainCtl
{
    eControl control;
    Where where;
    long address; // the register
    long min, max, def; // the register's fixed range
    void (GkUvcCapture::*read)(long *, long *, long *);
    bool (GkUvcCapture::*write)(long);
    // A pointer to a member, not a value, so one shared table can give each camera object its own
    // default.
    long GKSCMOSLNX::*ownDefault; // the model's default in place of the capture's current value
};

using C = GkUvcCapture;
using L = GKSCMOSLNX;
using R = GKSCMOSLNX::Register;
// clang-format off
const PlainCtl kPlainCtls[] = {
    { CTRL_TARGET, Where::RegisterOnly, R::REG_TARGET, 0, 19, 9, nullptr, nullptr, nullptr },
    { CTRL_GAIN, Where::Both, R::REG_GAIN, 0, 63, 0, &C::getDefGain, &C::setGain, nullptr },
    { CTRL_WB_RED, Where::WhiteBalanceGain, R::REG_RED, 0, 63, 18, nullptr, nullptr, nullptr },
    { CTRL_WB_BLUE, Where::WhiteBalanceGain, R::REG_BLUE, 0, 63, 20, nullptr, nullptr, nullptr },
    { CTRL_COLOR_TEMPERATURE, Where::CaptureOnly, 0, 0, 0, 0, &C::getDefColorTempture,
      &C::setColorTempture, nullptr },
    { CTRL_HUE, Where::StandardOnly, 0, 0, 0, 0, &C::getDefHue, &C::setHue, &L::m_lDftHue },
    { CTRL_SATURATION, Where::Both, R::REG_SATURATION, 0, 15, 8, &C::getDefSaturation,
      &C::setSaturation, &L::m_lDftSaturation },
    { CTRL_BRIGHTNESS, Where::StandardOnly, 0, 0, 0, 0, &C::getDefBrightness, &C::setBrightness,
      &L::m_lDftBrightness },
    { CTRL_CONTRAST, Where::Both, R::REG_CONTRAST, 0, 15, 8, &C::getDefContrast, &C::setContrast,
      &L::m_lDftContrast },
    { CTRL_GAMMA, Where::Both, R::REG_GAMMA, 0, 63, 32, &C::getDefGamma, &C::setGamma,
      &L::m_lDftGamma },
    { CTRL_SHARPNESS, Where::RegisterOnly, R::REG_SHARPNESS, 0, 7, 3, nullptr, nullptr, nullptr },
    { CTRL_DENOISE, Where::RegisterOnly, R::REG_DENOISE, 0, 7, 5, nullptr, nullptr, nullptr },
};
// clang-format on

const PlainCtl *plainCtl(eControl control)
{
    // CTRL_EXPOSURE_TIME has no row; both callers handle it before they search here.
    for (const PlainCtl &c : kPlainCtls) {
        if (c.control == control) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

// A control that is unknown, or that this model lacks, usually leaves min, max and def untouched,
// so callers should initialise them.
void GKSCMOSLNX::getControlRange(eControl control, long *min, long *max, long *def)
{
    if (control == CTRL_EXPOSURE_TIME) {
        exposureRange(min, max, def);
        return;
    }
    const PlainCtl *c = plainCtl(control);
    if (!c) {
        return;
    }
    const FixedRange range { c->min, c->max, c->def };
    // Binds the row's member pointer to this object; null means the current value serves as the
    // default.
    const long *own = c->ownDefault ? &(this->*c->ownDefault) : nullptr;
    switch (c->where) {
    case Where::Both:
        putRange(range, c->read, min, max, def, own);
        break;
    case Where::RegisterOnly:
        putRegisterRange(range, min, max, def);
        break;
    case Where::WhiteBalanceGain:
        putWhiteBalanceGain(range, min, max, def);
        break;
    case Where::StandardOnly:
        // On the maker's models hue carries register values, and on the brightness-exposure model
        // brightness is the exposure, so neither is offered there as a plain control.
        if (m_nType == kStandard && m_pCapture) {
            putCaptureRange(c->read, min, max, def, own);
        }
        break;
    case Where::CaptureOnly:
        if (m_pCapture) {
            putCaptureRange(c->read, min, max, def, own);
        }
        break;
    }
}

// The value is passed on without being checked against the range from getControlRange; an unknown
// control is ignored.
void GKSCMOSLNX::setControl(eControl control, long value)
{
    if (control == CTRL_EXPOSURE_TIME) {
        setExposure(value);
        return;
    }
    const PlainCtl *c = plainCtl(control);
    if (!c) {
        return;
    }
    switch (c->where) {
    case Where::Both:
        // Setting contrast to 8 writes 8 to register 67 on the register model and calls
        // setContrast(8) on the others.
        setValue(c->address, c->write, value);
        break;
    case Where::RegisterOnly:
    case Where::WhiteBalanceGain:
        setRegister(c->address, value);
        break;
    case Where::StandardOnly:
        // Without this test, setting hue on a maker's model would write to the control that
        // carries register values.
        if (m_nType == kStandard && m_pCapture) {
            (m_pCapture.get()->*c->write)(value);
        }
        break;
    case Where::CaptureOnly:
        if (m_pCapture) {
            (m_pCapture.get()->*c->write)(value);
        }
        break;
    }
}
