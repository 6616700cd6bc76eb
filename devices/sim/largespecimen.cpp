#include "largespecimen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common.h"

namespace sim {

namespace {

constexpr int kTile = LargeSpecimen::kTile;
// Objects belong to cells of this size and reach at most kReach beyond them, so a tile needs only
// the cells near it.
constexpr int kFeatureCell = 512;
constexpr int kReach = 400;
constexpr int kGridStep = 8; // smooth fields are evaluated this far apart and interpolated
constexpr int kGridPoints = kTile / kGridStep + 2;

long long floorDiv(long long v, long long d)
{
    const long long q = v / d;
    return (v % d != 0 && (v < 0) != (d < 0)) ? q - 1 : q;
}

uint64_t latticeKey(long long x, long long y)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) ^ static_cast<uint32_t>(y);
}

// Cache key of an item: kind 0 a tile, 1 a binned tile. Tile indices of the stage's range fit 28
// bits.
uint64_t itemKey(long long tx, long long ty, int kind)
{
    constexpr uint64_t kMask28 = (uint64_t(1) << 28) - 1;
    return ((static_cast<uint64_t>(tx) & kMask28) << 32)
        | ((static_cast<uint64_t>(ty) & kMask28) << 4) | static_cast<uint64_t>(kind);
}

double hash01(uint64_t seed, long long x, long long y)
{
    return static_cast<double>(mix(seed ^ latticeKey(x, y)) >> 11) * (1.0 / 9007199254740992.0);
}

