/*
 * Turns a scripted list of camera settings into rendered frames, ground truth and a table. The
 * static makers check size and options, fill a vector of SweepFrame and pass it to the
 * constructor, which numbers the frames and rejects values that rendering could not use. From then
 * on the script is only read. Rendering maps a frame to a DeepView, lets DeepSampler resample the
 * shared scene row by row, then applies gain and table noise on up to four threads. Random choices
 * are hashed from the seed and a counter, not drawn from a running generator, so a frame can be
 * rendered alone and in any order.
 */
#include "focussweep.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common.h"
#include "deepscene.h"

namespace sim {

namespace {

// 18 bits give 262144 possible start offsets into the noise table; the mask cuts a hash down to
// one of them, so the size must stay a power of two.
constexpr int kTableBits = 18;
constexpr uint32_t kTableMask = (1u << kTableBits) - 1;
constexpr int kSteadyFrames = 10;

// Standard normal values, made once from a fixed seed; a row reads a run of them from an offset
// of its own. The table runs on past its size so that a row never wraps.
const std::vector<float> &normalTable()
{
    // Initialising a function-local static is thread-safe, and later calls return the same table.
    // The values come in pairs from the Box-Muller transform, one cosine and one sine for each two
    // uniform draws.
    static const std::vector<float> table = [] {
        // The extra 3 * 2048 values cover the widest row: the last offset, 262143, plus 6144
        // values ends at index 268286, inside the 268288 entries. A wider scene lengthens the tail
        // with it.
        const size_t size = (1u << kTableBits) + 3 * DeepScene::kWidth;
        std::vector<float> t(size);
        uint64_t state = 0x6e6f69736532ULL;
        for (size_t i = 0; i < size; i += 2) {
            state = mix(state);
            // Adding 1 keeps u1 above 0, where the logarithm would be infinite; u2 may be 0, as it
            // only sets an angle.
            const double u1 = (static_cast<double>(state >> 11) + 1.0) / 9007199254740993.0;
            state = mix(state);
            const double u2 = static_cast<double>(state >> 11) / 9007199254740992.0;
            const double r = std::sqrt(-2.0 * std::log(u1));
            t[i] = static_cast<float>(r * std::cos(2.0 * M_PI * u2));
            if (i + 1 < size) {
                t[i + 1] = static_cast<float>(r * std::sin(2.0 * M_PI * u2));
            }
        }
        return t;
    }();
    return table;
}

// One row: the values times the gain, plus the noise, rounded and limited to 8 bits. Separate
// pointers the compiler may rely on, so that the loop is vectorised.
void addGainAndNoise(const uint8_t *__restrict in,
                     const float *__restrict normal,
                     float gain,
                     float sigma,
                     int count,
                     uint8_t *__restrict out)
{
    // Adding 0.5 makes the truncating cast round to nearest, and the limits come before the cast
    // because converting an out-of-range float to uint8_t is undefined. A value of 200 with gain
    // 0.8, normal -1.5 and sigma 2 gives 160 - 3 + 0.5 = 157.5, stored as 157.
    for (int i = 0; i < count; ++i) {
        const float v = static_cast<float>(in[i]) * gain + normal[i] * sigma + 0.5f;
        out[i] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, v)));
    }
}

// A value in [0, 1) that depends on its arguments alone. `a` names the purpose, so that equal
// counters do not share a draw: 1 for drift directions, 2 for transition counts, 3 for gains. `b`
// counts within it. The top 53 bits fill a double's mantissa exactly.
double uniform(uint64_t seed, uint64_t a, uint64_t b)
{
    return static_cast<double>(mix(seed ^ mix(a * 0x9e3779b97f4a7c15ULL + b)) >> 11)
        / 9007199254740992.0;
}

// These bounds keep the centred crop inside the scene, which the truth copies rely on, and a row's
// noise inside the table. The makers call this before they build frames, and the constructor
// repeats it for scripts passed in directly.
void checkSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > DeepScene::kWidth || height > DeepScene::kHeight) {
        throw std::invalid_argument("frame size " + std::to_string(width) + "x"
                                    + std::to_string(height) + " outside 1x1 to "
                                    + std::to_string(DeepScene::kWidth) + "x"
                                    + std::to_string(DeepScene::kHeight));
    }
}

