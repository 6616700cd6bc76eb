#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "common.h"
#include "deeppicture.h"
#include "specimen.h"

namespace sim {

namespace {

constexpr int kNoiseBits = 20;
constexpr uint32_t kNoiseMask = (1u << kNoiseBits) - 1;
// Exposure that gives a well exposed picture of the specimen at unity gain.
constexpr double kReferenceExposureUs = 10000.0;
constexpr double kReferenceScale = 0.6;
constexpr double kShotNoise = 0.04; // variance per unit of signal at unity gain
constexpr double kReadNoise = 0.8;
constexpr double kFlickerDepth = 0.35;
constexpr double kDefocusRamp
    = 25.0; // focus units from sharp to the first blur, and on to the next

// Standard normal values times 256, drawn once; frames read them from random offsets.
const std::vector<int16_t> &gaussianTable()
{
    static const std::vector<int16_t> table = [] {
        std::vector<int16_t> t(1u << kNoiseBits);
        std::mt19937_64 gen(0x6e6f697365ULL);
        std::normal_distribution<double> normal(0.0, 1.0);
        for (int16_t &v : t) {
            v = static_cast<int16_t>(std::lround(std::clamp(normal(gen), -4.0, 4.0) * 256.0));
        }
        return t;
    }();
    return table;
}

int wrap(long long v, int size)
{
    const long long m = v % size;
    return static_cast<int>(m < 0 ? m + size : m);
}

// One row of a defocused copy, interpolated between its two nearest grid rows, over the grid
// columns that an output row spans; samples between columns are interpolated too.
class BlurLine
{
public:
    void fill(const uint8_t *img, int size, double y, double xStart, double xEnd)
    {
        const int mask = size - 1; // sizes are powers of two
        const double fy = std::floor(y);
        const int y0 = static_cast<int>(static_cast<long long>(fy) & mask);
        const uint8_t *row0 = img + static_cast<size_t>(y0) * size * 3;
        const uint8_t *row1 = img + static_cast<size_t>((y0 + 1) & mask) * size * 3;
        const float ty = static_cast<float>(y - fy);
        m_start = static_cast<long long>(std::floor(xStart));
        const int count = static_cast<int>(static_cast<long long>(std::floor(xEnd)) - m_start) + 2;
        m_line.resize(static_cast<size_t>(count) * 3);
        for (int i = 0; i < count; ++i) {
            const int col = static_cast<int>((m_start + i) & mask) * 3;
            for (int ch = 0; ch < 3; ++ch) {
                const float a = row0[col + ch];
                m_line[static_cast<size_t>(i) * 3 + ch] = a + (row1[col + ch] - a) * ty;
            }
        }
    }

    // Position of a specimen coordinate (in this copy's pixels) along the line.
    float position(double x) const { return static_cast<float>(x - static_cast<double>(m_start)); }

