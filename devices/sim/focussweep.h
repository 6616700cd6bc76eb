// Scripted focus sweeps over the deep scene, without a camera, for tests and benchmarks of depth
// of field fusion: frames of any size as the cameras deliver them (24-bit red, green, blue, rows
// padded to 4 bytes), each with its focus, drift, breathing, gain and noise, and the ground truth
// they were made from. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One frame of a script.
struct SweepFrame
{
    int index = 0;
    double focus = 0; // focus units
    double dx = 0; // lateral drift in output pixels: the content moves right and down
    double dy = 0;
    double scale = 1; // magnification about the frame centre
    double gain = 1; // brightness, applied before the noise
    double noise = 0; // Gaussian noise, sigma in DN
    bool steady = false; // one of the settled frames of a focus step
};

struct SweepOptions
{
    double noise = 2.0; // sigma in DN, every frame
    double flicker
        = 0.0; // gain drawn in [1 - flicker, 1 + flicker] for each frame after the first step
    double driftPerStep = 0.0; // output pixels of drift from one focus step to the next
    double breathing = 0.0; // magnification change per focus unit
    double focus = 0.0; // of the scripts that do not step the focus
    uint64_t seed = 1; // noise, flicker, drift directions and transition lengths
};

class FocusSweep
{
public:
    // A script of its own. Throws std::invalid_argument for a size <= 0 or larger than the deep
    // scene, no frames, a gain or scale <= 0, a noise < 0 or a value that is not finite.
    FocusSweep(int width, int height, std::vector<SweepFrame> frames, uint64_t seed = 1);

    // `steps` focus steps evenly over the height range, lowest first. The first step is 10 steady
    // frames with identity geometry and gain 1; every later one has 3 to 5 transition frames, in
    // which focus, drift and breathing move to the step's own, then 10 steady frames.
    static FocusSweep steps(int width, int height, int steps, const SweepOptions &options = {});
    // Frames that differ by noise only.
    static FocusSweep hold(int width, int height, int frames, const SweepOptions &options = {});
    // Frames drifting along a slant, pxPerFrame each.
    static FocusSweep slowDrift(
        int width, int height, int frames, double pxPerFrame, const SweepOptions &options = {});
    // A first step, then a step that changes again after 3 steady frames, then a last one.
    static FocusSweep changeAfterThree(int width, int height, const SweepOptions &options = {});
    // Pairs for an aligner: the first frame has identity geometry and gain 1, the second differs
    // by what the name says.
    static FocusSweep shiftPair(
        int width, int height, double dx = 7.0, double dy = -4.0, const SweepOptions &options = {});
    static FocusSweep
    scalePair(int width, int height, double scale = 1.03, const SweepOptions &options = {});
    static FocusSweep shiftScalePair(int width,
                                     int height,
                                     double dx = 5.0,
                                     double dy = 3.0,
                                     double scale = 1.02,
                                     const SweepOptions &options = {});
    static FocusSweep
    gainPair(int width, int height, double gain = 0.8, const SweepOptions &options = {});
    // Zero motion; only the focus differs.
    static FocusSweep defocusPair(int width,
                                  int height,
                                  double firstFocus,
                                  double secondFocus,
                                  const SweepOptions &options = {});

    int width() const { return m_width; }
    int height() const { return m_height; }
    size_t stride() const; // of rendered frames and the truth texture
    int frameCount() const { return static_cast<int>(m_frames.size()); }
    const SweepFrame &frame(int index) const; // std::out_of_range for a bad index
    const std::vector<SweepFrame> &frames() const { return m_frames; }
    // Scene pixel under the top-left output pixel of the first step.
    int originX() const { return m_originX; }
    int originY() const { return m_originY; }

    // Makes a frame into rows `stride` bytes apart (at least width * 3). Throws
    // std::invalid_argument for a null buffer or a short stride, std::out_of_range for a bad index.
    void render(int index, uint8_t *rgb, size_t stride) const;
    std::vector<uint8_t> render(int index) const;

    // Ground truth in the frame of the first step: the all-in-focus texture (rows of stride()
    // bytes) and the height of each pixel (rows of width values).
    std::vector<uint8_t> truthTexture() const;
    std::vector<float> truthDepth() const;

    // The frames as a table: index,focus,dx,dy,scale,gain,steady.
    std::string csv() const;
    // Throws std::runtime_error naming the file and the reason when it cannot be written.
    void writeCsv(const std::string &path) const;

private:
    int m_width;
    int m_height;
    int m_originX;
    int m_originY;
    uint64_t m_seed;
    std::vector<SweepFrame> m_frames;
};

} // namespace sim
