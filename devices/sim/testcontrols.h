// What tests set and read in a simulated library: the simulated microscope (stage, focus, light),
// step mode, the faults to inject once each, and the log of put calls.
#pragma once

#include <chrono>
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
    int scene = 0; // what lies under the microscope: 0 the cell smear, 1 the deep scene
    double breathing = 0; // deep scene: magnification change per focus unit
};

// The focus of a sweep through the deep scene's height range that began `seconds` ago: 12 steps,
// each held a second after a short move to it, up and back down again, without end.
double sweptFocus(double seconds);

class TestControls
{
public:
    Microscope microscope() const;
    void setStage(double x, double y);
    void setFocus(double z);
    void setLight(double level);
    void setStepMode(bool on);
    // False, keeping the scene, for a scene that does not exist.
    bool setScene(int scene);
    // False, keeping the value, for one that is not finite.
    bool setBreathing(double perFocusUnit);
    // From now on the focus sweeps by itself (sweptFocus), until setFocus or reset.
    void startFocusSweep();

    void failNext(int what);
    // True once for each failNext of the same kind.
    bool takeFailure(int what);

    void log(const std::string &line);
    std::string logText() const;
    void clearLog();

    // Back to no faults, an empty log and the microscope at rest over the smear.
    void reset();

private:
    mutable std::mutex m_mutex;
    Microscope m_microscope;
    bool m_sweeping = false;
    std::chrono::steady_clock::time_point m_sweepStart;
    std::vector<int> m_failures;
    std::string m_log;
};

// What a user asks for with ORVANTA_SIM_FOCUS=sweep as a library loads: the deep scene with its
// focus sweeping by itself. True when it was asked for.
bool sweepFocusWhenAsked(TestControls &controls);

} // namespace sim
