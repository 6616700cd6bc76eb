#include "testcontrols.h"

#include <algorithm>

namespace sim {

Microscope TestControls::microscope() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_microscope;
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
    m_failures.clear();
    m_log.clear();
}

} // namespace sim
