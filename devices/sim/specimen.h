// The synthetic specimen under the simulated microscope: a stained cell smear, periodic so that the
// stage can move without end, with a relief that puts its parts in focus at different heights.
#pragma once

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

    // The one specimen of the process, made on first use from a fixed seed (about a second's work).
    static const Specimen &shared();
    // Starts making the shared specimen and the level the cameras' default sizes read on a worker
    // thread, once per process, so that a first stream finds them made; a stream asked for sooner
    // waits only for what is left.
    static void prepare();

    // Transmission in 8-bit red, green, blue, kSize / binning pixels across, each the mean of
    // binning x binning specimen pixels. Made on first use of a binning.
    const uint8_t *level(int binning) const;
    // The same with its blocks starting phaseX, phaseY specimen pixels further on; made on first
    // use for binning 2, null for the other binnings' phases.
    const uint8_t *level(int binning, int phaseX, int phaseY) const;
    static int levelSize(int binning) { return kSize / binning; }

    // Defocused copies: kSize / 4 and kSize / 16 pixels across.
    const uint8_t *blurNear() const { return m_blurNear.data(); }
    const uint8_t *blurFar() const { return m_blurFar.data(); }
    static constexpr int kBlurNearSize = kSize / 4;
    static constexpr int kBlurFarSize = kSize / 16;

    // Height of the specimen at a specimen pixel (wrapped).
    float height(int x, int y) const
    {
        return m_height[static_cast<size_t>(((y & kMask) / kHeightCell) * kHeightSize
                                            + (x & kMask) / kHeightCell)];
    }

    // Mean transmission of the whole specimen, per channel (0 to 255).
    const double *meanTransmission() const { return m_mean; }

    std::unique_ptr<View>
    view(long long x0, long long y0, long long x1, long long y1, int binning) const override;
    double relief() const override { return kRelief; }
    double depthOfField() const override { return kDepthOfField; }

private:
    Specimen();
    void generate(uint64_t seed);

    BigUnsetVector<uint8_t> m_full; // binning 1
    mutable BigUnsetVector<uint8_t> m_levels[kMaxBinning + 1];
    mutable std::once_flag m_levelOnce[kMaxBinning + 1];
    mutable BigUnsetVector<uint8_t> m_phaseLevels[4]; // binning 2, index phaseY * 2 + phaseX
    mutable std::once_flag m_phaseOnce[4];
    BigUnsetVector<uint8_t> m_blurNear;
    BigUnsetVector<uint8_t> m_blurFar;
    std::vector<float> m_height;
    double m_mean[3] = { 0, 0, 0 };
};

} // namespace sim
