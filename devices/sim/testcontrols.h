// What tests set and read in a simulated library: the simulated microscope (stage, focus, light),
// step mode, the faults to inject once each, and the log of put calls.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct Microscope
{
    double stageX = 0; // specimen pixels
    double stageY = 0;
    double focus = 0;
    double light = 1.0; // 1 normal, 0 light path blocked
    bool stepMode = false;
};

class TestControls
{
public:
    Microscope microscope() const;
    void setStage(double x, double y);
    void setFocus(double z);
    void setLight(double level);
    void setStepMode(bool on);

    void failNext(int what);
    // True once for each failNext of the same kind.
    bool takeFailure(int what);

    void log(const std::string &line);
    std::string logText() const;
    void clearLog();

    // Back to no faults, an empty log and the microscope at rest.
    void reset();

private:
    mutable std::mutex m_mutex;
    Microscope m_microscope;
    std::vector<int> m_failures;
    std::string m_log;
};

} // namespace sim