class Random
{
public:
    explicit Random(uint64_t seed)
        : m_state(seed)
    { }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // A count whose mean is `mean`.
    int count(double mean)
    {
        const double whole = std::floor(mean);
        return static_cast<int>(whole) + (uniform() < mean - whole ? 1 : 0);
    }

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

// Value noise on a lattice `cell` specimen pixels wide, without any period.
double valueNoise(uint64_t seed, double cell, double x, double y)
{
    const double fx = x / cell, fy = y / cell;
    const double ix = std::floor(fx), iy = std::floor(fy);
    const double tx = smooth(fx - ix), ty = smooth(fy - iy);
    const long long i = static_cast<long long>(ix), j = static_cast<long long>(iy);
    const double a = hash01(seed, i, j), b = hash01(seed, i + 1, j);
    const double c = hash01(seed, i, j + 1), d = hash01(seed, i + 1, j + 1);
    const double top = a + (b - a) * tx;
    const double bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Tiles are made a pixel wider and higher than they are, the first column and row of their
// neighbours, so that their binned phases need no other tile.
constexpr int kSpan = kTile + 1;

// Value noise of a small lattice (a power of two, at most a tile) over one tile: the lattice
// values once, then a row at a time, smoothly interpolated.
class FineNoise
{
public:
    FineNoise(uint64_t seed, int cell, long long ox, long long oy)
        : m_cell(cell)
        , m_points(kTile / cell + 2)
        , m_values(static_cast<size_t>(m_points) * m_points)
    {
        for (int j = 0; j < m_points; ++j) {
            for (int i = 0; i < m_points; ++i) {
                m_values[static_cast<size_t>(j * m_points + i)]
                    = static_cast<float>(hash01(seed, ox / cell + i, oy / cell + j));
            }
        }
        m_weight.resize(static_cast<size_t>(cell));
        for (int k = 0; k < cell; ++k) {
            m_weight[static_cast<size_t>(k)] = static_cast<float>(smooth(double(k) / cell));
        }
    }

    // The noise of tile row y into out[0 .. kSpan).
    void row(int y, float *out) const
    {
        const int j = y / m_cell;
        const float ty = m_weight[static_cast<size_t>(y % m_cell)];
        const float *top = &m_values[static_cast<size_t>(j * m_points)];
        const float *bottom = top + m_points;
        float column[kTile / 2 + 2];
        for (int i = 0; i < m_points; ++i) {
            column[i] = top[i] + (bottom[i] - top[i]) * ty;
        }
        for (int i = 0, x = 0; x < kSpan; ++i) {
            const float a = column[i], d = column[i + 1] - column[i];
            for (int k = 0; k < m_cell && x < kSpan; ++k, ++x) {
                out[x] = a + d * m_weight[static_cast<size_t>(k)];
            }
        }
    }

private:
    int m_cell;
    int m_points;
    std::vector<float> m_values;
    std::vector<float> m_weight;
};

// A smooth field over one tile, evaluated every kGridStep pixels and interpolated linearly, a row
// at a time.
class Field
{
public:
    template<typename F>
    void fill(long long ox, long long oy, F f)
    {
        for (int j = 0; j < kGridPoints; ++j) {
            for (int i = 0; i < kGridPoints; ++i) {
                m_values[j * kGridPoints + i]
                    = static_cast<float>(f(static_cast<double>(ox + i * kGridStep),
                                           static_cast<double>(oy + j * kGridStep)));
            }
        }
    }
    // The field on tile row y into out[0 .. kSpan).
    void row(int y, float *out) const
    {
        const int j = y / kGridStep;
        const float ty = float(y % kGridStep) / kGridStep;
        const float *top = &m_values[j * kGridPoints];
        const float *bottom = top + kGridPoints;
        for (int i = 0, x = 0; x < kSpan; ++i) {
            const float a = top[i] + (bottom[i] - top[i]) * ty;
            const float b = top[i + 1] + (bottom[i + 1] - top[i + 1]) * ty;
            for (int k = 0; k < kGridStep && x < kSpan; ++k, ++x) {
                out[x] = a + (b - a) * (float(k) / kGridStep);
            }
        }
    }
    bool allZero() const
    {
        return std::all_of(
            std::begin(m_values), std::end(m_values), [](float v) { return v == 0; });
    }
    bool allOne() const
    {
        return std::all_of(
            std::begin(m_values), std::end(m_values), [](float v) { return v == 1; });
    }

private:
    float m_values[kGridPoints * kGridPoints] = {};
};

// How much of the ground's stain the low-contrast zone keeps, and how strong its grain is.
constexpr float kLowContrastKept = 0.4f;
constexpr float kLowContrastGrain = 0.75f;

// Optical densities per unit of stain in red, green and blue: a blue-purple nuclear stain and a
// pink counterstain, as on the cell smear.
constexpr float kNuclear[3] = { 0.65f, 0.70f, 0.29f };
constexpr float kCounter[3] = { 0.07f, 0.99f, 0.11f };

struct Cell
{
    double cx, cy, rx, ry, cosA, sinA;
    double nx, ny, nrx, nry;
    float cytoplasm, nucleus;
    uint64_t texture;
};

struct Segment
{
    double x0, y0, x1, y1, halfWidth;
    float strength;
};

struct Granule
{
    double x, y, r;
    float strength;
};

struct Objects
{
    std::vector<Cell> cells;
    std::vector<Segment> segments;
    std::vector<Granule> granules;
};

// Where cells cluster and where the ground is open: never quite empty, so every place has some.
double density(uint64_t seed, double x, double y)
{
    const double n = valueNoise(mix(seed + 11), 2048.0, x, y);
    return 0.5 + 0.6 * n * n * 1.4;
}

void addCell(Random &rnd, Objects &o, double x, double y, double r, uint64_t texture)
{
    Cell c;
    c.cx = x;
    c.cy = y;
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
    c.texture = texture;
    o.cells.push_back(c);
}

void addFibre(Random &rnd, Objects &o, double x, double y, double halfWidth, int steps)
{
    double heading = rnd.uniform(0, 2 * M_PI);
    const float strength = static_cast<float>(rnd.uniform(0.25, 0.7));
    const double x0 = x, y0 = y;
    for (int s = 0; s < steps; ++s) {
        heading += rnd.uniform(-0.25, 0.25);
        const double nx = x + 8.0 * std::cos(heading);
        const double ny = y + 8.0 * std::sin(heading);
        // A fibre stays within its reach of where it began.
        if (std::hypot(nx - x0, ny - y0) > kReach - 16) {
            break;
        }
        o.segments.push_back({ x, y, nx, ny, halfWidth, strength });
        x = nx;
        y = ny;
    }
}

// The objects that begin in one feature cell: cells of three sizes, thin and thick fibres and
// granules, fewer where the density is low.
void cellObjects(uint64_t seed, long long cx, long long cy, Objects &o)
{
    Random rnd(mix(seed ^ mix(latticeKey(cx, cy))));
    const double x0 = static_cast<double>(cx * kFeatureCell);
    const double y0 = static_cast<double>(cy * kFeatureCell);
    const double d = density(seed, x0 + kFeatureCell / 2.0, y0 + kFeatureCell / 2.0);
    const auto place = [&](double &x, double &y) {
        x = x0 + rnd.uniform(0, kFeatureCell);
        y = y0 + rnd.uniform(0, kFeatureCell);
    };
    struct Kind
    {
        double mean, rMin, rMax;
    };
    const Kind kinds[] = { { 26.0, 6, 16 }, { 9.0, 18, 45 }, { 1.3, 55, 110 } };
    uint64_t texture = mix(seed ^ latticeKey(cx, cy) ^ 0x7e47u);
    for (const Kind &k : kinds) {
        const int n = rnd.count(k.mean * d);
        for (int i = 0; i < n; ++i) {
            double x, y;
            place(x, y);
            texture = mix(texture);
            addCell(rnd, o, x, y, rnd.uniform(k.rMin, k.rMax), texture);
        }
    }
    const int thin = rnd.count(1.6);
    for (int i = 0; i < thin; ++i) {
        double x, y;
        place(x, y);
        // One draw a statement: the order of a call's arguments is the compiler's choice, and
        // the specimen must be the same whichever compiler built it. The length is drawn first,
        // as the scenes have always been made.
        const int steps = static_cast<int>(rnd.uniform(8, 48));
        const double halfWidth = rnd.uniform(0.8, 2.0);
        addFibre(rnd, o, x, y, halfWidth, steps);
    }
    const int thick = rnd.count(0.45);
    for (int i = 0; i < thick; ++i) {
        double x, y;
        place(x, y);
        const int steps = static_cast<int>(rnd.uniform(12, 48));
        const double halfWidth = rnd.uniform(2.5, 6.0);
        addFibre(rnd, o, x, y, halfWidth, steps);
    }
    const int granules = rnd.count(140.0 * d);
    for (int i = 0; i < granules; ++i) {
        double x, y;
        place(x, y);
        o.granules.push_back(
            { x, y, rnd.uniform(0.7, 2.2), static_cast<float>(rnd.uniform(0.2, 0.9)) });
    }
}

// Weight of a zone at a point: 1 inside, 0 outside, a smooth step across its edge.
double zoneWeight(const LargeSpecimen::Zone &z, double x, double y)
{
    const double inside = std::min(std::min(x - z.x0, z.x1 - x), std::min(y - z.y0, z.y1 - y));
    if (inside <= 0) {
        return 0.0;
    }
    if (inside >= LargeSpecimen::kZoneEdge) {
        return 1.0;
    }
    return smooth(inside / LargeSpecimen::kZoneEdge);
}

bool touches(const LargeSpecimen::Zone &z, long long ox, long long oy)
{
    return ox + kTile + kGridStep > z.x0 && ox - kGridStep < z.x1 && oy + kTile + kGridStep > z.y0
        && oy - kGridStep < z.y1;
}

// exp(-od) for od in steps of 1/256.
const std::vector<uint8_t> &transmissionTable()
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(256 * 12);
        for (size_t i = 0; i < t.size(); ++i) {
            t[i] = static_cast<uint8_t>(std::lround(255.0 * std::exp(-double(i) / 256.0)));
        }
        return t;
    }();
    return table;
}

