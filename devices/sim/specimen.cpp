#include "specimen.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <emmintrin.h>

#include "common.h"
#include "parallel.h"
#include "picture.h"

namespace sim {

namespace {

constexpr uint64_t kSeed = 0x5eedc0ffee15ULL;
constexpr int kTile = Specimen::kTile;
constexpr int kTiles = Specimen::kTiles;

// A tile's state: free, taken by a worker of the making in advance, taken by a thread a frame
// waits on, being written into the specimen, made.
constexpr uint8_t kTileFree = 0;
constexpr uint8_t kTileBehind = 1;
constexpr uint8_t kTileTaken = 2;
constexpr uint8_t kTilePublishing = 3;
constexpr uint8_t kTileMade = 4;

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

// The calling thread, and the threads it starts from then on, yield to the host's threads: nice
// 10, a tenth of their share where they meet on a busy core. A refusal leaves the thread as it was.
void runBehindTheHost()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

// Whether the specimen, once asked for, is made in advance behind the host (prepare) rather than
// for a stream that is waiting.
std::atomic<bool> g_behindTheHost { false };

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

// Calls visit(tile) for every tile the box touches, with the box wrapped around the specimen.
template<typename Visit>
void forTiles(const Box &box, Visit visit)
{
    for (int ty = static_cast<int>(std::floor(box.y0 / double(kTile)));
         ty <= static_cast<int>(std::floor(box.y1 / double(kTile)));
         ++ty) {
        for (int tx = static_cast<int>(std::floor(box.x0 / double(kTile)));
             tx <= static_cast<int>(std::floor(box.x1 / double(kTile)));
             ++tx) {
            const int wx = ((tx % kTiles) + kTiles) % kTiles;
            const int wy = ((ty % kTiles) + kTiles) % kTiles;
            visit(wy * kTiles + wx);
        }
    }
}

// The objects each tile touches, in the order of the objects, every tile's list in one array:
// counted first and then filled, so that no list grows a page at a time.
template<typename T>
class Buckets
{
public:
    struct Range
    {
        const T *const *first;
        const T *const *last;
        const T *const *begin() const { return first; }
        const T *const *end() const { return last; }
    };

    template<typename Objects, typename BoxOf>
    Buckets(const Objects &objects, BoxOf boxOf)
        : m_start(static_cast<size_t>(kTiles) * kTiles + 1, 0)
    {
        for (const T &object : objects) {
            forTiles(boxOf(object), [&](int tile) { ++m_start[static_cast<size_t>(tile) + 1]; });
        }
        for (size_t t = 1; t < m_start.size(); ++t) {
            m_start[t] += m_start[t - 1];
        }
        m_objects.resize(m_start.back());
        std::vector<uint32_t> next(m_start.begin(), m_start.end() - 1);
        for (const T &object : objects) {
            forTiles(boxOf(object),
                     [&](int tile) { m_objects[next[static_cast<size_t>(tile)]++] = &object; });
        }
    }