    void sample(float pos, float out[3]) const
    {
        const int i = static_cast<int>(pos);
        const float tx = pos - static_cast<float>(i);
        const float *a = &m_line[static_cast<size_t>(i) * 3];
        for (int ch = 0; ch < 3; ++ch) {
            out[ch] = a[ch] + (a[ch + 3] - a[ch]) * tx;
        }
    }

private:
    std::vector<float> m_line;
    long long m_start = 0;
};

struct RowScratch
{
    BlurLine nearLine;
    BlurLine farLine;
    std::unique_ptr<DeepSampler> deep; // the deep scene's rows of this frame
};

struct Frame
{
    const PictureSettings &s;
    const Specimen &specimen;
    const uint8_t *level = nullptr;
    int levelSize = 0;
    long long originX = 0; // specimen pixel of output column 0 in sensor order
    long long originY = 0;
    double k[3] = { 0, 0, 0 }; // signal per unit of transmission, before flicker
    double kRaw[3] = { 0, 0, 0 }; // the same without white balance
    int darkFixed = 0; // uniform dark signal, 1/256 units
    int sigma[1024] = {}; // noise deviation by signal, times 256
    uint8_t pre[256] = {}; // brightness, contrast, gamma
    uint8_t finalLut[3][256] = {}; // pre then the level range
    bool matrix = false;
    int m[3][3] = {}; // colour matrix times 1024
    bool defocus = false;
    double flickerPhase = 0;
};

double flickerFactor(const Frame &f, int sensorRow)
{
    const PictureSettings &s = f.s;
    if (s.flickerHz <= 0 || s.exposureUs <= 0) {
        return 1.0;
    }
    // Mean of 1 + d sin(wt) over the row's exposure: without bands when the exposure holds whole
    // light periods.
    const double w = 2.0 * M_PI * s.flickerHz * 1e-6;
    const double t0 = sensorRow * s.lineTimeUs + f.flickerPhase;
    const double t1 = t0 + s.exposureUs;
    return 1.0 + kFlickerDepth * (std::cos(w * t0) - std::cos(w * t1)) / (w * s.exposureUs);
}

void prepare(Frame &f)
{
    const PictureSettings &s = f.s;
    const int binning = std::clamp(s.binning, 1, Specimen::kMaxBinning);
    f.level = f.specimen.level(s.skip ? 1 : binning);
    f.levelSize = s.skip ? Specimen::kSize : Specimen::levelSize(binning);
    f.originX
        = static_cast<long long>(std::floor(s.stageX)) + static_cast<long long>(s.roiX) * binning;
    f.originY
        = static_cast<long long>(std::floor(s.stageY)) + static_cast<long long>(s.roiY) * binning;

    double lamp[3];
    lightColour(s.lampKelvin, s.lampTint, lamp);
    const double exposure = std::max(0.0, s.light) * std::max(0.0, s.exposureUs)
        / kReferenceExposureUs * kReferenceScale * std::max(0.0, s.gain);
    for (int c = 0; c < 3; ++c) {
        f.kRaw[c] = exposure * lamp[c];
        f.k[c] = f.kRaw[c] * std::max(0.0, s.wbGain[c]);
    }
    const double dark = s.darkPerSecond * std::pow(2.0, (s.sensorCelsius - 20.0) / 6.0)
        * s.exposureUs * 1e-6 * s.gain;
    f.darkFixed = static_cast<int>(std::min(1023.0, dark) * 256.0);

    for (int v = 0; v < 1024; ++v) {
        const double var = v * s.gain * kShotNoise + (kReadNoise * s.gain) * (kReadNoise * s.gain);
        f.sigma[v] = static_cast<int>(std::min(40000.0, std::sqrt(var) * s.noise * 256.0));
    }

    const double contrast = (100.0 + std::clamp(s.contrast, -100, 100)) / 100.0;
    const double gammaExponent = 100.0 / std::clamp(s.gamma, 20, 180);
    for (int v = 0; v < 256; ++v) {
        double x = (v - 128.0) * contrast + 128.0 + std::clamp(s.brightness, -64, 64);
        x = std::clamp(x, 0.0, 255.0);
        x = 255.0 * std::pow(x / 255.0, gammaExponent);
        f.pre[v] = static_cast<uint8_t>(std::lround(std::clamp(x, 0.0, 255.0)));
    }
    for (int c = 0; c < 3; ++c) {
        const int li = s.mono ? 3 : c;
        const int low = std::min<int>(s.levelLow[li], 254);
        const int high = std::clamp<int>(s.levelHigh[li], low + 1, 255);
        for (int v = 0; v < 256; ++v) {
            const int p = f.pre[v];
            const int out = (p - low) * 255 / (high - low);
            f.finalLut[c][v] = static_cast<uint8_t>(std::clamp(out, 0, 255));
        }
    }

    const int hue = std::clamp(s.hue, -180, 180);
    const int sat = std::clamp(s.saturation, 0, 255);
    f.matrix = !s.mono && (hue != 0 || sat != 128);
    if (f.matrix) {
        // Rotation about the grey axis in YIQ, then scaling of the chroma.
        static const double toYiq[3][3]
            = { { 0.299, 0.587, 0.114 }, { 0.596, -0.274, -0.322 }, { 0.211, -0.523, 0.312 } };
        static const double toRgb[3][3]
            = { { 1.0, 0.956, 0.621 }, { 1.0, -0.272, -0.647 }, { 1.0, -1.106, 1.703 } };
        const double a = hue * M_PI / 180.0;
        const double scale = sat / 128.0;
        const double rot[3][3] = { { 1, 0, 0 },
                                   { 0, std::cos(a) * scale, -std::sin(a) * scale },
                                   { 0, std::sin(a) * scale, std::cos(a) * scale } };
        double tmp[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                tmp[i][j] = 0;
                for (int q = 0; q < 3; ++q) {
                    tmp[i][j] += rot[i][q] * toYiq[q][j];
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double v = 0;
                for (int q = 0; q < 3; ++q) {
                    v += toRgb[i][q] * tmp[q][j];
                }
                f.m[i][j] = static_cast<int>(std::lround(v * 1024.0));
            }
        }
    }

    f.defocus = !s.allInFocus && std::fabs(s.focus) + Specimen::kRelief > Specimen::kDepthOfField;
    f.flickerPhase = static_cast<double>(mix(s.frameSeed) % 1000000ULL);
}

// The transmission of one sensor row, in sensor order, defocused where the specimen is out of
// focus.
void gatherRow(const Frame &f, int sensorRow, uint8_t *row, RowScratch &scratch)
{
    const PictureSettings &s = f.s;
    if (s.scene == kSceneDeep) {
        if (!scratch.deep) {
            scratch.deep = std::make_unique<DeepSampler>(DeepScene::shared(), deepViewOf(s));
        }
        scratch.deep->row(sensorRow, row);
        return;
    }
    const int w = s.width;
    const int binning = std::clamp(s.binning, 1, Specimen::kMaxBinning);
    if (s.skip) {
        const int sy
            = wrap(f.originY + static_cast<long long>(sensorRow) * binning, Specimen::kSize);
        const uint8_t *src = f.level + static_cast<size_t>(sy) * Specimen::kSize * 3;
        int sx = wrap(f.originX, Specimen::kSize);
        for (int x = 0; x < w; ++x) {
            std::memcpy(row + 3 * x, src + 3 * sx, 3);
            sx = (sx + binning) & Specimen::kMask;
        }
    } else {
        const int size = f.levelSize;
        const int sy = wrap(f.originY / binning + sensorRow, size);
        const uint8_t *src = f.level + static_cast<size_t>(sy) * size * 3;
        int sx = wrap(f.originX / binning, size);
        int x = 0;
        while (x < w) {
            const int n = std::min(w - x, size - sx);
            std::memcpy(row + 3 * x, src + 3 * sx, static_cast<size_t>(n) * 3);
            x += n;
            sx = 0;
        }
    }
    if (!f.defocus) {
        return;
    }
    const double specY = static_cast<double>(f.originY) + sensorRow * double(binning);
    const int heightY = wrap(static_cast<long long>(specY), Specimen::kSize);
    constexpr int kChunk = 16;
    bool linesReady = false;
    for (int x0 = 0; x0 < w; x0 += kChunk) {
        const long long specX = f.originX + static_cast<long long>(x0 + kChunk / 2) * binning;
        const double h = f.specimen.height(wrap(specX, Specimen::kSize), heightY);
        const double d = (std::fabs(s.focus - h) - Specimen::kDepthOfField) / kDefocusRamp;
        if (d <= 0) {
            continue;
        }
        if (!linesReady) {
            const double xStart = static_cast<double>(f.originX);
            const double xEnd = xStart + static_cast<double>(w) * binning;
            scratch.nearLine.fill(f.specimen.blurNear(),
                                  Specimen::kBlurNearSize,
                                  specY / 4.0,
                                  xStart / 4.0,
                                  xEnd / 4.0);
            scratch.farLine.fill(f.specimen.blurFar(),
                                 Specimen::kBlurFarSize,
                                 specY / 16.0,
                                 xStart / 16.0,
                                 xEnd / 16.0);
            linesReady = true;
        }
        const float wNear = static_cast<float>(std::min(1.0, d));
        const float wFar = static_cast<float>(std::clamp(d - 1.0, 0.0, 1.0));
        const int x1 = std::min(w, x0 + kChunk);
        const double px0 = static_cast<double>(f.originX) + x0 * double(binning);
        float nearPos = scratch.nearLine.position(px0 / 4.0);
        float farPos = scratch.farLine.position(px0 / 16.0);
        const float nearStep = binning / 4.0f;
        const float farStep = binning / 16.0f;
        // Three loops without branches inside: slightly, moderately and far out of focus.
        if (wFar <= 0.0f) {
            for (int x = x0; x < x1; ++x, nearPos += nearStep) {
                float nearRgb[3];
                scratch.nearLine.sample(nearPos, nearRgb);
                uint8_t *p = row + 3 * x;
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<uint8_t>(p[c] + (nearRgb[c] - p[c]) * wNear + 0.5f);
                }
            }
        } else if (wFar >= 1.0f) {
            for (int x = x0; x < x1; ++x, farPos += farStep) {
                float farRgb[3];
                scratch.farLine.sample(farPos, farRgb);
                uint8_t *p = row + 3 * x;
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<uint8_t>(farRgb[c] + 0.5f);
                }
            }
        } else {
            for (int x = x0; x < x1; ++x, nearPos += nearStep, farPos += farStep) {
                float nearRgb[3], farRgb[3];
                scratch.nearLine.sample(nearPos, nearRgb);
                scratch.farLine.sample(farPos, farRgb);
                uint8_t *p = row + 3 * x;
                for (int c = 0; c < 3; ++c) {
                    p[c]
                        = static_cast<uint8_t>(nearRgb[c] + (farRgb[c] - nearRgb[c]) * wFar + 0.5f);
                }
            }
        }
    }
}