void renderObjects(const Objects &o, long long ox, long long oy, float *od)
{
    const auto clip = [&](double lo, double hi, long long origin, long long &a, long long &b) {
        a = std::max(origin, static_cast<long long>(std::floor(lo)));
        b = std::min(origin + kSpan - 1, static_cast<long long>(std::ceil(hi)));
        return a <= b;
    };
    for (const Cell &c : o.cells) {
        const double r = std::max(c.rx, c.ry) + 1;
        long long x0, x1, y0, y1;
        if (!clip(c.cx - r, c.cx + r, ox, x0, x1) || !clip(c.cy - r, c.cy + r, oy, y0, y1)) {
            continue;
        }
        for (long long y = y0; y <= y1; ++y) {
            for (long long x = x0; x <= x1; ++x) {
                const double dx = double(x) - c.cx;
                const double dy = double(y) - c.cy;
                const double u = dx * c.cosA + dy * c.sinA;
                const double v = -dx * c.sinA + dy * c.cosA;
                const double d2 = (u * u) / (c.rx * c.rx) + (v * v) / (c.ry * c.ry);
                if (d2 >= 1.0) {
                    continue;
                }
                float *p
                    = &od[(static_cast<size_t>(y - oy) * kSpan + static_cast<size_t>(x - ox)) * 3];
                // Denser towards the membrane, with a soft outer edge.
                const double edge = std::min(1.0, (1.0 - d2) * 8.0);
                const double membrane = d2 > 0.8 ? 0.6 : 0.0;
                const double cyto = c.cytoplasm * edge * (1.0 + membrane);
                const double nu = (u - c.nx) / c.nrx;
                const double nv = (v - c.ny) / c.nry;
                const double n2 = nu * nu + nv * nv;
                double nuc = 0.0;
                if (n2 < 1.0) {
                    const double chromatin = 0.9 * hash01(c.texture, x, y)
                        + 0.5 * hash01(c.texture + 1, x >> 2, y >> 2);
                    nuc = c.nucleus * std::min(1.0, (1.0 - n2) * 6.0) * (0.5 + chromatin);
                    if (n2 < 0.04) {
                        nuc += 0.8; // nucleolus
                    }
                }
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] += static_cast<float>(cyto * kCounter[ch] + nuc * kNuclear[ch]);
                }
            }
        }
    }
    for (const Segment &f : o.segments) {
        const double w = f.halfWidth + 1;
        long long x0, x1, y0, y1;
        if (!clip(std::min(f.x0, f.x1) - w, std::max(f.x0, f.x1) + w, ox, x0, x1)
            || !clip(std::min(f.y0, f.y1) - w, std::max(f.y0, f.y1) + w, oy, y0, y1)) {
            continue;
        }
        const double lx = f.x1 - f.x0, ly = f.y1 - f.y0;
        const double len2 = std::max(1e-9, lx * lx + ly * ly);
        for (long long y = y0; y <= y1; ++y) {
            for (long long x = x0; x <= x1; ++x) {
                const double t = std::clamp(
                    ((double(x) - f.x0) * lx + (double(y) - f.y0) * ly) / len2, 0.0, 1.0);
                const double ex = double(x) - (f.x0 + t * lx), ey = double(y) - (f.y0 + t * ly);
                const double d = std::sqrt(ex * ex + ey * ey) / f.halfWidth;
                if (d >= 1.0) {
                    continue;
                }
                float *p
                    = &od[(static_cast<size_t>(y - oy) * kSpan + static_cast<size_t>(x - ox)) * 3];
                // Segments overlap at their joints: keep the strongest, do not add them up.
                const float s = static_cast<float>(f.strength * (1.0 - d * d));
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] = std::max(p[ch], s * kCounter[ch] + p[ch] * 0.5f);
                }
            }
        }
    }
    for (const Granule &g : o.granules) {
        long long x0, x1, y0, y1;
        if (!clip(g.x - g.r, g.x + g.r, ox, x0, x1) || !clip(g.y - g.r, g.y + g.r, oy, y0, y1)) {
            continue;
        }
        for (long long y = y0; y <= y1; ++y) {
            for (long long x = x0; x <= x1; ++x) {
                const double d2 = ((double(x) - g.x) * (double(x) - g.x)
                                   + (double(y) - g.y) * (double(y) - g.y))
                    / (g.r * g.r);
                if (d2 >= 1.0) {
                    continue;
                }
                float *p
                    = &od[(static_cast<size_t>(y - oy) * kSpan + static_cast<size_t>(x - ox)) * 3];
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] += static_cast<float>(g.strength * (1.0 - d2) * kNuclear[ch]);
                }
            }
        }
    }
}

