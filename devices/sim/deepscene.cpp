#include "deepscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common.h"
#include "vectorrows.h"

namespace sim {

namespace {

constexpr int kW = DeepScene::kWidth;
constexpr int kH = DeepScene::kHeight;

double hash01(uint64_t seed, long long x, long long y)
{
    const uint64_t h = mix(seed ^ (static_cast<uint64_t>(x) * 0x9e3779b97f4a7c15ULL)
                           ^ (static_cast<uint64_t>(y) * 0xc2b2ae3d27d4eb4fULL));
    return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

class Random
{
public:
    explicit Random(uint64_t seed)
        : m_state(seed)
    { }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    uint64_t next()
    {
        m_state += 0x9e3779b97f4a7c15ULL;
        return mix(m_state);
    }
    uint64_t m_state;
};

double smooth(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

// Value noise with lattice cells of `cell` pixels.
double valueNoise(uint64_t seed, double cell, double x, double y)
{
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    const double tx = smooth(fx - ix), ty = smooth(fy - iy);
    const auto at = [&](double i, double j) {
        return hash01(seed, static_cast<long long>(i), static_cast<long long>(j));
    };
    const double a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    const double b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

// Optical densities per unit of stain in red, green and blue: a blue-purple nuclear stain, a pink
// counterstain and a brown fibre stain.
constexpr float kNuclear[3] = { 0.65f, 0.70f, 0.29f };
constexpr float kCounter[3] = { 0.07f, 0.99f, 0.11f };
constexpr float kFibreStain[3] = { 0.45f, 0.75f, 0.95f };

// The layout, in field coordinates (the 1920 x 1080 field starts at scene pixel kField*).
constexpr double kPlaneRight = 640;
constexpr double kColumnRight = 1280;
constexpr double kStepX = 1600;
constexpr double kStepBottom = 540;
constexpr double kFlatBottom = 760;
constexpr double kDomeRadius = 240;
constexpr double kDomeX = 960;
constexpr double kDomeHighY = 270;
constexpr double kDomeLowY = 810;
constexpr double kDomeRise = 150;
constexpr double kStepHeight = 70;
constexpr double kGridHeight = 30;
constexpr int kGridPeriod = 16;
constexpr int kGridLine = 2;

double bump(double dx, double dy)
{
    const double r2 = (dx * dx + dy * dy) / (kDomeRadius * kDomeRadius);
    return r2 < 1.0 ? (1.0 - r2) * (1.0 - r2) : 0.0;
}

struct Layout
{
    double height;
    DeepRegion region;
};

Layout layoutAt(double fx, double fy)
{
    if (fx < kPlaneRight) {
        return { DeepScene::kMinHeight
                     + (DeepScene::kMaxHeight - DeepScene::kMinHeight) * fx / kPlaneRight,
                 DeepRegion::Plane };
    }
    if (fx < kColumnRight) {
        const double ground = -100.0 + 200.0 * fy / DeepScene::kFieldHeight;
        const double high = bump(fx - kDomeX, fy - kDomeHighY);
        const double low = bump(fx - kDomeX, fy - kDomeLowY);
        const double h = ground + kDomeRise * high - kDomeRise * low;
        if (high > 0) {
            return { h, DeepRegion::DomeHigh };
        }
        if (low > 0) {
            return { h, DeepRegion::DomeLow };
        }
        return { h, DeepRegion::Ground };
    }
    if (fy < kStepBottom) {
        return fx < kStepX ? Layout { -kStepHeight, DeepRegion::StepLow }
                           : Layout { kStepHeight, DeepRegion::StepHigh };
    }
    if (fy < kFlatBottom) {
        return { 0.0, DeepRegion::Flat };
    }
    return { kGridHeight, DeepRegion::Grid };
}

struct Cell
{
    double cx, cy, rx, ry, cosA, sinA, nx, ny, nrx, nry;
    float cytoplasm, nucleus;
    uint64_t texture;
};

struct Segment
{
    double x0, y0, x1, y1, halfWidth;
    float strength;
};

void parallelRows(int rows, const std::function<void(int, int)> &work, int most = 8)
{
    const int workers = std::max(
        1, std::min(most, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))));
    std::vector<std::thread> threads;
    const int chunk = (rows + workers - 1) / workers;
    for (int w = 0; w < workers; ++w) {
        const int begin = w * chunk, end = std::min(rows, begin + chunk);
        if (begin < end) {
            threads.emplace_back([&work, begin, end] { work(begin, end); });
        }
    }
    for (std::thread &t : threads) {
        t.join();
    }
}

// Normalised Gaussian kernel of one side (tap 0 is the centre).
std::vector<float> gaussianKernel(double sigma)
{
    const int radius = std::max(1, static_cast<int>(std::ceil(3.5 * sigma)));
    std::vector<double> k(static_cast<size_t>(radius) + 1);
    double sum = 0;
    for (int i = 0; i <= radius; ++i) {
        k[static_cast<size_t>(i)] = std::exp(-0.5 * i * i / (sigma * sigma));
        sum += i == 0 ? k[0] : 2.0 * k[static_cast<size_t>(i)];
    }
    std::vector<float> out(k.size());
    for (size_t i = 0; i < k.size(); ++i) {
        out[i] = static_cast<float>(k[i] / sum);
    }
    return out;
}

// Blurs an interleaved red, green, blue float picture of kW x kH in place, mirrored at the edges
// like the scene itself, so that the copies continue the mirrored scene exactly.
// Both pictures are kW x kH x 3 floats; tmp is scratch.
void gaussianBlur(float *img, float *tmp, double sigma)
{
    const std::vector<float> k = gaussianKernel(sigma);
    const int r = static_cast<int>(k.size()) - 1;
    parallelRows(kH, [&](int begin, int end) {
        std::vector<float> padded(static_cast<size_t>(kW + 2 * r) * 3);
        for (int y = begin; y < end; ++y) {
            const float *src = &img[static_cast<size_t>(y) * kW * 3];
            for (int x = -r; x < kW + r; ++x) {
                std::memcpy(&padded[static_cast<size_t>(x + r) * 3],
                            src + static_cast<size_t>(DeepScene::mirror(x, kW)) * 3,
                            3 * sizeof(float));
            }
            float *dst = &tmp[static_cast<size_t>(y) * kW * 3];
            const float *centre = &padded[static_cast<size_t>(r) * 3];
            for (int i = 0; i < kW * 3; ++i) {
                dst[i] = k[0] * centre[i];
            }
            for (int t = 1; t <= r; ++t) {
                const float kt = k[static_cast<size_t>(t)];
                const float *left = centre - 3 * t;
                const float *right = centre + 3 * t;
                for (int i = 0; i < kW * 3; ++i) {
                    dst[i] += kt * (left[i] + right[i]);
                }
            }
        }
    });
    parallelRows(kH, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float *dst = &img[static_cast<size_t>(y) * kW * 3];
            const float *c = &tmp[static_cast<size_t>(y) * kW * 3];
            for (int i = 0; i < kW * 3; ++i) {
                dst[i] = k[0] * c[i];
            }
            for (int t = 1; t <= r; ++t) {
                const float *up = &tmp[static_cast<size_t>(DeepScene::mirror(y - t, kH)) * kW * 3];
                const float *down
                    = &tmp[static_cast<size_t>(DeepScene::mirror(y + t, kH)) * kW * 3];
                const float kt = k[static_cast<size_t>(t)];
                for (int i = 0; i < kW * 3; ++i) {
                    dst[i] += kt * (up[i] + down[i]);
                }
            }
        }
    });
}

// Level position of a sigma: 0.5 apart up to level 8 (sigma 4), then 1 apart.
inline float levelPosition(float sigma)
{
    return std::min(sigma + std::min(sigma, 4.0f), static_cast<float>(DeepScene::kLevels - 1));
}

} // namespace

