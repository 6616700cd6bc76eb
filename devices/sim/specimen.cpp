#include "specimen.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "common.h"
#include "picture.h"

namespace sim {

namespace {

constexpr uint64_t kSeed = 0x5eedc0ffee15ULL;
constexpr int kTile = 256;
constexpr int kTiles = Specimen::kSize / kTile;

// Uniform in [0, 1) from a lattice point.
double hash01(uint64_t seed, int x, int y)
{
    const uint64_t h = mix(seed ^ (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32)
                           ^ static_cast<uint32_t>(y));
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

// Runs work(i) for every i in [0, count) on the specimen's worker threads, each taking the next
// index as it finishes one: a worker the system holds back under load delays no fixed share.
void parallelFor(int count, const std::function<void(int)> &work)
{
    const unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::atomic<int> next { 0 };
    const auto run = [&] {
        for (int i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) {
        threads.emplace_back(run);
    }
    run();
    for (std::thread &t : threads) {
        t.join();
    }
}

// The calling thread, and the threads it starts from then on, yield to the host's threads: nice
// 10, a tenth of their share where they meet on a busy core. A refusal leaves the thread as it was.
void runBehindTheHost()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

double smooth(double t)
{
    return t * t * (3.0 - 2.0 * t);
}

// Value noise on a lattice of `cells` cells across the specimen, so that it repeats with it.
double valueNoise(uint64_t seed, int cells, double x, double y)
{
    const double fx = x * cells / Specimen::kSize;
    const double fy = y * cells / Specimen::kSize;
    const int ix = static_cast<int>(std::floor(fx));
    const int iy = static_cast<int>(std::floor(fy));
    const double tx = smooth(fx - ix);
    const double ty = smooth(fy - iy);
    // The same wrap as ((i % cells) + cells) % cells, without two divisions, where cells is a
    // power of two (the nuclei's texture, read for every pixel of a nucleus).
    const bool power = (cells & (cells - 1)) == 0;
    const auto wrap
        = [&](int i) { return power ? i & (cells - 1) : ((i % cells) + cells) % cells; };
    const auto at = [&](int i, int j) { return hash01(seed, wrap(i), wrap(j)); };
    const double a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    const double b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

struct Stain
{
    float od[3];
};

// Optical densities per unit of stain in red, green and blue: a blue-purple nuclear stain and a
// pink counterstain.
constexpr Stain kNuclear = { { 0.65f, 0.70f, 0.29f } };
constexpr Stain kCounter = { { 0.07f, 0.99f, 0.11f } };

struct Cell
{
    double cx, cy, rx, ry, cosA, sinA;
    double nx, ny, nrx, nry; // nucleus centre offset and radii, in the cell's own axes
    float cytoplasm, nucleus;
    uint64_t texture;
};

struct Fibre
{
    double x0, y0, x1, y1, halfWidth;
    float strength;
};

struct Granule
{
    double x, y, r;
    float strength;
};

struct Box
{
    int x0, y0, x1, y1; // inclusive, may extend beyond the specimen (wrapped)
};

template<typename T>
using Buckets = std::vector<std::vector<const T *>>;

// Puts an object into every tile its box touches, with the box wrapped around the specimen.
template<typename T>
void bucket(Buckets<T> &buckets, const T *object, const Box &box)
{
    for (int ty = static_cast<int>(std::floor(box.y0 / double(kTile)));
         ty <= static_cast<int>(std::floor(box.y1 / double(kTile)));
         ++ty) {
        for (int tx = static_cast<int>(std::floor(box.x0 / double(kTile)));
             tx <= static_cast<int>(std::floor(box.x1 / double(kTile)));
             ++tx) {
            const int wx = ((tx % kTiles) + kTiles) % kTiles;
            const int wy = ((ty % kTiles) + kTiles) % kTiles;
            buckets[static_cast<size_t>(wy * kTiles + wx)].push_back(object);
        }
    }
}

// The object's coordinates shifted by whole periods to lie nearest the tile.
double nearest(double v, int tileOrigin)
{
    const double centre = tileOrigin + kTile / 2.0;
    return v + std::round((centre - v) / Specimen::kSize) * Specimen::kSize;
}

// Each output pixel the rounded mean of its factor x factor block; the blocks of output rows
// [y0, y1) and columns [x0, x1) only, into dst of size srcSize / factor across.
void boxDownsampleBlocks(
    const uint8_t *src, int srcSize, int factor, int x0, int x1, int y0, int y1, uint8_t *dst)
{
    const int size = srcSize / factor;
    const int area = factor * factor;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            int sum[3] = { 0, 0, 0 };
            for (int j = 0; j < factor; ++j) {
                const uint8_t *row = src
                    + (static_cast<size_t>(y * factor + j) * srcSize
                       + static_cast<size_t>(x * factor))
                        * 3;
                for (int i = 0; i < factor * 3; i += 3) {
                    sum[0] += row[i];
                    sum[1] += row[i + 1];
                    sum[2] += row[i + 2];
                }
            }
            uint8_t *out = &dst[(static_cast<size_t>(y) * size + x) * 3];
            for (int c = 0; c < 3; ++c) {
                out[c] = static_cast<uint8_t>((sum[c] + area / 2) / area);
            }
        }
    }
}

void boxDownsample(const uint8_t *src, int srcSize, int factor, BigUnsetVector<uint8_t> &dst)
{
    const int size = srcSize / factor;
    dst.resize(static_cast<size_t>(size) * size * 3);
    boxDownsampleBlocks(src, srcSize, factor, 0, size, 0, size, dst.data());
}

// One pass of a wrapped 3 x 3 box blur.
void boxBlur(BigUnsetVector<uint8_t> &img, int size)
{
    BigUnsetVector<uint8_t> out(img.size());
    parallelFor(size, [&](int y) {
        for (int x = 0; x < size; ++x) {
            int sum[3] = { 0, 0, 0 };
            for (int j = -1; j <= 1; ++j) {
                const int yy = (y + j + size) % size;
                for (int i = -1; i <= 1; ++i) {
                    const int xx = (x + i + size) % size;
                    const uint8_t *p = &img[(static_cast<size_t>(yy) * size + xx) * 3];
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            uint8_t *o = &out[(static_cast<size_t>(y) * size + x) * 3];
            for (int c = 0; c < 3; ++c) {
                o[c] = static_cast<uint8_t>((sum[c] + 4) / 9);
            }
        }
    });
    img.swap(out);
}

// Every coordinate wraps around the period.
class PeriodicView : public Scene::View
{
public:
    explicit PeriodicView(const Specimen &specimen)
        : m_specimen(specimen)
    { }

    const uint8_t *rowRun(long long x, long long y, int count, int *run) override
    {
        const int sx = wrap(x, Specimen::kSize);
        *run = std::min(count, Specimen::kSize - sx);
        return m_specimen.level(1)
            + (static_cast<size_t>(wrap(y, Specimen::kSize)) * Specimen::kSize + sx) * 3;
    }

    const uint8_t *binnedRun(int binning, long long x, long long y, int count, int *run) override
    {
        if (binning == 1) {
            return rowRun(x, y, count, run);
        }
        const int px = wrap(x, binning), py = wrap(y, binning);
        const uint8_t *level = m_specimen.level(binning, px, py);
        if (!level) {
            return nullptr;
        }
        // A level wraps at its own size, which for binning 3 is a pixel short of the period.
        const int size = Specimen::levelSize(binning);
        const int sx = wrap((x - px) / binning, size);
        *run = std::min(count, size - sx);
        return level + (static_cast<size_t>(wrap((y - py) / binning, size)) * size + sx) * 3;
    }

    void blurRow(int factor, long long col, long long row, int count, uint8_t *out) override
    {
        if (factor == 4) {
            copyWrapped(m_specimen.blurNear(), Specimen::kBlurNearSize, col, row, count, out);
        } else {
            copyWrapped(m_specimen.blurFar(), Specimen::kBlurFarSize, col, row, count, out);
        }
    }

    float height(long long x, long long y) override
    {
        return m_specimen.height(static_cast<int>(x & Specimen::kMask),
                                 static_cast<int>(y & Specimen::kMask));
    }

private:
    static void
    copyWrapped(const uint8_t *img, int size, long long x, long long y, int count, uint8_t *out)
    {
        const uint8_t *src = img + static_cast<size_t>(wrap(y, size)) * size * 3;
        int sx = wrap(x, size);
        while (count > 0) {
            const int n = std::min(count, size - sx);
            std::memcpy(out, src + 3 * sx, static_cast<size_t>(n) * 3);
            out += 3 * n;
            count -= n;
            sx = 0;
        }
    }

    static int wrap(long long v, int size)
    {
        const long long m = v % size;
        return static_cast<int>(m < 0 ? m + size : m);
    }

    const Specimen &m_specimen;
};

} // namespace

const Specimen &Specimen::shared()
{
    // Never destroyed: a camera the host leaves streaming at exit, or the worker of prepare(), may
    // still be reading it while the library's statics go.
    static const Specimen *const specimen = new Specimen;
    return *specimen;
}

void Specimen::prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Detached: the libraries stay loaded for the life of the process, and what it makes is
        // never destroyed. Made in advance, while the host starts: the host's own start (its
        // first window) comes first, so these threads, and the workers they start, which inherit
        // it, run at a lower priority. A stream that asks for the specimen meanwhile waits for
        // them; when the processor is not fully taken (the usual case) they run at full speed.
        std::thread([] {
            runBehindTheHost();
            preparePictureTables();
        }).detach();
        std::thread([] {
            runBehindTheHost();
            shared();
        }).detach();
    });
}

Specimen::Specimen()
{
    generate(kSeed);
}

std::unique_ptr<Scene::View> Specimen::view(long long, long long, long long, long long, int) const
{
    return std::make_unique<PeriodicView>(*this);
}

const uint8_t *Specimen::level(int binning) const
{
    binning = std::clamp(binning, 1, kMaxBinning);
    if (binning == 1) {
        return m_full.data();
    }
    std::call_once(m_levelOnce[binning],
                   [&] { boxDownsample(m_full.data(), kSize, binning, m_levels[binning]); });
    return m_levels[binning].data();
}

const uint8_t *Specimen::level(int binning, int phaseX, int phaseY) const
{
    if (phaseX == 0 && phaseY == 0) {
        return level(binning);
    }
    if (binning != 2 || phaseX < 0 || phaseX > 1 || phaseY < 0 || phaseY > 1) {
        return nullptr;
    }
    const int phase = phaseY * 2 + phaseX;
    std::call_once(m_phaseOnce[phase], [&] {
        // The specimen moved by the phase, wrapping, then binned as the level of phase 0: each
        // pixel the rounded mean of its 2 x 2 block, read where it wraps.
        constexpr int size = kSize / 2;
        BigUnsetVector<uint8_t> &dst = m_phaseLevels[phase];
        dst.resize(static_cast<size_t>(size) * size * 3);
        parallelFor(size, [&](int j) {
            const uint8_t *rows[2] = {
                &m_full[static_cast<size_t>((2 * j + phaseY) & kMask) * kSize * 3],
                &m_full[static_cast<size_t>((2 * j + 1 + phaseY) & kMask) * kSize * 3],
            };
            uint8_t *out = &dst[static_cast<size_t>(j) * size * 3];
            for (int i = 0; i < size; ++i) {
                const size_t c0 = static_cast<size_t>((2 * i + phaseX) & kMask) * 3;
                const size_t c1 = static_cast<size_t>((2 * i + 1 + phaseX) & kMask) * 3;
                for (int c = 0; c < 3; ++c) {
                    const int sum
                        = rows[0][c0 + c] + rows[0][c1 + c] + rows[1][c0 + c] + rows[1][c1 + c];
                    out[3 * i + c] = static_cast<uint8_t>((sum + 2) / 4);
                }
            }
        });
    });
    return m_phaseLevels[phase].data();
}

void Specimen::generate(uint64_t seed)
{
    Random rnd(seed);

    // Cells cluster where a coarse noise field is high and leave open areas elsewhere, so that
    // every part of the specimen looks different from the others at any scale.
    std::vector<Cell> cells;
    const uint64_t densitySeed = mix(seed + 1);
    while (cells.size() < 2200) {
        const double x = rnd.uniform(0, kSize);
        const double y = rnd.uniform(0, kSize);
        const double density = valueNoise(densitySeed, 8, x, y);
        if (rnd.uniform() > density * density * 1.6) {
            continue;
        }
        Cell c;
        c.cx = x;
        c.cy = y;
        const double r = rnd.uniform(18, 46);
        c.rx = r * rnd.uniform(0.8, 1.25);
        c.ry = r * rnd.uniform(0.7, 1.1);
        const double angle = rnd.uniform(0, M_PI);
        c.cosA = std::cos(angle);
        c.sinA = std::sin(angle);
        c.nrx = c.rx * rnd.uniform(0.3, 0.48);
        c.nry = c.ry * rnd.uniform(0.3, 0.5);
        c.nx = rnd.uniform(-0.25, 0.25) * c.rx;
        c.ny = rnd.uniform(-0.25, 0.25) * c.ry;
        c.cytoplasm = static_cast<float>(rnd.uniform(0.12, 0.35));
        c.nucleus = static_cast<float>(rnd.uniform(0.6, 1.3));
        c.texture = mix(seed + 100 + cells.size());
        cells.push_back(c);
    }

    std::vector<Fibre> fibres;
    for (int f = 0; f < 260; ++f) {
        double x = rnd.uniform(0, kSize);
        double y = rnd.uniform(0, kSize);
        double heading = rnd.uniform(0, 2 * M_PI);
        const double halfWidth = rnd.uniform(0.8, 2.2);
        const float strength = static_cast<float>(rnd.uniform(0.25, 0.7));
        const int steps = static_cast<int>(rnd.uniform(30, 110));
        for (int s = 0; s < steps; ++s) {
            heading += rnd.uniform(-0.25, 0.25);
            const double nx = x + 8.0 * std::cos(heading);
            const double ny = y + 8.0 * std::sin(heading);
            fibres.push_back({ x, y, nx, ny, halfWidth, strength });
            x = nx;
            y = ny;
        }
    }

    std::vector<Granule> granules;
    for (int g = 0; g < 26000; ++g) {
        granules.push_back({ rnd.uniform(0, kSize),
                             rnd.uniform(0, kSize),
                             rnd.uniform(0.7, 2.0),
                             static_cast<float>(rnd.uniform(0.2, 0.9)) });
    }

    Buckets<Cell> cellBuckets(kTiles * kTiles);
    for (const Cell &c : cells) {
        const double r = std::max(c.rx, c.ry) + 1;
        bucket(cellBuckets,
               &c,
               { int(std::floor(c.cx - r)),
                 int(std::floor(c.cy - r)),
                 int(std::ceil(c.cx + r)),
                 int(std::ceil(c.cy + r)) });
    }
    Buckets<Fibre> fibreBuckets(kTiles * kTiles);
    for (const Fibre &f : fibres) {
        const double w = f.halfWidth + 1;
        bucket(fibreBuckets,
               &f,
               { int(std::floor(std::min(f.x0, f.x1) - w)),
                 int(std::floor(std::min(f.y0, f.y1) - w)),
                 int(std::ceil(std::max(f.x0, f.x1) + w)),
                 int(std::ceil(std::max(f.y0, f.y1) + w)) });
    }
    Buckets<Granule> granuleBuckets(kTiles * kTiles);
    for (const Granule &g : granules) {
        bucket(granuleBuckets,
               &g,
               { int(std::floor(g.x - g.r)),
                 int(std::floor(g.y - g.r)),
                 int(std::ceil(g.x + g.r)),
                 int(std::ceil(g.y + g.r)) });
    }

    // Written whole by the tiles, which touch their pages first.
    m_full.resize(static_cast<size_t>(kSize) * kSize * 3);
    m_levels[2].resize(static_cast<size_t>(levelSize(2)) * levelSize(2) * 3);
    uint8_t *const level2 = m_levels[2].data();
    m_blurNear.resize(static_cast<size_t>(kBlurNearSize) * kBlurNearSize * 3);
    m_blurFar.resize(static_cast<size_t>(kBlurFarSize) * kBlurFarSize * 3);
    std::mutex sumMutex;
    uint64_t sum[3] = { 0, 0, 0 };
    const uint64_t backgroundSeed = mix(seed + 2);
    const uint64_t grainSeed = mix(seed + 3);

    // exp(-od) for od in steps of 1/256.
    std::vector<uint8_t> transmission(256 * 12);
    for (size_t i = 0; i < transmission.size(); ++i) {
        transmission[i] = static_cast<uint8_t>(std::lround(255.0 * std::exp(-double(i) / 256.0)));
    }

    const auto renderTile = [&](int tile, std::vector<float> &od) {
        const int ox = (tile % kTiles) * kTile;
        const int oy = (tile / kTiles) * kTile;
        // Background: a faint, uneven counterstain and a fine grain that gives every area texture.
        // The smooth parts are evaluated on a coarse grid and interpolated.
        constexpr int kStep = 8;
        constexpr int kGrid = kTile / kStep + 1;
        std::vector<double> wash(kGrid * kGrid);
        for (int j = 0; j < kGrid; ++j) {
            for (int i = 0; i < kGrid; ++i) {
                const double gx = ox + i * kStep, gy = oy + j * kStep;
                wash[static_cast<size_t>(j * kGrid + i)] = 0.03
                    + 0.05 * valueNoise(backgroundSeed, 16, gx, gy)
                    + 0.03 * valueNoise(backgroundSeed + 7, 64, gx, gy);
            }
        }
        // The grain's lattice is 4 specimen pixels: the tile's lattice values once, then
        // interpolated.
        constexpr int kGrainCell = Specimen::kSize / 1024;
        constexpr int kGrainGrid = kTile / kGrainCell + 1;
        std::vector<double> grainLattice(kGrainGrid * kGrainGrid);
        for (int j = 0; j < kGrainGrid; ++j) {
            for (int i = 0; i < kGrainGrid; ++i) {
                grainLattice[static_cast<size_t>(j * kGrainGrid + i)] = hash01(
                    grainSeed + 5, (ox / kGrainCell + i) % 1024, (oy / kGrainCell + j) % 1024);
            }
        }
        for (int y = 0; y < kTile; ++y) {
            const int wj = y / kStep;
            const double wty = double(y % kStep) / kStep;
            const int gj = y / kGrainCell;
            const double gty = smooth(double(y % kGrainCell) / kGrainCell);
            for (int x = 0; x < kTile; ++x) {
                const int wi = x / kStep;
                const double wtx = double(x % kStep) / kStep;
                const double *wr = &wash[static_cast<size_t>(wj * kGrid + wi)];
                const double top = wr[0] + (wr[1] - wr[0]) * wtx;
                const double bottom = wr[kGrid] + (wr[kGrid + 1] - wr[kGrid]) * wtx;
                const double washOd = top + (bottom - top) * wty;
                const int gi = x / kGrainCell;
                const double gtx = smooth(double(x % kGrainCell) / kGrainCell);
                const double *gr = &grainLattice[static_cast<size_t>(gj * kGrainGrid + gi)];
                const double gTop = gr[0] + (gr[1] - gr[0]) * gtx;
                const double gBottom = gr[kGrainGrid] + (gr[kGrainGrid + 1] - gr[kGrainGrid]) * gtx;
                const double grain = 0.035 * (hash01(grainSeed, ox + x, oy + y) - 0.5)
                    + 0.05 * (gTop + (gBottom - gTop) * gty - 0.5);
                float *p = &od[(static_cast<size_t>(y) * kTile + x) * 3];
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] = static_cast<float>(washOd * kCounter.od[ch] + grain * 0.6);
                }
            }
        }
        for (const Cell *c : cellBuckets[static_cast<size_t>(tile)]) {
            const double cx = nearest(c->cx, ox);
            const double cy = nearest(c->cy, oy);
            const double r = std::max(c->rx, c->ry) + 1;
            const int x0 = std::max(ox, int(std::floor(cx - r)));
            const int x1 = std::min(ox + kTile - 1, int(std::ceil(cx + r)));
            const int y0 = std::max(oy, int(std::floor(cy - r)));
            const int y1 = std::min(oy + kTile - 1, int(std::ceil(cy + r)));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const double dx = x - cx;
                    const double dy = y - cy;
                    const double u = (dx * c->cosA + dy * c->sinA);
                    const double v = (-dx * c->sinA + dy * c->cosA);
                    const double d2 = (u * u) / (c->rx * c->rx) + (v * v) / (c->ry * c->ry);
                    if (d2 >= 1.0) {
                        continue;
                    }
                    float *p = &od[(static_cast<size_t>(y - oy) * kTile + (x - ox)) * 3];
                    // Denser towards the membrane, with a soft outer edge.
                    const double edge = std::min(1.0, (1.0 - d2) * 8.0);
                    const double membrane = d2 > 0.8 ? 0.6 : 0.0;
                    const double cyto = c->cytoplasm * edge * (1.0 + membrane);
                    const double nu = (u - c->nx) / c->nrx;
                    const double nv = (v - c->ny) / c->nry;
                    const double n2 = nu * nu + nv * nv;
                    double nuc = 0.0;
                    if (n2 < 1.0) {
                        const double chromatin = 0.6 * hash01(c->texture, x, y)
                            + 0.6 * valueNoise(c->texture, 512, x, y);
                        nuc = c->nucleus * std::min(1.0, (1.0 - n2) * 6.0) * (0.55 + chromatin);
                        if (n2 < 0.04) {
                            nuc += 0.8; // nucleolus
                        }
                    }
                    for (int ch = 0; ch < 3; ++ch) {
                        p[ch] += static_cast<float>(cyto * kCounter.od[ch] + nuc * kNuclear.od[ch]);
                    }
                }
            }
        }
        for (const Fibre *f : fibreBuckets[static_cast<size_t>(tile)]) {
            const double shiftX = nearest(f->x0, ox) - f->x0;
            const double shiftY = nearest(f->y0, oy) - f->y0;
            const double ax = f->x0 + shiftX, ay = f->y0 + shiftY;
            const double bx = f->x1 + shiftX, by = f->y1 + shiftY;
            const double w = f->halfWidth + 1;
            const int x0 = std::max(ox, int(std::floor(std::min(ax, bx) - w)));
            const int x1 = std::min(ox + kTile - 1, int(std::ceil(std::max(ax, bx) + w)));
            const int y0 = std::max(oy, int(std::floor(std::min(ay, by) - w)));
            const int y1 = std::min(oy + kTile - 1, int(std::ceil(std::max(ay, by) + w)));
            const double lx = bx - ax, ly = by - ay;
            const double len2 = std::max(1e-9, lx * lx + ly * ly);
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const double t = std::clamp(((x - ax) * lx + (y - ay) * ly) / len2, 0.0, 1.0);
                    const double ex = x - (ax + t * lx), ey = y - (ay + t * ly);
                    const double d = std::sqrt(ex * ex + ey * ey) / f->halfWidth;
                    if (d >= 1.0) {
                        continue;
                    }
                    float *p = &od[(static_cast<size_t>(y - oy) * kTile + (x - ox)) * 3];
                    // Segments overlap at their joints: keep the strongest, do not add them up.
                    const float s = static_cast<float>(f->strength * (1.0 - d * d));
                    for (int ch = 0; ch < 3; ++ch) {
                        p[ch] = std::max(p[ch], s * kCounter.od[ch] + p[ch] * 0.5f);
                    }
                }
            }
        }
        for (const Granule *g : granuleBuckets[static_cast<size_t>(tile)]) {
            const double gx = nearest(g->x, ox);
            const double gy = nearest(g->y, oy);
            const int x0 = std::max(ox, int(std::floor(gx - g->r)));
            const int x1 = std::min(ox + kTile - 1, int(std::ceil(gx + g->r)));
            const int y0 = std::max(oy, int(std::floor(gy - g->r)));
            const int y1 = std::min(oy + kTile - 1, int(std::ceil(gy + g->r)));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const double d2 = ((x - gx) * (x - gx) + (y - gy) * (y - gy)) / (g->r * g->r);
                    if (d2 >= 1.0) {
                        continue;
                    }
                    float *p = &od[(static_cast<size_t>(y - oy) * kTile + (x - ox)) * 3];
                    for (int ch = 0; ch < 3; ++ch) {
                        p[ch] += static_cast<float>(g->strength * (1.0 - d2) * kNuclear.od[ch]);
                    }
                }
            }
        }
        uint64_t tileSum[3] = { 0, 0, 0 };
        // In locals: the byte stores below could otherwise change the table's own pointer.
        const uint8_t *const table = transmission.data();
        const int lastIndex = static_cast<int>(transmission.size()) - 1;
        for (int y = 0; y < kTile; ++y) {
            uint8_t *out = &m_full[(static_cast<size_t>(oy + y) * kSize + ox) * 3];
            const float *p = &od[static_cast<size_t>(y) * kTile * 3];
            for (int i = 0; i < kTile * 3; ++i) {
                const int index = static_cast<int>(std::max(0.0f, p[i]) * 256.0f);
                out[i] = table[std::min(index, lastIndex)];
            }
            for (int i = 0; i < kTile * 3; i += 3) {
                tileSum[0] += out[i];
                tileSum[1] += out[i + 1];
                tileSum[2] += out[i + 2];
            }
        }
        // The tile's blocks of the binning-2 level and of the two copies for the defocus, while
        // its pixels are still in the cache: blocks never cross a tile.
        boxDownsampleBlocks(
            m_full.data(), kSize, 2, ox / 2, (ox + kTile) / 2, oy / 2, (oy + kTile) / 2, level2);
        boxDownsampleBlocks(m_full.data(),
                            kSize,
                            4,
                            ox / 4,
                            (ox + kTile) / 4,
                            oy / 4,
                            (oy + kTile) / 4,
                            m_blurNear.data());
        boxDownsampleBlocks(m_full.data(),
                            kSize,
                            16,
                            ox / 16,
                            (ox + kTile) / 16,
                            oy / 16,
                            (oy + kTile) / 16,
                            m_blurFar.data());
        std::lock_guard<std::mutex> lock(sumMutex);
        for (int c = 0; c < 3; ++c) {
            sum[c] += tileSum[c];
        }
    };

    // The tiles a frame at the stage's start reads come first.
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass) {
        for (int tile = 0; tile < kTiles * kTiles; ++tile) {
            const bool early = tile / kTiles * kTile < 2304 && tile % kTiles * kTile < 3840;
            if (early == (pass == 0)) {
                order.push_back(tile);
            }
        }
    }
    parallelFor(kTiles * kTiles, [&](int i) {
        thread_local std::vector<float> od;
        od.resize(static_cast<size_t>(kTile) * kTile * 3);
        renderTile(order[static_cast<size_t>(i)], od);
    });
    // The level the cameras' default sizes read is made with the specimen.
    std::call_once(m_levelOnce[2], [] {});

    // Whole numbers far below 2^53: the same means in whatever order they are summed.
    const double pixels = double(kSize) * kSize;
    for (int c = 0; c < 3; ++c) {
        m_mean[c] = static_cast<double>(sum[c]) / pixels;
    }

    boxBlur(m_blurNear, kBlurNearSize);
    boxBlur(m_blurFar, kBlurFarSize);

    const uint64_t heightSeed = mix(seed + 4);
    m_height.resize(static_cast<size_t>(kHeightSize) * kHeightSize);
    parallelFor(kHeightSize, [&](int y) {
        for (int x = 0; x < kHeightSize; ++x) {
            const double px = (x + 0.5) * kHeightCell;
            const double py = (y + 0.5) * kHeightCell;
            const double n = 0.7 * valueNoise(heightSeed, 12, px, py)
                + 0.3 * valueNoise(heightSeed + 1, 40, px, py);
            m_height[static_cast<size_t>(y) * kHeightSize + x]
                = static_cast<float>((2.0 * n - 1.0) * kRelief);
        }
    });
}

} // namespace sim