void rowGains(const Frame &f, int sensorRow, int gains[3])
{
    const double flicker = flickerFactor(f, sensorRow);
    for (int c = 0; c < 3; ++c) {
        // Capped so that the fixed-point products stay within 32 bits.
        gains[c] = static_cast<int>(std::min(f.k[c] * flicker * 256.0, 1024.0 * 256.0));
    }
}

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

void computeStats(const Frame &f, PictureStats &st)
{
    const PictureSettings &s = f.s;
    const int mx0 = st.meterW > 0 ? std::clamp(st.meterX, 0, s.width - 1) : 0;
    const int my0 = st.meterH > 0 ? std::clamp(st.meterY, 0, s.height - 1) : 0;
    const int mx1 = st.meterW > 0 ? std::clamp(st.meterX + st.meterW, mx0 + 1, s.width) : s.width;
    const int my1 = st.meterH > 0 ? std::clamp(st.meterY + st.meterH, my0 + 1, s.height) : s.height;
    std::vector<uint8_t> row(static_cast<size_t>(s.width) * 3);
    RowScratch scratch;
    double sum[3] = { 0, 0, 0 }, raw[3] = { 0, 0, 0 };
    long long count = 0;
    std::memset(st.sampleHistogram, 0, sizeof(st.sampleHistogram));
    for (int y = 0; y < s.height; y += 4) {
        const int sensorRow = s.vflip ? s.height - 1 - y : y;
        gatherRow(f, sensorRow, row.data(), scratch);
        int g[3];
        rowGains(f, sensorRow, g);
        const bool meterRow = y >= my0 && y < my1;
        for (int x = 0; x < s.width; x += 4) {
            const int sx = s.hflip ? s.width - 1 - x : x;
            const uint8_t *t = &row[static_cast<size_t>(sx) * 3];
            int v[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = clamp255((t[c] * g[c] + f.darkFixed) >> 8);
            }
            if (meterRow && x >= mx0 && x < mx1) {
                for (int c = 0; c < 3; ++c) {
                    sum[c] += v[c];
                    raw[c] += std::min(255.0, t[c] * f.kRaw[c]);
                }
                ++count;
            }
            int p[3];
            if (s.mono) {
                const int yv = (77 * v[0] + 150 * v[1] + 29 * v[2]) >> 8;
                p[0] = p[1] = p[2] = f.pre[yv];
            } else if (f.matrix) {
                for (int c = 0; c < 3; ++c) {
                    p[c] = f.pre[clamp255((f.m[c][0] * v[0] + f.m[c][1] * v[1] + f.m[c][2] * v[2])
                                          >> 10)];
                }
            } else {
                for (int c = 0; c < 3; ++c) {
                    p[c] = f.pre[v[c]];
                }
            }
            ++st.sampleHistogram[0][p[0]];
            ++st.sampleHistogram[1][p[1]];
            ++st.sampleHistogram[2][p[2]];
            ++st.sampleHistogram[3][(77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8];
        }
    }
    for (int c = 0; c < 3; ++c) {
        st.mean[c] = count ? sum[c] / count : 0.0;
        st.rawMean[c] = count ? raw[c] / count : 0.0;
    }
    st.luma = 0.299 * st.mean[0] + 0.587 * st.mean[1] + 0.114 * st.mean[2];
}

void addHotPixels(const Frame &f, uint8_t *dst, size_t stride)
{
    const PictureSettings &s = f.s;
    if (!s.hotPixels || s.exposureUs <= 0) {
        return;
    }
    const int binning = std::clamp(s.binning, 1, Specimen::kMaxBinning);
    const double scale = std::pow(2.0, (s.sensorCelsius - 20.0) / 6.0) * s.exposureUs * 1e-6
        * s.gain * (s.skip ? 1.0 : 1.0 / (binning * binning));
    for (const HotPixel &hp : *s.hotPixels) {
        if (s.skip && (hp.x % binning || hp.y % binning)) {
            continue;
        }
        const int x = hp.x / binning - s.roiX;
        const int y = hp.y / binning - s.roiY;
        if (x < 0 || y < 0 || x >= s.width || y >= s.height) {
            continue;
        }
        const int ox = s.hflip ? s.width - 1 - x : x;
        const int oy = s.vflip ? s.height - 1 - y : y;
        const int add = static_cast<int>(std::min(255.0, hp.darkPerSecond * scale));
        uint8_t *p = dst + static_cast<size_t>(oy) * stride + static_cast<size_t>(ox) * 3;
        for (int c = 0; c < 3; ++c) {
            p[c] = static_cast<uint8_t>(std::min(255, p[c] + add));
        }
    }
}

void sharpenFrame(const PictureSettings &s, uint8_t *dst, size_t stride)
{
    if (s.sharpen <= 0 || s.width < 3 || s.height < 3) {
        return;
    }
    const int amount = std::clamp(s.sharpen, 0, 100) * 384 / 100; // up to 1.5, times 256
    const size_t rowBytes = static_cast<size_t>(s.width) * 3;
    std::vector<uint8_t> above(dst, dst + rowBytes), current(rowBytes);
    for (int y = 1; y < s.height - 1; ++y) {
        uint8_t *row = dst + static_cast<size_t>(y) * stride;
        const uint8_t *below = row + stride;
        std::memcpy(current.data(), row, rowBytes);
        for (size_t i = 3; i + 3 < rowBytes; ++i) {
            const int v = current[i];
            const int lap = 4 * v - current[i - 3] - current[i + 3] - above[i] - below[i];
            row[i] = static_cast<uint8_t>(clamp255(v + ((lap * amount) >> 10)));
        }
        above.swap(current);
    }
}

} // namespace