DeepScene::DeepScene(uint64_t seed)
{
    generate(seed);
}

const DeepScene &DeepScene::shared()
{
    // Never destroyed: a camera the host leaves streaming at exit may still be rendering from it
    // while the library's statics go.
    static const DeepScene *const scene = new DeepScene;
    return *scene;
}

double DeepScene::blurSigma(double focus, double height)
{
    const double beyond = std::fabs(focus - height) - 0.5 * kDepthOfField;
    return beyond > 0 ? std::min(kMaxBlur, beyond * kBlurPerUnit) : 0.0;
}

double DeepScene::levelSigma(int level)
{
    level = std::clamp(level, 0, kLevels - 1);
    return level <= 8 ? 0.5 * level : level - 4.0;
}

double DeepScene::sweepFocus(int step, int steps)
{
    steps = std::max(1, steps);
    return kMinHeight + (step + 0.5) * (kMaxHeight - kMinHeight) / steps;
}

double DeepScene::heightAt(double u, double v) const
{
    const double px = u - 0.5, py = v - 0.5;
    const double fx = std::floor(px), fy = std::floor(py);
    const long long x = static_cast<long long>(fx), y = static_cast<long long>(fy);
    const double tx = px - fx, ty = py - fy;
    const double top = height(x, y) + (height(x + 1, y) - height(x, y)) * tx;
    const double bottom = height(x, y + 1) + (height(x + 1, y + 1) - height(x, y + 1)) * tx;
    return top + (bottom - top) * ty;
}

const uint8_t *DeepScene::levelRow(int level, int y) const
{
    std::call_once(m_levelsOnce, [this] { makeLevels(); });
    return m_levels.data()
        + (static_cast<size_t>(std::clamp(y, 0, kH - 1)) * kLevels
           + static_cast<size_t>(std::clamp(level, 0, kLevels - 1)))
        * kW * 3;
}