void checkOptions(const SweepOptions &o)
{
    // The finite test is needed beside the comparison: NaN < 0 is false, so NaN would otherwise
    // pass.
    if (!std::isfinite(o.noise) || o.noise < 0) {
        throw std::invalid_argument("noise sigma below 0");
    }
    if (!std::isfinite(o.flicker) || o.flicker < 0 || o.flicker >= 1) {
        throw std::invalid_argument("flicker outside [0, 1): the gain would reach 0");
    }
    if (!std::isfinite(o.driftPerStep) || !std::isfinite(o.breathing) || !std::isfinite(o.focus)) {
        throw std::invalid_argument("drift, breathing and focus must be finite");
    }
}

// Magnification follows from the distance to firstFocus, so a frame at that focus has scale
// exactly 1. With breathing 0.0001, a frame 275 units above it gets 1.0275. A breathing strong
// enough to push the scale to 0 or below is refused later by the constructor, which also sets the
// index.
SweepFrame makeFrame(double focus,
                     double dx,
                     double dy,
                     double gain,
                     bool steady,
                     const SweepOptions &o,
                     double firstFocus)
{
    SweepFrame f;
    f.focus = focus;
    f.dx = dx;
    f.dy = dy;
    f.scale = 1.0 + o.breathing * (focus - firstFocus);
    f.gain = gain;
    f.noise = o.noise;
    f.steady = steady;
    return f;
}

} // namespace

// The origin centres the output in the scene, 64 and 36 for 1920 x 1080. An odd margin rounds
// down, so width 1919 also starts at column 64.
FocusSweep::FocusSweep(int width, int height, std::vector<SweepFrame> frames, uint64_t seed)
    : m_width(width)
    , m_height(height)
    , m_originX((DeepScene::kWidth - width) / 2)
    , m_originY((DeepScene::kHeight - height) / 2)
    , m_seed(seed)
    , m_frames(std::move(frames))
{
    checkSize(width, height);
    if (m_frames.empty()) {
        throw std::invalid_argument("a script needs at least one frame");
    }
    for (size_t i = 0; i < m_frames.size(); ++i) {
        SweepFrame &f = m_frames[i];
        // The position in the vector decides the index, whatever the caller had set.
        f.index = static_cast<int>(i);
        if (!std::isfinite(f.focus) || !std::isfinite(f.dx) || !std::isfinite(f.dy)) {
            throw std::invalid_argument("frame " + std::to_string(i) + ": not a finite position");
        }
        // Rendering divides by the scale, so 0 must not get through.
        if (!std::isfinite(f.scale) || f.scale <= 0) {
            throw std::invalid_argument("frame " + std::to_string(i) + ": scale must be above 0");
        }
        if (!std::isfinite(f.gain) || f.gain <= 0) {
            throw std::invalid_argument("frame " + std::to_string(i) + ": gain must be above 0");
        }
        if (!std::isfinite(f.noise) || f.noise < 0) {
            throw std::invalid_argument("frame " + std::to_string(i) + ": noise sigma below 0");
        }
    }
}

// The script has 10 + (steps - 1) * (13 to 15) frames: 12 steps give 153 to 175, depending on the
// seed.
FocusSweep FocusSweep::steps(int width, int height, int steps, const SweepOptions &o)
{
    checkSize(width, height);
    checkOptions(o);
    if (steps < 1) {
        throw std::invalid_argument("a sweep needs at least one focus step");
    }
    std::vector<SweepFrame> frames;
    const double first = DeepScene::sweepFocus(0, steps);
    // Focus and drift where the last settled step ended; the next transition starts from them, so
    // drift adds up over the sweep.
    double focus = first, dx = 0, dy = 0;
    for (int i = 0; i < kSteadyFrames; ++i) {
        frames.push_back(makeFrame(focus, 0, 0, 1.0, true, o, first));
    }
    for (int k = 1; k < steps; ++k) {
        const double target = DeepScene::sweepFocus(k, steps);
        // Each step drifts by the same distance in a direction of its own, drawn from the seed and
        // the step number.
        const double angle = 2.0 * M_PI * uniform(o.seed, 1, static_cast<uint64_t>(k));
        const double tx = dx + o.driftPerStep * std::cos(angle);
        const double ty = dy + o.driftPerStep * std::sin(angle);
        // The draw times 3 truncates to 0, 1 or 2, so 0.7 gives 2 and thus 5 transition frames.
        const int transitions
            = 3 + static_cast<int>(uniform(o.seed, 2, static_cast<uint64_t>(k)) * 3);
        const auto gain = [&] {
            // The counter is the index of the frame about to be added, since the gain is evaluated
            // before push_back grows the vector. With flicker 0.1 a draw of 0.25 gives gain 0.95.
            const double u = uniform(o.seed, 3, frames.size());
            return 1.0 + o.flicker * (2.0 * u - 1.0);
        };
        for (int t = 1; t <= transitions; ++t) {
            // Dividing by transitions + 1 leaves out both ends: three transitions lie at 0.25, 0.5
            // and 0.75, and the first steady frame is the one that reaches the target.
            const double a = double(t) / (transitions + 1);
            frames.push_back(makeFrame(focus + (target - focus) * a,
                                       dx + (tx - dx) * a,
                                       dy + (ty - dy) * a,
                                       gain(),
                                       false,
                                       o,
                                       first));
        }
        // Moved on only after the transition loop, which still interpolates from the old position.
        focus = target;
        dx = tx;
        dy = ty;
        for (int i = 0; i < kSteadyFrames; ++i) {
            frames.push_back(makeFrame(focus, dx, dy, gain(), true, o, first));
        }
    }
    return FocusSweep(width, height, std::move(frames), o.seed);
}

