// Encodes 24-bit RGB pictures as a UVC camera sends them: MJPEG (baseline JPEG with the standard
// Huffman tables, as webcams make it), YUYV in the studio range of ITU-R BT.601, or 24-bit RGB.
// The simulated cameras use it for their frames; tests and benchmarks for their fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct GkFfmpeg;
struct SwsContext;

class GkUvcSimEncoder
{
public:
    static constexpr int kMaxSide = 8192;

    // Loads FFmpeg if nothing did before; without it nothing is encoded.
    GkUvcSimEncoder();
    ~GkUvcSimEncoder();
    GkUvcSimEncoder(const GkUvcSimEncoder &) = delete;
    GkUvcSimEncoder &operator=(const GkUvcSimEncoder &) = delete;

    // rgb: width x height pixels, rows `stride` bytes apart. pixelFormat: one of GkUvcPixelFormat.
    // False (out unchanged) for a size or format it cannot make.
    bool encode(const uint8_t *rgb,
                size_t stride,
                int width,
                int height,
                uint32_t pixelFormat,
                std::vector<uint8_t> *out);

private:
    bool encodeMjpeg(
        const uint8_t *rgb, size_t stride, int width, int height, std::vector<uint8_t> *out);
    SwsContext *scaler(int width, int height, int target);

    const GkFfmpeg *m_pFfmpeg = nullptr;
    AVCodecContext *m_pCodec = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    int64_t m_nPts = 0;
    SwsContext *m_pSws = nullptr;
    int m_nSwsWidth = 0;
    int m_nSwsHeight = 0;
    int m_nSwsTarget = -1;
    std::vector<uint8_t> m_lastRow;
};