void DeepScene::makeLevels() const
{
    // Each level is blurred from the one before by the sigma that adds up to its own, in floats,
    // so that rounding does not pile up. A row of every copy lies beside the same row of the
    // others, so that a defocused row reads two stretches of memory, one after the other, and
    // blends them byte by byte. No buffer is zeroed first: the threads that fill them touch their
    // pages first.
    const size_t values = static_cast<size_t>(kW) * kH * 3;
    std::unique_ptr<float[]> work(new float[values]);
    std::unique_ptr<float[]> scratch(new float[values]);
    parallelRows(kH, [&](int begin, int end) {
        for (size_t i = static_cast<size_t>(begin) * kW * 3; i < static_cast<size_t>(end) * kW * 3;
             ++i) {
            work[i] = m_texture[i];
        }
    });
    m_levels.resize(copyBytes());
    for (int l = 0; l < kLevels; ++l) {
        if (l > 0) {
            const double a = levelSigma(l - 1), b = levelSigma(l);
            gaussianBlur(work.get(), scratch.get(), std::sqrt(b * b - a * a));
        }
        parallelRows(kH, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const float *src = work.get() + static_cast<size_t>(y) * kW * 3;
                uint8_t *dst = m_levels.data()
                    + (static_cast<size_t>(y) * kLevels + static_cast<size_t>(l)) * kW * 3;
                for (int i = 0; i < kW * 3; ++i) {
                    dst[i]
                        = static_cast<uint8_t>(std::clamp(static_cast<int>(src[i] + 0.5f), 0, 255));
                }
            }
        });
    }
}

