// Turning a UVC camera's raw buffer into the BGRA block the capture callback gets, per frame, at
// 640x480, 1280x720 and 1920x1080, MJPEG and YUYV, next to what the same work costs done plainly:
// a libavcodec decode with one sws_scale to RGB24 (MJPEG) or one sws_scale YUYV to RGB24, each
// with a memcpy of its output. The frames are the simulated microscope's pictures, encoded as the
// simulated cameras send them. Everything runs on one thread.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "gkuvcbackend.h"
#include "gkuvcdecoder.h"
#include "gkuvcsimencoder.h"
#include "picture.h"
#include "specimen.h"

namespace {

// range(0): 0 640x480, 1 1280x720, 2 1920x1080.
const int kSizes[3][2] = { { 640, 480 }, { 1280, 720 }, { 1920, 1080 } };

// One encoded frame of each size and format, made once.
const std::vector<uint8_t> &fixture(int size, uint32_t format)
{
    static std::map<std::pair<int, uint32_t>, std::vector<uint8_t>> made;
    auto it = made.find({ size, format });
    if (it != made.end()) {
        return it->second;
    }
    sim::PictureSettings s;
    s.width = kSizes[size][0];
    s.height = kSizes[size][1];
    s.sensorWidth = 1920;
    s.sensorHeight = 1080;
    s.binning = 1920 / s.width;
    const size_t stride = sim::paddedStride(s.width);
    std::vector<uint8_t> rgb(stride * size_t(s.height));
    sim::renderPicture(sim::Specimen::shared(), s, rgb.data(), stride, nullptr);
    GkUvcSimEncoder encoder;
    std::vector<uint8_t> raw;
    encoder.encode(rgb.data(), stride, s.width, s.height, format, &raw);
    // The decoder's input padding, which a plain decode is given by its caller.
    raw.resize(raw.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    return made.emplace(std::make_pair(size, format), raw).first->second;
}

size_t payload(const std::vector<uint8_t> &raw)
{
    return raw.size() - AV_INPUT_BUFFER_PADDING_SIZE;
}

// The time of an iteration is the time of one frame.
void perFrame(benchmark::State &state, int size)
{
    state.SetLabel(std::to_string(kSizes[size][0]) + "x" + std::to_string(kSizes[size][1]));
}

// The capture's own path: raw buffer to a malloc'd BGRA block, which the callback frees.
void BM_UvcToBgra(benchmark::State &state, uint32_t format)
{
    const int size = int(state.range(0));
    const int w = kSizes[size][0], h = kSizes[size][1];
    const std::vector<uint8_t> &raw = fixture(size, format);
    GkUvcBuffer buffer;
    buffer.data = raw.data();
    buffer.bytesUsed = payload(raw);
    buffer.format = { format, w, h };
    GkUvcDecoder decoder;
    for (auto _ : state) {
        uint8_t *bgra = decoder.decode(buffer);
        if (!bgra) {
            state.SkipWithError("not decoded");
            break;
        }
        benchmark::DoNotOptimize(bgra);
        std::free(bgra);
    }
    perFrame(state, size);
}

void BM_UvcMjpegToBgra(benchmark::State &state)
{
    BM_UvcToBgra(state, GkUvcMjpeg);
}

void BM_UvcYuyvToBgra(benchmark::State &state)
{
    BM_UvcToBgra(state, GkUvcYuyv);
}

// Baseline: a plain libavcodec decode, one sws_scale to RGB24 and a memcpy of the result.
void BM_PlainMjpegToRgb24(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int w = kSizes[size][0], h = kSizes[size][1];
    const std::vector<uint8_t> &raw = fixture(size, GkUvcMjpeg);
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    AVFrame *frame = av_frame_alloc();
    AVPacket *packet = av_packet_alloc();
    std::vector<uint8_t> rgb(size_t(w) * 3 * h), copy(rgb.size());
    SwsContext *sws = nullptr;
    for (auto _ : state) {
        packet->data = const_cast<uint8_t *>(raw.data());
        packet->size = int(payload(raw));
        if (avcodec_send_packet(ctx, packet) < 0 || avcodec_receive_frame(ctx, frame) < 0) {
            state.SkipWithError("not decoded");
            break;
        }
        sws = sws_getCachedContext(sws,
                                   w,
                                   h,
                                   AVPixelFormat(frame->format),
                                   w,
                                   h,
                                   AV_PIX_FMT_RGB24,
                                   SWS_BILINEAR,
                                   nullptr,
                                   nullptr,
                                   nullptr);
        uint8_t *dst[4] = { rgb.data(), nullptr, nullptr, nullptr };
        const int dstStride[4] = { w * 3, 0, 0, 0 };
        sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
        std::memcpy(copy.data(), rgb.data(), rgb.size());
        benchmark::DoNotOptimize(copy.data());
        av_frame_unref(frame);
    }
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    perFrame(state, size);
}

// Baseline: one sws_scale YUYV to RGB24 and a memcpy of the result.
void BM_PlainYuyvToRgb24(benchmark::State &state)
{
    const int size = int(state.range(0));
    const int w = kSizes[size][0], h = kSizes[size][1];
    const std::vector<uint8_t> &raw = fixture(size, GkUvcYuyv);
    SwsContext *sws = sws_getContext(
        w, h, AV_PIX_FMT_YUYV422, w, h, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgb(size_t(w) * 3 * h), copy(rgb.size());
    const uint8_t *src[4] = { raw.data(), nullptr, nullptr, nullptr };
    const int srcStride[4] = { w * 2, 0, 0, 0 };
    uint8_t *dst[4] = { rgb.data(), nullptr, nullptr, nullptr };
    const int dstStride[4] = { w * 3, 0, 0, 0 };
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
        std::memcpy(copy.data(), rgb.data(), rgb.size());
        benchmark::DoNotOptimize(copy.data());
    }
    sws_freeContext(sws);
    perFrame(state, size);
}

// For scale: a copy of one BGRA block.
void BM_CopyBgra(benchmark::State &state)
{
    const int size = int(state.range(0));
    const size_t bytes = size_t(kSizes[size][0]) * 4 * kSizes[size][1];
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    perFrame(state, size);
}

} // namespace

BENCHMARK(BM_UvcMjpegToBgra)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMjpegToRgb24)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UvcYuyvToBgra)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainYuyvToRgb24)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyBgra)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The plain decode hands the scaler the decoder's full-range formats as they are, which the
    // scaler warns about on every frame.
    av_log_set_level(AV_LOG_ERROR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
