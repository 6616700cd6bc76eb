#include "testcontrols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "deeppicture.h"
#include "deepscene.h"

namespace sim {

namespace {

constexpr int kSweepSteps = 12;
constexpr double kSweepMoveS = 0.15;
constexpr double kSweepHoldS = 1.0;

// Step i of the back-and-forth order 0, 1, ... 11, 10, ... 1, 0, 1, ...
int sweepPosition(long long i)
{
    const long long period = 2 * (kSweepSteps - 1);
    const long long p = ((i % period) + period) % period;
    return static_cast<int>(p < kSweepSteps ? p : period - p);
}

} // namespace

double sweptFocus(double seconds)
{
    const double stepS = kSweepHoldS + kSweepMoveS;
    const double t = std::max(0.0, seconds);
    const long long i = static_cast<long long>(std::floor(t / stepS));
    const double phase = t - static_cast<double>(i) * stepS;
    const double from = DeepScene::sweepFocus(sweepPosition(i), kSweepSteps);
    if (phase < kSweepHoldS) {
        return from;
    }
    const double to = DeepScene::sweepFocus(sweepPosition(i + 1), kSweepSteps);
    return from + (to - from) * (phase - kSweepHoldS) / kSweepMoveS;
}

Microscope TestControls::microscope() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Microscope m = m_microscope;
    if (m_sweeping) {
        m.focus = sweptFocus(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_sweepStart).count());
    }
    return m;
}

void TestControls::setStage(double x, double y)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope.stageX = x;
    m_microscope.stageY = y;
}

void TestControls::setFocus(double z)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope.focus = z;
    m_sweeping = false;
}

void TestControls::setLight(double level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope.light = std::max(0.0, level);
}

void TestControls::setStepMode(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope.stepMode = on;
}

bool TestControls::setScene(int scene)
{
    if (scene != kSceneSmear && scene != kSceneDeep) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope.scene = scene;
    return true;
}

bool TestControls::setBreathing(double perFocusUnit)
{
    if (!std::isfinite(perFocusUnit)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope.breathing = perFocusUnit;
    return true;
}

void TestControls::startFocusSweep()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sweeping = true;
    m_sweepStart = std::chrono::steady_clock::now();
}

void TestControls::failNext(int what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failures.push_back(what);
}

bool TestControls::takeFailure(int what)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = std::find(m_failures.begin(), m_failures.end(), what);
    if (it == m_failures.end()) {
        return false;
    }
    m_failures.erase(it);
    return true;
}

void TestControls::log(const std::string &line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log += line;
    m_log += '\n';
}

std::string TestControls::logText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void TestControls::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

void TestControls::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope = Microscope();
    m_sweeping = false;
    m_failures.clear();
    m_log.clear();
}

bool sweepFocusWhenAsked(TestControls &controls)
{
    const char *value = std::getenv("ORVANTA_SIM_FOCUS");
    if (!value || std::strcmp(value, "sweep") != 0) {
        return false;
    }
    controls.setScene(kSceneDeep);
    controls.startFocusSweep();
    return true;
}

} // namespace sim