FocusSweep FocusSweep::hold(int width, int height, int count, const SweepOptions &o)
{
    checkSize(width, height);
    checkOptions(o);
    if (count < 1) {
        throw std::invalid_argument("a hold needs at least one frame");
    }
    std::vector<SweepFrame> frames;
    for (int i = 0; i < count; ++i) {
        // The frame's own focus serves as the reference, so the scale stays 1 whatever the
        // breathing. Flicker is not applied either.
        frames.push_back(makeFrame(o.focus, 0, 0, 1.0, true, o, o.focus));
    }
    return FocusSweep(width, height, std::move(frames), o.seed);
}

FocusSweep
FocusSweep::slowDrift(int width, int height, int count, double pxPerFrame, const SweepOptions &o)
{
    checkSize(width, height);
    checkOptions(o);
    if (count < 1 || !std::isfinite(pxPerFrame)) {
        throw std::invalid_argument("a drift needs at least one frame and a finite speed");
    }
    // Along a slant, so that both axes drift, the horizontal one faster.
    const double cx = pxPerFrame * std::cos(M_PI / 6), cy = pxPerFrame * std::sin(M_PI / 6);
    std::vector<SweepFrame> frames;
    for (int i = 0; i < count; ++i) {
        // The position is computed from i rather than summed up, so rounding errors do not build
        // up. At 2 pixels per frame, frame 10 lies at about (17.3, 10). Only frame 0 counts as
        // steady.
        frames.push_back(makeFrame(o.focus, cx * i, cy * i, 1.0, i == 0, o, o.focus));
    }
    return FocusSweep(width, height, std::move(frames), o.seed);
}

// Gives 31 frames: 0 to 9 settled, 10 to 13 moving, 14 to 16 the short stop, 17 to 20 moving and
// 21 to 30 settled. Breathing is measured from the first of the three focuses.
FocusSweep FocusSweep::changeAfterThree(int width, int height, const SweepOptions &o)
{
    checkSize(width, height);
    checkOptions(o);
    const double focusA = DeepScene::sweepFocus(4, 12);
    const double focusB = DeepScene::sweepFocus(5, 12);
    const double focusC = DeepScene::sweepFocus(6, 12);
    std::vector<SweepFrame> frames;
    const auto add = [&](double focus, bool steady, int count) {
        for (int i = 0; i < count; ++i) {
            frames.push_back(makeFrame(focus, 0, 0, 1.0, steady, o, focusA));
        }
    };
    const auto move = [&](double from, double to) {
        // Four frames at fifths of the way, without the end points, which the settled frames on
        // either side supply.
        for (int t = 1; t <= 4; ++t) {
            frames.push_back(makeFrame(from + (to - from) * t / 5.0, 0, 0, 1.0, false, o, focusA));
        }
    };
    add(focusA, true, kSteadyFrames);
    move(focusA, focusB);
    add(focusB, true, 3);
    move(focusB, focusC);
    add(focusC, true, kSteadyFrames);
    return FocusSweep(width, height, std::move(frames), o.seed);
}

namespace {

// The first frame takes its focus from the options and keeps default geometry and gain. The second
// comes from the caller, except that its noise and steady flag are overwritten so that both frames
// match there. Breathing and flicker are checked but not applied, so that a pair differs only as
// asked.
FocusSweep pairOf(int width, int height, const SweepOptions &o, const SweepFrame &second)
{
    checkSize(width, height);
    checkOptions(o);
    SweepFrame first;
    first.focus = o.focus;
    first.noise = o.noise;
    first.steady = true;
    SweepFrame moved = second;
    moved.noise = o.noise;
    moved.steady = true;
    return FocusSweep(width, height, { first, moved }, o.seed);
}

} // namespace

