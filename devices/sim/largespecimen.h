// The large specimen: a stained slide far wider than any scan, so that a mosaic never meets the
// same picture twice. It is made on demand in tiles from its seed (a place gives the same bytes
// whatever was visited before) and kept in a cache of bounded size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "scene.h"

namespace sim {

class LargeSpecimen : public Scene
{
public:
    static constexpr uint64_t kDefaultSeed = 0x51a1de5ca9f00dULL;
    // Tiles the cache keeps at most, in bytes; a frame being made holds the few rows of tiles it
    // reads beyond it.
    static constexpr size_t kDefaultCacheBytes = size_t(128) << 20;
    static constexpr int kTile = 256; // specimen pixels across a tile
    static constexpr double kRelief = 30.0; // as the cell smear: sharp everywhere at focus 0
    static constexpr double kDepthOfField = 30.0;

    // Areas of their own, in specimen pixels, [x0, x1) x [y0, y1), each with soft edges
    // kZoneEdge wide inside it; everywhere else the ground of cells and fibres.
    struct Zone
    {
        long long x0, y0, x1, y1;
        long long centreX() const { return (x0 + x1) / 2; }
        long long centreY() const { return (y0 + y1) / 2; }
    };
    static constexpr int kZoneEdge = 512;
    static constexpr Zone kLowContrast { -30720, -30720, -2048, -6144 }; // faint fine texture
    static constexpr Zone kBlank { 2048, -30720, 30720, -6144 }; // clear, without any texture
    static constexpr Zone kGrid { 34816, -30720, 63488, -6144 }; // a grid of lines
    static constexpr int kGridPeriod = 64;
    // The ground under an illumination that falls smoothly to kGradientLow at the zone's centre.
    static constexpr Zone kGradient { -63488, -30720, -34816, -6144 };
    static constexpr double kGradientLow = 0.45;

    explicit LargeSpecimen(uint64_t seed = kDefaultSeed, size_t cacheBytes = kDefaultCacheBytes);
    ~LargeSpecimen() override;
    LargeSpecimen(const LargeSpecimen &) = delete;
    LargeSpecimen &operator=(const LargeSpecimen &) = delete;

    // The one the simulated cameras show, with the default seed and cache.
    static const LargeSpecimen &shared();

    std::unique_ptr<View>
    view(long long x0, long long y0, long long x1, long long y1, int binning) const override;
    double relief() const override { return kRelief; }
    double depthOfField() const override { return kDepthOfField; }

    uint64_t seed() const { return m_seed; }
    // Bytes the cache holds now, at most cacheLimit(), and the most it has held.
    size_t cacheLimit() const { return m_cacheLimit; }
    size_t cachedBytes() const;
    size_t peakCachedBytes() const;
    // Items made since construction, those made again after the cache let go of them included.
    uint64_t itemsMade() const { return m_itemsMade.load(); }

    // What every tile carries besides its pixels: the two defocused copies, 4 and 16 times
    // smaller, and the relief per 16 x 16 pixels.
    struct Extras
    {
        static constexpr int kNear = kTile / 4;
        static constexpr int kFar = kTile / 16;
        uint8_t nearCopy[kNear * kNear * 3];
        uint8_t farCopy[kFar * kFar * 3];
        float height[kFar * kFar];
    };
    // The tile whose top-left pixel is (tx * kTile, ty * kTile): transmission in 8-bit red, green,
    // blue.
    struct Tile
    {
        uint8_t rgb[kTile * kTile * 3];
        Extras extras;
    };
    // The same binned two by two at the four phases of the blocks: rgb[py * 2 + px] pixel (i, j)
    // is the rounded mean of the 2 x 2 pixels from (tx * kTile + px + 2 i, ty * kTile + py + 2 j).
    // Frames binned two by two, the cameras' most common, read these at any whole offset and never
    // need the full tile.
    struct Binned
    {
        static constexpr int kSize = kTile / 2;
        uint8_t rgb[4][kSize * kSize * 3];
        Extras extras;
    };
    // From the cache, or made now.
    std::shared_ptr<const Tile> tile(long long tx, long long ty) const;
    std::shared_ptr<const Binned> binned(long long tx, long long ty) const;

private:
    template<typename T>
    class Recycler;
    struct Recyclers;

    // Makes the transmission of a tile and its next column and row (kTile + 1 pixels square),
    // valid until the thread's next call, and fills the extras.
    const uint8_t *render(long long tx, long long ty, Extras *extras) const;
    // The cached item of a key, or one made and cached now.
    template<typename T, typename Make>
    std::shared_ptr<const T> cached(uint64_t key, Make make) const;

    struct Entry
    {
        std::shared_ptr<const void> item;
        size_t bytes;
        std::list<uint64_t>::iterator lru;
    };

    const uint64_t m_seed;
    const size_t m_cacheLimit;
    mutable std::mutex m_mutex;
    mutable std::unordered_map<uint64_t, Entry> m_items;
    mutable std::list<uint64_t> m_lru; // most recently used first
    mutable size_t m_bytes = 0;
    mutable size_t m_peakBytes = 0;
    mutable std::atomic<uint64_t> m_itemsMade { 0 };
    std::shared_ptr<Recyclers> m_recyclers;
};

} // namespace sim
