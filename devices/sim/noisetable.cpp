#include "noisetable.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "parallel.h"

namespace sim {

namespace {

using Engine = std::mt19937_64;
constexpr uint64_t kNoiseSeed = 0x6e6f697365ULL;
constexpr size_t kValues = size_t(1) << kNoiseBits;
// Parts of an even number of values: each starts where a pair of the generator's draws starts,
// with the generator's state at that point and a distribution with nothing kept.
constexpr int kParts = 64;
constexpr size_t kPartValues = kValues / kParts;
static_assert(kPartValues % 2 == 0, "a part starts at a pair of values");

constexpr uint8_t kPartFree = 0;
constexpr uint8_t kPartBehind = 1; // taken by a thread that runs behind the host
constexpr uint8_t kPartTaken = 2;
constexpr uint8_t kPartPublishing = 3;
constexpr uint8_t kPartMade = 4;

// Whether a pair of draws gives two values: the standard normal distribution draws pairs of
// uniform values in [0, 1), each a draw over 2^64, until their point in [-1, 1)^2 falls within the
// unit circle (and not on its centre). The test in whole numbers first, exact but for the
// few points within a hair of the circle or the centre, which are tested as the distribution does.
bool pairAccepted(uint64_t a, uint64_t b)
{
    const auto approx = [](uint64_t v) {
        return 2.0 * (static_cast<double>(static_cast<int64_t>(v >> 11)) * 0x1p-53) - 1.0;
    };
    const double xa = approx(a), ya = approx(b);
    const double r2a = xa * xa + ya * ya;
    if (r2a > 1.0 + 1e-12) {
        return false;
    }
    if (r2a < 1.0 - 1e-12 && r2a > 1e-12) {
        return true;
    }
    const auto uniform = [](uint64_t v) {
        const double u = static_cast<double>(v) * 0x1p-64;
        return u >= 1.0 ? std::nextafter(1.0, 0.0) : u;
    };
    const double x = 2.0 * uniform(a) - 1.0, y = 2.0 * uniform(b) - 1.0;
    const double r2 = x * x + y * y;
    return r2 <= 1.0 && r2 != 0.0;
}

// The generator moved on over one part: kPartValues / 2 accepted pairs, whatever was refused
// between them.
void skipPart(Engine &engine)
{
    for (size_t pairs = 0; pairs < kPartValues / 2;) {
        const uint64_t a = engine();
        const uint64_t b = engine();
        if (pairAccepted(a, b)) {
            ++pairs;
        }
    }
}

int16_t noiseValue(std::normal_distribution<double> &normal, Engine &engine)
{
    return static_cast<int16_t>(std::lround(std::clamp(normal(engine), -4.0, 4.0) * 256.0));
}

class NoiseTable
{
public:
    NoiseTable()
    {
        m_values.resize(kValues);
        m_starts[0].store(new Engine(kNoiseSeed), std::memory_order_relaxed);
    }

    const BigUnsetVector<int16_t> &values()
    {
        if (!m_made.load(std::memory_order_acquire)) {
            make();
        }
        return m_values;
    }

private:
    void make()
    {
        // A thread behind the host works alone and leaves to the others what they took; any
        // other works with threads of its own and draws again what one behind the host holds,
        // so that none waits for a thread the system holds back.
        const bool behind = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())) > 0;
        const auto take = [&](int part, uint8_t from) {
            uint8_t now = from;
            if (m_state[part].compare_exchange_strong(
                    now, behind ? kPartBehind : kPartTaken, std::memory_order_relaxed)) {
                drawPart(part, behind);
            }
        };
        if (behind) {
            workOutStarts();
            for (int part = 0; part < kParts; ++part) {
                take(part, kPartFree);
            }
        } else {
            // Two threads work out where the parts start, each going on from the furthest either
            // has come (one the system holds back delays nothing); the others draw the parts as
            // they come.
            constexpr int kStarters = 2;
            parallelFor(2 * kParts + kStarters, [&](int i) {
                if (i < kStarters) {
                    workOutStarts();
                } else {
                    i -= kStarters;
                    take(i % kParts, i < kParts ? kPartFree : kPartBehind);
                }
            });
        }
        waitUntil(behind, [&] { return m_partsMade.load(std::memory_order_acquire) == kParts; });
        if (m_broken.load(std::memory_order_relaxed)) {
            // The parts did not meet (a distribution that draws otherwise): the whole table in
            // one run, as the parts would have been.
            std::call_once(m_wholeOnce, [&] { drawWhole(); });
        }
        m_made.store(true, std::memory_order_release);
    }