    Range operator[](size_t tile) const
    {
        return { m_objects.data() + m_start[tile], m_objects.data() + m_start[tile + 1] };
    }

private:
    std::vector<uint32_t> m_start;
    std::vector<const T *> m_objects;
};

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

// The same for one tile of the specimen, kTile pixels across in its own rows: its blocks into dst,
// dstSize pixels across, from block (dstX, dstY) on.
void boxDownsampleTile(
    const uint8_t *tile, int factor, uint8_t *dst, int dstSize, int dstX, int dstY)
{
    const int blocks = kTile / factor;
    const int area = factor * factor;
    for (int y = 0; y < blocks; ++y) {
        uint8_t *out = &dst[(static_cast<size_t>(dstY + y) * dstSize + dstX) * 3];
        for (int x = 0; x < blocks; ++x) {
            int sum[3] = { 0, 0, 0 };
            for (int j = 0; j < factor; ++j) {
                const uint8_t *row
                    = tile + (static_cast<size_t>(y * factor + j) * kTile + x * factor) * 3;
                for (int i = 0; i < factor * 3; i += 3) {
                    sum[0] += row[i];
                    sum[1] += row[i + 1];
                    sum[2] += row[i + 2];
                }
            }
            for (int c = 0; c < 3; ++c) {
                out[3 * x + c] = static_cast<uint8_t>((sum[c] + area / 2) / area);
            }
        }
    }
}

// Rows of a tile into the specimen past the cache (a whole row of 16-byte blocks, both ends
// aligned): the specimen is far larger than the cache, and written once, so its lines need not
// be read in first. Ordered before whatever is stored after by the fence of the caller.
void streamTile(const uint8_t *tile, uint8_t *dst, size_t dstStride)
{
    constexpr int kBlocks = kTile * 3 / 16;
    static_assert(kTile * 3 % 16 == 0, "a tile row is whole 16-byte blocks");
    for (int y = 0; y < kTile; ++y) {
        const auto *from
            = reinterpret_cast<const __m128i *>(tile + static_cast<size_t>(y) * kTile * 3);
        auto *to = reinterpret_cast<__m128i *>(dst + static_cast<size_t>(y) * dstStride);
        for (int i = 0; i < kBlocks; ++i) {
            _mm_stream_si128(to + i, _mm_load_si128(from + i));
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

} // namespace

// One row of the background's optical density, red, green, blue: a wash interpolated from a grid
// kStep pixels apart (rows wash0 and wash1 around it, wty of the way down), a grain lattice kCell
// pixels apart (rows grain0, grain1, gty of the way down) and a grain of every pixel from its
// hash. Phases of their own over the row, which the compiler makes vector code of, wider where
// the processor has it; every value the same as pixel by pixel.
template<int kStep, int kCell, int kWidth>
inline __attribute__((always_inline)) void backgroundRowOf(const double *wash0,
                                                           const double *wash1,
                                                           double wty,
                                                           const double *grain0,
                                                           const double *grain1,
                                                           double gty,
                                                           uint64_t grainSeed,
                                                           int x0,
                                                           int y,
                                                           float *out)
{
    double washOd[kWidth], lattice[kWidth], hash[kWidth];
    const uint64_t rowKey = grainSeed ^ static_cast<uint32_t>(y);
    for (int x = 0; x < kWidth; ++x) {
        const uint64_t h
            = mix(rowKey ^ (static_cast<uint64_t>(static_cast<uint32_t>(x0 + x)) << 32)) >> 11;
        // The 53 bits in two parts that convert exactly, summed exactly: hash01's value.
        const int32_t hi = static_cast<int32_t>(h >> 26);
        const int32_t lo = static_cast<int32_t>(h & 0x3ffffff);
        hash[x] = (double(hi) * 67108864.0 + double(lo)) * (1.0 / 9007199254740992.0);
    }
    for (int wi = 0; wi < kWidth / kStep; ++wi) {
        const double top0 = wash0[wi], topStep = wash0[wi + 1] - wash0[wi];
        const double bottom0 = wash1[wi], bottomStep = wash1[wi + 1] - wash1[wi];
        for (int k = 0; k < kStep; ++k) {
            const double wtx = double(k) / kStep;
            const double top = top0 + topStep * wtx;
            const double bottom = bottom0 + bottomStep * wtx;
            washOd[wi * kStep + k] = top + (bottom - top) * wty;
        }
    }
    for (int gi = 0; gi < kWidth / kCell; ++gi) {
        const double top0 = grain0[gi], topStep = grain0[gi + 1] - grain0[gi];
        const double bottom0 = grain1[gi], bottomStep = grain1[gi + 1] - grain1[gi];
        for (int k = 0; k < kCell; ++k) {
            const double gtx = smooth(double(k) / kCell);
            const double top = top0 + topStep * gtx;
            const double bottom = bottom0 + bottomStep * gtx;
            lattice[gi * kCell + k] = top + (bottom - top) * gty;
        }
    }
    for (int x = 0; x < kWidth; ++x) {
        const double grain = 0.035 * (hash[x] - 0.5) + 0.05 * (lattice[x] - 0.5);
        for (int ch = 0; ch < 3; ++ch) {
            out[3 * x + ch] = static_cast<float>(washOd[x] * kCounter.od[ch] + grain * 0.6);
        }
    }
}

__attribute__((target_clones("avx2", "default"))) void backgroundRow(const double *wash0,
                                                                     const double *wash1,
                                                                     double wty,
                                                                     const double *grain0,
                                                                     const double *grain1,
                                                                     double gty,
                                                                     uint64_t grainSeed,
                                                                     int x0,
                                                                     int y,
                                                                     float *out)
{
    backgroundRowOf<8, Specimen::kSize / 1024, kTile>(
        wash0, wash1, wty, grain0, grain1, gty, grainSeed, x0, y, out);
}

// Every coordinate wraps around the period. While the specimen is in the making, a row is handed
// out once the tiles under it are made; the defocused copies, the heights and the other levels once
// the whole specimen is.
class Specimen::PeriodicView : public Scene::View
{
public:
    PeriodicView(const Specimen &specimen, long long y1)
        : m_specimen(specimen)
        , m_y1(y1)
        , m_made(specimen.made())
    { }

    const uint8_t *rowRun(long long x, long long y, int count, int *run) override
    {
        const int sx = wrap(x, kSize);
        const int sy = wrap(y, kSize);
        *run = std::min(count, kSize - sx);
        if (!m_made) {
            waitTiles(y, sy / kTile, sx / kTile, (sx + *run - 1) / kTile);
        }
        return m_specimen.m_full.data() + (static_cast<size_t>(sy) * kSize + sx) * 3;
    }

    const uint8_t *binnedRun(int binning, long long x, long long y, int count, int *run) override
    {
        if (binning == 1) {
            return rowRun(x, y, count, run);
        }
        const int px = wrap(x, binning), py = wrap(y, binning);
        // A level wraps at its own size, which for binning 3 is a pixel short of the period.
        const int size = levelSize(binning);
        const int sx = wrap((x - px) / binning, size);
        const int sy = wrap((y - py) / binning, size);
        const uint8_t *level = nullptr;
        if (binning == 2 && px == 0 && py == 0) {
            *run = std::min(count, size - sx);
            if (!m_made) {
                // The level's blocks never cross a tile of the specimen.
                waitTiles(y, 2 * sy / kTile, 2 * sx / kTile, 2 * (sx + *run - 1) / kTile);
            }
            level = m_specimen.m_levels[2].data();
        } else {
            level = m_specimen.level(binning, px, py);
            if (!level) {
                return nullptr;
            }
            *run = std::min(count, size - sx);
        }
        return level + (static_cast<size_t>(sy) * size + sx) * 3;
    }

    void blurRow(int factor, long long col, long long row, int count, uint8_t *out) override
    {
        if (factor == 4) {
            copyWrapped(m_specimen.blurNear(), kBlurNearSize, col, row, count, out);
        } else {
            copyWrapped(m_specimen.blurFar(), kBlurFarSize, col, row, count, out);
        }
    }

    float height(long long x, long long y) override
    {
        if (!m_made) {
            m_specimen.waitMade();
            m_made = true;
        }
        return m_specimen.heightAt(static_cast<int>(x & kMask), static_cast<int>(y & kMask));
    }

private:
    // Tiles col0 to col1 of tile row ty, read from specimen row y on, each waited for once by this
    // view. The first of them not made yet has this thread make them, and the same columns of
    // the tile rows below down to the view's end: the rows the frame reads next.
    void waitTiles(long long y, int ty, int col0, int col1)
    {
        const uint32_t want = ((2u << col1) - 1u) & ~((1u << col0) - 1u);
        if ((m_seen[ty] & want) == want) {
            return;
        }
        for (int tx = col0; tx <= col1; ++tx) {
            if (!m_specimen.tileMade(tx, ty)) {
                const long long rows = std::max(1LL, (m_y1 - 1) / kTile - y / kTile + 1);
                const int bands = static_cast<int>(std::min<long long>(kTiles, rows));
                std::vector<int> tiles;
                for (int band = 0; band < bands; ++band) {
                    for (int col = col0; col <= col1; ++col) {
                        const int tile = (ty + band) % kTiles * kTiles + col;
                        if (m_specimen.tileOpen(tile)) {
                            tiles.push_back(tile);
                        }
                    }
                }
                m_specimen.hurry(std::move(tiles));
                break;
            }
        }
        for (int tx = col0; tx <= col1; ++tx) {
            m_specimen.waitTile(tx, ty);
        }
        m_seen[ty] |= want;
    }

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

    static_assert(kTiles <= 31, "a tile row's columns are bits of one word");
    const Specimen &m_specimen;
    const long long m_y1; // the end of the rows the frame reads
    bool m_made; // the whole specimen, seen made when the view began or since
    uint32_t m_seen[kTiles] = {}; // per tile row, the columns seen made
};

const Specimen &Specimen::shared()
{
    // Never destroyed: a camera the host leaves streaming at exit, or the worker making it, may
    // still be reading it while the library's statics go.
    static Specimen *const specimen = [] {
        auto *made = new Specimen;
        // Detached: the libraries stay loaded for the life of the process.
        const bool behind = g_behindTheHost.load(std::memory_order_relaxed);
        std::thread([made, behind] { made->generate(behind); }).detach();
        return made;
    }();
    return *specimen;
}

void Specimen::prepare()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Made in advance, while the host starts: the host's own start (its first window) comes
        // first, so the threads that make the tables and the specimen, and the workers they
        // start, which inherit it, run at a lower priority. A stream that asks for the specimen
        // meanwhile waits for the tiles it reads; when the processor is not fully taken (the
        // usual case) they are made at full speed. Detached: the libraries stay loaded for the
        // life of the process.
        std::thread([] {
            runBehindTheHost();
            preparePictureTables();
        }).detach();
        // The specimen itself (its buffers, not yet touched) on this thread: a stream that asks
        // for it next never waits for a thread behind the host to hand it over.
        g_behindTheHost.store(true, std::memory_order_relaxed);
        shared();
    });
}

Specimen::Specimen()
{
    // Laid out before anyone can read: the pointers never change while the tiles are made. The
    // pages are first touched by the workers that write them.
    m_full.resize(static_cast<size_t>(kSize) * kSize * 3);
    m_levels[2].resize(static_cast<size_t>(levelSize(2)) * levelSize(2) * 3);
    m_blurNear.resize(static_cast<size_t>(kBlurNearSize) * kBlurNearSize * 3);
    m_blurFar.resize(static_cast<size_t>(kBlurFarSize) * kBlurFarSize * 3);
    m_height.resize(static_cast<size_t>(kHeightSize) * kHeightSize);
}

void Specimen::waitMadeSlow() const
{
    // The tiles still to make, on this thread's side; the copies and heights after them come from
    // the making in advance.
    std::vector<int> tiles;
    for (int tile = 0; tile < kTiles * kTiles; ++tile) {
        if (!tileMade(tile % kTiles, tile / kTiles)) {
            tiles.push_back(tile);
        }
    }
    if (!tiles.empty()) {
        hurry(std::move(tiles));
    }
    waitWoken(m_madeMutex, m_madeChanged, [&] { return m_made.load(std::memory_order_acquire); });
}

bool Specimen::tileMade(int tx, int ty) const
{
    return m_tileState[ty * kTiles + tx].load(std::memory_order_acquire) == kTileMade;
}

void Specimen::waitTile(int tx, int ty) const
{
    const std::atomic<uint8_t> &tile = m_tileState[ty * kTiles + tx];
    if (tile.load(std::memory_order_acquire) == kTileMade) {
        return;
    }
    waitWoken(m_madeMutex, m_madeChanged, [&] {
        return tile.load(std::memory_order_acquire) == kTileMade;
    });
}

std::unique_ptr<Scene::View>
Specimen::view(long long x0, long long y0, long long x1, long long y1, int binning) const
{
    if (!made() && binning <= 2) {
        // The tiles under the frame start at once, on threads of this one's priority, the ones
        // the frame covers most first (the others hold only the margin around it), while the
        // frame's own thread gets on with the rest of its making.
        const auto cover = [](long long from, long long to, long long *parts) {
            to = std::min(to, from + kSize);
            for (long long v = from; v < to;) {
                const long long next = std::min(to, (v / kTile + (v % kTile < 0 ? 0 : 1)) * kTile);
                const long long end = next > v ? next : v + 1;
                parts[((v % kSize + kSize) % kSize) / kTile] += end - v;
                v = end;
            }
        };
        long long coverX[kTiles] = {}, coverY[kTiles] = {};
        cover(x0, x1, coverX);
        cover(y0, y1, coverY);
        std::vector<std::pair<long long, int>> covered;
        const int band0 = static_cast<int>(((y0 % kSize + kSize) % kSize) / kTile);
        const int col0 = static_cast<int>(((x0 % kSize + kSize) % kSize) / kTile);
        for (int b = 0; b < kTiles; ++b) {
            for (int c = 0; c < kTiles; ++c) {
                const int ty = (band0 + b) % kTiles, tx = (col0 + c) % kTiles;
                const int tile = ty * kTiles + tx;
                if (coverX[tx] > 0 && coverY[ty] > 0 && tileOpen(tile)) {
                    covered.emplace_back(coverX[tx] * coverY[ty], tile);
                }
            }
        }
        std::stable_sort(covered.begin(), covered.end(), [](const auto &a, const auto &b) {
            return a.first > b.first;
        });
        std::vector<int> tiles;
        for (const auto &c : covered) {
            tiles.push_back(c.second);
        }
        if (!tiles.empty()) {
            // Detached: the specimen outlives every thread.
            std::thread([this, tiles = std::move(tiles)] { drawHurried(tiles); }).detach();
        }
    }
    return std::make_unique<PeriodicView>(*this, y1);
}

const uint8_t *Specimen::level(int binning) const
{
    binning = std::clamp(binning, 1, kMaxBinning);
    waitMade();
    if (binning <= 2) {
        return binning == 1 ? m_full.data() : m_levels[2].data();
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
    waitMade();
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

// What every tile is drawn from: the specimen's objects and, per tile, those that touch it, from
// the fixed seed. Made by the first thread that needs it.
struct Specimen::Plan
{
    explicit Plan(uint64_t seed);

    Random rnd; // first: the objects below take their values from it in this order
    std::vector<Cell> cells;
    BigVector<Fibre> fibres;
    BigVector<Granule> granules;
    Buckets<Cell> cellBuckets;
    Buckets<Fibre> fibreBuckets;
    Buckets<Granule> granuleBuckets;
    uint64_t backgroundSeed;
    uint64_t grainSeed;
    std::vector<uint8_t> transmission; // exp(-od) for od in steps of 1/256
};

namespace {

// Cells cluster where a coarse noise field is high and leave open areas elsewhere, so that every
// part of the specimen looks different from the others at any scale.
// Room for all from the start, the larger in huge pages: growing buffers of this size a page
// fault at a time costs more than drawing what fills them.
std::vector<Cell> makeCells(Random &rnd, uint64_t seed)
{
    std::vector<Cell> cells;
    cells.reserve(2200);
    const uint64_t densitySeed = mix(seed + 1);
    while (cells.size() < 2200) {
        const double x = rnd.uniform(0, Specimen::kSize);
        const double y = rnd.uniform(0, Specimen::kSize);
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
    return cells;
}

BigVector<Fibre> makeFibres(Random &rnd)
{
    BigVector<Fibre> fibres;
    fibres.reserve(260 * 110);
    for (int f = 0; f < 260; ++f) {
        double x = rnd.uniform(0, Specimen::kSize);
        double y = rnd.uniform(0, Specimen::kSize);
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
    return fibres;
}

BigVector<Granule> makeGranules(Random &rnd)
{
    BigVector<Granule> granules;
    granules.reserve(
        std::max<size_t>(26000, HugePageAllocator<Granule>::kHugeFrom / sizeof(Granule)));
    for (int g = 0; g < 26000; ++g) {
        granules.push_back({ rnd.uniform(0, Specimen::kSize),
                             rnd.uniform(0, Specimen::kSize),
                             rnd.uniform(0.7, 2.0),
                             static_cast<float>(rnd.uniform(0.2, 0.9)) });
    }
    return granules;
}

std::vector<uint8_t> makeTransmission()
{
    std::vector<uint8_t> transmission(256 * 12);
    for (size_t i = 0; i < transmission.size(); ++i) {
        transmission[i] = static_cast<uint8_t>(std::lround(255.0 * std::exp(-double(i) / 256.0)));
    }
    return transmission;
}

// Rows of a tile drawn at a time: the densities of a strip stay in the cache while the objects
// over it are added, and a worker's buffers are small (fresh memory is slow to touch the first
// time, on some machines more than the drawing). A multiple of the largest block the tile's
// copies take (16).
constexpr int kStrip = 32;

// What a thread draws a tile in: its bytes whole (handed out only once the tile is drawn), the
// densities a strip at a time.
struct TileScratch
{
    alignas(64) uint8_t bytes[kTile * kTile * 3];
    float od[kStrip * kTile * 3];
};

// Scratch kept for the next thread that draws a tile: the threads of the making come and go,
// their buffers' pages stay touched. Without a lock, which a thread behind the host could hold
// while the system keeps it from running.
class ScratchPool
{
public:
    std::unique_ptr<TileScratch> take()
    {
        for (std::atomic<TileScratch *> &slot : m_slots) {
            if (TileScratch *s = slot.exchange(nullptr, std::memory_order_acquire)) {
                return std::unique_ptr<TileScratch>(s);
            }
        }
        return std::make_unique<TileScratch>();
    }
    void give(std::unique_ptr<TileScratch> s)
    {
        for (std::atomic<TileScratch *> &slot : m_slots) {
            TileScratch *empty = nullptr;
            if (slot.compare_exchange_strong(empty, s.get(), std::memory_order_release)) {
                s.release();
                return;
            }
        }
    }

private:
    std::atomic<TileScratch *> m_slots[16] = {};
};

// Never destroyed: a detached worker may still hand its buffer back at exit.
ScratchPool &g_scratchPool = *new ScratchPool;

} // namespace

Specimen::Plan::Plan(uint64_t seed)
    : rnd(seed)
    , cells(makeCells(rnd, seed))
    , fibres(makeFibres(rnd))
    , granules(makeGranules(rnd))
    , cellBuckets(cells,
                  [](const Cell &c) {
                      const double r = std::max(c.rx, c.ry) + 1;
                      return Box { int(std::floor(c.cx - r)),
                                   int(std::floor(c.cy - r)),
                                   int(std::ceil(c.cx + r)),
                                   int(std::ceil(c.cy + r)) };
                  })
    , fibreBuckets(fibres,
                   [](const Fibre &f) {
                       const double w = f.halfWidth + 1;
                       return Box { int(std::floor(std::min(f.x0, f.x1) - w)),
                                    int(std::floor(std::min(f.y0, f.y1) - w)),
                                    int(std::ceil(std::max(f.x0, f.x1) + w)),
                                    int(std::ceil(std::max(f.y0, f.y1) + w)) };
                   })
    , granuleBuckets(granules,
                     [](const Granule &g) {
                         return Box { int(std::floor(g.x - g.r)),
                                      int(std::floor(g.y - g.r)),
                                      int(std::ceil(g.x + g.r)),
                                      int(std::ceil(g.y + g.r)) };
                     })
    , backgroundSeed(mix(seed + 2))
    , grainSeed(mix(seed + 3))
    , transmission(makeTransmission())
{ }

const Specimen::Plan &Specimen::plan() const
{
    if (const Plan *p = m_plan.load(std::memory_order_acquire)) {
        return *p;
    }
    // Made by the first thread to ask, the others wait: every thread that asks runs at the
    // host's priority (the making in advance makes them before it goes behind the host).
    if (!m_planTaken.exchange(true, std::memory_order_acq_rel)) {
        auto *made = new Plan(kSeed);
        m_plan.store(made, std::memory_order_release);
        m_madeChanged.notify_all();
        return *made;
    }
    waitWoken(m_madeMutex, m_madeChanged, [&] {
        return m_plan.load(std::memory_order_acquire) != nullptr;
    });
    return *m_plan.load(std::memory_order_acquire);
}

void Specimen::drawTile(
    const Plan &plan, int tile, float *od, uint8_t *bytes, uint64_t tileSum[3]) const
{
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
                + 0.05 * valueNoise(plan.backgroundSeed, 16, gx, gy)
                + 0.03 * valueNoise(plan.backgroundSeed + 7, 64, gx, gy);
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
                plan.grainSeed + 5, (ox / kGrainCell + i) % 1024, (oy / kGrainCell + j) % 1024);
        }
    }
    tileSum[0] = tileSum[1] = tileSum[2] = 0;
    // In locals: the byte stores below could otherwise change the table's own pointer.
    const uint8_t *const table = plan.transmission.data();
    const int lastIndex = static_cast<int>(plan.transmission.size()) - 1;
    // Strip by strip, every pixel gets the same sums in the same order as over the whole tile.
    for (int strip = 0; strip < kTile; strip += kStrip) {
        const int sy0 = oy + strip;
        const int sy1 = sy0 + kStrip - 1;
        for (int y = strip; y < strip + kStrip; ++y) {
            const int wj = y / kStep;
            const double wty = double(y % kStep) / kStep;
            const int gj = y / kGrainCell;
            const double gty = smooth(double(y % kGrainCell) / kGrainCell);
            const double *washRow = &wash[static_cast<size_t>(wj * kGrid)];
            const double *grainRow = &grainLattice[static_cast<size_t>(gj * kGrainGrid)];
            backgroundRow(washRow,
                          washRow + kGrid,
                          wty,
                          grainRow,
                          grainRow + kGrainGrid,
                          gty,
                          plan.grainSeed,
                          ox,
                          oy + y,
                          &od[static_cast<size_t>(y - strip) * kTile * 3]);
        }
        for (const Cell *c : plan.cellBuckets[static_cast<size_t>(tile)]) {
            const double cx = nearest(c->cx, ox);
            const double cy = nearest(c->cy, oy);
            const double r = std::max(c->rx, c->ry) + 1;
            const int x0 = std::max(ox, int(std::floor(cx - r)));
            const int x1 = std::min(ox + kTile - 1, int(std::ceil(cx + r)));
            const int y0 = std::max(sy0, int(std::floor(cy - r)));
            const int y1 = std::min(sy1, int(std::ceil(cy + r)));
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
                    float *p = &od[(static_cast<size_t>(y - sy0) * kTile + (x - ox)) * 3];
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
        for (const Fibre *f : plan.fibreBuckets[static_cast<size_t>(tile)]) {
            const double shiftX = nearest(f->x0, ox) - f->x0;
            const double shiftY = nearest(f->y0, oy) - f->y0;
            const double ax = f->x0 + shiftX, ay = f->y0 + shiftY;
            const double bx = f->x1 + shiftX, by = f->y1 + shiftY;
            const double w = f->halfWidth + 1;
            const int x0 = std::max(ox, int(std::floor(std::min(ax, bx) - w)));
            const int x1 = std::min(ox + kTile - 1, int(std::ceil(std::max(ax, bx) + w)));
            const int y0 = std::max(sy0, int(std::floor(std::min(ay, by) - w)));
            const int y1 = std::min(sy1, int(std::ceil(std::max(ay, by) + w)));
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
                    float *p = &od[(static_cast<size_t>(y - sy0) * kTile + (x - ox)) * 3];
                    // Segments overlap at their joints: keep the strongest, do not add them up.
                    const float s = static_cast<float>(f->strength * (1.0 - d * d));
                    for (int ch = 0; ch < 3; ++ch) {
                        p[ch] = std::max(p[ch], s * kCounter.od[ch] + p[ch] * 0.5f);
                    }
                }
            }
        }
        for (const Granule *g : plan.granuleBuckets[static_cast<size_t>(tile)]) {
            const double gx = nearest(g->x, ox);
            const double gy = nearest(g->y, oy);
            const int x0 = std::max(ox, int(std::floor(gx - g->r)));
            const int x1 = std::min(ox + kTile - 1, int(std::ceil(gx + g->r)));
            const int y0 = std::max(sy0, int(std::floor(gy - g->r)));
            const int y1 = std::min(sy1, int(std::ceil(gy + g->r)));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const double d2 = ((x - gx) * (x - gx) + (y - gy) * (y - gy)) / (g->r * g->r);
                    if (d2 >= 1.0) {
                        continue;
                    }
                    float *p = &od[(static_cast<size_t>(y - sy0) * kTile + (x - ox)) * 3];
                    for (int ch = 0; ch < 3; ++ch) {
                        p[ch] += static_cast<float>(g->strength * (1.0 - d2) * kNuclear.od[ch]);
                    }
                }
            }
        }
        for (int y = strip; y < strip + kStrip; ++y) {
            uint8_t *out = &bytes[static_cast<size_t>(y) * kTile * 3];
            const float *p = &od[static_cast<size_t>(y - strip) * kTile * 3];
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
    }
}

