// Synthetic scans of the large specimen for engine tests and benchmarks without a camera: a stage
// path, the frames a camera would deliver along it (with the degradations of a real scan if asked
// for), and the ground truth of every frame; registration pairs at known shifts. The frames come
// from the same specimen through the same picture generator as the simulated cameras' frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "largespecimen.h"
#include "picture.h"

namespace sim {

class ScanScene
{
public:
    enum class Path {
        Serpentine, // rows of three frame widths' travel (four covered), each overlapping the last
        Stops, // a row of four frame widths that stops for a while after every frame width
        JumpAndReturn, // a row, a jump of more than a frame, a row there, then back over the first
        LeftAndUp, // left, then up, each more than four frame sizes
        LongRun, // to the right for `frames` frames
    };

    struct Degradations
    {
        double noiseSigma = 0; // DN, every channel of every pixel
        bool motionBlur = false; // along the motion, half the distance moved between frames long
        double defocusShare = 0; // of the frames, made far out of focus
        double gainJitter = 0; // each frame's gain lies within 1 +- this
        bool vignetting = false; // the corners darkened in every frame alike
        double dropShare = 0; // of the frames, lost before delivery
        double duplicateShare = 0; // of the frames, delivered twice
    };
    // A rough scan: noise of 2 DN, motion blur, 3 % of the frames defocused, gain +-10 %,
    // vignetting, 2 % of the frames dropped and 2 % duplicated.
    static Degradations rough();

    struct Config
    {
        int width = 640; // frame pixels, 16 to 8192, which at binning 1 are specimen pixels
        int height = 480;
        Path path = Path::Serpentine;
        double pxPerFrame = 10; // 2 to 40
        double rowOverlap = 0.4; // serpentine: 0.3 to 0.6
        int rows = 3; // serpentine: 1 to 64
        int frames = 1000; // long run: 1 to 1000000
        double startX = 0; // specimen position of the first frame's top-left corner
        double startY = 0;
        Degradations degradations;
        uint64_t seed = 1; // of the degradations
    };

    // One delivered frame. Positions are the top-left corner in specimen pixels, which are frame
    // pixels. A duplicate repeats the frame before it; drop marks a frame after lost ones.
    struct FrameTruth
    {
        int index = 0;
        double x = 0;
        double y = 0;
        double speed = 0; // specimen pixels moved since the frame captured before
        double blur = 0; // length of the motion blur, pixels
        double gain = 1;
        double focus = 0; // 0 in focus
        bool stop = false; // the stage did not move since the frame captured before
        bool jump = false; // the stage jumped more than a frame since the frame captured before
        bool drop = false;
        bool duplicate = false;
    };

    // Throws std::invalid_argument for a configuration outside the ranges above or a path that
    // leaves the stage's range.
    explicit ScanScene(const Config &config,
                       const LargeSpecimen &specimen = LargeSpecimen::shared());

    const Config &config() const { return m_config; }
    int frameCount() const { return static_cast<int>(m_truth.size()); }
    const std::vector<FrameTruth> &truth() const { return m_truth; }

    // Rows of the frames: 24-bit red, green, blue padded to 4 bytes, as the cameras deliver them.
    size_t stride() const;
    // Frame `index` into rgb with rows `stride` bytes apart (at least width * 3); throws
    // std::invalid_argument for an index out of range, a null buffer or a short stride.
    void frame(int index, uint8_t *rgb, size_t stride) const;
    std::vector<uint8_t> frame(int index) const;

    // The ground truth as CSV: a header, then one line per delivered frame.
    std::string csv() const;
    // False when the file cannot be written.
    bool writeCsv(const std::string &path) const;

    // On a canvas whose pixel (originX, originY) is frame 0's top-left corner: 255 where a
    // delivered frame lies, 0 elsewhere (one byte a pixel, rows maskStride apart), and the mosaic
    // a perfect stitch gives there, the specimen without degradations (red, green, blue, rows
    // stride apart; 0 where no frame lies). Frames lie at their positions rounded.
    void coverage(int canvasWidth,
                  int canvasHeight,
                  int originX,
                  int originY,
                  uint8_t *mask,
                  size_t maskStride) const;
    void expectedMosaic(int canvasWidth,
                        int canvasHeight,
                        int originX,
                        int originY,
                        uint8_t *rgb,
                        size_t stride) const;

    enum class PairKind {
        Textured,
        LowTexture,
        Featureless,
        Periodic,
        NonOverlapping,
        ExposureHalved
    };
    // Two frames at a known shift: pixel (u, v) of the current frame shows what pixel
    // (u + dx, v + dy) of the reference shows. They are binned 4 x 4 from the specimen, so that
    // shifts in quarter pixels are exact, with no interpolation in them.
    struct Pair
    {
        static constexpr int kFineness = 4; // specimen pixels a frame pixel stands for
        PairKind kind = PairKind::Textured;
        int width = 0;
        int height = 0;
        double dx = 0;
        double dy = 0;
        double referenceX = 0; // specimen position of the reference's top-left corner
        double referenceY = 0;
        double exposureRatio = 1; // current over reference
        std::vector<uint8_t> reference; // rows padded to 4 bytes
        std::vector<uint8_t> current;
    };
    // Throws std::invalid_argument for a size out of range, a shift that is not a whole number of
    // quarter pixels, an overlapping kind shifted by more than 0.59 of the frame, a non-overlapping
    // one whose frames overlap or lie more than four frames apart, or a negative noise.
    static Pair pair(PairKind kind,
                     int width,
                     int height,
                     double dx,
                     double dy,
                     double noiseSigma,
                     uint64_t seed,
                     const LargeSpecimen &specimen = LargeSpecimen::shared());
    // The shifts every kind is tried at: whole, sub-pixel, negative and the largest.
    static std::vector<std::pair<double, double>>
    standardShifts(PairKind kind, int width, int height);

    // The settings the frames are made with, for a frame at a place (tests render with them).
    static PictureSettings settings(int width, int height, double x, double y);

private:
    struct Capture
    {
        double x, y;
        bool jump;
    };
    void buildPath(std::vector<Capture> &captures) const;

    struct Motion
    {
        double dx, dy; // the way the stage moved, a unit vector
    };

    Config m_config;
    const LargeSpecimen &m_specimen;
    std::vector<FrameTruth> m_truth;
    std::vector<Motion> m_motion; // per delivered frame
};

} // namespace sim
