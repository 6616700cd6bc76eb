/*
 * Treats m_pts as a ring: the perimeter, the area and the hit region walk its edges with an index
 * that wraps from the last vertex to the first. Two points already count as a shape. shownLines
 * picks the label lines for both measuring and painting, so the two agree on which text stands in
 * which line.
 */
#include "gkpolygon.h"

#include <QLineF>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

GkPolygon::GkPolygon()
    : GkShape(ST_POLYGON)
{
    m_shapeLabel.flags = LBB_PERIMETER | LBB_AREA;
    m_showLabel.flags = LBB_PERIMETER | LBB_AREA;
}

GkPolygon::GkPolygon(GkPolygon const *other)
    : GkShape(other)
{ }

bool GkPolygon::isMoved(QPointF const &p)
{
    return m_pts.size() >= 2 && GkShape::isMoved(p);
}

double GkPolygon::getPerimeter() const
{
    if (m_pts.size() < 2) {
        return -1;
    }
    double sum = 0;
    for (int i = 0; i < m_pts.size(); ++i) {
        // With two points the single edge is counted there and back: points 5 apart give 10.
        sum += QLineF(m_pts[i], m_pts[(i + 1) % m_pts.size()]).length();
    }
    return sum;
}

double GkPolygon::getArea() const
{
    if (m_pts.size() < 2) {
        return -1;
    }
    double sum = 0;
    for (int i = 0; i < m_pts.size(); ++i) {
        const QPointF &a = m_pts[i];
        const QPointF &b = m_pts[(i + 1) % m_pts.size()];
        // The shoelace sum, twice the signed area: (0,0), (4,0), (4,3) add 0 + 12 + 0, so the area
        // is 6. The sign depends on the drawing direction and is dropped below.
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::fabs(sum) / 2;
}

QList<GkShape::LabelLine> GkPolygon::shownLines() const
{
    QList<LabelLine> lines;
    // The order matters: the first line stands nearest the label root and later ones stack
    // upwards.
    if (m_showLabel.has(LBB_AREA)) {
        lines.append({ LB_AREA, 0 });
    }
    if (m_showLabel.has(LBB_PERIMETER)) {
        lines.append({ LB_PERIMETER, 0 });
    }
    return lines;
}

QRect GkPolygon::getLabelUpdateRect() const
{
    if (m_pts.size() < 2) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect(shownLines());
}

QPointF GkPolygon::getLabelRoot() const
{
    return getPt(0);
}

QRegion GkPolygon::getUpdateRegion(int pad) const
{
    if (m_pts.size() < 2) {
        return QRegion();
    }
    QVector<QRegion> bands;
    bands.reserve(m_pts.size());
    for (int i = 0; i < m_pts.size(); ++i) {
        bands.append(lineRegion(m_pts[i], m_pts[(i + 1) % m_pts.size()], pad));
    }
    return unitedRegions(bands);
}

void GkPolygon::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() < 2) {
        return;
    }
    QPolygonF outline;
    for (const QPointF &p : m_pts) {
        outline << shifted(p);
    }
    painter.drawPolygon(outline, Qt::OddEvenFill);
    paintLabelLines(painter, shownLines());
}
