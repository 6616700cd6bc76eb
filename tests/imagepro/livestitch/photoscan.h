// Serpentine scans cut from a real photograph, for the registration tests and benchmark: the
// photograph enlarged into a specimen far wider than a frame, frames cut from it at quarter-pixel
// places (area averages of a rendering four times finer, so no interpolation lies in the shift),
// with noise, a drifting gain, vignetting and, if asked, a third of the contrast; and the truth of
// every frame's place.
#pragma once

#include <QString>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "photofile.h"

namespace photoscan {

using photofile::dataDir;

// Blocks kept while they fit in limitBytes, the least recently used dropped first. Safe from
// several threads: a missing block is made by the first thread that asks for it, outside the
// lock, while the others that want the same block wait for it and the rest go on.
template<typename Key>
class BlockCache
{
public:
    explicit BlockCache(size_t limitBytes)
        : m_limitBytes(limitBytes)
    { }

    // make() is called only for a block not kept; what it throws reaches its caller alone,
    // and the block is made again when next asked for.
    template<typename Make>
    std::shared_ptr<const cv::Mat> get(Key key, const Make &make)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const auto it = m_slots.find(key);
            if (it == m_slots.end()) {
                break;
            }
            const std::shared_ptr<Slot> slot = it->second;
            if (slot->block) {
                m_recent.splice(m_recent.begin(), m_recent, slot->recent);
                return slot->block;
            }
            m_settled.wait(lock, [&slot] { return slot->block || slot->abandoned; });
        }
        const auto slot = std::make_shared<Slot>();
        m_slots.emplace(key, slot);
        lock.unlock();
        std::shared_ptr<const cv::Mat> block;
        try {
            block = std::make_shared<const cv::Mat>(make());
            lock.lock();
            m_recent.push_front(key);
        } catch (...) {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            slot->abandoned = true;
            m_slots.erase(key);
            m_settled.notify_all();
            throw;
        }
        slot->block = block;
        slot->recent = m_recent.begin();
        m_bytes += bytesOf(*block);
        // Dropped blocks are freed once the lock is let go, or by the readers still holding them.
        std::vector<std::shared_ptr<Slot>> dropped;
        while (m_bytes > m_limitBytes && m_recent.size() > 1) {
            const auto old = m_slots.find(m_recent.back());
            m_bytes -= bytesOf(*old->second->block);
            dropped.push_back(std::move(old->second));
            m_slots.erase(old);
            m_recent.pop_back();
        }
        m_settled.notify_all();
        lock.unlock();
        return block;
    }

private:
    struct Slot
    {
        std::shared_ptr<const cv::Mat> block; // null while being made
        bool abandoned = false; // its maker failed
        typename std::list<Key>::iterator recent;
    };

    static size_t bytesOf(const cv::Mat &m) { return m.total() * m.elemSize(); }

    const size_t m_limitBytes;
    std::mutex m_mutex;
    std::condition_variable m_settled;
    std::map<Key, std::shared_ptr<Slot>> m_slots; // kept and being made
    std::list<Key> m_recent; // the kept ones, most recently used first
    size_t m_bytes = 0; // of the kept ones
};

struct Config
{
    std::string file = "aero1.jpg"; // in dataDir()
    int width = 640; // frame
    int height = 480;
    double enlarge = 4; // specimen pixels per photograph pixel
    int rows = 2;
    double rowTravel = 2; // frame widths a row moves
    double rowOverlap = 0.4;
    double pxPerFrame = 20.25; // a whole number of quarter pixels
    double noiseSigma = 2; // DN
    double gainDrift = 0.05; // the gain wanders within 1 +- this
    bool vignetting = true;
    double contrast = 1; // 1/3: a pale specimen
    double blurSigma = 0; // photograph pixels, before the contrast: a soft specimen
    // Serpentine: each row end turns down at a right angle and then back. Turning: it turns back
    // on a half circle through the move down, so the direction changes with every frame there
    // (the rows then start half a move down in from the left).
    enum class Path { Serpentine, Turning };
    Path path = Path::Serpentine;
    // RGB, 8 bits a channel: a picture of the test's own instead of the file.
    cv::Mat picture;
    uint64_t seed = 1;
};

