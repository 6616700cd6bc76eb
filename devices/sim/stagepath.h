// A stage moving along a polyline, a fixed distance for every frame a stream makes, and the
// serpentine scans that the simulated stage runs by itself.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class StagePath
{
public:
    static constexpr int kMaxPoints = 1 << 20;
    static constexpr double kMaxSpeed = 1000.0; // specimen pixels a frame

    // At rest at the origin.
    StagePath() = default;
    // At rest at one place: a jump.
    StagePath(double x, double y);
    // Along the points (x, y pairs in specimen pixels) at pxPerFrame a frame; the stage then stays
    // at the last point, or, looping, starts over at the first.
    StagePath(const std::vector<double> &xy, double pxPerFrame, bool loop = false);

    // Whether a path of these arguments can be made: at least one point, every coordinate finite
    // and within the stage limit, a speed in (0, kMaxSpeed].
    static bool valid(const double *xy, int points, double pxPerFrame);
    static bool validPosition(double x, double y);

    // Where the stage is for the frame-th frame since the path began (0 is the first point).
    void at(uint64_t frame, double *x, double *y) const;
    double length() const { return m_length.empty() ? 0.0 : m_length.back(); }
    double speed() const { return m_speed; }
    bool loops() const { return m_loop; }

private:
    std::vector<double> m_x { 0.0 };
    std::vector<double> m_y { 0.0 };
    std::vector<double> m_length { 0.0 }; // along the path to each point
    double m_speed = 1.0;
    bool m_loop = false;
};

// The corners of a serpentine scan from (0, 0): `rows` rows, each travelling `rowTravel` specimen
// pixels, alternately right and left, each row `rowStep` below the last; with `returnToStart` a
// last leg straight back to the start.
std::vector<double>
serpentinePoints(int rows, double rowTravel, double rowStep, bool returnToStart);

} // namespace sim
