#include "gkhline.h"

#include <QLineF>
#include <QPainter>

GkHLine::GkHLine()
    : GkHLine(ST_HLINE)
{ }

GkHLine::GkHLine(eShapeType type)
    : GkShape(type)
{
    m_shapeLabel.flags = LBB_LENGTH;
    m_showLabel.flags = LBB_LENGTH;
}

GkHLine::GkHLine(GkHLine const *other)
    : GkShape(other)
{ }

bool GkHLine::isMoved(QPointF const &p)
{
    return straightBandContains(p, true);
}

void GkHLine::setPt(int i, QPointF const &p)
{
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    if (i < m_pts.size()) {
        // An end moves along the row only.
        m_pts[i].setX(p.x());
    } else if (i == 0) {
        m_pts.append(p);
    } else {
        m_pts.append(QPointF(p.x(), m_pts[0].y()));
    }
}

double GkHLine::getLength() const
{
    return m_pts.size() == 2 ? QLineF(m_pts[0], m_pts[1]).length() : -1;
}

QRect GkHLine::getLabelUpdateRect() const
{
    if (m_pts.size() != 2 || !m_showLabel.has(LBB_LENGTH)) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect({ { LB_LENGTH, 0 } });
}

QPointF GkHLine::getLabelRoot() const
{
    return m_pts.size() == 2 ? (m_pts[0] + m_pts[1]) / 2 : QPointF(0, 0);
}

QRegion GkHLine::getUpdateRegion(int pad) const
{
    return m_pts.size() >= 2 ? lineRegion(m_pts[0], m_pts[1], pad) : QRegion();
}

void GkHLine::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 2) {
        return;
    }
    painter.drawLine(shifted(m_pts[0]), shifted(m_pts[1]));
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (m_showLabel.has(LBB_LENGTH)) {
        paintLabelLines(painter, { { LB_LENGTH, 0 } });
    }
}