bool Specimen::publishTile(int tile, uint8_t taken, const uint8_t *bytes, const uint64_t tileSum[3])
{
    // One thread writes a tile into the specimen: the one that holds it as it took it (a thread a
    // frame waits on takes over a tile from a worker behind the host, which then throws away its
    // copy of the same bytes).
    uint8_t now = taken;
    if (!m_tileState[tile].compare_exchange_strong(
            now, kTilePublishing, std::memory_order_acquire)) {
        return false;
    }
    std::atomic<uint8_t> &state = m_tileState[tile];
    const int ox = (tile % kTiles) * kTile;
    const int oy = (tile / kTiles) * kTile;
    // The tile's blocks of the binning-2 level and of the two copies for the defocus, from its
    // pixels still in the cache: blocks never cross a tile.
    boxDownsampleTile(bytes, 2, m_levels[2].data(), levelSize(2), ox / 2, oy / 2);
    boxDownsampleTile(bytes, 4, m_blurNear.data(), kBlurNearSize, ox / 4, oy / 4);
    boxDownsampleTile(bytes, 16, m_blurFar.data(), kBlurFarSize, ox / 16, oy / 16);
    streamTile(bytes, &m_full[(static_cast<size_t>(oy) * kSize + ox) * 3], kSize * 3);
    // The streamed stores are seen before the tile is told made.
    _mm_sfence();
    for (int c = 0; c < 3; ++c) {
        m_sum[c].fetch_add(tileSum[c], std::memory_order_relaxed);
    }
    state.store(kTileMade, std::memory_order_release);
    m_madeChanged.notify_all();
    return true;
}