void DeepScene::generate(uint64_t seed)
{
    Random rnd(seed);
    const size_t pixels = static_cast<size_t>(kW) * kH;
    m_height.resize(pixels);
    m_region.resize(pixels);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Layout l = layoutAt(x + 0.5 - kFieldX, y + 0.5 - kFieldY);
            m_height[static_cast<size_t>(y) * kW + x] = static_cast<float>(l.height);
            m_region[static_cast<size_t>(y) * kW + x] = static_cast<uint8_t>(l.region);
        }
    }

    // Optical density per pixel and channel. Every textured part carries the same mixture of
    // texture, fine to coarse, so that their sharpness can be compared.
    std::unique_ptr<float[]> od(new float[pixels * 3]); // every value is set below
    const uint64_t washSeed = mix(seed + 1), grainSeed = mix(seed + 2), mottleSeed = mix(seed + 3);
    parallelRows(kH, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            for (int x = 0; x < kW; ++x) {
                const size_t i = static_cast<size_t>(y) * kW + x;
                const DeepRegion region = static_cast<DeepRegion>(m_region[i]);
                const double wash = 0.10 + 0.10 * valueNoise(washSeed, 96, x, y)
                    + 0.05 * valueNoise(washSeed + 1, 24, x, y);
                const double grain = 0.12 * (hash01(grainSeed, x, y) - 0.5)
                    + 0.16 * (valueNoise(mottleSeed, 3, x, y) - 0.5);
                float *p = &od[i * 3];
                if (region == DeepRegion::Grid) {
                    const int gx = ((x - kFieldX) % kGridPeriod + kGridPeriod) % kGridPeriod;
                    const int gy = ((y - kFieldY) % kGridPeriod + kGridPeriod) % kGridPeriod;
                    const double line = (gx < kGridLine || gy < kGridLine) ? 0.9 : 0.0;
                    for (int c = 0; c < 3; ++c) {
                        p[c] = static_cast<float>(0.10 * kCounter[c] + line * kNuclear[c]
                                                  + 0.15 * grain);
                    }
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<float>(wash * kCounter[c] + grain * 0.8);
                }
            }
        }
    });

    // Cells with nuclei, scattered over everything but the grid and the flat area.
    const auto textured = [&](double x, double y) {
        const DeepRegion r = region(static_cast<long long>(x), static_cast<long long>(y));
        return r != DeepRegion::Grid && r != DeepRegion::Flat;
    };
    std::vector<Cell> cells;
    while (cells.size() < 1400) {
        Cell c;
        c.cx = rnd.uniform(0, kW);
        c.cy = rnd.uniform(0, kH);
        const double r = rnd.uniform(9, 26);
        c.rx = r * rnd.uniform(0.8, 1.25);
        c.ry = r * rnd.uniform(0.7, 1.1);
        const double angle = rnd.uniform(0, M_PI);
        c.cosA = std::cos(angle);
        c.sinA = std::sin(angle);
        c.nrx = c.rx * rnd.uniform(0.3, 0.48);
        c.nry = c.ry * rnd.uniform(0.3, 0.5);
        c.nx = rnd.uniform(-0.25, 0.25) * c.rx;
        c.ny = rnd.uniform(-0.25, 0.25) * c.ry;
        c.cytoplasm = static_cast<float>(rnd.uniform(0.15, 0.4));
        c.nucleus = static_cast<float>(rnd.uniform(0.5, 1.1));
        c.texture = mix(seed + 100 + cells.size());
        cells.push_back(c);
    }
    for (const Cell &c : cells) {
        const double r = std::max(c.rx, c.ry) + 1;
        const int x0 = std::max(0, static_cast<int>(c.cx - r));
        const int x1 = std::min(kW - 1, static_cast<int>(c.cx + r));
        const int y0 = std::max(0, static_cast<int>(c.cy - r));
        const int y1 = std::min(kH - 1, static_cast<int>(c.cy + r));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (!textured(x, y)) {
                    continue;
                }
                const double dx = x + 0.5 - c.cx, dy = y + 0.5 - c.cy;
                const double u = dx * c.cosA + dy * c.sinA;
                const double v = -dx * c.sinA + dy * c.cosA;
                const double d2 = (u * u) / (c.rx * c.rx) + (v * v) / (c.ry * c.ry);
                if (d2 >= 1.0) {
                    continue;
                }
                const double edge = std::min(1.0, (1.0 - d2) * 8.0);
                const double cyto = c.cytoplasm * edge * (d2 > 0.8 ? 1.6 : 1.0);
                const double nu = (u - c.nx) / c.nrx, nv = (v - c.ny) / c.nry;
                const double n2 = nu * nu + nv * nv;
                double nuc = 0;
                if (n2 < 1.0) {
                    const double chromatin
                        = 0.5 * hash01(c.texture, x, y) + 0.5 * valueNoise(c.texture, 2.5, x, y);
                    nuc = c.nucleus * std::min(1.0, (1.0 - n2) * 6.0) * (0.5 + chromatin);
                }
                float *p = &od[(static_cast<size_t>(y) * kW + x) * 3];
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] += static_cast<float>(cyto * kCounter[ch] + nuc * kNuclear[ch]);
                }
            }
        }
    }

    // Granules: small dark dots.
    for (int g = 0; g < 24000; ++g) {
        const double gx = rnd.uniform(0, kW), gy = rnd.uniform(0, kH);
        const double gr = rnd.uniform(0.8, 2.4);
        const double strength = rnd.uniform(0.3, 0.9);
        for (int y = std::max(0, int(gy - gr)); y <= std::min(kH - 1, int(gy + gr)); ++y) {
            for (int x = std::max(0, int(gx - gr)); x <= std::min(kW - 1, int(gx + gr)); ++x) {
                if (!textured(x, y)) {
                    continue;
                }
                const double d2
                    = ((x + 0.5 - gx) * (x + 0.5 - gx) + (y + 0.5 - gy) * (y + 0.5 - gy))
                    / (gr * gr);
                if (d2 >= 1.0) {
                    continue;
                }
                float *p = &od[(static_cast<size_t>(y) * kW + x) * 3];
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] += static_cast<float>(strength * (1.0 - d2) * kNuclear[ch]);
                }
            }
        }
    }

    // Fibres: thin, gently curving, running across the step edge from its low to its high side.
    std::vector<Segment> segments;
    for (int f = 0; f < 6; ++f) {
        double x = kFieldX + rnd.uniform(1330, 1420);
        double y = kFieldY + 50 + f * 80 + rnd.uniform(-20, 20);
        double heading = rnd.uniform(-0.45, 0.45);
        const double halfWidth = rnd.uniform(0.7, 1.1);
        const float strength = static_cast<float>(rnd.uniform(0.8, 1.2));
        while (x < kFieldX + 1860) {
            heading = std::clamp(heading + rnd.uniform(-0.12, 0.12), -0.6, 0.6);
            double nx = x + 6.0 * std::cos(heading), ny = y + 6.0 * std::sin(heading);
            if (ny < kFieldY + 20 || ny > kFieldY + kStepBottom - 20) {
                heading = -heading;
                ny = y + 6.0 * std::sin(heading);
            }
            segments.push_back({ x, y, nx, ny, halfWidth, strength });
            x = nx;
            y = ny;
        }
    }
    for (const Segment &s : segments) {
        const double w = s.halfWidth + 1;
        const int x0 = std::max(0, int(std::min(s.x0, s.x1) - w));
        const int x1 = std::min(kW - 1, int(std::max(s.x0, s.x1) + w));
        const int y0 = std::max(0, int(std::min(s.y0, s.y1) - w));
        const int y1 = std::min(kH - 1, int(std::max(s.y0, s.y1) + w));
        const double lx = s.x1 - s.x0, ly = s.y1 - s.y0;
        const double len2 = std::max(1e-9, lx * lx + ly * ly);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double t = std::clamp(((px - s.x0) * lx + (py - s.y0) * ly) / len2, 0.0, 1.0);
                const double ex = px - (s.x0 + t * lx), ey = py - (s.y0 + t * ly);
                const double d = std::sqrt(ex * ex + ey * ey) / s.halfWidth;
                if (d >= 1.0) {
                    continue;
                }
                const size_t i = static_cast<size_t>(y) * kW + x;
                float *p = &od[i * 3];
                // Joints overlap: the strongest segment counts, they do not add up.
                const float fibre = static_cast<float>(s.strength * (1.0 - d * d));
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] = std::max(p[ch], fibre * kFibreStain[ch] + 0.3f * p[ch]);
                }
                if (d < 0.7) {
                    m_region[i] = static_cast<uint8_t>(DeepRegion::Fibre);
                }
            }
        }
    }

    // exp(-od) for od in steps of 1/256.
    std::vector<uint8_t> transmission(256 * 12);
    for (size_t i = 0; i < transmission.size(); ++i) {
        transmission[i] = static_cast<uint8_t>(std::lround(255.0 * std::exp(-double(i) / 256.0)));
    }
    m_texture.resize(pixels * 3);
    parallelRows(kH, [&](int begin, int end) {
        for (size_t i = static_cast<size_t>(begin) * kW * 3; i < static_cast<size_t>(end) * kW * 3;
             ++i) {
            const int index = static_cast<int>(std::max(0.0f, od[i]) * 256.0f + 0.5f);
            m_texture[i] = transmission[static_cast<size_t>(
                std::min(index, static_cast<int>(transmission.size()) - 1))];
        }
    });
    double sum[3] = { 0, 0, 0 };
    size_t count = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const DeepRegion r = static_cast<DeepRegion>(m_region[i]);
        if (r != DeepRegion::Flat && r != DeepRegion::Grid) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += m_texture[i * 3 + c];
            }
            ++count;
        }
    }
    // The flat area has the mean colour of its textured surroundings: no texture, and no strong
    // edge at its border either.
    uint8_t flat[3];
    for (int c = 0; c < 3; ++c) {
        flat[c] = static_cast<uint8_t>(std::lround(sum[c] / std::max<size_t>(1, count)));
    }
    for (size_t i = 0; i < pixels; ++i) {
        if (static_cast<DeepRegion>(m_region[i]) == DeepRegion::Flat) {
            std::memcpy(&m_texture[i * 3], flat, 3);
        }
    }
}

