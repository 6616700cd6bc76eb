// Turns the raw buffers of a UVC stream (MJPEG, YUYV, 24-bit RGB) into packed BGRA blocks. One
// decoder serves one stream on its thread and keeps its codec and scaler contexts across frames.
// A buffer is device input: anything damaged, short, undecodable or of another size is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gkuvcbackend.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct GkFfmpeg;
struct SwsContext;

class GkUvcDecoder
{
public:
    // The largest side accepted; a format beyond it is taken as a broken device record.
    static constexpr int kMaxSide = 16384;

    // Loads FFmpeg if no stream did before; without it every buffer is dropped.
    GkUvcDecoder();
    ~GkUvcDecoder();
    GkUvcDecoder(const GkUvcDecoder &) = delete;
    GkUvcDecoder &operator=(const GkUvcDecoder &) = delete;

    // A width x 4 x height block from malloc, owned by the caller, or null when the buffer is
    // dropped.
    uint8_t *decode(const GkUvcBuffer &buffer);
    // The same into a block the caller gives (width x 4 x height bytes); false when dropped.
    bool decodeInto(const GkUvcBuffer &buffer, uint8_t *bgra);

    // One sws_scale of a packed picture whose last row may end where readable memory ends (a
    // mapped device buffer): the scaler reads a little past the end of a row, so the last row is
    // given from a padded copy. True when every row was converted.
    static bool scalePacked(SwsContext *sws,
                            const uint8_t *src,
                            int srcStride,
                            int rowBytes,
                            int height,
                            uint8_t *const dst[],
                            const int dstStride[],
                            std::vector<uint8_t> *scratch);

private:
    bool decodeMjpeg(const GkUvcBuffer &buffer, uint8_t *bgra);
    // The scaler for a conversion to BGRA of this size, made when it changes.
    bool prepare(int pixelFormat, bool fullRange, int width, int height);
    bool convertPacked(const uint8_t *src,
                       int srcStride,
                       int rowBytes,
                       int pixelFormat,
                       bool fullRange,
                       const GkUvcFormat &format,
                       uint8_t *bgra);
    bool convert(const uint8_t *const planes[],
                 const int strides[],
                 int pixelFormat,
                 bool fullRange,
                 int width,
                 int height,
                 uint8_t *bgra);

    const GkFfmpeg *m_pFfmpeg = nullptr;
    AVCodecContext *m_pCodec = nullptr;
    AVFrame *m_pFrame = nullptr;
    AVPacket *m_pPacket = nullptr;
    uint8_t *m_pPadded = nullptr; // the compressed frame with the padding the decoder reads past
    size_t m_nPadded = 0;
    SwsContext *m_pSws = nullptr;
    std::vector<uint8_t> m_lastRow;
    int m_nSwsFormat = -1; // what m_pSws converts
    int m_nSwsWidth = 0;
    int m_nSwsHeight = 0;
    bool m_bSwsFullRange = false;
};