// Box means of factor x factor pixels of a picture `size` pixels across, rows `stride` pixels
// apart, starting phaseX, phaseY pixels in.
void downsample(
    const uint8_t *src, int stride, int size, int factor, int phaseX, int phaseY, uint8_t *dst)
{
    const int out = size / factor;
    const int area = factor * factor;
    for (int y = 0; y < out; ++y) {
        for (int x = 0; x < out; ++x) {
            int sum[3] = { 0, 0, 0 };
            for (int j = 0; j < factor; ++j) {
                const uint8_t *row = src
                    + (static_cast<size_t>(phaseY + y * factor + j) * stride
                       + static_cast<size_t>(phaseX + x * factor))
                        * 3;
                for (int i = 0; i < factor * 3; i += 3) {
                    sum[0] += row[i];
                    sum[1] += row[i + 1];
                    sum[2] += row[i + 2];
                }
            }
            uint8_t *o = &dst[(static_cast<size_t>(y) * out + x) * 3];
            for (int c = 0; c < 3; ++c) {
                o[c] = static_cast<uint8_t>((sum[c] + area / 2) / area);
            }
        }
    }
}

// Reads the items of one frame; keeps the last few rows of items it needed, so that a frame
// fetches each item once and the cache may drop rows the frame has left behind.
class TiledView : public Scene::View
{
public:
    TiledView(const LargeSpecimen &specimen, long long x0, long long x1, int binning)
        : m_specimen(specimen)
        , m_tx0(floorDiv(x0, kTile) - 1)
        , m_tx1(floorDiv(x1 - 1, kTile))
        , m_binnedExtras(binning == 2)
    { }