std::shared_ptr<const std::vector<uint8_t>>
DeepScene::defocused(bool allInFocus, double focus, double extraVariance, int workers) const
{
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        for (const Defocused &d : m_cache) {
            if (d.allInFocus == allInFocus && d.focus == focus
                && d.extraVariance == extraVariance) {
                return d.image;
            }
        }
    }
    // The oldest kept scene is reused when no frame holds it any more: a fresh one would cost
    // the zeroing and first touch of every page again.
    std::shared_ptr<std::vector<uint8_t>> image;
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        if (m_cache.size() >= kDefocusedKept && m_cache.front().image.use_count() == 1) {
            image = std::move(m_cache.front().image);
            m_cache.erase(m_cache.begin());
        }
    }
    if (!image) {
        image = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(kW) * kH * 3);
    }
    levelRow(0, 0);
    const auto rows = [&](int begin, int end) {
        RowScratch scratch;
        for (int y = begin; y < end; ++y) {
            defocusRow(y,
                       0,
                       kW,
                       allInFocus,
                       focus,
                       extraVariance,
                       scratch,
                       image->data() + static_cast<size_t>(y) * kW * 3);
        }
    };
    if (workers > 1) {
        parallelRows(kH, rows, workers);
    } else {
        rows(0, kH);
    }
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (m_cache.size() >= kDefocusedKept) {
        m_cache.erase(m_cache.begin());
    }
    m_cache.push_back({ allInFocus, focus, extraVariance, image });
    return image;
}

std::shared_ptr<const std::vector<uint8_t>>
DeepScene::keptDefocused(bool allInFocus, double focus, double extraVariance, bool *again) const
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    for (const Defocused &d : m_cache) {
        if (d.allInFocus == allInFocus && d.focus == focus && d.extraVariance == extraVariance) {
            return d.image;
        }
    }
    const Defocused &last = m_lastMissed;
    *again = last.allInFocus == allInFocus && last.focus == focus
        && last.extraVariance == extraVariance;
    m_lastMissed = { allInFocus, focus, extraVariance, nullptr };
    return nullptr;
}

void DeepScene::defocusedSpan(
    bool allInFocus, double focus, double extraVariance, int y, int x0, int x1, uint8_t *out) const
{
    levelRow(0, 0);
    RowScratch scratch;
    defocusRow(y, x0, x1, allInFocus, focus, extraVariance, scratch, out);
}

namespace {

// Sigma, level and weight of every pixel of a stretch of a row, the level and weight once per
// byte, in plain loops the compiler turns into vector code, wider where the processor has it.
__attribute__((target_clones("avx2", "default"))) void levelsOf(const float *z,
                                                                int n,
                                                                float focus,
                                                                float extra,
                                                                float defocus,
                                                                float *sigma,
                                                                uint8_t *level,
                                                                uint16_t *weight)
{
    const float half = static_cast<float>(0.5 * DeepScene::kDepthOfField);
    const float perUnit = static_cast<float>(DeepScene::kBlurPerUnit);
    const float maxBlur = static_cast<float>(DeepScene::kMaxBlur);
    const float topBelow = static_cast<float>(DeepScene::kLevels - 2);
    for (int k = 0; k < n; ++k) {
        const float beyond = std::fabs(focus - z[k]) - half;
        sigma[k] = std::min(maxBlur, std::max(0.0f, beyond) * perUnit) * defocus;
    }
    if (extra > 0.0f) {
        for (int k = 0; k < n; ++k) {
            sigma[k] = std::sqrt(sigma[k] * sigma[k] + extra);
        }
    }
    for (int k = 0; k < n; ++k) {
        const float t = levelPosition(sigma[k]);
        const int l = static_cast<int>(std::min(t, topBelow));
        const uint16_t w = static_cast<uint16_t>((t - static_cast<float>(l)) * 256.0f + 0.5f);
        for (int c = 0; c < 3; ++c) {
            level[3 * k + c] = static_cast<uint8_t>(l);
            weight[3 * k + c] = w;
        }
    }
}

// Every byte of a stretch of a row blended between the two copies around its pixel's level, in 16
// bits (a * (256 - w) + b * w + 128 stays below 65536). `copies` is the stretch in the row of
// level 0; the same row of the next levels follows it, kWidth * 3 bytes apart. `next` is the same
// for the next row, null for none.
__attribute__((target_clones("avx2", "default"))) void blendCopies(const uint8_t *copies,
                                                                   const uint8_t *level,
                                                                   const uint16_t *weight,
                                                                   int bytes,
                                                                   const uint8_t *next,
                                                                   uint8_t *out)
{
    // Blocks of bytes, each blended from every pair of copies its pixels lie between and kept
    // where the pixel's own pair is: vector code without a search for where the pair changes.
    // Most blocks lie between one pair.
    constexpr int kBlock = 96;
    constexpr size_t kLevelBytes = static_cast<size_t>(kW) * 3;
    for (int k = 0; k < bytes; k += kBlock) {
        const int m = std::min(kBlock, bytes - k);
        const uint8_t *lv = level + k;
        const uint16_t *w = weight + k;
        uint8_t *o = out + k;
        int lo = lv[0], hi = lv[0];
        for (int i = 3; i < m; i += 3) {
            lo = std::min<int>(lo, lv[i]);
            hi = std::max<int>(hi, lv[i]);
        }
        const uint8_t *a = copies + static_cast<size_t>(lo) * kLevelBytes + k;
        // The copies come from memory once a frame, mostly from beyond the caches, faster than
        // one stream per copy brings them: the same stretch of the next row, which a frame most
        // likely asks for next and from the same copies, is asked for a row early.
        if (next) {
            const uint8_t *ahead = next + static_cast<size_t>(lo) * kLevelBytes + k;
            for (int line = 0; line < kBlock; line += 64) {
                __builtin_prefetch(ahead + line, 0, 2);
                __builtin_prefetch(ahead + kLevelBytes + line, 0, 2);
            }
        }
        if (lo == hi && m == kBlock) {
            const uint8_t *b = a + kLevelBytes;
            for (int i = 0; i < kBlock; ++i) {
                o[i] = static_cast<uint8_t>(
                    static_cast<uint16_t>(a[i] * (256 - w[i]) + b[i] * w[i] + 128) >> 8);
            }
            continue;
        }
        for (int l = lo; l <= hi; ++l, a += kLevelBytes) {
            const uint8_t *b = a + kLevelBytes;
            for (int i = 0; i < m; ++i) {
                const uint8_t v = static_cast<uint8_t>(
                    static_cast<uint16_t>(a[i] * (256 - w[i]) + b[i] * w[i] + 128) >> 8);
                o[i] = lv[i] == l ? v : o[i];
            }
        }
    }
}

} // namespace

