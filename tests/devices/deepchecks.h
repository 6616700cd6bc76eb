// Measures the tests of the deep scene share: sharpness per tile, which focus makes a tile
// sharpest, and what a tile of the scene is.
#pragma once

#include <QPointF>
#include <QString>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "deepscene.h"

namespace deepchecks {

constexpr int kTile = 32;

// Grey values of 24-bit red, green, blue rows.
inline std::vector<float> grey(const uint8_t *rgb, int width, int height, size_t stride)
{
    std::vector<float> g(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t *row = rgb + stride * static_cast<size_t>(y);
        for (int x = 0; x < width; ++x) {
            g[static_cast<size_t>(y) * width + x]
                = 0.299f * row[3 * x] + 0.587f * row[3 * x + 1] + 0.114f * row[3 * x + 2];
        }
    }
    return g;
}

// Tenengrad of every whole kTile x kTile tile (row by row): the sum of squared Sobel gradients over
// the pixels whose 3 x 3 neighbourhood lies inside the tile, so that a tile is judged by its own
// pixels only.
inline std::vector<double> tenengrad(const std::vector<float> &g, int width, int height)
{
    const int tw = width / kTile, th = height / kTile;
    std::vector<double> t(static_cast<size_t>(tw) * th, 0.0);
    const auto at = [&](int x, int y) { return g[static_cast<size_t>(y) * width + x]; };
    for (int ty = 0; ty < th; ++ty) {
        for (int tx = 0; tx < tw; ++tx) {
            double sum = 0;
            for (int y = ty * kTile + 1; y < (ty + 1) * kTile - 1; ++y) {
                for (int x = tx * kTile + 1; x < (tx + 1) * kTile - 1; ++x) {
                    const double gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)
                        - at(x - 1, y - 1) - 2 * at(x - 1, y) - at(x - 1, y + 1);
                    const double gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)
                        - at(x - 1, y - 1) - 2 * at(x, y - 1) - at(x + 1, y - 1);
                    sum += gx * gx + gy * gy;
                }
            }
            t[static_cast<size_t>(ty) * tw + tx] = sum;
        }
    }
    return t;
}

inline const char *regionName(sim::DeepRegion r)
{
    switch (r) {
    case sim::DeepRegion::Plane:
        return "plane";
    case sim::DeepRegion::DomeHigh:
        return "domeHigh";
    case sim::DeepRegion::DomeLow:
        return "domeLow";
    case sim::DeepRegion::Ground:
        return "ground";
    case sim::DeepRegion::StepLow:
        return "stepLow";
    case sim::DeepRegion::StepHigh:
        return "stepHigh";
    case sim::DeepRegion::Fibre:
        return "fibres";
    case sim::DeepRegion::Flat:
        return "flat";
    case sim::DeepRegion::Grid:
        return "grid";
    }
    return "?";
}

struct TileInfo
{
    bool single = false; // one region only (fibres count as the region they lie on)
    sim::DeepRegion region = sim::DeepRegion::Flat;
    double height = 0; // mean height
};

// What each tile of a frame shows, from the scene region and the height under each of its pixels.
inline std::vector<TileInfo> tiles(int width,
                                   int height,
                                   const std::function<sim::DeepRegion(int, int)> &regionAt,
                                   const std::vector<float> &depth)
{
    const int tw = width / kTile, th = height / kTile;
    std::vector<TileInfo> out(static_cast<size_t>(tw) * th);
    for (int ty = 0; ty < th; ++ty) {
        for (int tx = 0; tx < tw; ++tx) {
            TileInfo &info = out[static_cast<size_t>(ty) * tw + tx];
            bool first = true, mixed = false, fibre = false;
            double sum = 0;
            for (int y = ty * kTile; y < (ty + 1) * kTile; ++y) {
                for (int x = tx * kTile; x < (tx + 1) * kTile; ++x) {
                    sum += depth[static_cast<size_t>(y) * width + x];
                    const sim::DeepRegion r = regionAt(x, y);
                    if (r == sim::DeepRegion::Fibre) {
                        fibre = true;
                        continue;
                    }
                    if (first) {
                        info.region = r;
                        first = false;
                    } else if (r != info.region) {
                        mixed = true;
                    }
                }
            }
            info.single = !mixed && !first;
            if (fibre && info.single) {
                info.region = sim::DeepRegion::Fibre;
            }
            info.height = sum / (kTile * kTile);
        }
    }
    return out;
}