    const uint8_t *rowRun(long long x, long long y, int count, int *run) override
    {
        const long long tx = floorDiv(x, kTile), ty = floorDiv(y, kTile);
        const int lx = static_cast<int>(x - tx * kTile);
        const size_t ly = static_cast<size_t>(y - ty * kTile);
        *run = std::min(count, kTile - lx);
        return tileAt(tx, ty).rgb + (ly * kTile + static_cast<size_t>(lx)) * 3;
    }

    const uint8_t *binnedRun(int binning, long long x, long long y, int count, int *run) override
    {
        if (binning == 1) {
            return rowRun(x, y, count, run);
        }
        if (binning != 2) {
            return nullptr;
        }
        const int px = static_cast<int>(x & 1), py = static_cast<int>(y & 1);
        const long long tx = floorDiv(x - px, kTile), ty = floorDiv(y - py, kTile);
        const int lx = static_cast<int>(x - px - tx * kTile) / 2;
        const size_t ly = static_cast<size_t>(y - py - ty * kTile) / 2;
        constexpr int kSize = LargeSpecimen::Binned::kSize;
        *run = std::min(count, kSize - lx);
        return binnedAt(tx, ty).rgb[py * 2 + px] + (ly * kSize + static_cast<size_t>(lx)) * 3;
    }

    void blurRow(int factor, long long col, long long row, int count, uint8_t *out) override
    {
        // A copy's pixel (col, row) is the mean of the factor x factor specimen pixels from
        // (col * factor, row * factor); a tile holds kTile / factor of them across.
        const int size = kTile / factor;
        const long long ty = floorDiv(row, size);
        const size_t ly = static_cast<size_t>(row - ty * size);
        while (count > 0) {
            const long long tx = floorDiv(col, size);
            const int lx = static_cast<int>(col - tx * size);
            const int n = std::min(count, size - lx);
            const LargeSpecimen::Extras &e = extrasAt(tx, ty);
            const uint8_t *img = factor == 4 ? e.nearCopy : e.farCopy;
            std::memcpy(out,
                        img + (ly * static_cast<size_t>(size) + static_cast<size_t>(lx)) * 3,
                        static_cast<size_t>(n) * 3);
            out += 3 * n;
            count -= n;
            col += n;
        }
    }

    float height(long long x, long long y) override
    {
        const long long tx = floorDiv(x, kTile), ty = floorDiv(y, kTile);
        const int lx = static_cast<int>(x - tx * kTile) / 16;
        const int ly = static_cast<int>(y - ty * kTile) / 16;
        return extrasAt(tx, ty).height[ly * LargeSpecimen::Extras::kFar + lx];
    }

private:
    // A row of items of one kind (0 tiles, 1 binned tiles), fetched as they are asked for.
    struct Row
    {
        long long ty = 0;
        int kind = -1;
        uint64_t used = 0;
        std::vector<std::shared_ptr<const void>> items;
    };

    template<typename T, typename Fetch>
    const T &itemAt(long long tx, long long ty, int kind, Fetch fetch)
    {
        if (tx < m_tx0 || tx > m_tx1) {
            // Beyond the columns the frame said it reads: served all the same.
            m_stray = fetch();
            return *static_cast<const T *>(m_stray.get());
        }
        Row *row = nullptr;
        for (Row &r : m_rows) {
            if (r.ty == ty && r.kind == kind) {
                row = &r;
                break;
            }
        }
        if (!row) {
            row = &m_rows[0];
            for (Row &r : m_rows) {
                if (r.used < row->used) {
                    row = &r;
                }
            }
            row->ty = ty;
            row->kind = kind;
            row->items.assign(static_cast<size_t>(m_tx1 - m_tx0 + 1), nullptr);
        }
        row->used = ++m_clock;
        std::shared_ptr<const void> &item = row->items[static_cast<size_t>(tx - m_tx0)];
        if (!item) {
            item = fetch();
        }
        return *static_cast<const T *>(item.get());
    }

    const LargeSpecimen::Tile &tileAt(long long tx, long long ty)
    {
        return itemAt<LargeSpecimen::Tile>(tx, ty, 0, [&] { return m_specimen.tile(tx, ty); });
    }

