// The deep specimen for focus sweeps: an all-in-focus texture over a height map that spans many
// depths of field, its pre-blurred copies, and the per-pixel defocus that a focus position gives.
// Plain C++; every part is made from a seed and is the same in every process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bigbuffer.h"

namespace sim {

// What a point of the deep scene belongs to, for tests that judge each part on its own.
enum class DeepRegion : uint8_t {
    Plane, // tilted plane, height rising to the right
    DomeHigh, // dome rising above its ground
    DomeLow, // dome sinking below its ground
    Ground, // the gently tilted ground around the domes
    StepLow, // left side of the step edge
    StepHigh, // right side of the step edge
    Fibre, // thin fibres lying across the step edge
    Flat, // flat area without texture
    Grid, // periodic grid
};

class DeepScene
{
public:
    // Scene pixels. The layout is made for a 1920 x 1080 field in the middle; the margin around it
    // leaves room for drift and focus breathing. Beyond the edges the scene is mirrored, so that it
    // continues without a seam wherever the stage goes.
    static constexpr int kWidth = 2048;
    static constexpr int kHeight = 1152;
    static constexpr int kFieldX = 64;
    static constexpr int kFieldY = 36;
    static constexpr int kFieldWidth = 1920;
    static constexpr int kFieldHeight = 1080;

    // Heights are in focus units; the field spans 15 depths of field.
    static constexpr double kMinHeight = -150.0;
    static constexpr double kMaxHeight = 150.0;
    static constexpr double kDepthOfField = 20.0;
    // Gaussian blur in scene pixels per focus unit beyond half the depth of field, and its cap.
    static constexpr double kBlurPerUnit = 0.1;
    static constexpr double kMaxBlur = 8.0;

    // Pre-blurred copies: sigma 0 to 4 in steps of 0.5, then 5 to 8 in steps of 1.
    static constexpr int kLevels = 13;

    static constexpr uint64_t kDefaultSeed = 0xdee95ce7e0051ULL;

    explicit DeepScene(uint64_t seed = kDefaultSeed);
    DeepScene(const DeepScene &) = delete;
    DeepScene &operator=(const DeepScene &) = delete;

    // The one scene of the process with the default seed, made on first use.
    static const DeepScene &shared();

    // The all-in-focus texture: 8-bit red, green, blue, rows of kWidth * 3 bytes.
    const uint8_t *texture() const { return m_texture.data(); }
    // Height of each scene pixel, rows of kWidth values.
    const float *heights() const { return m_height.data(); }
    // Height of a scene pixel; beyond the edges the mirrored one.
    float height(long long x, long long y) const
    {
        return m_height[static_cast<size_t>(mirror(y, kHeight)) * kWidth
                        + static_cast<size_t>(mirror(x, kWidth))];
    }
    // Height at a point, pixel (x, y) covering [x, x + 1) x [y, y + 1): interpolated between the
    // four nearest pixel centres.
    double heightAt(double u, double v) const;
    DeepRegion region(long long x, long long y) const
    {
        return static_cast<DeepRegion>(m_region[static_cast<size_t>(mirror(y, kHeight)) * kWidth
                                                + static_cast<size_t>(mirror(x, kWidth))]);
    }

    // Gaussian sigma (scene pixels) of a point at `height` seen at `focus`.
    static double blurSigma(double focus, double height);
    static double levelSigma(int level);
    // The centre of the step-th of `steps` equal parts of the field's height range.
    static double sweepFocus(int step, int steps);

    // Row y of the pre-blurred copy of a level, red, green, blue, kWidth * 3 bytes; level 0 is
    // the texture itself. The copies are made on the first call, once per scene.
    const uint8_t *levelRow(int level, int y) const;
    // Bytes of the pre-blurred copies.
    static constexpr size_t copyBytes()
    {
        return static_cast<size_t>(kLevels) * kWidth * kHeight * 3;
    }

    // The whole scene as it looks at a focus: every pixel blurred by its own sigma (with
    // extraVariance added to its square), interpolated between the two copies around it. The last
    // few are kept, so that the frames at one focus share one. A new one is made by `workers`
    // threads.
    std::shared_ptr<const std::vector<uint8_t>>
    defocused(bool allInFocus, double focus, double extraVariance, int workers = 1) const;
    // The same if one is kept, or null. *again tells whether the last focus asked for here and not
    // found was this one: a focus that holds, worth a whole scene.
    std::shared_ptr<const std::vector<uint8_t>>
    keptDefocused(bool allInFocus, double focus, double extraVariance, bool *again) const;
    // Columns [x0, x1) of row y of such a scene (0 <= x0 < x1 <= kWidth, 0 <= y < kHeight), the
    // bytes the whole scene has there, without making the rest.
    void defocusedSpan(bool allInFocus,
                       double focus,
                       double extraVariance,
                       int y,
                       int x0,
                       int x1,
                       uint8_t *out) const;