// Index of the focus position nearest a height.
inline int nearestStep(double height, const std::vector<double> &focus)
{
    int best = 0;
    for (int i = 1; i < static_cast<int>(focus.size()); ++i) {
        if (std::fabs(focus[static_cast<size_t>(i)] - height)
            < std::fabs(focus[static_cast<size_t>(best)] - height)) {
            best = i;
        }
    }
    return best;
}

struct RegionScore
{
    int tiles = 0;
    int exact = 0; // sharpest at the nearest focus
    int withinOne = 0; // ... or at one of its neighbours
    QString misses;
};

// For every single-region tile of `region` (the flat area never), whether the focus position at
// which it is sharpest lies within one step of the one nearest its height.
inline RegionScore depthFromFocus(const std::vector<std::vector<double>> &sharpness,
                                  const std::vector<double> &focus,
                                  const std::vector<TileInfo> &info,
                                  sim::DeepRegion region,
                                  int tilesAcross)
{
    RegionScore score;
    for (size_t k = 0; k < info.size(); ++k) {
        if (!info[k].single || info[k].region != region || region == sim::DeepRegion::Flat) {
            continue;
        }
        int best = 0;
        for (size_t i = 1; i < sharpness.size(); ++i) {
            if (sharpness[i][k] > sharpness[static_cast<size_t>(best)][k]) {
                best = static_cast<int>(i);
            }
        }
        const int nearest = nearestStep(info[k].height, focus);
        ++score.tiles;
        score.exact += best == nearest ? 1 : 0;
        if (std::abs(best - nearest) <= 1) {
            ++score.withinOne;
        } else if (score.misses.size() < 200) {
            score.misses += QString(" tile(%1,%2) height %3 sharpest at step %4")
                                .arg(int(k) % tilesAcross)
                                .arg(int(k) / tilesAcross)
                                .arg(info[k].height, 0, 'f', 1)
                                .arg(best);
        }
    }
    return score;
}