    const LargeSpecimen::Binned &binnedAt(long long tx, long long ty)
    {
        return itemAt<LargeSpecimen::Binned>(tx, ty, 1, [&] { return m_specimen.binned(tx, ty); });
    }

    // Frames binned two by two read the defocused copies and the relief from the binned tiles,
    // so that they never need the full ones.
    const LargeSpecimen::Extras &extrasAt(long long tx, long long ty)
    {
        return m_binnedExtras ? binnedAt(tx, ty).extras : tileAt(tx, ty).extras;
    }

    const LargeSpecimen &m_specimen;
    const long long m_tx0, m_tx1;
    const bool m_binnedExtras;
    // Enough rows that none of the last four asked for is dropped for another.
    Row m_rows[8];
    uint64_t m_clock = 0;
    std::shared_ptr<const void> m_stray;
};

} // namespace

// Buffers of items the cache has let go of, given out again for new items: memory is reused
// instead of returned and asked for again, which costs a page fault for every page.
template<typename T>
class LargeSpecimen::Recycler
{
public:
    static constexpr size_t kKept = 32;

    ~Recycler()
    {
        for (T *p : m_free) {
            delete p;
        }
    }
    T *take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.empty()) {
            return new T;
        }
        T *p = m_free.back();
        m_free.pop_back();
        return p;
    }
    void give(T *p)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free.size() < kKept) {
            m_free.push_back(p);
        } else {
            delete p;
        }
    }

private:
    std::mutex m_mutex;
    std::vector<T *> m_free;
};

struct LargeSpecimen::Recyclers
{
    Recycler<Tile> tiles;
    Recycler<Binned> binned;
};

LargeSpecimen::LargeSpecimen(uint64_t seed, size_t cacheBytes)
    : m_seed(seed)
    , m_cacheLimit(std::min(cacheBytes, kDefaultCacheBytes * 2))
    , m_recyclers(std::make_shared<Recyclers>())
{ }

LargeSpecimen::~LargeSpecimen() = default;

const LargeSpecimen &LargeSpecimen::shared()
{
    // Never destroyed: a camera the host leaves streaming at exit may still be rendering from it
    // while the library's statics go.
    static const LargeSpecimen *const specimen = new LargeSpecimen;
    return *specimen;
}

size_t LargeSpecimen::cachedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

size_t LargeSpecimen::peakCachedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peakBytes;
}

std::unique_ptr<Scene::View>
LargeSpecimen::view(long long x0, long long, long long x1, long long, int binning) const
{
    return std::make_unique<TiledView>(*this, x0, std::max(x0 + 1, x1), binning);
}

template<typename T, typename Make>
std::shared_ptr<const T> LargeSpecimen::cached(uint64_t key, Make make) const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_items.find(key);
        if (it != m_items.end()) {
            m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
            return std::static_pointer_cast<const T>(it->second.item);
        }
    }
    // Made without the lock; should another thread have made the same item meanwhile, its bytes
    // are the same and the first one stays.
    std::shared_ptr<const T> made = make();
    ++m_itemsMade;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_items.find(key);
    if (it != m_items.end()) {
        m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
        return std::static_pointer_cast<const T>(it->second.item);
    }
    m_lru.push_front(key);
    m_items.emplace(key, Entry { made, sizeof(T), m_lru.begin() });
    m_bytes += sizeof(T);
    // What frames still read stays alive with them; the cache lets go of the least recently used.
    while (m_items.size() > 1 && m_bytes > m_cacheLimit) {
        const auto last = m_items.find(m_lru.back());
        m_bytes -= last->second.bytes;
        m_items.erase(last);
        m_lru.pop_back();
    }
    m_peakBytes = std::max(m_peakBytes, m_bytes);
    return made;
}

std::shared_ptr<const LargeSpecimen::Tile> LargeSpecimen::tile(long long tx, long long ty) const
{
    return cached<Tile>(itemKey(tx, ty, 0), [&] {
        const std::shared_ptr<Recyclers> recyclers = m_recyclers;
        std::shared_ptr<Tile> t(recyclers->tiles.take(),
                                [recyclers](Tile *p) { recyclers->tiles.give(p); });
        const uint8_t *rgb = render(tx, ty, &t->extras);
        for (int y = 0; y < kTile; ++y) {
            std::memcpy(t->rgb + static_cast<size_t>(y) * kTile * 3,
                        rgb + static_cast<size_t>(y) * kSpan * 3,
                        static_cast<size_t>(kTile) * 3);
        }
        return t;
    });
}

