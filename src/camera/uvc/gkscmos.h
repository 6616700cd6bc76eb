// One opened UVC camera as the UVC camera class sees it: start and stop, resolutions, every image
// control as a range query (minimum, maximum, default) and a set, and each frame as an RGB888
// image. Failures are not reported: an operation the device cannot do does nothing, a failed read
// yields 0.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSize>

#include <chrono>

// Mains frequency as the device layer takes it.
enum ePower : int {
    POWER_50HZ = 0,
    POWER_60HZ = 1,
    POWER_DC = 2,
};

// What a change of the preview resolution left streaming.
enum eResChange : int {
    RES_CHANGED = 0, // the new resolution streams
    RES_KEPT = 1, // the new one could not stream: the one before streams again
    RES_NO_STREAM = 2, // neither streams
};

enum eFlip : int {
    FLIP_HORIZONTAL = 0,
    FLIP_VERTICAL = 1,
};

// The chroma panel's colour-mode code and the white-balance panel's mode code, passed through to
// the maker's models as they are.
enum eColor : int {
    COLOR_COLOUR = 0,
    COLOR_GREY = 1,
};

enum eWBMode : int {
    WBMODE_MANUAL = 0,
    WBMODE_AUTO = 1,
    WBMODE_ONEPUSH = 2,
};

// The exposure scale of a standard UVC camera, whose exposure control is set in steps (2^step of
// its units). powExpTime turns a step into a time, logExpTime a time into the highest step whose
// time is not above it, so that every step's own time gives that step back; a time of 0 or below
// is step 0. Each converts its argument in place.
void powExpTime(long long &value);
void logExpTime(long long &value);

// The image controls a device takes as a plain number, each with a range query (minimum,
// maximum, default) and a set.
enum eControl : int {
    CTRL_TARGET,
    CTRL_EXPOSURE_TIME,
    CTRL_GAIN,
    CTRL_WB_RED,
    CTRL_WB_BLUE,
    CTRL_COLOR_TEMPERATURE,
    CTRL_HUE,
    CTRL_SATURATION,
    CTRL_BRIGHTNESS,
    CTRL_CONTRAST,
    CTRL_GAMMA,
    CTRL_SHARPNESS,
    CTRL_DENOISE,
};

class GkSCMOS : public QObject
{
    Q_OBJECT

public:
    ~GkSCMOS() override;

    // The frame callback of the capture object, on its stream thread: data is a block of height
    // rows of width x 4 bytes (blue, green, red, alpha) from malloc. Emits the frame as an RGB888
    // image from that thread, with context (the device object) as the sender, and frees the block.
    static void eventCallback(void *context, int width, int height, void *data);
    // Inside a receiver of imageCome connected directly, on the stream thread: when the camera
    // captured the image being emitted, on the steady clock (GkUvcCapture::frameCaptured); the
    // epoch elsewhere.
    static std::chrono::steady_clock::time_point imageCaptured();
    // The block as a true-colour RGB888 image, converted in one pass; null for an empty size or
    // when the picture cannot be made.
    static QImage rgb888FromBgra(const void *data, int width, int height);

    // 2 a standard UVC camera, 3 and 4 the two families of the maker's own models.
    virtual int type() const = 0;

    virtual bool startSCMOSCamera() = 0;
    // Returns once the stream has ended: no frame callback runs after it.
    virtual void stopSCMOSCamera() = 0;
    virtual QList<QSize> getSupportResolution() = 0;
    virtual eResChange setPreviewResolution(int index) = 0;
    virtual QSize getResolution() = 0;
    virtual bool isAutoExposureSupport() = 0;
    virtual void setAutoExposure(bool on) = 0;
    virtual bool isBacklightCompensationSupport() = 0;
    virtual void setBacklightCompensation(bool on) = 0;
    virtual long getExposureTime() = 0;
    virtual long getGain() = 0;
    virtual bool isGainSupported();
    virtual bool isWBSupp() = 0;
    virtual void setWBMode(eWBMode mode) = 0;
    virtual bool isAutoWhiteBalanceSupport() = 0;
    virtual void setAutoWhiteBalance(bool on) = 0;
    // True when the colour-temperature range is a usable one: minimum above 0, maximum above the
    // minimum and the default inside.
    virtual bool isTemptureSupported();
    virtual void setROI(const QRectF &rect) = 0;
    virtual ePower getPowerFrequency() = 0;
    virtual void setPowerFrequency(ePower power) = 0;
    virtual void setColorMode(eColor mode) = 0;
    virtual void setFlipMode(eFlip axis, int on) = 0;

