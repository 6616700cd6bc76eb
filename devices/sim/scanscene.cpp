/*
 * Simulates a stage scan over a large specimen and keeps the exact truth about each frame. The
 * constructor checks the configuration, lays out the captures along a path and turns them into two
 * parallel lists: the truth of each delivered frame and its direction of motion. Frames are not
 * stored: each is rendered on request from its truth entry, then blurred, shaded and given noise,
 * with the randomness drawn from the seed, so a repeated request gives the same bytes. The CSV,
 * coverage mask and expected mosaic read the same truth list. Registration pairs are made
 * separately, from static methods that need no scan.
 */
#include "scanscene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "common.h"
#include "stagepath.h"

namespace sim {

namespace {

constexpr double kDefocus = 90.0; // focus units off: far from sharp anywhere on the relief
constexpr double kBlurPerSpeed = 0.5; // the exposure lasts half the time between frames
constexpr double kVignetting = 0.35; // light lost in the corners
// Extra copies of a capture added at each stop, so the stage is seen at one position for 13
// captures in a row.
constexpr int kStopFrames = 12;
// Specimen pixels per output pixel in a pair. Rendering a pair with this binning turns a
// quarter-pixel shift of the output into a whole number of specimen pixels, which the renderer
// follows without blending.
constexpr int kPairScale = ScanScene::Pair::kFineness;
// Where the textured pairs are taken: ground, away from the zones.
constexpr double kGroundX = 12288;
constexpr double kGroundY = 12288;

// A repeatable draw from [0, 1): the top 53 bits of the mixed value divided by 2^53, which a
// double holds exactly. It keeps no state, so the draw for one index and purpose does not depend
// on which others were made. `what` separates the purposes; the constructor uses 1 for drops, 2
// for gain, 3 for focus and 4 for duplicates.
double uniform(uint64_t seed, uint64_t index, uint64_t what)
{
    return static_cast<double>(mix(mix(seed ^ (index * 0x9e3779b97f4a7c15ULL)) + what) >> 11)
        * (1.0 / 9007199254740992.0);
}

// Standard normal values times 256.
const std::vector<int16_t> &gaussianTable()
{
    // Built once, at the first call. The 65536 entries match a 16-bit index, so addNoise can look
    // up any 16 bits without a range check.
    static const std::vector<int16_t> table = [] {
        std::vector<int16_t> t(1u << 16);
        std::mt19937_64 gen(0x5ca9ULL);
        std::normal_distribution<double> normal(0.0, 1.0);
        for (int16_t &v : t) {
            // Cutting at 5 sigma bounds the entries to -1280 to 1280, which fits int16_t and keeps
            // the product in addNoise within an int.
            v = static_cast<int16_t>(std::lround(std::clamp(normal(gen), -5.0, 5.0) * 256.0));
        }
        return t;
    }();
    return table;
}

// Adds Gaussian noise in place, sigma in grey levels. Each row starts its own generator from the
// seed and the row number, so the noise of a row does not depend on the rows above it.
void addNoise(uint8_t *rgb, size_t stride, int width, int height, double sigma, uint64_t seed)
{
    if (sigma <= 0) {
        return;
    }
    const std::vector<int16_t> &table = gaussianTable();
    // Table value and scale each carry a factor of 256, so their product is shifted down by 16.
    // For sigma 2 the scale is 512; a one-sigma entry of 256 gives 131072, which is 2 grey levels
    // after the shift. At sigma 64 the largest product is 1280 * 16384, about 21 million.
    const int scale = static_cast<int>(std::lround(sigma * 256.0)); // times 256
    for (int y = 0; y < height; ++y) {
        // The xorshift steps below would stay at zero for ever from a zero state; setting the
        // lowest bit rules that out.
        uint64_t state = mix(seed + static_cast<uint64_t>(y)) | 1u;
        uint8_t *p = rgb + static_cast<size_t>(y) * stride;
        const int n = width * 3;
        for (int i = 0; i < n; i += 4) {
            // Four samples from one step of the generator.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // The second condition cuts the last group short when the row's byte count is not a
            // multiple of four, so the padding is left alone.
            for (int j = 0; j < 4 && i + j < n; ++j) {
                const int z = table[(state >> (16 * j)) & 0xffffu];
                const int v = p[i + j] + ((z * scale + (1 << 15)) >> 16);
                p[i + j] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
}

// Darkens the frame towards its corners in place. The factor is 1 at the centre, 0.825 in the
// middle of an edge and 0.65 in a corner, where a value of 255 becomes 166.
void vignette(uint8_t *rgb, size_t stride, int width, int height)
{
    // 1 - k (u^2 + v^2) / 2, in 1/65536, a column part less a row part.
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    std::vector<int> column(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        // u runs from -1 to 1 across the frame. The lower limit of 1 on the divisor avoids 0 / 0
        // for a picture one pixel wide; the rows below do the same.
        const double u = (x - cx) / std::max(1.0, cx);
        column[static_cast<size_t>(x)]
            = static_cast<int>(std::lround((1.0 - kVignetting * u * u / 2.0) * 65536.0));
    }
    for (int y = 0; y < height; ++y) {
        const double v = (y - cy) / std::max(1.0, cy);
        const int row = static_cast<int>(std::lround(kVignetting * v * v / 2.0 * 65536.0));
        uint8_t *p = rgb + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += 3) {
            // Splitting the factor into a column and a row part leaves one subtraction per pixel.
            // It stays between about 0.65 and 1 times 65536, so the result needs no clamping.
            const int f = column[static_cast<size_t>(x)] - row;
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<uint8_t>((p[c] * f + 32768) >> 16);
            }
        }
    }
}

// Motion blur: the mean of the picture moved along (dx, dy) over `length` pixels, centred. src is
// the picture with `margin` pixels more on every side than dst.
void motionBlur(const uint8_t *src,
                size_t srcStride,
                int margin,
                double dx,
                double dy,
                double length,
                uint8_t *dst,
                size_t dstStride,
                int width,
                int height)
{
    // `length` must be above zero, (dx, dy) a unit vector, and the margin large enough for half
    // the length plus the neighbouring pixel that interpolation reads; there are no bounds checks
    // here. frame() sizes the margin for this.
    const double half = length / 2.0;
    // The test is for exact zero, so the caller has to snap a nearly zero component to 0 to get
    // this branch.
    if (dy == 0 || dx == 0) {
        // Along an axis: whole pixels inside the box, the two partly covered ones weighted; the
        // whole ones from running sums along the way of the motion.
        const int reach = static_cast<int>(std::ceil(half - 0.5));
        // `reach` is the distance to the partly covered pixels and `edge` their weight. Length 4
        // gives reach 2 and edge 0.5: three whole pixels plus two halves make 4. Length 5 gives
        // reach 2 and edge 1. Up to length 1 the reach is 0 and the pixel comes out unchanged.
        const float edge = static_cast<float>(half - (reach - 0.5));
        const float scale = static_cast<float>(1.0 / length);
        const bool alongRows = dy == 0;
        const int lines = alongRows ? height : width; // lines along the motion
        const int along = alongRows ? width + 2 * margin : height + 2 * margin;
        // Entry k holds the sum of the pixels before k, per channel, hence one entry more than
        // there are pixels. The buffer is reused: each line resets entry 0 and overwrites the
        // rest.
        std::vector<uint32_t> sums(static_cast<size_t>(along + 1) * 3);
        for (int l = 0; l < lines; ++l) {
            // Source pixel k of the line, counted from the margin's start.
            const auto at = [&](int k) {
                return alongRows
                    ? src + static_cast<size_t>(l + margin) * srcStride + static_cast<size_t>(k) * 3
                    : src + static_cast<size_t>(k) * srcStride
                        + static_cast<size_t>(l + margin) * 3;
            };
            for (int c = 0; c < 3; ++c) {
                sums[static_cast<size_t>(c)] = 0;
            }
            for (int k = 0; k < along; ++k) {
                const uint8_t *p = at(k);
                for (int c = 0; c < 3; ++c) {
                    sums[static_cast<size_t>(k + 1) * 3 + c]
                        = sums[static_cast<size_t>(k) * 3 + c] + p[c];
                }
            }
            for (int i = 0; i < (alongRows ? width : height); ++i) {
                const int k = i + margin;
                uint8_t *out = alongRows
                    ? dst + static_cast<size_t>(l) * dstStride + static_cast<size_t>(i) * 3
                    : dst + static_cast<size_t>(i) * dstStride + static_cast<size_t>(l) * 3;
                for (int c = 0; c < 3; ++c) {
                    float sum;
                    if (reach > 0) {
                        // The difference covers pixels k - reach + 1 to k + reach - 1, the whole
                        // ones; the two at distance `reach` are added with their weight. The cost
                        // per pixel is therefore the same for any blur length.
                        sum = static_cast<float>(sums[static_cast<size_t>(k + reach) * 3 + c]
                                                 - sums[static_cast<size_t>(k - reach + 1) * 3 + c])
                            + edge * static_cast<float>(at(k - reach)[c] + at(k + reach)[c]);
                    } else {
                        sum = static_cast<float>(at(k)[c]) * static_cast<float>(length);
                    }
                    out[c] = static_cast<uint8_t>(std::clamp(sum * scale + 0.5f, 0.0f, 255.0f));
                }
            }
        }
        return;
    }
    // Any other way: samples a half pixel apart, each between its four neighbours.
    const int samples = std::max(2, static_cast<int>(std::ceil(length * 2.0)));
    for (int y = 0; y < height; ++y) {
        uint8_t *out = dst + static_cast<size_t>(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            double sum[3] = { 0, 0, 0 };
            for (int k = 0; k < samples; ++k) {
                // Midpoints of equal slices of -0.5 to 0.5, symmetric about 0, so the blur does
                // not shift the picture. With 10 samples t runs from -0.45 to 0.45.
                const double t = (k + 0.5) / samples - 0.5;
                const double sx = x + margin + t * length * dx;
                const double sy = y + margin + t * length * dy;
                const int ix = static_cast<int>(std::floor(sx)),
                          iy = static_cast<int>(std::floor(sy));
                const double fx = sx - ix, fy = sy - iy;
                const uint8_t *a
                    = src + static_cast<size_t>(iy) * srcStride + static_cast<size_t>(ix) * 3;
                const uint8_t *b = a + srcStride;
                for (int c = 0; c < 3; ++c) {
                    const double top = a[c] + (a[c + 3] - a[c]) * fx;
                    const double bottom = b[c] + (b[c + 3] - b[c]) * fx;
                    sum[c] += top + (bottom - top) * fy;
                }
            }
            for (int c = 0; c < 3; ++c) {
                // A mean of values interpolated between bytes cannot leave 0 to 255, so rounding
                // is enough.
                out[3 * x + c] = static_cast<uint8_t>(std::lround(sum[c] / samples));
            }
        }
    }
}

void require(bool ok, const char *what)
{
    if (!ok) {
        throw std::invalid_argument(what);
    }
}

// Whether v is a multiple of the pair fineness, within 1e-9 after scaling: 5.75 passes, 0.1 does
// not. Infinities and NaN are refused first.
bool quarters(double v)
{
    return std::isfinite(v) && std::fabs(v * kPairScale - std::round(v * kPairScale)) < 1e-9;
}

} // namespace

ScanScene::Degradations ScanScene::rough()
{
    Degradations d;
    d.noiseSigma = 2;
    d.motionBlur = true;
    d.defocusShare = 0.03;
    // Gains spread evenly from 0.9 up to 1.1.
    d.gainJitter = 0.1;
    d.vignetting = true;
    d.dropShare = 0.02;
    d.duplicateShare = 0.02;
    return d;
}

// The common starting point for frames, mosaics and pairs. At binning 1 the sensor is as large as
// the output, so a caller that changes the size or the binning must change the sensor size with
// it, as frame() and pair() do.
PictureSettings ScanScene::settings(int width, int height, double x, double y)
{
    PictureSettings s;
    s.width = width;
    s.height = height;
    s.binning = 1;
    s.sensorWidth = width;
    s.sensorHeight = height;
    s.stageX = x;
    s.stageY = y;
    // A neutral picture without the sensor's own noise, dark signal or flicker: what the scene
    // adds is all there is.
    double lamp[3];
    lightColour(s.lampKelvin, s.lampTint, lamp);
    for (int c = 0; c < 3; ++c) {
        // The reciprocal of the lamp's colour cancels it. Green is 1 in the lamp colour, so its
        // gain stays 1.
        s.wbGain[c] = 1.0 / lamp[c];
    }
    s.noise = 0;
    s.darkPerSecond = 0;
    return s;
}

// Throws std::invalid_argument on a bad value before anything is built. After that m_truth and
// m_motion grow in step, one entry each per delivered frame, and frame() relies on sharing one
// index between them.
ScanScene::ScanScene(const Config &config, const LargeSpecimen &specimen)
    : m_config(config)
    , m_specimen(specimen)
{
    const Config &c = config;
    const Degradations &d = c.degradations;
    const auto share = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
    require(c.width >= 16 && c.width <= 8192 && c.height >= 16 && c.height <= 8192,
            "ScanScene: frame size out of range");
    require(std::isfinite(c.pxPerFrame) && c.pxPerFrame >= 2 && c.pxPerFrame <= 40,
            "ScanScene: speed out of range");
    require(std::isfinite(c.rowOverlap) && c.rowOverlap >= 0.3 && c.rowOverlap <= 0.6,
            "ScanScene: row overlap out of range");
    require(c.rows >= 1 && c.rows <= 64, "ScanScene: rows out of range");
    require(c.frames >= 1 && c.frames <= 1000000, "ScanScene: frames out of range");
    require(std::isfinite(d.noiseSigma) && d.noiseSigma >= 0 && d.noiseSigma <= 64,
            "ScanScene: noise out of range");
    // A drop share of exactly 1 is refused, as it would remove every capture but the first.
    require(share(d.defocusShare) && share(d.dropShare) && d.dropShare < 1
                && share(d.duplicateShare) && std::isfinite(d.gainJitter) && d.gainJitter >= 0
                && d.gainJitter < 1,
            "ScanScene: degradation out of range");

    std::vector<Capture> captures;
    buildPath(captures);
    // Checked over the whole path, before drops, so whether a configuration is accepted does not
    // depend on which captures its seed removes.
    for (const Capture &p : captures) {
        require(StagePath::validPosition(p.x, p.y), "ScanScene: path leaves the stage's range");
    }

    const uint64_t seed = c.seed;
    bool dropped = false;
    for (size_t i = 0; i < captures.size(); ++i) {
        const Capture &p = captures[i];
        // The first capture is never dropped. So m_truth is never empty, and coverage() and
        // expectedMosaic() can use its first entry as their origin.
        if (i > 0 && uniform(seed, i, 1) < d.dropShare) {
            dropped = true;
            continue;
        }
        FrameTruth t;
        // The index counts delivered frames, while the draws use the capture number i. Behind a
        // drop or a duplicate the two differ.
        t.index = static_cast<int>(m_truth.size());
        t.x = p.x;
        t.y = p.y;
        // Measured from the capture before, even if that one was dropped, so a gap in the
        // delivered frames does not raise the speed. At a jump it is the whole distance jumped.
        if (i > 0) {
            t.speed = std::hypot(p.x - captures[i - 1].x, p.y - captures[i - 1].y);
        }
        // Exact comparison works here because a stop repeats the same capture, giving a distance
        // of exactly 0.
        t.stop = i > 0 && t.speed == 0;
        Motion m { 1.0, 0.0 };
        if (t.speed > 0) {
            m = { (p.x - captures[i - 1].x) / t.speed, (p.y - captures[i - 1].y) / t.speed };
        }
        t.jump = p.jump;
        // At 20 pixels a frame the blur is 10 pixels. A jump gets none, since its speed is the
        // distance between two separate runs.
        t.blur = d.motionBlur && !t.jump ? kBlurPerSpeed * t.speed : 0;
        t.gain = 1.0 + d.gainJitter * (2.0 * uniform(seed, i, 2) - 1.0);
        t.focus = uniform(seed, i, 3) < d.defocusShare ? kDefocus : 0;
        // Marks the first frame delivered after one or more dropped captures; the flag is then
        // cleared, so a run of drops is marked once.
        t.drop = dropped;
        dropped = false;
        m_truth.push_back(t);
        m_motion.push_back(m);
        // The copy goes directly behind its original, at most one per capture; frame() depends on
        // this when it steps back by one. Its drop mark is cleared so that the gap is not reported
        // twice.
        if (uniform(seed, i, 4) < d.duplicateShare) {
            FrameTruth again = t;
            again.index = static_cast<int>(m_truth.size());
            again.duplicate = true;
            again.drop = false;
            m_truth.push_back(again);
            m_motion.push_back(m);
        }
    }
}

void ScanScene::buildPath(std::vector<Capture> &captures) const
{
    const Config &c = m_config;
    const double w = c.width, h = c.height, v = c.pxPerFrame;
    // Turns corner offsets from the start, given as x, y pairs, into captures one step of v apart
    // and appends them. `jumpFirst` marks the first of them as reached by a jump.
    const auto along = [&](const std::vector<double> &corners, bool jumpFirst) {
        std::vector<double> xy;
        for (size_t i = 0; i + 1 < corners.size(); i += 2) {
            xy.push_back(c.startX + corners[i]);
            xy.push_back(c.startY + corners[i + 1]);
        }
        const StagePath path(xy, v);
        // One capture at the start plus one for each full step: 2560 pixels at 20 a step give 129.
        // The 1e-9 keeps the last capture when the division comes out just under a whole number.
        const uint64_t frames = static_cast<uint64_t>(std::floor(path.length() / v + 1e-9)) + 1;
        for (uint64_t i = 0; i < frames; ++i) {
            Capture p { 0, 0, jumpFirst && i == 0 };
            path.at(i, &p.x, &p.y);
            captures.push_back(p);
        }
    };
    // Only LongRun uses the configured number of frames and only Serpentine the rows and their
    // overlap; elsewhere the frame size and speed decide how many captures there are.
    switch (c.path) {
    case Path::Serpentine:
        // Rows are 3 frame widths long and (1 - overlap) of a height apart: 288 pixels for a
        // height of 480 and an overlap of 0.4.
        along(serpentinePoints(c.rows, 3.0 * w, (1.0 - c.rowOverlap) * h, false), false);
        break;
    case Path::Stops: {
        // The stage holds still for a while each time it has come another frame width.
        along({ 0.0, 0.0, 4.0 * w, 0.0 }, false);
        // Moves the finished run aside so that captures can be refilled with the stops inserted.
        // This relies on the list being empty on entry.
        std::vector<Capture> row;
        row.swap(captures);
        int next = 1;
        for (const Capture &p : row) {
            captures.push_back(p);
            // Stops follow the first captures at or past 1, 2 and 3 widths; the end at 4 widths
            // gets none. For width 640 and speed 20 from a whole-pixel start, 129 captures become
            // 165.
            if (next < 4 && p.x - c.startX >= next * w) {
                captures.insert(captures.end(), kStopFrames, p);
                ++next;
            }
        }
        break;
    }
    case Path::JumpAndReturn:
        // The first run covers 0 to 2.5 widths. The second starts at 4 widths, with no overlap,
        // and the third returns onto ground the first has seen.
        along({ 0.0, 0.0, 1.5 * w, 0.0 }, false);
        along({ 4.0 * w, 0.3 * h, 5.0 * w, 0.3 * h }, true);
        along({ 0.75 * w, 0.1 * h, 1.75 * w, 0.1 * h }, true);
        break;
    case Path::LeftAndUp:
        // Positions fall below the start on both axes, so a canvas for this path needs its origin
        // at least 4.5 frame sizes in from the left and the top.
        along({ 0.0, 0.0, -4.5 * w, 0.0, -4.5 * w, -4.5 * h }, false);
        break;
    case Path::LongRun:
        for (int i = 0; i < c.frames; ++i) {
            // Each position is computed from i, not added to the last one, so rounding errors do
            // not build up over a long run.
            captures.push_back({ c.startX + i * v, c.startY, false });
        }
        break;
    }
}

size_t ScanScene::stride() const
{
    return paddedStride(m_config.width);
}

std::vector<uint8_t> ScanScene::frame(int index) const
{
    std::vector<uint8_t> rgb(stride() * static_cast<size_t>(m_config.height));
    frame(index, rgb.data(), stride());
    return rgb;
}

// The order of the steps matters: blur acts on the rendered specimen, vignetting on the finished
// frame, and noise comes last because the blur would average it away.
void ScanScene::frame(int index, uint8_t *rgb, size_t rowStride) const
{
    const int w = m_config.width, h = m_config.height;
    require(index >= 0 && index < frameCount(), "ScanScene: no such frame");
    require(rgb && rowStride >= static_cast<size_t>(w) * 3, "ScanScene: no room for the frame");
    // Stepping back must come before the position, motion and noise seed are looked up, since all
    // of them use the index.
    if (m_truth[static_cast<size_t>(index)].duplicate) {
        // The same frame delivered again, noise and all.
        --index;
    }
    const FrameTruth &t = m_truth[static_cast<size_t>(index)];
    const Degradations &d = m_config.degradations;
    PictureSettings s = settings(w, h, t.x, t.y);
    s.gain = t.gain;
    s.focus = t.focus;
    // A box of up to one pixel would leave the picture as it is, so shorter blurs take the direct
    // rendering.
    if (t.blur >= 1.0) {
        // Along the way the stage came from the frame captured before.
        double dx = m_motion[static_cast<size_t>(index)].dx;
        double dy = m_motion[static_cast<size_t>(index)].dy;
        // Rounding in the path can leave a tiny sideways part in a straight move. Made exactly 0,
        // it lets motionBlur take its running-sum branch.
        if (std::fabs(dx) < 1e-12) {
            dx = 0;
        }
        if (std::fabs(dy) < 1e-12) {
            dy = 0;
        }
        // Half the blur plus two pixels for the interpolation's neighbours: a blur of 10 gives a
        // margin of 7.
        const int margin = static_cast<int>(std::ceil(t.blur / 2.0)) + 2;
        PictureSettings wide = s;
        wide.width = w + 2 * margin;
        wide.height = h + 2 * margin;
        wide.sensorWidth = wide.width;
        wide.sensorHeight = wide.height;
        // Moving the stage back by the margin puts the frame's top-left pixel at (margin, margin)
        // of the wide picture, where motionBlur looks for it.
        wide.stageX = t.x - margin;
        wide.stageY = t.y - margin;
        const size_t wideStride = paddedStride(wide.width);
        std::vector<uint8_t> sharp(wideStride * static_cast<size_t>(wide.height));
        renderPicture(m_specimen, wide, sharp.data(), wideStride, nullptr);
        motionBlur(sharp.data(), wideStride, margin, dx, dy, t.blur, rgb, rowStride, w, h);
    } else {
        renderPicture(m_specimen, s, rgb, rowStride, nullptr);
    }
    if (d.vignetting) {
        vignette(rgb, rowStride, w, h);
    }
    addNoise(rgb,
             rowStride,
             w,
             h,
             d.noiseSigma,
             mix(m_config.seed * 0x100000001b3ULL + static_cast<uint64_t>(index)));
}

std::string ScanScene::csv() const
{
    std::string out = "index,x,y,speed,blur,gain,focus,stop,jump,drop,duplicate\n";
    char line[256];
    for (const FrameTruth &t : m_truth) {
        // The order of the values must match the column names in the header line above.
        std::snprintf(line,
                      sizeof(line),
                      "%d,%.6f,%.6f,%.6f,%.6f,%.6f,%.1f,%d,%d,%d,%d\n",
                      t.index,
                      t.x,
                      t.y,
                      t.speed,
                      t.blur,
                      t.gain,
                      t.focus,
                      t.stop ? 1 : 0,
                      t.jump ? 1 : 0,
                      t.drop ? 1 : 0,
                      t.duplicate ? 1 : 0);
        out += line;
    }
    return out;
}

bool ScanScene::writeCsv(const std::string &path) const
{
    // Binary mode keeps the line ends as single newlines on Windows too. An existing file is
    // replaced.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    const std::string text = csv();
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && written;
}

// Sets the mask to 255 wherever at least one delivered frame lies and to 0 elsewhere. (originX,
// originY) is the canvas pixel of the first frame's top-left corner; the others are placed
// relative to it, rounded to whole pixels. Bytes of a row beyond the canvas width are not touched.
void ScanScene::coverage(int canvasWidth,
                         int canvasHeight,
                         int originX,
                         int originY,
                         uint8_t *mask,
                         size_t maskStride) const
{
    require(mask && canvasWidth > 0 && canvasHeight > 0 && maskStride >= size_t(canvasWidth),
            "ScanScene: no room for the coverage");
    for (int y = 0; y < canvasHeight; ++y) {
        std::fill(mask + static_cast<size_t>(y) * maskStride,
                  mask + static_cast<size_t>(y) * maskStride + canvasWidth,
                  0);
    }
    const FrameTruth &first = m_truth.front();
    for (const FrameTruth &t : m_truth) {
        const long long x0 = originX + std::llround(t.x - first.x);
        const long long y0 = originY + std::llround(t.y - first.y);
        const long long xa = std::max(0LL, x0),
                        xb = std::min<long long>(canvasWidth, x0 + m_config.width);
        const long long ya = std::max(0LL, y0),
                        yb = std::min<long long>(canvasHeight, y0 + m_config.height);
        for (long long y = ya; y < yb; ++y) {
            // The max makes the range empty for a frame beside the canvas. On a canvas 1000 wide,
            // a frame at x 1200 has xa 1200 and xb 1000, and the fill runs from 1200 to 1200.
            std::fill(mask + static_cast<size_t>(y) * maskStride + static_cast<size_t>(xa),
                      mask + static_cast<size_t>(y) * maskStride
                          + static_cast<size_t>(std::max(xa, xb)),
                      255);
        }
    }
}

// The ideal result of stitching the scan: the canvas rendered as one picture, without blur, noise,
// gain changes or vignetting, then blacked out where no frame lies. It takes the same origin as
// coverage(), so the two line up.
void ScanScene::expectedMosaic(int canvasWidth,
                               int canvasHeight,
                               int originX,
                               int originY,
                               uint8_t *rgb,
                               size_t rowStride) const
{
    require(rgb && canvasWidth > 0 && canvasHeight > 0 && rowStride >= size_t(canvasWidth) * 3,
            "ScanScene: no room for the mosaic");
    const FrameTruth &first = m_truth.front();
    // With the first frame at x 5000 and an origin of 100, the canvas starts at specimen x 4900,
    // and its pixel 100 shows what the first frame has in column 0.
    const PictureSettings s
        = settings(canvasWidth, canvasHeight, first.x - originX, first.y - originY);
    renderPicture(m_specimen, s, rgb, rowStride, nullptr);
    std::vector<uint8_t> mask(static_cast<size_t>(canvasWidth) * canvasHeight);
    coverage(
        canvasWidth, canvasHeight, originX, originY, mask.data(), static_cast<size_t>(canvasWidth));
    for (int y = 0; y < canvasHeight; ++y) {
        const uint8_t *m = &mask[static_cast<size_t>(y) * canvasWidth];
        uint8_t *p = rgb + static_cast<size_t>(y) * rowStride;
        for (int x = 0; x < canvasWidth; ++x) {
            if (!m[x]) {
                p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = 0;
            }
        }
    }
}

// Renders two frames whose shift is known exactly: the current one lies (dx, dy) output pixels
// from the reference, so a detail at x in the reference appears at x - dx in the current frame.
// The shift is in output pixels, the stored reference position in the finer specimen pixels.
ScanScene::Pair ScanScene::pair(PairKind kind,
                                int width,
                                int height,
                                double dx,
                                double dy,
                                double noiseSigma,
                                uint64_t seed,
                                const LargeSpecimen &specimen)
{
    require(width >= 16 && width <= 8192 && height >= 16 && height <= 8192,
            "ScanScene::pair: frame size out of range");
    require(quarters(dx) && quarters(dy), "ScanScene::pair: shift not in quarter pixels");
    require(std::isfinite(noiseSigma) && noiseSigma >= 0 && noiseSigma <= 64,
            "ScanScene::pair: noise out of range");
    if (kind == PairKind::NonOverlapping) {
        // Being a full frame apart along one axis is enough to share no ground.
        require((std::fabs(dx) >= width || std::fabs(dy) >= height) && std::fabs(dx) <= 4.0 * width
                    && std::fabs(dy) <= 4.0 * height,
                "ScanScene::pair: frames overlap or lie too far apart");
    } else {
        require(std::fabs(dx) <= 0.59 * width && std::fabs(dy) <= 0.59 * height,
                "ScanScene::pair: shift beyond 0.59 of the frame");
    }
    double cx = kGroundX, cy = kGroundY;
    const auto centre = [&](const LargeSpecimen::Zone &z) {
        cx = static_cast<double>(z.centreX());
        cy = static_cast<double>(z.centreY());
    };
    switch (kind) {
    case PairKind::LowTexture:
        centre(LargeSpecimen::kLowContrast);
        break;
    case PairKind::Featureless:
        centre(LargeSpecimen::kBlank);
        break;
    case PairKind::Periodic:
        centre(LargeSpecimen::kGrid);
        break;
    default:
        break;
    }
    Pair p;
    p.kind = kind;
    p.width = width;
    p.height = height;
    p.dx = dx;
    p.dy = dy;
    // Both frames about the centre of their ground.
    const double sdx = dx * kPairScale, sdy = dy * kPairScale;
    // Centres the box around both frames, whichever way the shift goes. With fineness 4, width 640
    // and dx 37 the box is 2560 + 148 wide, so the reference starts at 12288 - 1354 = 10934.
    // Rounding to whole specimen pixels keeps both renderings free of blending.
    p.referenceX
        = std::round(cx - (std::min(0.0, sdx) + std::max(0.0, sdx) + width * kPairScale) / 2.0);
    p.referenceY
        = std::round(cy - (std::min(0.0, sdy) + std::max(0.0, sdy) + height * kPairScale) / 2.0);
    p.exposureRatio = kind == PairKind::ExposureHalved ? 0.5 : 1.0;

    PictureSettings s = settings(width, height, p.referenceX, p.referenceY);
    s.binning = kPairScale;
    s.sensorWidth = width * kPairScale;
    s.sensorHeight = height * kPairScale;
    const size_t rowStride = paddedStride(width);
    p.reference.assign(rowStride * static_cast<size_t>(height), 0);
    p.current.assign(p.reference.size(), 0);
    renderPicture(specimen, s, p.reference.data(), rowStride, nullptr);
    s.stageX = p.referenceX + sdx;
    s.stageY = p.referenceY + sdy;
    // Changed only after the reference is rendered, so the exposure ratio affects the current
    // frame alone.
    s.exposureUs *= p.exposureRatio;
    renderPicture(specimen, s, p.current.data(), rowStride, nullptr);
    // Seeds 2n and 2n + 1 give the two frames unrelated noise, and pairs with neighbouring seeds
    // share none either.
    addNoise(p.reference.data(), rowStride, width, height, noiseSigma, mix(seed * 2));
    addNoise(p.current.data(), rowStride, width, height, noiseSigma, mix(seed * 2 + 1));
    return p;
}

std::vector<std::pair<double, double>>
ScanScene::standardShifts(PairKind kind, int width, int height)
{
    // Rounds down to a quarter so that pair() accepts the shift. For the largest shift the minus
    // sign stands outside: 0.59 * 480 = 283.2 becomes 283 and then -283, while rounding -283.2
    // down would give -283.25, beyond the limit. The fixed shift of 37, -21 fits that limit only
    // for frames of at least 63 by 36 pixels.
    const auto quarter = [](double v) { return std::floor(v * kPairScale) / kPairScale; };
    if (kind == PairKind::NonOverlapping) {
        // The first shift clears the frame sideways. The second overlaps by half in x and is apart
        // only through its 1.5 heights in y.
        return { { quarter(1.25 * width), 0.0 },
                 { quarter(-0.5 * width), quarter(-1.5 * height) } };
    }
    return {
        { 37.0, -21.0 }, // whole pixels
        { 12.25, 5.75 }, // sub-pixel
        { quarter(-0.3 * width) - 0.5, quarter(-0.2 * height) - 0.25 }, // negative
        { quarter(0.59 * width), -quarter(0.59 * height) }, // the largest
    };
}

} // namespace sim
