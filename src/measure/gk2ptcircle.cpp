/*
 * Derives the whole circle from two stored points: their midpoint is the centre and their distance
 * is the diameter. Both are recomputed on request, so moving a point needs no refresh of the
 * measurements. The handles are different: hit tests read the list in m_resizeRects, so
 * getResizeRects has to run before a centre handle can be found.
 */
#include "gk2ptcircle.h"

#include <QLineF>
#include <QPainter>

#include "gkcircle.h"

namespace {

// The centre handle is appended behind the base class's handles, so this index relies on one
// handle for each of the two end points.
constexpr int kCentreHandle = 2;

} // namespace

Gk2PtCircle::Gk2PtCircle()
    : GkShape(ST_2PTCIRCLE)
{
    m_shapeLabel.flags = LBB_PERIMETER | LBB_AREA | LBB_DIAMETER;
    m_showLabel.flags = LBB_DIAMETER;
}

Gk2PtCircle::Gk2PtCircle(Gk2PtCircle const *other)
    : GkShape(other)
{ }

QPointF Gk2PtCircle::calcCenter(QPointF const &a, QPointF const &b) const
{
    return (a + b) / 2;
}

QPointF Gk2PtCircle::getCenter() const
{
    return m_pts.size() >= 2 ? calcCenter(m_pts[0], m_pts[1]) : QPointF(0, 0);
}

bool Gk2PtCircle::isMoved(QPointF const &p)
{
    if (m_pts.size() < 2) {
        return false;
    }
    // The size test guards the index while the centre handle has not been added yet. A hit here
    // drags the circle as a whole.
    if (kCentreHandle < m_resizeRects.size() && m_resizeRects[kCentreHandle].contains(p)) {
        return true;
    }
    return GkShape::isMoved(p);
}

bool Gk2PtCircle::isResized(QPointF const &p) const
{
    const int i = GkCircle::handleAt(m_resizeRects, p);
    // The centre handle moves the circle, so a hit on it must not be reported as a resize.
    return i >= 0 && i != kCentreHandle;
}

QList<QRectF> Gk2PtCircle::getResizeRects()
{
    GkShape::getResizeRects();
    if (m_pts.size() == 2) {
        m_resizeRects.append(handleRect(getCenter()));
    }
    return m_resizeRects;
}

double Gk2PtCircle::getDiameter() const
{
    // Points (0,0) and (6,8) give a diameter of 10 around the centre (3,4).
    return m_pts.size() >= 2 ? QLineF(m_pts[0], m_pts[1]).length() : -1;
}

double Gk2PtCircle::getPerimeter() const
{
    return GkCircle::perimeterOf(getDiameter());
}

double Gk2PtCircle::getArea() const
{
    return GkCircle::areaOf(getDiameter());
}

QRectF Gk2PtCircle::getDrawRect() const
{
    return m_pts.size() >= 2 ? GkCircle::squareOf(getCenter(), getDiameter()) : QRectF(0, 0, 0, 0);
}

QPointF Gk2PtCircle::getLabelRoot() const
{
    return getCenter();
}

QRect Gk2PtCircle::getLabelUpdateRect() const
{
    return m_pts.size() == 2 ? labelLinesRect(GkCircle::circleLines(m_showLabel))
                             : QRect(0, 0, 0, 0);
}

QRegion Gk2PtCircle::getUpdateRegion(int pad) const
{
    return m_pts.size() >= 2 ? ringRegion(getDrawRect(), pad) : QRegion();
}

void Gk2PtCircle::drawDiameter(QPainter &painter) const
{
    if (m_pts.size() < 2) {
        return;
    }
    drawDashedLine(painter, m_pts[0], m_pts[1]);
}

void Gk2PtCircle::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 2) {
        return;
    }
    painter.drawEllipse(getDrawRect().translated(m_offset));
    if (m_showLabel.has(LBB_DIAMETER)) {
        drawDiameter(painter);
    }
    paintLabelLines(painter, GkCircle::circleLines(m_showLabel));
}
