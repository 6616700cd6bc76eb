// Dark-field correction: dark frames averaged into one dark frame with its hot pixels, then
// subtracted from every frame (and the hot pixels repaired from their neighbours) while on.
// Everything runs on the GUI thread inside the camera's frame handler.
#pragma once

#include <QList>
#include <QPair>

#include <cstdint>

class GkDfc
{
public:
    // Progress (data null: a frames summed of b wanted) or the finished dark frame (a width, b
    // height, data the dark frame, valid during the call only).
    typedef void (*Callback)(void *context, int a, int b, void *data);

    // The 16-bit sums hold 255 * 257 = 65535 at most.
    static constexpr int kMinFrames = 1;
    static constexpr int kMaxFrames = 257;

    GkDfc() = default;
    virtual ~GkDfc();
    GkDfc(const GkDfc &) = delete;
    GkDfc &operator=(const GkDfc &) = delete;

    // While a capture runs, finishes it with the frames summed so far and answers true. Otherwise
    // starts a capture of frames (limited to 1 to 257) and answers false; an empty size starts
    // nothing and answers true.
    bool initDfc(long width, long height, int frames, Callback callback, void *context);
    // True when no capture runs (the frame may be corrected); during a capture the frame is summed
    // and false is answered. Frames are 24-bit with rows padded to 4 bytes.
    bool dfcRender(const unsigned char *frame);
    // Corrects the frame in place while a dark frame exists and correction is on.
    void dfc(unsigned char *frame);
    // Takes over a dark frame (width * 3 bytes a row, no padding; allocated with new[]) and finds
    // its hot pixels; the previous one is freed.
    void setDfcData(const unsigned char *data);
    bool isDfcReady() const;
    void enableDfc(bool enable);
    bool isDfcEnabled() const { return m_bEnabled; }
    bool isCapturing() const { return m_nWanted > 0; }
    // The hot pixels as (column, row), in row order.
    const QList<QPair<int64_t, int64_t>> &deadPixels() const { return m_deadPixels; }
    // The dark frame, null before the first capture.
    const unsigned char *darkFrame() const { return m_pDark; }

private:
    void finishDfcSum();
    void calcDeadPixel();
    size_t stride() const;

    int m_nWanted = 0;
    void *m_pContext = nullptr;
    Callback m_pfnCallback = nullptr;
    int64_t m_llWidth = 0;
    int64_t m_llHeight = 0;
    bool m_bEnabled = false;
    uint16_t m_nSummed = 0;
    uint16_t *m_pSum = nullptr;
    unsigned char *m_pDark = nullptr;
    QList<QPair<int64_t, int64_t>> m_deadPixels;
};