// Gaussian blur of a grey picture (rows of `width`), mirrored at its edges like the scene.
inline std::vector<float> gaussian(const std::vector<float> &g, int width, int height, double sigma)
{
    if (sigma <= 0) {
        return g;
    }
    // Below 0.75 a sampled Gaussian loses most of its variance between the taps; three taps with
    // the right variance stand in for it there.
    const int r = sigma < 0.75 ? 1 : static_cast<int>(std::ceil(4 * sigma));
    std::vector<float> k(static_cast<size_t>(r) + 1);
    if (sigma < 0.75) {
        k[0] = static_cast<float>(1.0 - sigma * sigma);
        k[1] = static_cast<float>(sigma * sigma / 2.0);
    } else {
        double sum = 0;
        for (int i = 0; i <= r; ++i) {
            k[static_cast<size_t>(i)]
                = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)));
            sum += (i ? 2.0 : 1.0) * k[static_cast<size_t>(i)];
        }
        for (float &v : k) {
            v = static_cast<float>(v / sum);
        }
    }
    std::vector<float> tmp(g.size()), out(g.size()), padded(static_cast<size_t>(width + 2 * r));
    for (int y = 0; y < height; ++y) {
        for (int x = -r; x < width + r; ++x) {
            padded[static_cast<size_t>(x + r)]
                = g[static_cast<size_t>(y) * width + sim::DeepScene::mirror(x, width)];
        }
        float *dst = &tmp[static_cast<size_t>(y) * width];
        const float *c = &padded[static_cast<size_t>(r)];
        for (int x = 0; x < width; ++x) {
            dst[x] = k[0] * c[x];
        }
        for (int i = 1; i <= r; ++i) {
            for (int x = 0; x < width; ++x) {
                dst[x] += k[static_cast<size_t>(i)] * (c[x - i] + c[x + i]);
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        float *dst = &out[static_cast<size_t>(y) * width];
        const float *c = &tmp[static_cast<size_t>(y) * width];
        for (int x = 0; x < width; ++x) {
            dst[x] = k[0] * c[x];
        }
        for (int i = 1; i <= r; ++i) {
            const float *up
                = &tmp[static_cast<size_t>(sim::DeepScene::mirror(y - i, height)) * width];
            const float *down
                = &tmp[static_cast<size_t>(sim::DeepScene::mirror(y + i, height)) * width];
            for (int x = 0; x < width; ++x) {
                dst[x] += k[static_cast<size_t>(i)] * (up[x] + down[x]);
            }
        }
    }
    return out;
}

// The blur of each column of a frame, estimated against its sharp truth: the sigma whose Gaussian
// blur of the truth comes closest to the frame over the column's rows, refined between grid values
// by a parabola. Both are grey pictures; frame pixel (x, y) shows truth pixel (x + dx, y + dy).
// The window [x0, x1) x [y0, y1) of the frame is judged; the truth around it, 40 pixels wide, is
// what the blur reads, and the caller keeps it inside the truth picture.
inline std::vector<double> blurPerColumn(const std::vector<float> &frame,
                                         int frameWidth,
                                         const std::vector<float> &truth,
                                         int truthWidth,
                                         int dx,
                                         int dy,
                                         int x0,
                                         int x1,
                                         int y0,
                                         int y1,
                                         double maxSigma = 9.0)
{
    constexpr int margin = 40;
    const int ww = x1 - x0 + 2 * margin, wh = y1 - y0 + 2 * margin;
    std::vector<float> window(static_cast<size_t>(ww) * wh);
    for (int y = 0; y < wh; ++y) {
        for (int x = 0; x < ww; ++x) {
            window[static_cast<size_t>(y) * ww + x]
                = truth[static_cast<size_t>(y0 + dy - margin + y) * truthWidth
                        + (x0 + dx - margin + x)];
        }
    }
    std::vector<double> grid;
    for (double s = 0; s <= maxSigma + 1e-9; s += 0.25) {
        grid.push_back(s);
    }
    // The cost of a sigma is the variance of the difference down a column, so that an offset
    // between frame and truth (a camera's noise rounds down) does not count.
    const size_t columns = static_cast<size_t>(x1 - x0);
    std::vector<std::vector<double>> cost(grid.size(), std::vector<double>(columns, 0.0));
    for (size_t i = 0; i < grid.size(); ++i) {
        const std::vector<float> b = gaussian(window, ww, wh, grid[i]);
        std::vector<double> sum(columns, 0.0);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const double d = frame[static_cast<size_t>(y) * frameWidth + x]
                    - b[static_cast<size_t>(y - y0 + margin) * ww + (x - x0 + margin)];
                cost[i][static_cast<size_t>(x - x0)] += d * d;
                sum[static_cast<size_t>(x - x0)] += d;
            }
        }
        for (size_t c = 0; c < columns; ++c) {
            cost[i][c] -= sum[c] * sum[c] / (y1 - y0);
        }
    }
    std::vector<double> sigma(columns);
    for (size_t c = 0; c < columns; ++c) {
        size_t best = 0;
        for (size_t i = 1; i < grid.size(); ++i) {
            if (cost[i][c] < cost[best][c]) {
                best = i;
            }
        }
        double s = grid[best];
        if (best > 0 && best + 1 < grid.size()) {
            const double a = cost[best - 1][c], m = cost[best][c], b = cost[best + 1][c];
            const double denom = a - 2 * m + b;
            if (denom > 0) {
                s += 0.25 * 0.5 * (a - b) / denom;
            }
        }
        sigma[c] = s;
    }
    return sigma;
}

// Where a patch of frame a, centred at (cx, cy), lies in frame b (whose brightness is gain times
// a's): the shift with the least sum of squared differences, refined by a parabola on each axis.
inline QPointF displacement(const std::vector<float> &a,
                            const std::vector<float> &b,
                            int width,
                            int cx,
                            int cy,
                            double gain = 1.0,
                            int half = 32,
                            int search = 12)
{
    const auto ssd = [&](int sx, int sy) {
        double sum = 0;
        for (int y = cy - half; y < cy + half; ++y) {
            for (int x = cx - half; x < cx + half; ++x) {
                const double d
                    = a[size_t(y) * width + x] * gain - b[size_t(y + sy) * width + x + sx];
                sum += d * d;
            }
        }
        return sum;
    };
    int bx = 0, by = 0;
    double best = ssd(0, 0);
    for (int sy = -search; sy <= search; ++sy) {
        for (int sx = -search; sx <= search; ++sx) {
            const double c = ssd(sx, sy);
            if (c < best) {
                best = c;
                bx = sx;
                by = sy;
            }
        }
    }
    const auto refine = [&](double minus, double plus) {
        const double denom = minus - 2 * best + plus;
        return denom > 0 ? 0.5 * (minus - plus) / denom : 0.0;
    };
    return QPointF(bx + refine(ssd(bx - 1, by), ssd(bx + 1, by)),
                   by + refine(ssd(bx, by - 1), ssd(bx, by + 1)));
}

} // namespace deepchecks