void Specimen::makeTile(const Plan &plan, int tile, uint8_t taken)
{
    std::unique_ptr<TileScratch> scratch = g_scratchPool.take();
    uint64_t tileSum[3];
    drawTile(plan, tile, scratch->od, scratch->bytes, tileSum);
    if (taken == kTileBehind) {
        // Never while a frame's threads are making tiles: they would wait for this thread to
        // finish writing one they want, and the system may hold it back for long.
        pollUntil([&] { return m_hurries.load(std::memory_order_acquire) == 0; });
    }
    publishTile(tile, taken, scratch->bytes, tileSum);
    g_scratchPool.give(std::move(scratch));
}

bool Specimen::tileOpen(int tile) const
{
    const uint8_t state = m_tileState[tile].load(std::memory_order_relaxed);
    return state == kTileFree || state == kTileBehind;
}

void Specimen::hurry(std::vector<int> tiles) const
{
    drawHurried(tiles);
    for (int tile : tiles) {
        waitTile(tile % kTiles, tile / kTiles);
    }
}

void Specimen::drawHurried(const std::vector<int> &tiles) const
{
    // Drawn on this thread and on threads it starts, which share its priority: what a frame
    // waits for is never left to the workers that run behind the host, which a busy machine
    // may hold back for seconds. The making is no change a reader sees: only tiles not yet made
    // are written, each by one thread.
    if (tiles.empty()) {
        return;
    }
    auto *self = const_cast<Specimen *>(this);
    const Plan &p = plan();
    const int count = static_cast<int>(tiles.size());
    self->m_hurries.fetch_add(1, std::memory_order_relaxed);
    // First the tiles nobody took; then those a worker behind the host took, drawn again here
    // (the first copy written wins).
    parallelFor(2 * count, [&](int i) {
        const int tile = tiles[static_cast<size_t>(i % count)];
        uint8_t now = i < count ? kTileFree : kTileBehind;
        if (self->m_tileState[tile].compare_exchange_strong(
                now, kTileTaken, std::memory_order_relaxed)) {
            self->makeTile(p, tile, kTileTaken);
        }
    });
    self->m_hurries.fetch_sub(1, std::memory_order_relaxed);
}

