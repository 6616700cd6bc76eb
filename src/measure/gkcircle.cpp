/*
 * Derives a circle from its centre and one rim point, with the diameter as the base from which
 * perimeter, area and bounding square follow. A diameter of -1 marks a circle without both points,
 * and that value is passed on by the other measures. The resize handles are split by index: the
 * centre one moves the circle, the others resize it.
 */
#include "gkcircle.h"

#include <QLineF>
#include <QPainter>

namespace {

constexpr double kPi = 3.1415926;
// isMoved and isResized both depend on the centre handle being first in m_resizeRects.
constexpr int kCentreHandle = 0;

} // namespace

GkCircle::GkCircle()
    : GkShape(ST_CIRCLE)
{
    m_shapeLabel.flags = LBB_PERIMETER | LBB_AREA | LBB_DIAMETER;
    m_showLabel.flags = LBB_DIAMETER;
}

GkCircle::GkCircle(GkCircle const *other)
    : GkShape(other)
{ }

double GkCircle::perimeterOf(double diameter)
{
    // A circle still being drawn has no perimeter yet, rather than one made of the missing value.
    return diameter < 0 ? -1 : diameter * kPi;
}

double GkCircle::areaOf(double diameter)
{
    // A negative diameter must be caught first, since squaring would turn it into a plausible
    // area. A diameter of 10 gives 5 * 5 * kPi, about 78.54.
    return diameter < 0 ? -1 : (diameter * 0.5) * (kPi * (diameter * 0.5));
}

QRectF GkCircle::squareOf(QPointF const &centre, double diameter)
{
    return QRectF(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);
}

// The order here is the order of the label lines; with no flag set the list is empty.
QList<GkShape::LabelLine> GkCircle::circleLines(tagShapeLabel const &shown)
{
    QList<LabelLine> lines;
    if (shown.has(LBB_AREA)) {
        lines.append({ LB_AREA, 0 });
    }
    if (shown.has(LBB_PERIMETER)) {
        lines.append({ LB_PERIMETER, 0 });
    }
    if (shown.has(LBB_DIAMETER)) {
        lines.append({ LB_DIAMETER, 0 });
    }
    return lines;
}

// Where handles overlap the lowest index wins, so on a tiny circle the centre handle takes
// precedence and the circle is moved rather than resized.
int GkCircle::handleAt(QList<QRectF> const &handles, QPointF const &p)
{
    for (int i = 0; i < handles.size(); ++i) {
        if (handles[i].contains(p)) {
            return i;
        }
    }
    return -1;
}

bool GkCircle::isMoved(QPointF const &p)
{
    if (m_pts.size() < 2) {
        return false;
    }
    // The index is checked because the handle list may be empty.
    if (kCentreHandle < m_resizeRects.size() && m_resizeRects[kCentreHandle].contains(p)) {
        return true;
    }
    return GkShape::isMoved(p);
}

bool GkCircle::isResized(QPointF const &p) const
{
    const int i = handleAt(m_resizeRects, p);
    return i >= 0 && i != kCentreHandle;
}

double GkCircle::getDiameter() const
{
    return m_pts.size() >= 2 ? 2 * QLineF(m_pts[0], m_pts[1]).length() : -1;
}

double GkCircle::getPerimeter() const
{
    return perimeterOf(getDiameter());
}

double GkCircle::getArea() const
{
    return areaOf(getDiameter());
}

QRectF GkCircle::getDrawRect() const
{
    return m_pts.size() >= 2 ? squareOf(m_pts[0], getDiameter()) : QRectF(0, 0, 0, 0);
}

QPointF GkCircle::getLabelRoot() const
{
    return m_pts.size() == 2 ? m_pts[0] : QPointF(0, 0);
}

QRect GkCircle::getLabelUpdateRect() const
{
    return m_pts.size() == 2 ? labelLinesRect(circleLines(m_showLabel)) : QRect(0, 0, 0, 0);
}

QRegion GkCircle::getUpdateRegion(int pad) const
{
    return m_pts.size() >= 2 ? ringRegion(getDrawRect(), pad) : QRegion();
}

void GkCircle::drawDiameter(QPainter &painter) const
{
    if (m_pts.size() < 2) {
        return;
    }
    // The far end is the rim point mirrored through the centre: centre (10, 10) and rim (16, 10)
    // give (4, 10).
    drawDashedLine(painter, 2 * m_pts[0] - m_pts[1], m_pts[1]);
}

void GkCircle::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 2) {
        return;
    }
    painter.drawEllipse(getDrawRect().translated(m_offset));
    if (m_showLabel.has(LBB_DIAMETER)) {
        drawDiameter(painter);
    }
    paintLabelLines(painter, circleLines(m_showLabel));
}