class PhotoScan
{
public:
    // Throws std::runtime_error, naming the file, when the photograph cannot be read or is too
    // small for the path.
    explicit PhotoScan(const Config &config)
        : m_config(config)
    {
        const std::string path
            = config.picture.empty() ? dataDir() + "/" + config.file : "given to the scan";
        const cv::Mat rgb = config.picture.empty()
            ? photofile::readRgb(QString::fromStdString(path))
            : config.picture;
        if (rgb.empty() || rgb.type() != CV_8UC3) {
            throw std::runtime_error("cannot read the photograph " + path
                                     + " (it comes with the opencv-doc package)");
        }
        rgb.convertTo(m_photo, CV_32FC3);
        if (config.blurSigma > 0) {
            cv::GaussianBlur(m_photo,
                             m_photo,
                             cv::Size(),
                             config.blurSigma,
                             config.blurSigma,
                             cv::BORDER_REFLECT);
        }
        if (config.contrast != 1) {
            const cv::Scalar mean = cv::mean(m_photo);
            m_photo = (m_photo - mean) * config.contrast + mean;
        }
        buildPath();
        double maxX = 0;
        double maxY = 0;
        for (const cv::Point2d &p : m_truth) {
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        if ((maxX + config.width + 2) / config.enlarge > m_photo.cols
            || (maxY + config.height + 2) / config.enlarge > m_photo.rows) {
            throw std::runtime_error("the photograph " + path + " is too small for this scan");
        }
        buildLight();
        buildCaches();
    }

    const Config &config() const { return m_config; }
    int frameCount() const { return int(m_truth.size()); }
    // The top-left corner of frame i on the specimen, in frame pixels (quarter pixels).
    const std::vector<cv::Point2d> &truth() const { return m_truth; }

    // Frame i, RGB, 8 bits a channel.
    cv::Mat frame(int i) const
    {
        const Config &c = m_config;
        cv::Mat frame = seen(m_truth[size_t(i)], cv::Size(c.width, c.height));
        const double gain = 1 + c.gainDrift * std::sin(0.37 * i + double(c.seed));
        frame = frame.mul(m_light, gain);
        cv::Mat noise(frame.size(), CV_32FC3);
        cv::RNG(c.seed * 7919 + uint64_t(i)).fill(noise, cv::RNG::NORMAL, 0, c.noiseSigma);
        frame += noise;
        cv::Mat out;
        frame.convertTo(out, CV_8UC3);
        return out;
    }

    // The specimen as the frames see it, without noise, gain drift or vignetting: size pixels
    // from at (frame pixels on the specimen, as truth() gives them), RGB, 8 bits a channel. Laid
    // with frame 0's corner at truth()[0], the perfect stitch of the scan.
    cv::Mat specimen(cv::Point2d at, cv::Size size) const
    {
        // In bands, the floats of the whole being four times the bytes.
        constexpr int kBandRows = kBlockStep / kFine;
        cv::Mat out(size, CV_8UC3);
        for (int y = 0; y < size.height; y += kBandRows) {
            const int rows = std::min(kBandRows, size.height - y);
            cv::Mat into = out.rowRange(y, y + rows);
            seen(at + cv::Point2d(0, y), cv::Size(size.width, rows)).convertTo(into, CV_8UC3);
        }
        return out;
    }

private:
    static constexpr int kFine = 4; // fine pixels a frame pixel, along each axis
    static constexpr int kBlockStep = 256; // fine pixels from a block to the next
    static constexpr int kBlockSide = kBlockStep + kFine - 1;
    static constexpr int kReducedSide = kBlockStep / kFine;
    static constexpr size_t kFineBlockBytes = size_t(kBlockSide) * kBlockSide * 3 * sizeof(float);
    static constexpr size_t kReducedBlockBytes
        = size_t(kReducedSide) * kReducedSide * 3 * sizeof(float);
    // Bounds on the two caches, so that two scans in tests beside each other fit a small machine.
    // The fine blocks are read only to reduce them at a phase not yet seen: room for the whole
    // rendering under a 640x480 scan and its truth, and under a larger one for more than a
    // frame's blocks, which the next few frames reduce at their phases. The frames passing over
    // a block share it at four phases at a time: room for that under a 1280x960 frame (64 MB)
    // and to spare, while the whole of such a scan would take up to 480 MB.
    static constexpr size_t kFineCacheBytes = size_t(320) << 20;
    static constexpr size_t kReducedCacheBytes = size_t(192) << 20;

    using FineKey = std::pair<int, int>; // block x, y
    using ReducedKey = std::array<int, 4>; // block x, y, phase x, y

    // size pixels from at as the frames see them before the camera's own faults: area averages
    // of a rendering four times finer, 32-bit float. The rendering is laid in blocks at absolute
    // places, its pixels depending only on where they lie: frames at quarter-pixel places start
    // on a whole fine pixel and share the blocks where they overlap. Each block reaches a few
    // fine pixels into its neighbours, so that every area a pixel averages lies whole in the
    // block where it starts. Which areas those are depends only on the origin's phase (the fine
    // pixel it starts on, modulo kFine): a block is reduced once for each phase it is seen at,
    // and the frames that share it are copied from that. Each area is averaged on its own in
    // the same order whatever rectangle it is reduced with, so the copy holds the same floats
    // as reducing every frame whole.
    cv::Mat seen(cv::Point2d at, cv::Size size) const
    {
        const cv::Point origin = fineOrigin(at);
        const cv::Point phase(floorMod(origin.x, kFine), floorMod(origin.y, kFine));
        cv::Mat out(size, CV_32FC3);
        if (size.empty()) {
            return out;
        }
        for (int by = floorDiv(origin.y, kBlockStep);
             by <= floorDiv(origin.y + kFine * (size.height - 1), kBlockStep);
             ++by) {
            const cv::Range rows = startingIn(by, origin.y, size.height);
            for (int bx = floorDiv(origin.x, kBlockStep);
                 bx <= floorDiv(origin.x + kFine * (size.width - 1), kBlockStep);
                 ++bx) {
                const cv::Range cols = startingIn(bx, origin.x, size.width);
                const cv::Point corner(bx * kBlockStep, by * kBlockStep);
                const std::shared_ptr<const cv::Mat> reduced
                    = m_reduced->get(ReducedKey { bx, by, phase.x, phase.y },
                                     [this, bx, by, phase] { return reduce(bx, by, phase); });
                const cv::Rect from((origin.x + kFine * cols.start - corner.x - phase.x) / kFine,
                                    (origin.y + kFine * rows.start - corner.y - phase.y) / kFine,
                                    cols.size(),
                                    rows.size());
                cv::Mat into = out(rows, cols);
                (*reduced)(from).copyTo(into);
            }
        }
        return out;
    }

    // Block (bx, by) of the fine rendering reduced to the frame pixels whose areas start in it
    // at phase.
    cv::Mat reduce(int bx, int by, cv::Point phase) const
    {
        const cv::Point corner(bx * kBlockStep, by * kBlockStep);
        const std::shared_ptr<const cv::Mat> fine
            = m_fine->get(FineKey(bx, by), [this, corner] { return renderFine(corner); });
        cv::Mat reduced;
        cv::resize((*fine)(cv::Rect(phase.x, phase.y, kBlockStep, kBlockStep)),
                   reduced,
                   cv::Size(kReducedSide, kReducedSide),
                   0,
                   0,
                   cv::INTER_AREA);
        return reduced;
    }

    static cv::Point fineOrigin(cv::Point2d at)
    {
        const double fx = at.x * kFine;
        const double fy = at.y * kFine;
        if (std::abs(fx - std::round(fx)) > 1e-6 || std::abs(fy - std::round(fy)) > 1e-6) {
            throw std::invalid_argument("the scan is seen at quarter-pixel places only");
        }
        return cv::Point(int(std::lround(fx)), int(std::lround(fy)));
    }

    static int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    static int floorMod(int a, int b) { return a - b * floorDiv(a, b); }

    // The pixels of a row or column of count from origin (fine pixels) whose areas start in
    // block b along it.
    static cv::Range startingIn(int b, int origin, int count)
    {
        const auto firstFrom = [origin](int fine) {
            return -floorDiv(origin - fine, kFine); // the first pixel starting at fine or after
        };
        return cv::Range(std::max(0, firstFrom(b * kBlockStep)),
                         std::min(count, firstFrom((b + 1) * kBlockStep)));
    }

    // The block of the fine rendering whose top-left fine pixel is at; fine pixel (u, v) samples
    // the photograph at its centre.
    cv::Mat renderFine(cv::Point at) const
    {
        const double step = 1.0 / (kFine * m_config.enlarge);
        const cv::Matx23d m(step, 0, (at.x + 0.5) * step - 0.5, 0, step, (at.y + 0.5) * step - 0.5);
        cv::Mat fine;
        cv::warpAffine(m_photo,
                       fine,
                       m,
                       cv::Size(kBlockSide, kBlockSide),
                       cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REFLECT);
        return fine;
    }

    void buildPath()
    {
        const Config &c = m_config;
        const auto quarter = [](double v) { return std::round(v * 4) / 4; };
        const double travel = c.rowTravel * c.width;
        const double down = (1 - c.rowOverlap) * c.height;
        const bool turning = c.path == Config::Path::Turning;
        // The half circle of a turn bulges this far past the row's end.
        const double radius = down / 2;
        const double left = turning ? radius : 0;
        double y = 0;
        for (int row = 0; row < c.rows; ++row) {
            const bool right = row % 2 == 0;
            for (double d = 0; d <= travel; d += c.pxPerFrame) {
                m_truth.emplace_back(quarter(left + (right ? d : travel - d)), quarter(y));
            }
            if (row + 1 < c.rows) {
                if (turning) {
                    const double pi = 3.14159265358979;
                    const double cx = right ? left + travel : left;
                    for (double d = c.pxPerFrame; d < pi * radius; d += c.pxPerFrame) {
                        const double a = d / radius; // from the top of the circle
                        const double x = cx + (right ? 1 : -1) * radius * std::sin(a);
                        m_truth.emplace_back(quarter(x), quarter(y + radius * (1 - std::cos(a))));
                    }
                } else {
                    for (double d = c.pxPerFrame; d < down; d += c.pxPerFrame) {
                        m_truth.emplace_back(quarter(right ? travel : 0), quarter(y + d));
                    }
                }
                y += down;
            }
        }
    }

    // The vignetting, darker by a third at the corners, times nothing when there is none. Made
    // once before any frame, since frames are rendered from several threads at once.
    void buildLight()
    {
        const Config &c = m_config;
        m_light = cv::Mat(c.height, c.width, CV_32FC3, cv::Scalar::all(1));
        if (c.vignetting) {
            const double cx = (c.width - 1) / 2.0;
            const double cy = (c.height - 1) / 2.0;
            const double r2 = cx * cx + cy * cy;
            for (int y = 0; y < c.height; ++y) {
                cv::Vec3f *row = m_light.ptr<cv::Vec3f>(y);
                for (int x = 0; x < c.width; ++x) {
                    const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2;
                    row[x] = cv::Vec3f::all(float(1 - 0.35 * d2));
                }
            }
        }
    }

    // Caches sized from the scan: every block reduced at every phase the frames see it at, and
    // at one phase more over the frames' bounds and a block around them, for the truth; and the
    // fine blocks of that ground.
    void buildCaches()
    {
        const cv::Size frame(m_config.width, m_config.height);
        std::set<ReducedKey> seenAt;
        cv::Rect blocks;
        for (const cv::Point2d &p : m_truth) {
            const cv::Point origin = fineOrigin(p);
            const cv::Point phase(floorMod(origin.x, kFine), floorMod(origin.y, kFine));
            const cv::Point first(floorDiv(origin.x, kBlockStep), floorDiv(origin.y, kBlockStep));
            const cv::Point last(floorDiv(origin.x + kFine * (frame.width - 1), kBlockStep),
                                 floorDiv(origin.y + kFine * (frame.height - 1), kBlockStep));
            for (int by = first.y; by <= last.y; ++by) {
                for (int bx = first.x; bx <= last.x; ++bx) {
                    seenAt.insert(ReducedKey { bx, by, phase.x, phase.y });
                }
            }
            const cv::Rect r(first, last + cv::Point(1, 1));
            blocks = blocks.empty() ? r : (blocks | r);
        }
        const size_t around = size_t(blocks.width + 2) * size_t(blocks.height + 2);
        m_fine = std::make_unique<BlockCache<FineKey>>(
            std::min(kFineCacheBytes, around * kFineBlockBytes));
        m_reduced = std::make_unique<BlockCache<ReducedKey>>(
            std::min(kReducedCacheBytes, (seenAt.size() + around) * kReducedBlockBytes));
    }

    Config m_config;
    cv::Mat m_photo; // RGB, 32-bit float, its contrast already reduced
    std::vector<cv::Point2d> m_truth;
    cv::Mat m_light;
    std::unique_ptr<BlockCache<FineKey>> m_fine;
    std::unique_ptr<BlockCache<ReducedKey>> m_reduced;
};

} // namespace photoscan