void DeepScene::defocusRow(int y,
                           int x0,
                           int x1,
                           bool allInFocus,
                           double focusUnits,
                           double extraVariance,
                           RowScratch &scratch,
                           uint8_t *out) const
{
    // Every pixel from its own height and the copies at its own place: any stretch of a row gives
    // the bytes the whole row has there.
    const int n = x1 - x0;
    levelsOf(m_height.data() + static_cast<size_t>(y) * kW + x0,
             n,
             static_cast<float>(focusUnits),
             static_cast<float>(extraVariance),
             allInFocus ? 0.0f : 1.0f,
             scratch.sigma,
             scratch.level,
             scratch.weight);
    blendCopies(levelRow(0, y) + static_cast<size_t>(x0) * 3,
                scratch.level,
                scratch.weight,
                n * 3,
                y + 1 < kH ? levelRow(0, y + 1) + static_cast<size_t>(x0) * 3 : nullptr,
                out);
}

namespace {

// A scene row resampled where every output pixel lies one scene pixel beyond the one before, with
// the same weight: plain arithmetic the compiler turns into vector code, wider where the processor
// has it.
__attribute__((target_clones("avx2", "default"))) void
resampleUniform(const uint8_t *a, int wx, size_t bytes, uint16_t *out)
{
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint16_t>(a[i] * (256 - wx) + a[i + 3] * wx);
    }
}

// Output bytes [begin, end) of a scene row resampled pixel by pixel.
void resampleBytes(const uint8_t *src,
                   const int *left,
                   const uint16_t *weight,
                   size_t begin,
                   size_t end,
                   uint16_t *out)
{
    for (size_t i = begin; i < end; ++i) {
        const size_t x = i / 3;
        const uint8_t *a = src + 3 * static_cast<size_t>(left[x]) + i % 3;
        const int wx = weight[x];
        out[i] = static_cast<uint16_t>(a[0] * (256 - wx) + a[3] * wx);
    }
}

#if defined(__x86_64__)
// resampleBytes over pairs of groups of kResampleGroup bytes, in its 16-bit steps (the sum stays
// below 65536): each group's entries lie within one load of 16 bytes from its base, and one byte
// shuffle puts every byte's left entry in the low half of the load and its right entry in the
// high half. Pairs with a group whose entries lie further apart, and the bytes beyond the last
// pair, are left to resampleBytes.
__attribute__((target("avx2"))) void resampleGroupsAvx2(const uint8_t *src,
                                                        const int *left,
                                                        const uint16_t *weight,
                                                        const int32_t *groupBase,
                                                        const uint8_t *groupPick,
                                                        const uint16_t *byteWeight,
                                                        size_t bytes,
                                                        uint16_t *out)
{
    constexpr size_t kPair = 16;
    const __m256i full = _mm256_set1_epi16(256);
    size_t i = 0;
    for (; i + kPair <= bytes; i += kPair) {
        const size_t g = i / 8;
        const int32_t base0 = groupBase[g], base1 = groupBase[g + 1];
        if (base0 < 0 || base1 < 0) {
            resampleBytes(src, left, weight, i, i + kPair, out);
            continue;
        }
        const __m256i loads = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + base0))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + base1)),
            1);
        const __m256i picks
            = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(groupPick + 16 * g));
        // Left entries of both groups, then right entries of both.
        const __m256i entries
            = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(loads, picks), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i a = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(entries));
        const __m256i b = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(entries, 1));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(byteWeight + i));
        const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(a, _mm256_sub_epi16(full, w)),
                                           _mm256_mullo_epi16(b, w));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    }
    resampleBytes(src, left, weight, i, bytes, out);
}
#endif