std::vector<HotPixel> makeHotPixels(uint64_t serial, int sensorWidth, int sensorHeight)
{
    std::vector<HotPixel> pixels;
    if (sensorWidth <= 0 || sensorHeight <= 0) {
        return pixels;
    }
    // About one pixel in 4000, strongest ones rare.
    const size_t count = static_cast<size_t>(sensorWidth) * sensorHeight / 4000;
    uint64_t state = mix(serial * 0x100000001b3ULL + 0x686f74ULL);
    for (size_t i = 0; i < count; ++i) {
        state = mix(state);
        HotPixel hp;
        hp.x = static_cast<int>(state % static_cast<uint64_t>(sensorWidth));
        hp.y = static_cast<int>((state >> 24) % static_cast<uint64_t>(sensorHeight));
        const double u = static_cast<double>((state >> 40) & 0xffff) / 65535.0;
        hp.darkPerSecond = static_cast<float>(20.0 + 2000.0 * u * u * u);
        pixels.push_back(hp);
    }
    return pixels;
}

void lightColour(double kelvin, double tint, double rgb[3])
{
    // A fit of the black-body colour in 8-bit red, green and blue.
    const double t = std::clamp(kelvin, 1000.0, 40000.0) / 100.0;
    const double r = t <= 66 ? 255.0 : 329.698727446 * std::pow(t - 60, -0.1332047592);
    const double g = t <= 66 ? 99.4708025861 * std::log(t) - 161.1195681661
                             : 288.1221695283 * std::pow(t - 60, -0.0755148492);
    const double b
        = t >= 66 ? 255.0 : (t <= 19 ? 1.0 : 138.5177312231 * std::log(t - 10) - 305.0447927307);
    const double green = std::max(1.0, g) * 1000.0 / std::clamp(tint, 100.0, 5000.0);
    rgb[0] = std::max(1.0, r) / green;
    rgb[1] = 1.0;
    rgb[2] = std::max(1.0, b) / green;
}

