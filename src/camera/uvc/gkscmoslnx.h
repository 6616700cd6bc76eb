// The UVC device object of this machine over the capture object: a standard UVC camera through
// its standard controls, and the maker's own two families, told apart by their USB ids, through
// standard controls used differently or through a register access carried by the gamma (address)
// and hue (value) controls. On a backend without register access (the driver clamps and caches
// those controls) no register access is sent and a register reads 0.
#pragma once

#include <QString>

#include <memory>

#include "gkscmos.h"

class GkUvcCapture;

// What the models known by their USB ids do differently, in one table: the device kind (type()),
// the colour defaults, which automatic modes they have, and what the panels must not offer.
struct GkUvcModel
{
    enum PanelQuirk : unsigned {
        NO_AUTO_EXPOSURE_UI = 1, // no automatic exposure and no exposure default button
        NO_WHITE_BALANCE_UI = 2, // no automatic or one-push white balance, no balance buttons
    };

    const char *idPart; // found in the id; an empty part is every other model
    int type;
    long hue;
    long saturation;
    long brightness;
    long contrast;
    long gamma;
    // -1 keeps what the kind has, 0 clears it, 1 sets it. A standard model asks its controls
    // unless the table clears it.
    int autoExposure;
    int autoWhiteBalance;
    unsigned panelQuirks;
};

// The row of the first id part the id contains, in the table's order; the row of every other
// model when none is.
const GkUvcModel &gkUvcModel(const QString &id);

class GKSCMOSLNX : public GkSCMOS
{
    Q_OBJECT

public:
    // The registers of the maker's models.
    enum Register : long {
        REG_COLOR_MODE = 1,
        REG_HFLIP = 3,
        REG_VFLIP = 4,
        REG_POWER = 6,
        REG_AUTO_EXPOSURE = 7,
        REG_WB_MODE = 8,
        REG_EXPOSURE = 12,
        REG_GAIN = 14,
        REG_SHARPNESS = 65,
        REG_SATURATION = 66,
        REG_CONTRAST = 67,
        REG_TARGET = 68,
        REG_RED = 69,
        REG_BLUE = 71,
        REG_GAMMA = 72,
        REG_DENOISE = 73,
        REG_ROI_LEFT = 113,
        REG_ROI_RIGHT = 114,
        REG_ROI_TOP = 115,
        REG_ROI_BOTTOM = 116,
    };

    // The brightness control reached by the maker's numbered-parameter access.
    static constexpr long kNxpBrightness = 17;

    explicit GKSCMOSLNX(const QString &id);
    ~GKSCMOSLNX() override;

    int type() const override { return m_nType; }

    bool startSCMOSCamera() override;
    void stopSCMOSCamera() override;
    QList<QSize> getSupportResolution() override;
    eResChange setPreviewResolution(int index) override;
    QSize getResolution() override;
    bool isAutoExposureSupport() override;
    void setAutoExposure(bool on) override;
    bool isBacklightCompensationSupport() override;
    void setBacklightCompensation(bool on) override;
    long getExposureTime() override;
    long getGain() override;
    bool isWBSupp() override;
    void setWBMode(eWBMode mode) override;
    bool isAutoWhiteBalanceSupport() override;
    void setAutoWhiteBalance(bool on) override;
    void setROI(const QRectF &rect) override;
    ePower getPowerFrequency() override;
    void setPowerFrequency(ePower power) override;
    void setColorMode(eColor mode) override;
    void setFlipMode(eFlip axis, int on) override;
    void getControlRange(eControl control, long *min, long *max, long *def) override;
    void setControl(eControl control, long value) override;

    // The register access: write sets gamma to the address, then hue to the value; read sets
    // gamma to the address, then reads hue's minimum, maximum and current value, the current
    // value sign-extended from 16 bits being the register's. Two separate requests each, not
    // atomic against another access. Where gamma is the camera's own control too (every kind but
    // the register model) it is read first and put back after the access.
    void geskham_fbs_put(long address, long value);
    void geskham_fbs_get(long address, long *value);
    // Numbered parameters: only kNxpBrightness, the standard brightness control.
    void geskham_nxp_put(long id, long value);
    void geskham_nxp_get(long id, long *value);
    void geskham_nxp_range(long id, long *min, long *max, long *def);

    const QString m_strId;
    int m_nType = 2;
    std::unique_ptr<GkUvcCapture> m_pCapture; // null when the id has no capture device, or stopped
    bool m_bAutoExpSupp = false;
    bool m_bAutoWBSupp = false;
    // The exposure range as the device answered it (steps for a standard camera), -1 until the
    // first getDefaultExposureTime.
    long m_lExpMin = -1;
    long m_lExpMax = -1;
    long m_lExpDef = -1;
    bool m_bExpCached = false;
    // The model's defaults, which replace those a standard camera reports.
    long m_lDftHue = 0;
    long m_lDftSaturation = 64;
    long m_lDftBrightness = 0;
    long m_lDftContrast = 19;
    long m_lDftGamma = 100;

private:
    bool registers() const;
    long readRegister(long address);
    bool gammaCarriesOnlyAddresses() const;
    // The gamma to put back after an access, -1 when none is.
    long gammaBeforeAccess();
    void restoreGamma(long gamma);
    static void put(long *out, long value);
    using CaptureRead = void (GkUvcCapture::*)(long *, long *, long *);
    using CaptureWrite = bool (GkUvcCapture::*)(long);
    void putCaptureRange(
        CaptureRead read, long *min, long *max, long *def, const long *ownDefault) const;

    // The fixed range the register model answers for a control it keeps in a register.
    struct FixedRange
    {
        long min = 0;
        long max = 0;
        long def = 0;
    };
    // The register model's range of the control; false on any other model, which is given nothing.
    bool putRegisterRange(const FixedRange &range, long *min, long *max, long *def) const;
    // The range of a control that the register model keeps in a register and the others in the
    // capture (nothing while no capture is open).
    void putRange(const FixedRange &range,
                  CaptureRead read,
                  long *min,
                  long *max,
                  long *def,
                  const long *ownDefault) const;
    // The register model's gain of red or blue; the brightness-exposure model answers none.
    void putWhiteBalanceGain(const FixedRange &range, long *min, long *max, long *def) const;
    // Sets that control: its register on the register model, the capture's control on the others.
    void setValue(long address, CaptureWrite write, long value);
    // Sets a control that only the register model has.
    void setRegister(long address, long value);
    // The exposure time: the register model's milliseconds, the brightness of the
    // brightness-exposure model, the standard camera's steps answered and taken as times.
    void exposureRange(long *min, long *max, long *def);
    void setExposure(long time);
};