// Two resampled rows interpolated down, in 32 bits, rounded once: plain arithmetic the compiler
// turns into vector code, wider where the processor has it.
__attribute__((target_clones("avx2", "default"))) void blendResampled(const uint16_t *upper,
                                                                      const uint16_t *lower,
                                                                      uint32_t a,
                                                                      uint32_t b,
                                                                      size_t bytes,
                                                                      uint8_t *out)
{
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>((upper[i] * a + lower[i] * b + 32768u) >> 16);
    }
}

} // namespace

DeepSampler::DeepSampler(const DeepScene &scene, const DeepView &view)
    : m_scene(scene)
    , m_view(view)
    , m_step(view.step > 0 && std::isfinite(view.step) ? view.step : 1.0)
{
    const int w = std::max(1, m_view.width);
    const double step = m_step;
    const double extraVariance = m_view.areaSamples ? std::max(0.0, step * step - 1.0) / 12.0 : 0.0;
    m_allInFocus = m_view.allInFocus;
    m_extraVariance = extraVariance;
    if (m_view.allInFocus && extraVariance == 0.0) {
        m_image = scene.texture();
    } else if (m_view.workers > 1) {
        m_defocused
            = scene.defocused(m_view.allInFocus, m_view.focus, extraVariance, m_view.workers);
        m_image = m_defocused->data();
    } else {
        // A focus turned on every frame would cost a whole scene a frame, most of it never read:
        // such a frame defocuses only the rows and columns it reads. A focus that holds makes the
        // whole scene once, which its later frames share.
        bool again = false;
        m_defocused = scene.keptDefocused(m_view.allInFocus, m_view.focus, extraVariance, &again);
        if (!m_defocused && again) {
            m_defocused = scene.defocused(m_view.allInFocus, m_view.focus, extraVariance);
        }
        m_image = m_defocused ? m_defocused->data() : nullptr;
    }
    const double first = m_view.u0 - 0.5;
    const double last = m_view.u0 + (w - 1) * step - 0.5;
    m_firstColumn = static_cast<long long>(std::floor(first));
    const long long lastColumn = static_cast<long long>(std::floor(last)) + 1;
    const size_t entries = static_cast<size_t>(lastColumn - m_firstColumn + 1);
    m_columns.resize(entries);
    for (size_t k = 0; k < entries; ++k) {
        m_columns[k]
            = DeepScene::mirror(m_firstColumn + static_cast<long long>(k), DeepScene::kWidth);
    }
    m_spanBegin = *std::min_element(m_columns.begin(), m_columns.end());
    m_spanEnd = *std::max_element(m_columns.begin(), m_columns.end()) + 1;
    if (!m_image) {
        for (Assembled &a : m_spans) {
            a.rgb.resize(static_cast<size_t>(m_spanEnd - m_spanBegin) * 3);
        }
    }
    for (size_t k = 0; k < entries; ++k) {
        if (k == 0 || m_columns[k] != m_columns[k - 1] + 1) {
            m_runs.push_back({ k, k + 1 });
        } else {
            m_runs.back().end = k + 1;
        }
    }
    m_left.resize(static_cast<size_t>(w));
    m_weight.resize(static_cast<size_t>(w));
    m_uniform = true;
    for (int x = 0; x < w; ++x) {
        const double q = m_view.u0 + x * step - 0.5 - static_cast<double>(m_firstColumn);
        int left = static_cast<int>(std::floor(q));
        int weight = static_cast<int>(std::lround((q - left) * 256.0));
        if (weight >= 256) {
            ++left;
            weight = 0;
        }
        left = std::clamp(left, 0, static_cast<int>(entries) - 2);
        m_left[static_cast<size_t>(x)] = left;
        m_weight[static_cast<size_t>(x)] = static_cast<uint16_t>(weight);
        m_uniform = m_uniform && weight == m_weight[0] && left == m_left[0] + x;
    }
    if (m_runs.size() > 1) {
        for (Assembled &a : m_assembled) {
            a.rgb.resize(entries * 3);
        }
    }
    if (!m_uniform) {
        // Per group of output bytes, where its entries lie in a load of 16 bytes of the row.
        const size_t bytes = static_cast<size_t>(w) * 3;
        const size_t rowBytes = entries * 3;
        m_groupBase.assign(bytes / kResampleGroup, -1);
        m_groupPick.assign(bytes / kResampleGroup * 16, 0);
        m_byteWeight.resize(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            m_byteWeight[i] = m_weight[i / 3];
        }
        for (size_t g = 0; g < m_groupBase.size(); ++g) {
            const size_t first = g * kResampleGroup;
            const auto entryOf
                = [&](size_t i) { return 3 * static_cast<size_t>(m_left[i / 3]) + i % 3; };
            size_t base = entryOf(first), reach = base;
            for (size_t i = first; i < first + kResampleGroup; ++i) {
                base = std::min(base, entryOf(i));
                reach = std::max(reach, entryOf(i) + 3);
            }
            if (reach - base >= 16 || base + 16 > rowBytes) {
                continue;
            }
            m_groupBase[g] = static_cast<int32_t>(base);
            for (size_t j = 0; j < kResampleGroup; ++j) {
                const size_t i = first + j;
                const size_t at = entryOf(i) - base;
                m_groupPick[16 * g + j] = static_cast<uint8_t>(at);
                m_groupPick[16 * g + j + kResampleGroup] = static_cast<uint8_t>(at + 3);
            }
        }
    }
}