void whiteBalanceGains(double kelvin, double tint, double gains[3])
{
    double light[3];
    lightColour(kelvin, tint, light);
    for (int c = 0; c < 3; ++c) {
        gains[c] = 1.0 / light[c];
    }
}

void neutralTempTint(const double rawMean[3], int *kelvin, int *tint)
{
    // Blue over red of a light rises with its temperature: search the temperature that matches
    // the picture, then the tint that matches its green.
    const double r = std::max(1e-6, rawMean[0]);
    const double g = std::max(1e-6, rawMean[1]);
    const double b = std::max(1e-6, rawMean[2]);
    double lo = 2000, hi = 15000;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        double light[3];
        lightColour(mid, 1000, light);
        if (light[2] / light[0] < b / r) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double k = 0.5 * (lo + hi);
    double light[3];
    lightColour(k, 1000, light);
    // The tint scales green against red and blue: green over red of light(k, tint) is that of
    // light(k, 1000) times 1000 / tint, and it has to match g / r.
    const double ratio = (g / r) / (light[1] / light[0]);
    *kelvin = static_cast<int>(std::lround(k));
    *tint = static_cast<int>(std::lround(std::clamp(1000.0 / ratio, 200.0, 2500.0)));
}

void measurePicture(const Specimen &specimen, const PictureSettings &settings, PictureStats *stats)
{
    if (!stats || settings.width <= 0 || settings.height <= 0) {
        return;
    }
    Frame f { settings, specimen };
    prepare(f);
    computeStats(f, *stats);
}

