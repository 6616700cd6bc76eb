/*
 * Stores a sparse image plane as square tiles in a map, so memory is spent only where something
 * has been placed. Each tile carries colour pixels, a mask and a coarser grid of two-component
 * remainders, one per cell. Tiles must exist before write or markRemainder touches them:
 * missingTiles lists the absent indices, makeTile builds a blank tile and insert stores it.
 * Reading needs no such step, because absent tiles appear as the checker pattern with a zero mask
 * and as zero remainders.
 */
#include "gktilecanvas.h"

#include "gkworkers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSquare = 128;

// Division rounding towards minus infinity, for plane coordinates left of or above 0.
int floorDiv(int v, int d)
{
    // Built-in division truncates towards zero, so -1 / 128 gives 0 with remainder -1; the
    // differing signs then lower the result to -1. An exact -128 / 128 has no remainder and stays
    // -1.
    const int q = v / d;
    return (v % d != 0 && ((v < 0) != (d < 0))) ? q - 1 : q;
}

// For positive d the result lies in 0 to d - 1 even for negative v: floorMod(-1, 128) is -1 + 128
// = 127.
int floorMod(int v, int d)
{
    return v - floorDiv(v, d) * d;
}

cv::Mat makePattern()
{
    const int side = CGkTileCanvas::kTileSide;
    cv::Mat tile(side, side, CV_8UC3, cv::Scalar::all(255));
    for (int y = 0; y < side; ++y) {
        // Bands of 128 rows counted upward from row -1 of the plane; the tile side is a multiple
        // of two bands and two squares, so every tile shows the same pattern.
        const int band = floorDiv(-1 - y, kSquare);
        uchar *row = tile.ptr<uchar>(y);
        for (int x0 = 0; x0 < side; x0 += kSquare) {
            // At y = 0 the band is -1, so the square at x0 = 0 sums to -1 and stays white, while
            // the one at x0 = 128 sums to 0 and turns grey.
            if (floorMod(x0 / kSquare + band, 2) == 0) {
                std::memset(row + size_t(x0) * 3, 204, size_t(kSquare) * 3);
            }
        }
    }
    return tile;
}

} // namespace

CGkTileCanvas::CGkTileCanvas() = default;

// Built once on first use and shared by every caller. Copying a cv::Mat shares its pixels, so
// anyone who wants to draw on the pattern must clone it first, as makeTile does.
const cv::Mat &CGkTileCanvas::patternTile()
{
    static const cv::Mat pattern = makePattern();
    return pattern;
}

std::int64_t CGkTileCanvas::key(int tx, int ty)
{
    // Unsigned, since shifting a negative value is undefined.
    return std::int64_t((std::uint64_t(std::uint32_t(ty)) << 32) | std::uint32_t(tx));
}

int CGkTileCanvas::tileOf(int v)
{
    return floorDiv(v, kTileSide);
}

// Converts pixels to tile indices, using the last covered pixel so that a rectangle ending on a
// tile border does not pull in the next tile. It expects a positive size: x = 5 with width 0 would
// still yield one column.
cv::Rect CGkTileCanvas::tileRange(const cv::Rect &rect)
{
    const int tx0 = tileOf(rect.x);
    const int ty0 = tileOf(rect.y);
    const int tx1 = tileOf(rect.x + rect.width - 1);
    const int ty1 = tileOf(rect.y + rect.height - 1);
    return cv::Rect(tx0, ty0, tx1 - tx0 + 1, ty1 - ty0 + 1);
}

const CGkTileCanvas::Tile *CGkTileCanvas::find(int tx, int ty) const
{
    const auto it = m_tiles.find(key(tx, ty));
    return it == m_tiles.end() ? nullptr : it->second.get();
}

CGkTileCanvas::Tile CGkTileCanvas::makeTile()
{
    Tile tile;
    tile.image = patternTile().clone();
    tile.mask = cv::Mat::zeros(kTileSide, kTileSide, CV_8UC1);
    tile.remainder = cv::Mat::zeros(kTileSide / kCellSide, kTileSide / kCellSide, CV_32FC2);
    return tile;
}

// The first tile stored at an index wins; a later one for the same index is dropped, so pixels
// already written survive.
void CGkTileCanvas::insert(const cv::Point &index, Tile tile)
{
    auto &slot = m_tiles[key(index.x, index.y)];
    if (!slot) {
        slot = std::make_unique<Tile>(std::move(tile));
    }
}

// Returns tile indices, not pixel positions, row by row; an empty rectangle needs no tiles.
std::vector<cv::Point> CGkTileCanvas::missingTiles(const cv::Rect &rect) const
{
    std::vector<cv::Point> missing;
    if (rect.width <= 0 || rect.height <= 0) {
        return missing;
    }
    const cv::Rect range = tileRange(rect);
    for (int ty = range.y; ty < range.y + range.height; ++ty) {
        for (int tx = range.x; tx < range.x + range.width; ++tx) {
            if (!find(tx, ty)) {
                missing.emplace_back(tx, ty);
            }
        }
    }
    return missing;
}