FocusSweep FocusSweep::shiftPair(int width, int height, double dx, double dy, const SweepOptions &o)
{
    // Fields not set here keep the SweepFrame defaults, scale 1 and gain 1; the other pair makers
    // rely on the same.
    SweepFrame f;
    f.focus = o.focus;
    f.dx = dx;
    f.dy = dy;
    return pairOf(width, height, o, f);
}

FocusSweep FocusSweep::scalePair(int width, int height, double scale, const SweepOptions &o)
{
    SweepFrame f;
    f.focus = o.focus;
    f.scale = scale;
    return pairOf(width, height, o, f);
}

FocusSweep FocusSweep::shiftScalePair(
    int width, int height, double dx, double dy, double scale, const SweepOptions &o)
{
    SweepFrame f;
    f.focus = o.focus;
    f.dx = dx;
    f.dy = dy;
    f.scale = scale;
    return pairOf(width, height, o, f);
}

FocusSweep FocusSweep::gainPair(int width, int height, double gain, const SweepOptions &o)
{
    SweepFrame f;
    f.focus = o.focus;
    f.gain = gain;
    return pairOf(width, height, o, f);
}

FocusSweep FocusSweep::defocusPair(
    int width, int height, double firstFocus, double secondFocus, const SweepOptions &o)
{
    // pairOf reads the first frame's focus from the options, so it is set in a copy; the second
    // focus travels in the frame.
    SweepOptions first = o;
    first.focus = firstFocus;
    SweepFrame f;
    f.focus = secondFocus;
    return pairOf(width, height, first, f);
}

size_t FocusSweep::stride() const
{
    // Rounds the 24-bit row up to whole 32-bit words: width 5 needs 15 bytes and gets (120 + 31) /
    // 32 * 4 = 16.
    return static_cast<size_t>(((m_width * 24 + 31) / 32) * 4);
}

// The sign is tested before the cast, which would turn a negative index into a huge one. Rendering
// gets its index check from here.
const SweepFrame &FocusSweep::frame(int index) const
{
    if (index < 0 || index >= frameCount()) {
        throw std::out_of_range("no frame " + std::to_string(index) + " in a script of "
                                + std::to_string(frameCount()));
    }
    return m_frames[static_cast<size_t>(index)];
}

void FocusSweep::render(int index, uint8_t *rgb, size_t rowBytes) const
{
    const SweepFrame &f = frame(index);
    if (!rgb) {
        throw std::invalid_argument("no buffer to render into");
    }
    if (rowBytes < static_cast<size_t>(m_width) * 3) {
        throw std::invalid_argument("row stride below width * 3");
    }
    DeepView view;
    view.width = m_width;
    view.height = m_height;
    // Magnification 2 puts neighbouring output pixels half a scene pixel apart.
    view.step = 1.0 / f.scale;
    // The output pixel at (x, y) shows the scene point at the frame centre plus its distance from
    // the centre, less the drift, shrunk by the magnification.
    view.u0 = m_originX + m_width / 2.0 + (0.5 - m_width / 2.0 - f.dx) / f.scale;
    // For height 1080 at scale 1 without drift this is 36 + 540 + 0.5 - 540 = 36.5, the centre of
    // scene row 36. A drift of 3 gives 33.5: the frame starts higher in the scene, so its content
    // appears lower.
    view.v0 = m_originY + m_height / 2.0 + (0.5 - m_height / 2.0 - f.dy) / f.scale;
    view.focus = f.focus;
    // A focus no frame has shown yet costs a whole defocused scene: every core helps make it.
    view.workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // Fetched before the threads start, so the bands only read a finished table.
    const std::vector<float> &normal = normalTable();
    // The index enters the seed, so frames with equal settings still differ in noise, while
    // rendering one index again repeats its bytes.
    const uint64_t frameSeed = mix(m_seed * 0x100000001b3ULL + static_cast<uint64_t>(index));
    const float gain = static_cast<float>(f.gain);
    const float sigma = static_cast<float>(f.noise);
    const int values = m_width * 3;
    // Bands of rows on threads of their own; every row draws its noise from its own seed, so the
    // bytes are the same whatever the split. The first sampler makes the defocused scene that the
    // others then share.
    const int bands = m_height >= 256 ? 4 : 1;
    // A sampler keeps recently made rows and changes them while it works, so bands must not share
    // one. They are built one after another on this thread.
    std::vector<std::unique_ptr<DeepSampler>> samplers;
    for (int b = 0; b < bands; ++b) {
        samplers.push_back(std::make_unique<DeepSampler>(DeepScene::shared(), view));
    }
    // Captures by reference, so the threads must be joined before this function returns. Bands
    // write separate rows of the output and need no lock; bytes between width * 3 and the stride
    // are left untouched.
    const auto band = [&](int b, int begin, int end) {
        DeepSampler &sampler = *samplers[static_cast<size_t>(b)];
        std::vector<uint8_t> row(static_cast<size_t>(values));
        for (int y = begin; y < end; ++y) {
            sampler.row(y, row.data());
            uint8_t *out = rgb + static_cast<size_t>(y) * rowBytes;
            addGainAndNoise(row.data(),
                            normal.data()
                                + (mix(frameSeed + static_cast<uint64_t>(y)) & kTableMask),
                            gain,
                            sigma,
                            values,
                            out);
        }
    };
    std::vector<std::thread> threads;
    // Rounded up so that no row is left over; the last band takes what remains. Height 1081 gives
    // chunks of 271 and a last band of 268 rows, from 813 on.
    const int chunk = (m_height + bands - 1) / bands;
    for (int b = 1; b < bands; ++b) {
        threads.emplace_back(band, b, b * chunk, std::min(m_height, (b + 1) * chunk));
    }
    // The calling thread does the first band itself, so a low frame starts no band threads.
    band(0, 0, std::min(m_height, chunk));
    for (std::thread &t : threads) {
        t.join();
    }
}