void renderPicture(const Specimen &specimen,
                   const PictureSettings &settings,
                   uint8_t *dst,
                   size_t stride,
                   PictureStats *stats)
{
    if (!dst || settings.width <= 0 || settings.height <= 0) {
        return;
    }
    Frame f { settings, specimen };
    prepare(f);
    const PictureSettings &s = settings;
    const std::vector<int16_t> &noise = gaussianTable();
    const int16_t *nz = noise.data();
    const bool histogram = stats && stats->wantHistogram;
    uint32_t hist[4][256];
    if (histogram) {
        std::memset(hist, 0, sizeof(hist));
    }
    const bool simple = !s.mono && !f.matrix && !histogram;
    const int r = s.bgr ? 2 : 0;
    const int b = s.bgr ? 0 : 2;
    std::vector<uint8_t> row(static_cast<size_t>(s.width) * 3);
    RowScratch scratch;

    for (int y = 0; y < s.height; ++y) {
        const int sensorRow = s.vflip ? s.height - 1 - y : y;
        gatherRow(f, sensorRow, row.data(), scratch);
        int g[3];
        rowGains(f, sensorRow, g);
        uint32_t k = static_cast<uint32_t>(
            mix(s.frameSeed * 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(y)));
        uint8_t *out = dst + static_cast<size_t>(y) * stride;
        const int step = s.hflip ? -3 : 3;
        const uint8_t *t = row.data() + (s.hflip ? (static_cast<size_t>(s.width) - 1) * 3 : 0);
        // Signal and noise deviation depend only on the transmission byte within a row, so they
        // are tabulated once per row.
        int16_t signal[3][256];
        int32_t deviation[3][256];
        for (int c = 0; c < 3; ++c) {
            for (int v = 0; v < 256; ++v) {
                const int sig = (v * g[c] + f.darkFixed) >> 8;
                signal[c][v] = static_cast<int16_t>(sig > 1023 ? 1023 : sig);
                deviation[c][v] = f.sigma[signal[c][v]];
            }
        }
        if (simple) {
            const int o0 = r, o2 = b;
            for (int x = 0; x < s.width; ++x, t += step, out += 3) {
                const int n0 = (nz[k & kNoiseMask] * deviation[0][t[0]]) >> 16;
                const int n1 = (nz[(k + 1) & kNoiseMask] * deviation[1][t[1]]) >> 16;
                const int n2 = (nz[(k + 2) & kNoiseMask] * deviation[2][t[2]]) >> 16;
                k += 3;
                out[o0] = f.finalLut[0][clamp255(signal[0][t[0]] + n0)];
                out[1] = f.finalLut[1][clamp255(signal[1][t[1]] + n1)];
                out[o2] = f.finalLut[2][clamp255(signal[2][t[2]] + n2)];
            }
            continue;
        }
        for (int x = 0; x < s.width; ++x, t += step, out += 3) {
            int v[3];
            for (int c = 0; c < 3; ++c) {
                const int n = (nz[k++ & kNoiseMask] * deviation[c][t[c]]) >> 16;
                v[c] = clamp255(signal[c][t[c]] + n);
            }
            int p[3];
            if (s.mono) {
                const int yv = (77 * v[0] + 150 * v[1] + 29 * v[2]) >> 8;
                p[0] = p[1] = p[2] = yv;
            } else if (f.matrix) {
                for (int c = 0; c < 3; ++c) {
                    p[c] = clamp255((f.m[c][0] * v[0] + f.m[c][1] * v[1] + f.m[c][2] * v[2]) >> 10);
                }
            } else {
                p[0] = v[0];
                p[1] = v[1];
                p[2] = v[2];
            }
            if (histogram) {
                const int p0 = f.pre[p[0]], p1 = f.pre[p[1]], p2 = f.pre[p[2]];
                ++hist[0][p0];
                ++hist[1][p1];
                ++hist[2][p2];
                ++hist[3][(77 * p0 + 150 * p1 + 29 * p2) >> 8];
            }
            out[r] = f.finalLut[0][p[0]];
            out[1] = f.finalLut[1][p[1]];
            out[b] = f.finalLut[2][p[2]];
        }
    }
    addHotPixels(f, dst, stride);
    sharpenFrame(s, dst, stride);
    if (stats) {
        computeStats(f, *stats);
        if (histogram) {
            for (int c = 0; c < 4; ++c) {
                for (int i = 0; i < 256; ++i) {
                    stats->histogram[c][i] = static_cast<float>(hist[c][i]);
                }
            }
        }
    }
}

} // namespace sim
