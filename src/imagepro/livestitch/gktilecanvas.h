// The mosaic's pixels and coverage mask, kept as square tiles that are made when a frame first
// writes into them: a canvas that grows moves its frame over the tiles and allocates nothing.
#pragma once

#include <opencv2/core.hpp>

class CGkWorkers;

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Coordinates are those of the tile plane, fixed for the whole run (they do not move when the
// canvas grows). Where no tile lies, the plane reads as the checkerboard fill and as uncovered;
// a new tile starts as exactly that. The checkerboard is laid so that row -1 is the bottom row of
// a band whose square at column 0 is grey.
//
// Not thread-safe: the blending engine guards it with its mutex. A read or a write is spread
// over the workers set, a row of tiles a band, each band writing only its own rows.
class CGkTileCanvas
{
public:
    static constexpr int kTileSide = 512;
    // Three bytes of picture and one of mask per pixel (the remainder cells add 8 KB, under 1 %).
    static constexpr std::uint64_t kTileBytes = std::uint64_t(kTileSide) * kTileSide * 4;

    // Frames are written at whole pixels: a cell of this side keeps how far beyond its whole
    // pixels the frame whose picture it shows was placed.
    static constexpr int kCellSide = 16;

    struct Tile
    {
        cv::Mat image; // 8-bit, three channels
        cv::Mat mask; // 8-bit, one channel, 255 where stitched
        cv::Mat remainder; // 32-bit, two channels, a value a cell
    };

    CGkTileCanvas();

    // The pool reads and writes run on; none (the default): the caller's thread alone. It must
    // outlive the canvas's use.
    void setWorkers(CGkWorkers *workers) { m_workers = workers; }

    // Copies the plane's rectangle into image (8-bit three-channel) and mask (8-bit one-channel)
    // of the rectangle's size, either may be null. A matrix that already has that size and type
    // is written in place (so that it may wrap a caller's buffer).
    void read(const cv::Rect &rect, cv::Mat *image, cv::Mat *mask) const;
    // The tiles a write into rect needs that do not exist yet, as tile indices.
    std::vector<cv::Point> missingTiles(const cv::Rect &rect) const;
    // A tile as it starts: the checkerboard and no coverage. Needs no lock.
    static Tile makeTile();
    void insert(const cv::Point &index, Tile tile);
    // Writes image and mask into rect; every tile under it must exist (missingTiles empty).
    void write(const cv::Rect &rect, const cv::Mat &image, const cv::Mat &mask);
    // Keeps remainder for the cells whose centre lies in rect where taken (8-bit, of the
    // rectangle's size) is set: there the picture written is the frame's own. The tiles must
    // exist.
    void markRemainder(const cv::Rect &rect, const cv::Mat &taken, cv::Point2f remainder);
    // The mean remainder of the cells whose centre lies in rect; (0, 0) for none, and for a cell
    // that no frame marked.
    cv::Point2f remainderOver(const cv::Rect &rect) const;

    std::uint64_t bytes() const { return std::uint64_t(m_tiles.size()) * kTileBytes; }
    // The index of the tile that holds plane coordinate v, on either axis.
    static int tileOf(int v);
    // The tiles a rectangle touches, as an index range (inclusive).
    static cv::Rect tileRange(const cv::Rect &rect);
    // The checkerboard as one tile; every tile's start.
    static const cv::Mat &patternTile();

private:
    static std::int64_t key(int tx, int ty);
    const Tile *find(int tx, int ty) const;

    std::unordered_map<std::int64_t, std::unique_ptr<Tile>> m_tiles;
    CGkWorkers *m_workers = nullptr;
};
