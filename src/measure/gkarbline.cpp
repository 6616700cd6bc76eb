/*
 * Measures and paints a segment held as two points. Length, label and painting require exactly two
 * points, while the hit test and update region accept two or more. With fewer, the length is -1
 * and the rectangles and regions are empty.
 */
#include "gkarbline.h"

#include <QLineF>
#include <QPainter>

GkArbLine::GkArbLine()
    : GkArbLine(ST_ARBLINE)
{ }

// Lets a derived type pass its own shape type yet start with the same length label.
GkArbLine::GkArbLine(eShapeType type)
    : GkShape(type)
{
    m_shapeLabel.flags = LBB_LENGTH;
    m_showLabel.flags = LBB_LENGTH;
}

GkArbLine::GkArbLine(GkArbLine const *other)
    : GkShape(other)
{ }

bool GkArbLine::isMoved(QPointF const &p)
{
    return m_pts.size() >= 2 && GkShape::isMoved(p);
}

double GkArbLine::getLength() const
{
    return m_pts.size() == 2 ? QLineF(m_pts[0], m_pts[1]).length() : -1;
}

QPointF GkArbLine::getStartPt() const
{
    return getPt(0);
}

QPointF GkArbLine::getEndPt() const
{
    return m_pts.size() >= 2 ? m_pts[1] : QPointF(0, 0);
}

QRect GkArbLine::getLabelUpdateRect() const
{
    if (m_pts.size() != 2 || !m_showLabel.has(LBB_LENGTH)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_LENGTH, 0 } });
}

QPointF GkArbLine::getLabelRoot() const
{
    // The label hangs from the midpoint: (0, 0) and (10, 4) give (5, 2).
    return m_pts.size() == 2 ? (m_pts[0] + m_pts[1]) / 2 : QPointF(0, 0);
}

QRegion GkArbLine::getUpdateRegion(int pad) const
{
    return m_pts.size() >= 2 ? lineRegion(m_pts[0], m_pts[1], pad) : QRegion();
}

void GkArbLine::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 2) {
        return;
    }
    painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    // Switched off only after the line is drawn, so the label is painted without smoothing; the
    // painter is left in that state.
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_showLabel.has(LBB_LENGTH)) {
        paintLabelLines(painter, { { LB_LENGTH, 0 } });
    }
}