    // The furthest part start worked out from `part` on.
    int furthestStart(int part) const
    {
        while (part < kParts && m_starts[part + 1].load(std::memory_order_acquire)) {
            ++part;
        }
        return part;
    }

    // Where the generator stands at the start of each part (and after the last): worked out one
    // after the other, by every thread at it, each going on from the furthest any has come; the
    // first copy of a start kept (the same state whoever works it out).
    void workOutStarts()
    {
        int part = furthestStart(0);
        Engine engine = *m_starts[part].load(std::memory_order_acquire);
        while (part < kParts) {
            const int furthest = furthestStart(part);
            if (furthest > part) {
                part = furthest;
                engine = *m_starts[part].load(std::memory_order_acquire);
                continue;
            }
            skipPart(engine);
            ++part;
            auto *mine = new Engine(engine);
            const Engine *kept = nullptr;
            if (!m_starts[part].compare_exchange_strong(kept, mine, std::memory_order_acq_rel)) {
                delete mine;
            }
            // Those waiting woken a few starts at a time: waking threads costs more than a part
            // takes to work out.
            if (part % 4 == 0 || part == kParts) {
                m_changed.notify_all();
            }
        }
    }

    const Engine &startOf(int part, bool behind)
    {
        waitUntil(behind,
                  [&] { return m_starts[part].load(std::memory_order_acquire) != nullptr; });
        return *m_starts[part].load(std::memory_order_acquire);
    }

    // A thread behind the host polls rather than take the mutex the others wait on.
    template<typename Done>
    void waitUntil(bool behind, Done done)
    {
        if (behind) {
            pollUntil(done);
        } else {
            waitWoken(m_mutex, m_changed, done);
        }
    }

    void drawPart(int part, bool behind)
    {
        int16_t drawn[kPartValues];
        Engine engine = startOf(part, behind);
        std::normal_distribution<double> normal(0.0, 1.0);
        for (int16_t &v : drawn) {
            v = noiseValue(normal, engine);
        }
        const bool met = engine == startOf(part + 1, behind);
        // One thread copies a part in; whoever drew it too throws its copy away.
        uint8_t now = m_state[part].load(std::memory_order_relaxed);
        do {
            if (now == kPartPublishing || now == kPartMade) {
                return;
            }
        } while (
            !m_state[part].compare_exchange_weak(now, kPartPublishing, std::memory_order_acquire));
        std::memcpy(
            m_values.data() + static_cast<size_t>(part) * kPartValues, drawn, sizeof(drawn));
        if (!met) {
            m_broken.store(true, std::memory_order_relaxed);
        }
        m_state[part].store(kPartMade, std::memory_order_release);
        m_partsMade.fetch_add(1, std::memory_order_acq_rel);
        m_changed.notify_all();
    }

    void drawWhole()
    {
        Engine engine(kNoiseSeed);
        std::normal_distribution<double> normal(0.0, 1.0);
        // Every part is made by now, and no thread writes the table again.
        for (int16_t &v : m_values) {
            v = noiseValue(normal, engine);
        }
    }

    BigUnsetVector<int16_t> m_values;
    std::atomic<bool> m_made { false };
    // Never freed: a part may still be read from them.
    std::atomic<const Engine *> m_starts[kParts + 1] = {};
    std::atomic<uint8_t> m_state[kParts] = {};
    std::atomic<int> m_partsMade { 0 };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_broken { false };
    std::once_flag m_wholeOnce;
};

// Made as the library loads, on the loading thread, and never destroyed: a stream left running at
// exit may still read it, and no thread behind the host holds its construction while others wait.
NoiseTable &g_table = *new NoiseTable;

} // namespace

const BigUnsetVector<int16_t> &noiseTable()
{
    return g_table.values();
}

} // namespace sim