void Specimen::generate(bool behind)
{
    // The objects first (a few milliseconds), then the tiles behind the host (the workers
    // started from here on inherit it).
    const Plan &p = plan();
    if (behind) {
        runBehindTheHost();
    }
    // The tiles a frame at the stage's start reads come last: a first frame opened meanwhile
    // makes those on its own threads, and finds none of them held by a worker here.
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass) {
        for (int tile = 0; tile < kTiles * kTiles; ++tile) {
            const bool early = tile / kTiles * kTile < 2304 && tile % kTiles * kTile < 3840;
            if (early == (pass == 1)) {
                order.push_back(tile);
            }
        }
    }
    parallelFor(kTiles * kTiles, [&](int i) {
        // While a frame's own threads draw what it waits for, these stand aside: fewer threads
        // for the processor and the memory to share.
        pollUntil([&] { return m_hurries.load(std::memory_order_relaxed) == 0; });
        const int tile = order[static_cast<size_t>(i)];
        uint8_t now = kTileFree;
        if (m_tileState[tile].compare_exchange_strong(
                now, kTileBehind, std::memory_order_relaxed)) {
            makeTile(p, tile, kTileBehind);
        }
    });
    // Tiles a frame's threads took may still be in the drawing.
    for (int tile = 0; tile < kTiles * kTiles; ++tile) {
        pollUntil([&] { return m_tileState[tile].load(std::memory_order_acquire) == kTileMade; });
    }

    // Whole numbers far below 2^53: the same means in whatever order they are summed.
    const double pixels = double(kSize) * kSize;
    for (int c = 0; c < 3; ++c) {
        m_mean[c] = static_cast<double>(m_sum[c].load(std::memory_order_relaxed)) / pixels;
    }

    boxBlur(m_blurNear, kBlurNearSize);
    boxBlur(m_blurFar, kBlurFarSize);

    const uint64_t heightSeed = mix(kSeed + 4);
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

    m_made.store(true, std::memory_order_release);
    m_madeChanged.notify_all();
}

} // namespace sim
