// A UVC device object and its manager without a device: every operation is logged by name, and
// the range queries answer only what the test gives them, so that what the UVC camera asks, in
// which order, and what it does with unanswered queries can be seen.
#pragma once

#include <QMap>
#include <QStringList>

#include <array>
#include <functional>

#include "gkscmos.h"
#include "gkscmoscamera.h"

class FakeSCMOS : public GkSCMOS
{
public:
    explicit FakeSCMOS(int kind)
        : m_kind(kind)
    { }

    int type() const override { return m_kind; }
    bool startSCMOSCamera() override { return log("startSCMOSCamera", starts); }
    void stopSCMOSCamera() override { log("stopSCMOSCamera"); }
    QList<QSize> getSupportResolution() override
    {
        log("getSupportResolution");
        return sizes;
    }
    eResChange setPreviewResolution(int index) override
    {
        log(QString("setPreviewResolution %1").arg(index));
        active = index;
        return RES_CHANGED;
    }
    QSize getResolution() override
    {
        log("getResolution");
        return sizes.value(active);
    }
    bool isAutoExposureSupport() override { return log("isAutoExposureSupport", true); }
    void setAutoExposure(bool) override { log("setAutoExposure"); }
    bool isBacklightCompensationSupport() override
    {
        return log("isBacklightCompensationSupport", false);
    }
    void setBacklightCompensation(bool) override { log("setBacklightCompensation"); }
    long getExposureTime() override { return log("getExposureTime", 0); }
    long getGain() override { return log("getGain", 0); }
    bool isGainSupported() override { return log("isGainSupported", true); }
    bool isWBSupp() override { return log("isWBSupp", true); }
    void setWBMode(eWBMode) override { log("setWBMode"); }
    bool isAutoWhiteBalanceSupport() override { return log("isAutoWhiteBalanceSupport", true); }
    void setAutoWhiteBalance(bool) override { log("setAutoWhiteBalance"); }
    bool isTemptureSupported() override { return log("isTemptureSupported", true); }
    void setROI(const QRectF &) override { log("setROI"); }
    ePower getPowerFrequency() override { return log("getPowerFrequency", power); }
    void setPowerFrequency(ePower) override { log("setPowerFrequency"); }
    void setColorMode(eColor) override { log("setColorMode"); }
    void setFlipMode(eFlip, int) override { log("setFlipMode"); }
    // Logged under the control's own name, as "getDefaultHue" and "setHue".
    void getControlRange(eControl control, long *a, long *b, long *c) override
    {
        answer("getDefault" + controlName(control), a, b, c);
    }
    void setControl(eControl control, long) override { log("set" + controlName(control)); }

    QStringList calls;
    // Minimum, maximum, default of the queries that answer; the others leave their outputs.
    QMap<QString, std::array<long, 3>> ranges;
    QList<QSize> sizes { QSize(64, 48), QSize(32, 24) };
    int active = 0;
    bool starts = true;
    ePower power = POWER_50HZ;

private:
    static QString controlName(eControl control)
    {
        static const char *const names[]
            = { "Target",        "ExposureTime", "Gain",       "WBRed",      "WBBlue",
                "ColorTempture", "Hue",          "Saturation", "Brightness", "Contrast",
                "Gamma",         "Sharpness",    "Denoise" };
        return QString::fromLatin1(names[control]);
    }
    void log(const QString &call) { calls << call; }
    template<typename T>
    T log(const QString &call, T result)
    {
        calls << call;
        return result;
    }
    void answer(const QString &call, long *a, long *b, long *c)
    {
        calls << call;
        if (ranges.contains(call)) {
            *a = ranges[call][0];
            *b = ranges[call][1];
            *c = ranges[call][2];
        }
    }

    int m_kind;
};

// Makes FakeSCMOS objects of one kind and keeps the last one it made.
class FakeSCMOSManager : public GKSCMOSCAMERA
{
public:
    explicit FakeSCMOSManager(int kind)
        : m_kind(kind)
    { }
    QVector<tagGKSCMOSDev> enumSCMOSDevice() override { return {}; }
    GkSCMOS *createSCMOSCamera(const QString &) override
    {
        last = new FakeSCMOS(m_kind);
        if (prepare) {
            prepare(last);
        }
        return last;
    }

    FakeSCMOS *last = nullptr;
    std::function<void(FakeSCMOS *)> prepare;

private:
    int m_kind;
};
