/*
 * Works from two opposite corners of a box, given in any order: the sides of the box are the axes,
 * and perimeter and area follow from half of each. Where a quantity has no box to be taken from,
 * it answers -1, which a real axis, perimeter or area cannot be. The axis flag governs both the
 * dashed diameters and the two label lines.
 */
#include "gkellipse.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "gkrect.h"

namespace {

constexpr double kPi = 3.1415926;

} // namespace

GkEllipse::GkEllipse()
    : GkShape(ST_ELLIPSE)
{
    m_shapeLabel.flags = LBB_AXIS;
    m_showLabel.flags = LBB_AXIS;
}

GkEllipse::GkEllipse(GkEllipse const *other)
    : GkShape(other)
{ }

bool GkEllipse::isMoved(QPointF const &p)
{
    return m_pts.size() >= 2 && GkShape::isMoved(p);
}

QList<QRectF> GkEllipse::getResizeRects()
{
    m_resizeRects.clear();
    if (m_pts.size() == 2) {
        for (const QPointF &p : GkRect::boxHandlePoints(m_pts[0], m_pts[1])) {
            m_resizeRects.append(handleRect(p));
        }
    }
    return m_resizeRects;
}

double GkEllipse::getLongAxis() const
{
    if (m_pts.size() < 2) {
        return -1;
    }
    // Corners (10,20) and (110,60) give a long axis of 100 and a short axis of 40, whichever of
    // the two lies horizontally.
    return std::max(std::fabs(m_pts[0].x() - m_pts[1].x()), std::fabs(m_pts[0].y() - m_pts[1].y()));
}

double GkEllipse::getShortAxis() const
{
    if (m_pts.size() < 2) {
        return -1;
    }
    return std::min(std::fabs(m_pts[0].x() - m_pts[1].x()), std::fabs(m_pts[0].y() - m_pts[1].y()));
}

double GkEllipse::perimeterOf(double a, double b)
{
    if (a + b <= 0) {
        return 0; // a point: no perimeter, rather than 0 / 0
    }
    // With a = 50 and b = 20, h is (30 / 70) squared, about 0.184, and the result about 230.1. For
    // a circle h is 0 and the formula reduces to 2 * pi * r.
    const double h = ((a - b) / (a + b)) * ((a - b) / (a + b));
    return kPi * (a + b) * (1 + 3 * h / (10 + std::sqrt(4 - 3 * h)));
}

double GkEllipse::getPerimeter() const
{
    if (m_pts.size() < 2) {
        return -1;
    }
    return perimeterOf(getLongAxis() / 2, getShortAxis() / 2);
}

double GkEllipse::getArea() const
{
    if (m_pts.size() < 2) {
        return -1;
    }
    return kPi * (getLongAxis() / 2) * (getShortAxis() / 2);
}

QList<GkShape::LabelLine> GkEllipse::shownLines() const
{
    if (!m_showLabel.has(LBB_AXIS)) {
        return {};
    }
    return { { LB_SHORTAXIS, 0 }, { LB_LONGAXIS, 0 } };
}

QRect GkEllipse::getLabelUpdateRect() const
{
    if (m_pts.size() != 2) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect(shownLines());
}

QPointF GkEllipse::getLabelRoot() const
{
    if (m_pts.size() != 2) {
        return QPointF(0, 0);
    }
    // The middle of the top edge, since y grows downwards: (60,20) for corners (10,20) and
    // (110,60).
    return QPointF((m_pts[0].x() + m_pts[1].x()) / 2, std::min(m_pts[0].y(), m_pts[1].y()));
}

QRegion GkEllipse::getUpdateRegion(int pad) const
{
    if (m_pts.size() < 2) {
        return QRegion();
    }
    // The elliptic ring along the outline.
    return ringRegion(getInsets(m_pts.mid(0, 2)), pad);
}

void GkEllipse::drawAxis(QPainter &painter) const
{
    if (m_pts.size() < 2) {
        return;
    }
    // Saved and restored so that the dashed pen does not carry over to the label lines painted
    // next.
    painter.save();
    setPenStyle(painter, Qt::DashLine);
    const QPointF p0 = shifted(m_pts[0]), p1 = shifted(m_pts[1]);
    const double mx = (p0.x() + p1.x()) / 2, my = (p0.y() + p1.y()) / 2;
    painter.drawLine(QPointF(mx, p0.y()), QPointF(mx, p1.y()));
    painter.drawLine(QPointF(p0.x(), my), QPointF(p1.x(), my));
    painter.restore();
}

void GkEllipse::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 2) {
        return;
    }
    // Normalized because the second corner may lie left of or above the first, which would give a
    // negative width or height.
    painter.drawEllipse(QRectF(m_pts[0], m_pts[1]).normalized().translated(m_offset));
    if (m_showLabel.has(LBB_AXIS)) {
        drawAxis(painter);
    }
    paintLabelLines(painter, shownLines());
}