    // Index of the pixel that position i shows when a row of `size` pixels is mirrored at both
    // ends without end: ... 1 0 | 0 1 ... size-1 | size-1 ...
    static int mirror(long long i, int size)
    {
        const long long period = 2LL * size;
        long long m = i % period;
        if (m < 0) {
            m += period;
        }
        return static_cast<int>(m < size ? m : period - 1 - m);
    }

private:
    struct Defocused
    {
        bool allInFocus;
        double focus;
        double extraVariance;
        std::shared_ptr<std::vector<uint8_t>> image;
    };
    static constexpr size_t kDefocusedKept = 3;

    void generate(uint64_t seed);
    void makeLevels() const;
    struct RowScratch
    {
        float sigma[kWidth];
        uint8_t level[kWidth * 3]; // per byte
        uint16_t weight[kWidth * 3];
    };
    // Columns [x0, x1) of row y of the defocused scene.
    void defocusRow(int y,
                    int x0,
                    int x1,
                    bool allInFocus,
                    double focus,
                    double extraVariance,
                    RowScratch &scratch,
                    uint8_t *out) const;

    std::vector<uint8_t> m_texture;
    std::vector<float> m_height;
    std::vector<uint8_t> m_region;
    mutable std::once_flag m_levelsOnce;
    // Row by row, then level by level; in huge pages, which a defocused row crossing several
    // copies finds in few page-table entries.
    mutable BigUnsetVector<uint8_t> m_levels;
    mutable std::mutex m_cacheMutex;
    mutable std::vector<Defocused> m_cache; // oldest first
    mutable Defocused m_lastMissed { false, 0.0, -1.0, nullptr }; // no variance is below 0
};

// How a frame looks at the deep scene: where the centre of output pixel (0, 0) lies in scene
// coordinates, and how far apart output pixels are (the same in both directions).
struct DeepView
{
    int width = 0; // output pixels
    int height = 0;
    double u0 = 0.5;
    double v0 = 0.5;
    double step = 1.0; // scene pixels per output pixel
    double focus = 0.0;
    bool allInFocus = false; // the ground truth: no defocus anywhere
    // Output pixels average the area they cover (binning); false for point samples (skipping).
    bool areaSamples = true;
    int workers = 1; // threads that make the defocused scene when no frame has needed it yet
};

// Makes the rows of one frame of the deep scene: the defocused scene of its focus, resampled to
// the output pixels.
class DeepSampler
{
public:
    DeepSampler(const DeepScene &scene, const DeepView &view);

    // One row of 8-bit red, green, blue, view.width pixels.
    void row(int y, uint8_t *out);
    // Height under each output pixel of a row (its centre).
    void depthRow(int y, float *out) const;

private:
    // Entries of a resampled row whose scene columns follow one another.
    struct Run
    {
        size_t begin;
        size_t end;
    };
    struct Assembled
    {
        long long index = 0;
        bool valid = false;
        std::vector<uint8_t> rgb;
    };

    struct Resampled
    {
        long long index = 0;
        bool valid = false;
        std::vector<uint16_t> values; // times 256
    };

    // The row's pixels from scene column m_spanBegin on, mirrored rows included.
    const uint8_t *spanRow(long long index);
    const uint8_t *sceneRow(long long index);
    const uint16_t *resampledRow(long long index);

    const DeepScene &m_scene;
    const DeepView m_view;
    const double m_step;
    std::shared_ptr<const std::vector<uint8_t>> m_defocused;
    const uint8_t *m_image = nullptr; // the defocused scene, or the texture; null: rows made here
    bool m_allInFocus = false;
    double m_extraVariance = 0.0;
    int m_spanBegin = 0; // the scene columns the frame reads, mirrored
    int m_spanEnd = 0;
    Assembled m_spans[2]; // rows defocused here, over those columns only
    int m_nextSpan = 0;
    long long m_firstColumn = 0; // scene column of row entry 0
    std::vector<int> m_columns; // mirrored scene column of each row entry
    std::vector<Run> m_runs;
    std::vector<int> m_left; // row entry left of each output pixel
    std::vector<uint16_t> m_weight; // of the entry right of it, in 1/256
    bool m_uniform = false; // output pixels one scene pixel apart, all with the same weights
    // Otherwise, per group of kResampleGroup output bytes: the first row byte its entries lie in
    // (-1 where they lie too far apart for one load of 16), and where in that load each byte's
    // left entry lies, then its right one; and each byte's weight.
    static constexpr size_t kResampleGroup = 8;
    std::vector<int32_t> m_groupBase;
    std::vector<uint8_t> m_groupPick; // 16 a group
    std::vector<uint16_t> m_byteWeight;
    Assembled m_assembled[2]; // rows mirrored at a side edge
    int m_next = 0;
    Resampled m_resampled[2]; // scene rows resampled to the output columns
    int m_nextResampled = 0;
};

} // namespace sim