// Either output may be null to skip it. Every pixel of a requested output is overwritten, so
// earlier contents of a reused buffer do not show through.
void CGkTileCanvas::read(const cv::Rect &rect, cv::Mat *image, cv::Mat *mask) const
{
    CV_Assert(rect.width > 0 && rect.height > 0);
    if (image) {
        image->create(rect.height, rect.width, CV_8UC3);
    }
    if (mask) {
        mask->create(rect.height, rect.width, CV_8UC1);
    }
    const cv::Rect range = tileRange(rect);
    // A row of tiles a band: each writes its own rows of the outputs.
    CGkWorkers::run(m_workers, range.height, [&](int band) {
        const int ty = range.y + band;
        for (int tx = range.x; tx < range.x + range.width; ++tx) {
            const cv::Rect tileRect(tx * kTileSide, ty * kTileSide, kTileSide, kTileSide);
            // The overlap is expressed once relative to the tile and once relative to the output.
            // With tile side S, a rectangle at x = S - 10 of width 30 takes 10 columns from tile 0
            // into output column 0, then 20 from tile 1 into column 10.
            const cv::Rect part = tileRect & rect;
            const cv::Rect inTile(part.tl() - tileRect.tl(), part.size());
            const cv::Rect inOut(part.tl() - rect.tl(), part.size());
            const Tile *tile = find(tx, ty);
            if (image) {
                cv::Mat target = (*image)(inOut);
                (tile ? tile->image : patternTile())(inTile).copyTo(target);
            }
            if (mask) {
                cv::Mat target = (*mask)(inOut);
                if (tile) {
                    tile->mask(inTile).copyTo(target);
                } else {
                    target.setTo(0);
                }
            }
        }
    });
}

// Replaces both pixels and mask across the whole rectangle; the mask is stored as data and does
// not select which pixels are copied, so its zeros clear earlier coverage.
void CGkTileCanvas::write(const cv::Rect &rect, const cv::Mat &image, const cv::Mat &mask)
{
    CV_Assert(image.type() == CV_8UC3 && image.size() == rect.size());
    CV_Assert(mask.type() == CV_8UC1 && mask.size() == rect.size());
    const cv::Rect range = tileRange(rect);
    // A row of tiles a band: each writes only its own tiles, which all exist already.
    CGkWorkers::run(m_workers, range.height, [&](int band) {
        const int ty = range.y + band;
        for (int tx = range.x; tx < range.x + range.width; ++tx) {
            // A plain lookup leaves the map's structure unchanged while the bands run; operator[]
            // could insert an entry.
            const auto it = m_tiles.find(key(tx, ty));
            CV_Assert(it != m_tiles.end());
            Tile &tile = *it->second;
            const cv::Rect tileRect(tx * kTileSide, ty * kTileSide, kTileSide, kTileSide);
            const cv::Rect part = tileRect & rect;
            const cv::Rect inTile(part.tl() - tileRect.tl(), part.size());
            const cv::Rect inSource(part.tl() - rect.tl(), part.size());
            cv::Mat imageTarget = tile.image(inTile);
            cv::Mat maskTarget = tile.mask(inTile);
            image(inSource).copyTo(imageTarget);
            mask(inSource).copyTo(maskTarget);
        }
    });
}

// Stores one remainder in each cell whose centre pixel is set in taken, replacing the earlier
// value. Other pixels of the cell are not consulted, and a rectangle containing no cell centre
// changes nothing.
void CGkTileCanvas::markRemainder(const cv::Rect &rect, const cv::Mat &taken, cv::Point2f remainder)
{
    CV_Assert(taken.type() == CV_8UC1 && taken.size() == rect.size());
    // The start index is (rect.x - half) / kCellSide rounded up. If the cell side were 8, x = 4
    // would give cell 0 with its centre at 4, and x = 5 would give cell 1 with its centre at 12.
    const int half = kCellSide / 2;
    // The first cell centre at or right of / below the rectangle's corner.
    const int x0 = floorDiv(rect.x - half + kCellSide - 1, kCellSide);
    const int y0 = floorDiv(rect.y - half + kCellSide - 1, kCellSide);
    for (int cy = y0; cy * kCellSide + half < rect.br().y; ++cy) {
        const int py = cy * kCellSide + half;
        const uchar *row = taken.ptr<uchar>(py - rect.y);
        for (int cx = x0; cx * kCellSide + half < rect.br().x; ++cx) {
            const int px = cx * kCellSide + half;
            if (!row[px - rect.x]) {
                continue;
            }
            const auto it = m_tiles.find(key(tileOf(px), tileOf(py)));
            CV_Assert(it != m_tiles.end());
            // Plane-wide cell indices wrap into the tile's own grid, row first; cell -1 lands in
            // the last column of tile -1. This agrees with tileOf only while kCellSide divides
            // kTileSide.
            it->second->remainder.at<cv::Vec2f>(floorMod(cy, kTileSide / kCellSide),
                                                floorMod(cx, kTileSide / kCellSide))
                = cv::Vec2f(remainder.x, remainder.y);
        }
    }
}

// Averages the remainders of all cells whose centres lie in the rectangle, using the same centre
// rule as markRemainder. The result is zero when no centre falls inside.
cv::Point2f CGkTileCanvas::remainderOver(const cv::Rect &rect) const
{
    const int half = kCellSide / 2;
    const int x0 = floorDiv(rect.x - half + kCellSide - 1, kCellSide);
    const int y0 = floorDiv(rect.y - half + kCellSide - 1, kCellSide);
    cv::Vec2d sum(0, 0);
    int cells = 0;
    for (int cy = y0; cy * kCellSide + half < rect.br().y; ++cy) {
        const int py = cy * kCellSide + half;
        for (int cx = x0; cx * kCellSide + half < rect.br().x; ++cx) {
            const int px = cx * kCellSide + half;
            // Counted before the lookup, so cells in absent tiles weigh in as zero, just like
            // unmarked ones: one cell of (2, 0) among four gives (0.5, 0).
            ++cells;
            if (const Tile *tile = find(tileOf(px), tileOf(py))) {
                sum += cv::Vec2d(tile->remainder.at<cv::Vec2f>(
                    floorMod(cy, kTileSide / kCellSide), floorMod(cx, kTileSide / kCellSide)));
            }
        }
    }
    return cells > 0 ? cv::Point2f(float(sum[0] / cells), float(sum[1] / cells))
                     : cv::Point2f(0, 0);
}