    // One query and one set for every plain control: a device object implements the two, keyed
    // by the control; the named ones below are their doors.
    virtual void getControlRange(eControl control, long *min, long *max, long *def) = 0;
    virtual void setControl(eControl control, long value) = 0;
    void getDefaultTarget(long *min, long *max, long *def)
    {
        getControlRange(CTRL_TARGET, min, max, def);
    }
    void setTarget(long target) { setControl(CTRL_TARGET, target); }
    void getDefaultExposureTime(long *min, long *max, long *def)
    {
        getControlRange(CTRL_EXPOSURE_TIME, min, max, def);
    }
    void setExposureTime(long time) { setControl(CTRL_EXPOSURE_TIME, time); }
    void getDefaultGain(long *min, long *max, long *def)
    {
        getControlRange(CTRL_GAIN, min, max, def);
    }
    void setGain(long gain) { setControl(CTRL_GAIN, gain); }
    void getDefaultWBRed(long *min, long *max, long *def)
    {
        getControlRange(CTRL_WB_RED, min, max, def);
    }
    void setWBRed(long red) { setControl(CTRL_WB_RED, red); }
    void getDefaultWBBlue(long *min, long *max, long *def)
    {
        getControlRange(CTRL_WB_BLUE, min, max, def);
    }
    void setWBBlue(long blue) { setControl(CTRL_WB_BLUE, blue); }
    void getDefaultColorTempture(long *min, long *max, long *def)
    {
        getControlRange(CTRL_COLOR_TEMPERATURE, min, max, def);
    }
    void setColorTempture(long kelvin) { setControl(CTRL_COLOR_TEMPERATURE, kelvin); }
    void getDefaultHue(long *min, long *max, long *def)
    {
        getControlRange(CTRL_HUE, min, max, def);
    }
    void setHue(long hue) { setControl(CTRL_HUE, hue); }
    void getDefaultSaturation(long *min, long *max, long *def)
    {
        getControlRange(CTRL_SATURATION, min, max, def);
    }
    void setSaturation(long saturation) { setControl(CTRL_SATURATION, saturation); }
    void getDefaultBrightness(long *min, long *max, long *def)
    {
        getControlRange(CTRL_BRIGHTNESS, min, max, def);
    }
    void setBrightness(long brightness) { setControl(CTRL_BRIGHTNESS, brightness); }
    void getDefaultContrast(long *min, long *max, long *def)
    {
        getControlRange(CTRL_CONTRAST, min, max, def);
    }
    void setContrast(long contrast) { setControl(CTRL_CONTRAST, contrast); }
    void getDefaultGamma(long *min, long *max, long *def)
    {
        getControlRange(CTRL_GAMMA, min, max, def);
    }
    void setGamma(long gamma) { setControl(CTRL_GAMMA, gamma); }
    void getDefaultSharpness(long *min, long *max, long *def)
    {
        getControlRange(CTRL_SHARPNESS, min, max, def);
    }
    void setSharpness(long sharpness) { setControl(CTRL_SHARPNESS, sharpness); }
    void getDefaultDenoise(long *min, long *max, long *def)
    {
        getControlRange(CTRL_DENOISE, min, max, def);
    }
    void setDenoise(long denoise) { setControl(CTRL_DENOISE, denoise); }

signals:
    void imageCome(QImage img);
};