const uint8_t *DeepSampler::spanRow(long long index)
{
    const int y = DeepScene::mirror(index, DeepScene::kHeight);
    if (m_image) {
        return m_image + (static_cast<size_t>(y) * DeepScene::kWidth + m_spanBegin) * 3;
    }
    // Mirrored rows at the top and bottom edges can ask for one row twice.
    for (int s = 0; s < 2; ++s) {
        if (m_spans[s].valid && m_spans[s].index == y) {
            m_nextSpan = 1 - s;
            return m_spans[s].rgb.data();
        }
    }
    Assembled &a = m_spans[m_nextSpan];
    m_scene.defocusedSpan(
        m_allInFocus, m_view.focus, m_extraVariance, y, m_spanBegin, m_spanEnd, a.rgb.data());
    a.index = y;
    a.valid = true;
    m_nextSpan = 1 - m_nextSpan;
    return a.rgb.data();
}

const uint8_t *DeepSampler::sceneRow(long long index)
{
    if (m_runs.size() == 1) {
        return spanRow(index) + 3 * static_cast<size_t>(m_columns[0] - m_spanBegin);
    }
    // Mirrored at a side edge: the row's entries are put together once.
    for (int s = 0; s < 2; ++s) {
        if (m_assembled[s].valid && m_assembled[s].index == index) {
            m_next = 1 - s;
            return m_assembled[s].rgb.data();
        }
    }
    const uint8_t *src = spanRow(index);
    Assembled &a = m_assembled[m_next];
    for (const Run &run : m_runs) {
        std::memcpy(a.rgb.data() + 3 * run.begin,
                    src + 3 * static_cast<size_t>(m_columns[run.begin] - m_spanBegin),
                    3 * (run.end - run.begin));
    }
    a.index = index;
    a.valid = true;
    m_next = 1 - m_next;
    return a.rgb.data();
}

const uint16_t *DeepSampler::resampledRow(long long index)
{
    for (int s = 0; s < 2; ++s) {
        if (m_resampled[s].valid && m_resampled[s].index == index) {
            m_nextResampled = 1 - s;
            return m_resampled[s].values.data();
        }
    }
    Resampled &r = m_resampled[m_nextResampled];
    r.values.resize(static_cast<size_t>(m_view.width) * 3);
    uint16_t *out = r.values.data();
    const uint8_t *src = sceneRow(index);
    const size_t bytes = r.values.size();
    if (m_uniform) {
        resampleUniform(src + 3 * static_cast<size_t>(m_left[0]), m_weight[0], bytes, out);
    } else {
#if defined(__x86_64__)
        if (avx2Rows()) {
            resampleGroupsAvx2(src,
                               m_left.data(),
                               m_weight.data(),
                               m_groupBase.data(),
                               m_groupPick.data(),
                               m_byteWeight.data(),
                               bytes,
                               out);
        } else
#endif
        {
            resampleBytes(src, m_left.data(), m_weight.data(), 0, bytes, out);
        }
    }
    r.index = index;
    r.valid = true;
    m_nextResampled = 1 - m_nextResampled;
    return out;
}

void DeepSampler::row(int y, uint8_t *out)
{
    const int w = m_view.width;
    if (w <= 0) {
        return;
    }
    const double q = m_view.v0 + y * m_step - 0.5;
    long long top = static_cast<long long>(std::floor(q));
    int wy = static_cast<int>(std::lround((q - static_cast<double>(top)) * 256.0));
    if (wy >= 256) {
        ++top;
        wy = 0;
    }
    const size_t bytes = static_cast<size_t>(w) * 3;
    if (m_uniform && m_weight[0] == 0 && wy == 0) {
        std::memcpy(out, sceneRow(top) + 3 * static_cast<size_t>(m_left[0]), bytes);
        return;
    }
    // Scene rows resampled across once each, in 16 bits (8 of them below the point), then
    // interpolated down: neighbouring output rows share their scene rows.
    const uint16_t *upper = resampledRow(top);
    // The upper row was used last, so fetching the one below it never evicts it.
    const uint16_t *lower = wy > 0 ? resampledRow(top + 1) : upper;
    blendResampled(
        upper, lower, static_cast<uint32_t>(256 - wy), static_cast<uint32_t>(wy), bytes, out);
}

void DeepSampler::depthRow(int y, float *out) const
{
    const double v = m_view.v0 + y * m_step;
    for (int x = 0; x < m_view.width; ++x) {
        out[x] = static_cast<float>(m_scene.heightAt(m_view.u0 + x * m_step, v));
    }
}

} // namespace sim
