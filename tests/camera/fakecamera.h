// A camera kind without a device, to drive the base: it "opens" by loading its parameters under
// a fixed group, can be told to fail after that, stores them when it closes, and answers the
// temperature and resolution ratios a test gives it.
#pragma once

#include <QMap>

#include "gkcamera.h"

class FakeCamera : public GkCamera
{
public:
    static constexpr const char *kGroup = "Fake Camera 1";

    // The defaults a real kind would read from its device: every entry 0 to 100000 with its
    // index as value, then the entries a test looks at.
    static CameraParam defaults()
    {
        CameraParam set;
        stParam *entry = entries(set);
        for (int i = 0; i < 33; ++i) {
            entry[i] = { i, 0, 100000, true };
        }
        set.Hue = { 0, -180, 180, true };
        set.ExposureTime = { 10000, 100, 1000000, true };
        set.Denoise = { 3, 0, 10, false };
        setResolutionRange(set.PreviewResolution, kResolutions);
        setResolutionRange(set.SnapResolution, kResolutions);
        return set;
    }

    int openDevice() override
    {
        closeDevice();
        m_bDevice = true;
        loadParamsCfg();
        setFrameHeader(m_nWidth, m_nHeight);
        if (m_bFailAfterLoad) {
            return 1;
        }
        m_bOpened = true;
        return 0;
    }
    void closeDevice() override
    {
        if (!m_bDevice) {
            return;
        }
        // As every kind closes: the recording and what feeds on the frames end, the settings
        // are stored.
        endSession();
        m_bDevice = false;
        m_bOpened = false;
    }
    pCameraParam loadParamsCfg() override
    {
        m_dftParam = defaults();
        m_curParam = m_dftParam;
        loadParams(kGroup, &m_curParam);
        return &m_curParam;
    }
    void saveParamsCfg() override { saveParams(kGroup); }
    float getTemp() const override { return m_fTemp; }
    // A recording as the status bar sees it, running since start, without a writer behind it.
    void setRecordingShown(bool running, QTime start)
    {
        m_rec.running = running;
        m_rec.start = start;
    }
    double getResolutionRatio(unsigned int index) override { return m_ratios.value(index, 1.0); }

    static constexpr int kResolutions = 3;
    bool m_bDevice = false;
    bool m_bFailAfterLoad = false;
    int m_nWidth = 64;
    int m_nHeight = 48;
    float m_fTemp = -999.0f;
    QMap<unsigned int, double> m_ratios;
};
