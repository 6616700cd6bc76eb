// Projections onto straight lines given by a point and a slope, shared by the shapes that keep
// their lines parallel or perpendicular to a base line.
#pragma once

#include <QPointF>

#include <cmath>

namespace linegeometry {

// The slope of the line through a and b, or false when the line counts as vertical (its x
// values within 1e-6, or a slope too steep to square).
inline bool slope(QPointF const &a, QPointF const &b, double *k)
{
    if (std::fabs(a.x() - b.x()) < 1e-6) {
        return false;
    }
    *k = (a.y() - b.y()) / (a.x() - b.x());
    return std::isfinite(*k * *k);
}

// The foot of the perpendicular from q onto the line through r with slope k.
inline QPointF project(QPointF const &q, QPointF const &r, double k)
{
    const double x = (k * k * r.x() + (q.y() * k + q.x() - k * r.y())) / (k * k + 1);
    return QPointF(x, k * x + (r.y() - r.x() * k));
}

// The foot of q on the line through a and b (through a, vertical when the line is).
inline QPointF foot(QPointF const &q, QPointF const &a, QPointF const &b)
{
    double k = 0;
    if (!slope(a, b, &k)) {
        return QPointF(a.x(), q.y());
    }
    return project(q, a, k);
}

// The point q moved onto the line through r parallel to the line a-b.
inline QPointF onParallel(QPointF const &q, QPointF const &r, QPointF const &a, QPointF const &b)
{
    double k = 0;
    if (!slope(a, b, &k)) {
        return QPointF(r.x(), q.y());
    }
    return project(q, r, k);
}

inline QPointF midpoint(QPointF const &a, QPointF const &b)
{
    return (a + b) / 2;
}

} // namespace linegeometry