std::shared_ptr<const LargeSpecimen::Binned> LargeSpecimen::binned(long long tx, long long ty) const
{
    return cached<Binned>(itemKey(tx, ty, 1), [&] {
        const std::shared_ptr<Recyclers> recyclers = m_recyclers;
        std::shared_ptr<Binned> b(recyclers->binned.take(),
                                  [recyclers](Binned *p) { recyclers->binned.give(p); });
        const uint8_t *rgb = render(tx, ty, &b->extras);
        for (int phase = 0; phase < 4; ++phase) {
            downsample(rgb, kSpan, kTile, 2, phase & 1, phase >> 1, b->rgb[phase]);
        }
        return b;
    });
}

const uint8_t *LargeSpecimen::render(long long tx, long long ty, Extras *extras) const
{
    const long long ox = tx * kTile, oy = ty * kTile;
    const uint64_t seed = m_seed;

    // Smooth fields: the background stain, the illumination (as an optical density) and the zones.
    Field wash, illumination, lowContrast, blank, grid;
    wash.fill(ox, oy, [&](double x, double y) {
        return 0.03 + 0.05 * valueNoise(mix(seed + 2), 1024, x, y)
            + 0.03 * valueNoise(mix(seed + 3), 256, x, y)
            + 0.015 * valueNoise(mix(seed + 4), 64, x, y);
    });
    const bool gradientZone = touches(kGradient, ox, oy);
    illumination.fill(ox, oy, [&](double x, double y) {
        // A lamp a little uneven over the whole slide, and the falling light of the gradient
        // zone; both only ever dim the picture.
        double light = 1.0 - 0.08 * valueNoise(mix(seed + 5), 8192, x, y);
        if (gradientZone) {
            const double u
                = std::clamp((x - kGradient.x0) / double(kGradient.x1 - kGradient.x0), 0.0, 1.0);
            const double v
                = std::clamp((y - kGradient.y0) / double(kGradient.y1 - kGradient.y0), 0.0, 1.0);
            light *= 1.0 - (1.0 - kGradientLow) * std::sin(M_PI * u) * std::sin(M_PI * v);
        }
        return -std::log(light);
    });
    if (touches(kLowContrast, ox, oy)) {
        lowContrast.fill(ox, oy, [](double x, double y) { return zoneWeight(kLowContrast, x, y); });
    }
    if (touches(kBlank, ox, oy)) {
        blank.fill(ox, oy, [](double x, double y) { return zoneWeight(kBlank, x, y); });
    }
    if (touches(kGrid, ox, oy)) {
        grid.fill(ox, oy, [](double x, double y) { return zoneWeight(kGrid, x, y); });
    }
    // A tile wholly inside the blank zone or the grid shows nothing of the ground. Zones blend as
    // p (1 - w) + z w, which is z itself where w is 1, whatever the ground beneath: a tile's extra
    // column and row then match its neighbours' own.
    const bool ground = !blank.allOne() && !grid.allOne();

    thread_local std::vector<float> od;
    od.assign(static_cast<size_t>(kSpan) * kSpan * 3, 0.0f);
    float weight[kSpan];
    if (ground) {
        // A fine grain gives every part of the ground texture, as on the cell smear.
        const FineNoise grain(mix(seed + 6), 4, ox, oy);
        const uint64_t grainSeed = mix(seed + 7);
        float washRow[kSpan], grainRow[kSpan];
        for (int y = 0; y < kSpan; ++y) {
            wash.row(y, washRow);
            grain.row(y, grainRow);
            float *p = &od[static_cast<size_t>(y) * kSpan * 3];
            for (int x = 0; x < kSpan; ++x, p += 3) {
                const float white
                    = static_cast<float>(mix(grainSeed ^ latticeKey(ox + x, oy + y)) >> 40)
                    * (1.0f / 16777216.0f);
                const float g = 0.07f * (white - 0.5f) + 0.12f * (grainRow[x] - 0.5f);
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] = washRow[x] * kCounter[ch] + g * 0.6f;
                }
            }
        }
        // Kept from tile to tile, so that their memory is not given back and asked for again.
        thread_local Objects objects;
        objects.cells.clear();
        objects.segments.clear();
        objects.granules.clear();
        for (long long cy = floorDiv(oy - kReach, kFeatureCell);
             cy <= floorDiv(oy + kSpan - 1 + kReach, kFeatureCell);
             ++cy) {
            for (long long cx = floorDiv(ox - kReach, kFeatureCell);
                 cx <= floorDiv(ox + kSpan - 1 + kReach, kFeatureCell);
                 ++cx) {
                cellObjects(seed, cx, cy, objects);
            }
        }
        renderObjects(objects, ox, oy, od.data());
    }
    if (!lowContrast.allZero()) {
        // The ground faintly stained, its densities drawn towards a pale mean, over a fine grain of
        // stain a few pixels across: cells and fibres are still there, too faint for an engine to
        // be sure of, and the grain keeps the picture about as sharp everywhere in the zone.
        const FineNoise grain(mix(seed + 10), 8, ox, oy);
        float c[kSpan];
        for (int y = 0; y < kSpan; ++y) {
            lowContrast.row(y, weight);
            grain.row(y, c);
            float *p = &od[static_cast<size_t>(y) * kSpan * 3];
            for (int x = 0; x < kSpan; ++x, p += 3) {
                const float w = weight[x];
                const float pale = 0.1f + kLowContrastGrain * (c[x] - 0.5f);
                for (int ch = 0; ch < 3; ++ch) {
                    const float faded = pale * kCounter[ch] + kLowContrastKept * p[ch];
                    p[ch] = p[ch] * (1.0f - w) + faded * w;
                }
            }
        }
    }
    if (!blank.allZero()) {
        for (int y = 0; y < kSpan; ++y) {
            blank.row(y, weight);
            float *p = &od[static_cast<size_t>(y) * kSpan * 3];
            for (int x = 0; x < kSpan; ++x, p += 3) {
                const float w = weight[x];
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] = p[ch] * (1.0f - w) + 0.05f * kCounter[ch] * w;
                }
            }
        }
    }
    if (!grid.allZero()) {
        // Dark lines every kGridPeriod pixels on clear glass, like a counting chamber.
        for (int y = 0; y < kSpan; ++y) {
            grid.row(y, weight);
            const long long py = ((oy + y) % kGridPeriod + kGridPeriod) % kGridPeriod;
            const double dy = std::min<double>(py, kGridPeriod - py);
            float *p = &od[static_cast<size_t>(y) * kSpan * 3];
            for (int x = 0; x < kSpan; ++x, p += 3) {
                const float w = weight[x];
                const long long px = ((ox + x) % kGridPeriod + kGridPeriod) % kGridPeriod;
                const double dx = std::min<double>(px, kGridPeriod - px);
                const double line = std::max(0.0, 1.0 - std::min(dx, dy) / 2.5);
                const float t = static_cast<float>(0.05 + 0.9 * line);
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] = p[ch] * (1.0f - w) + t * (ch == 2 ? 0.6f : 0.8f) * w;
                }
            }
        }
    }

    thread_local std::vector<uint8_t> rgb;
    rgb.resize(static_cast<size_t>(kSpan) * kSpan * 3);
    const std::vector<uint8_t> &table = transmissionTable();
    const int last = static_cast<int>(table.size()) - 1;
    float light[kSpan];
    for (int y = 0; y < kSpan; ++y) {
        illumination.row(y, light);
        const float *p = &od[static_cast<size_t>(y) * kSpan * 3];
        uint8_t *out = &rgb[static_cast<size_t>(y) * kSpan * 3];
        for (int x = 0; x < kSpan; ++x, p += 3, out += 3) {
            for (int ch = 0; ch < 3; ++ch) {
                const int index = static_cast<int>(std::max(0.0f, p[ch] + light[x]) * 256.0f);
                out[ch] = table[static_cast<size_t>(std::min(index, last))];
            }
        }
    }
    downsample(rgb.data(), kSpan, kTile, 4, 0, 0, extras->nearCopy);
    downsample(rgb.data(), kSpan, kTile, 16, 0, 0, extras->farCopy);

    const uint64_t heightSeed = mix(seed + 12);
    for (int j = 0; j < Extras::kFar; ++j) {
        for (int i = 0; i < Extras::kFar; ++i) {
            const double px = double(ox + i * 16) + 8.0, py = double(oy + j * 16) + 8.0;
            const double n = 0.7 * valueNoise(heightSeed, 1400, px, py)
                + 0.3 * valueNoise(heightSeed + 1, 400, px, py);
            extras->height[j * Extras::kFar + i] = static_cast<float>((2.0 * n - 1.0) * kRelief);
        }
    }
    return rgb.data();
}

} // namespace sim
