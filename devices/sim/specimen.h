// The synthetic specimen under the simulated microscope: a stained cell smear, periodic so that the
// stage can move without end, with a relief that puts its parts in focus at different heights.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bigbuffer.h"
#include "scene.h"

namespace sim {

class Specimen : public Scene
{
public:
    static constexpr int kSize = 4096; // specimen pixels across; the pattern repeats after it
    static constexpr int kMask = kSize - 1;
    static constexpr int kMaxBinning = 4;
    // Heights lie within [-kRelief, kRelief] focus units; a point is sharp while the focus is
    // within kDepthOfField of its height.
    static constexpr double kRelief = 30.0;
    static constexpr double kDepthOfField = 30.0;
    static constexpr int kHeightCell = 16; // specimen pixels per height-map cell
    static constexpr int kHeightSize = kSize / kHeightCell;
    static constexpr int kTile = 256; // specimen pixels across a tile, the unit of the making
    static constexpr int kTiles = kSize / kTile;

    // The one specimen of the process, from a fixed seed. Returned at once: the first call starts
    // making it on worker threads (about a second's work), tile by tile, and whatever reads it
    // waits for what it reads. A frame through view() waits only for the tiles its rows read at
    // binning 1 and 2; the rest below waits until the whole specimen is made.
    static const Specimen &shared();
    // Starts making the shared specimen and the picture generator's tables, once per process, so
    // that a first stream finds them made or in the making.
    static void prepare();

    // Transmission in 8-bit red, green, blue, kSize / binning pixels across, each the mean of
    // binning x binning specimen pixels. Made on first use of a binning beyond 2.
    const uint8_t *level(int binning) const;
    // The same with its blocks starting phaseX, phaseY specimen pixels further on; made on first
    // use for binning 2, null for the other binnings' phases.
    const uint8_t *level(int binning, int phaseX, int phaseY) const;
    static int levelSize(int binning) { return kSize / binning; }

    // Defocused copies: kSize / 4 and kSize / 16 pixels across.
    const uint8_t *blurNear() const
    {
        waitMade();
        return m_blurNear.data();
    }
    const uint8_t *blurFar() const
    {
        waitMade();
        return m_blurFar.data();
    }
    static constexpr int kBlurNearSize = kSize / 4;
    static constexpr int kBlurFarSize = kSize / 16;

    // Height of the specimen at a specimen pixel (wrapped).
    float height(int x, int y) const
    {
        waitMade();
        return heightAt(x, y);
    }

    // Mean transmission of the whole specimen, per channel (0 to 255).
    const double *meanTransmission() const
    {
        waitMade();
        return m_mean;
    }

    // Whether the whole specimen is made (it never changes after).
    bool made() const { return m_made.load(std::memory_order_acquire); }

    std::unique_ptr<View>
    view(long long x0, long long y0, long long x1, long long y1, int binning) const override;
    double relief() const override { return kRelief; }
    double depthOfField() const override { return kDepthOfField; }

private:
    class PeriodicView;
    struct Plan;

    Specimen();
    // The making in advance: every tile, then the copies, heights and means; behind the host's
    // threads but for the objects the tiles are drawn from.
    void generate(bool behind);
    const Plan &plan() const;
    // Draws a tile into the thread's scratch, then writes it into the specimen unless another
    // thread took it over (taken: the state this thread set, see specimen.cpp).
    void makeTile(const Plan &plan, int tile, uint8_t taken);
    void drawTile(const Plan &plan, int tile, float *od, uint8_t *bytes, uint64_t sum[3]) const;
    bool publishTile(int tile, uint8_t taken, const uint8_t *bytes, const uint64_t sum[3]);
    // Makes the tiles (index ty * kTiles + tx) on this thread and on threads it starts, at its
    // priority, and returns once they are made.
    void hurry(std::vector<int> tiles) const;
    // The same, without waiting for tiles other threads took.
    void drawHurried(const std::vector<int> &tiles) const;
    // Not made and not taken by a thread a frame waits on.
    bool tileOpen(int tile) const;
    bool tileMade(int tx, int ty) const;
    void waitMade() const
    {
        if (!made()) {
            waitMadeSlow();
        }
    }
    void waitMadeSlow() const;
    // Waits until tile (tx, ty) of the specimen and its blocks of the binning-2 level are made.
    void waitTile(int tx, int ty) const;
    float heightAt(int x, int y) const
    {
        return m_height[static_cast<size_t>(((y & kMask) / kHeightCell) * kHeightSize
                                            + (x & kMask) / kHeightCell)];
    }

    // A tile's state (free, taken, being written, made: specimen.cpp), made set with release once
    // its pixels are written, and m_made once everything is; the mutex and condition only for
    // those who wait.
    std::atomic<uint8_t> m_tileState[kTiles * kTiles] = {};
    std::atomic<bool> m_made { false };
    mutable std::atomic<const Plan *> m_plan { nullptr };
    mutable std::atomic<bool> m_planTaken { false };
    std::atomic<int> m_hurries { 0 }; // threads making tiles for a waiting frame
    std::atomic<uint64_t> m_sum[3] = {}; // of the tiles made, per channel
    mutable std::mutex m_madeMutex;
    mutable std::condition_variable m_madeChanged;

    BigUnsetVector<uint8_t> m_full; // binning 1
    mutable BigUnsetVector<uint8_t> m_levels[kMaxBinning + 1];
    mutable std::once_flag m_levelOnce[kMaxBinning + 1];
    mutable BigUnsetVector<uint8_t> m_phaseLevels[4]; // binning 2, index phaseY * 2 + phaseX
    mutable std::once_flag m_phaseOnce[4];
    BigUnsetVector<uint8_t> m_blurNear;
    BigUnsetVector<uint8_t> m_blurFar;
    BigUnsetVector<float> m_height;
    double m_mean[3] = { 0, 0, 0 };
};

} // namespace sim
