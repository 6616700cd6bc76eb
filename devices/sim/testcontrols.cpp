#include "testcontrols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "scene.h"

namespace sim {

Microscope TestControls::microscope() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Microscope m = m_microscope;
    m_path.at(m_frames > 0 ? m_frames - 1 : 0, &m.stageX, &m.stageY);
    return m;
}

Microscope TestControls::nextFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Microscope m = m_microscope;
    m_path.at(m_frames++, &m.stageX, &m.stageY);
    return m;
}

bool TestControls::framePosition(long long index, double *x, double *y) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!x || !y || index < 0 || static_cast<uint64_t>(index) >= m_frames
        || m_frames - static_cast<uint64_t>(index) > kPositionsKept) {
        return false;
    }
    // A path gives the same place for a frame whenever it is asked, so the places need no store.
    m_path.at(static_cast<uint64_t>(index), x, y);
    return true;
}

bool TestControls::setStage(double x, double y)
{
    if (!StagePath::validPosition(x, y)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = StagePath(x, y);
    m_frames = 0;
    return true;
}

bool TestControls::setStagePath(const double *xy, int points, double pxPerFrame)
{
    if (!StagePath::valid(xy, points, pxPerFrame)) {
        return false;
    }
    StagePath path(std::vector<double>(xy, xy + 2 * static_cast<size_t>(points)), pxPerFrame);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_path = std::move(path);
    m_frames = 0;
    return true;
}

bool TestControls::setScene(int scene)
{
    if (scene != kSceneCellSmear && scene != kSceneLargeSpecimen) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope.scene = scene;
    return true;
}

void TestControls::setFocus(double z)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_microscope.focus = z;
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

void TestControls::loadFromEnvironment(double sensorWidth, double sensorHeight)
{
    const char *stage = std::getenv("ORVANTA_SIM_STAGE");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startMicroscope = Microscope();
    m_startPath = StagePath();
    if (stage && std::strcmp(stage, "serpentine") == 0) {
        m_startMicroscope.scene = kSceneLargeSpecimen;
        m_startPath = serpentineScan(sensorWidth, sensorHeight);
    }
    m_microscope = m_startMicroscope;
    m_path = m_startPath;
    m_frames = 0;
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
    m_microscope = m_startMicroscope;
    m_path = m_startPath;
    m_frames = 0;
    m_failures.clear();
    m_log.clear();
}

StagePath serpentineScan(double sensorWidth, double sensorHeight)
{
    // Four rows, each covering four sensor widths (three of travel), the next row 60 % of a
    // sensor height lower; a quarter of a sensor width a second at 60 frames a second, about as
    // fast as a hand moves a stage while it watches the picture.
    constexpr int kRows = 4;
    const double speed = std::max(1.0, std::round(sensorWidth / 240.0));
    return StagePath(
        serpentinePoints(kRows, 3.0 * sensorWidth, 0.6 * sensorHeight, true), speed, true);
}

} // namespace sim