std::vector<uint8_t> FocusSweep::render(int index) const
{
    // Filled with zeros because rendering skips the padding at the row ends, which would otherwise
    // have no defined content here.
    std::vector<uint8_t> frameBytes(stride() * static_cast<size_t>(m_height), 0);
    render(index, frameBytes.data(), stride());
    return frameBytes;
}

std::vector<uint8_t> FocusSweep::truthTexture() const
{
    // An unscaled, undrifted frame shows this same crop, so the two compare pixel by pixel.
    // Padding stays 0.
    std::vector<uint8_t> out(stride() * static_cast<size_t>(m_height), 0);
    const uint8_t *a = DeepScene::shared().texture();
    for (int y = 0; y < m_height; ++y) {
        std::memcpy(out.data() + stride() * static_cast<size_t>(y),
                    a + (static_cast<size_t>(m_originY + y) * DeepScene::kWidth + m_originX) * 3,
                    static_cast<size_t>(m_width) * 3);
    }
    return out;
}

std::vector<float> FocusSweep::truthDepth() const
{
    // Rows are packed without padding, unlike the texture: pixel (x, y) is at y * width + x.
    std::vector<float> out(static_cast<size_t>(m_width) * m_height);
    const float *z = DeepScene::shared().heights();
    for (int y = 0; y < m_height; ++y) {
        std::memcpy(out.data() + static_cast<size_t>(y) * m_width,
                    z + static_cast<size_t>(m_originY + y) * DeepScene::kWidth + m_originX,
                    static_cast<size_t>(m_width) * sizeof(float));
    }
    return out;
}

std::string FocusSweep::csv() const
{
    std::string text = "index,focus,dx,dy,scale,gain,steady\n";
    char line[256];
    for (const SweepFrame &f : m_frames) {
        // Scale gets nine significant digits because breathing changes it very little: 1.0000125
        // would read 1.00001 with six. The noise sigma is not part of the table.
        std::snprintf(line,
                      sizeof(line),
                      "%d,%.6g,%.6g,%.6g,%.9g,%.6g,%d\n",
                      f.index,
                      f.focus,
                      f.dx,
                      f.dy,
                      f.scale,
                      f.gain,
                      f.steady ? 1 : 0);
        text += line;
    }
    return text;
}

void FocusSweep::writeCsv(const std::string &path) const
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    const std::string text = csv();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved at once, because fclose may overwrite errno.
    const int writeError = errno;
    // Closing flushes buffered data, so a full disk may show only here; the result counts as much
    // as that of fwrite. The file is closed before either failure is thrown.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        throw std::runtime_error("cannot write " + path + ": "
                                 + std::strerror(!written ? writeError : errno));
    }
}

} // namespace sim
