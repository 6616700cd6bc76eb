/*
 * Derives everything from two opposite corners, which may be given in any order: the measures use
 * absolute differences and painting normalizes the box. Eight handles are computed from the
 * corners rather than stored as points. The hit region is a hollow frame around the outline, and
 * shownLines supplies the same label lines to measuring and painting.
 */
#include "gkrect.h"

#include <QPainter>

#include <cmath>

GkRect::GkRect()
    : GkShape(ST_RECT)
{
    m_shapeLabel.flags = LBB_PERIMETER | LBB_AREA | LBB_LENGTHWIDTH;
    // shownLines reads m_showLabel alone, so perimeter and area stay hidden until their bits are
    // set there.
    m_showLabel.flags = LBB_LENGTHWIDTH;
}

GkRect::GkRect(GkRect const *other)
    : GkShape(other)
{ }

bool GkRect::isMoved(QPointF const &p)
{
    return m_pts.size() >= 2 && GkShape::isMoved(p);
}

QList<QPointF> GkRect::boxHandlePoints(QPointF const &p0, QPointF const &p1)
{
    const double mx = (p0.x() + p1.x()) / 2, my = (p0.y() + p1.y()) / 2;
    // The position in this list is the index that getResizeHandleIndex returns, so reordering it
    // changes which handle a drag refers to.
    return { p0,
             QPointF(p0.x(), my),
             QPointF(p0.x(), p1.y()),
             QPointF(mx, p0.y()),
             QPointF(mx, p1.y()),
             QPointF(p1.x(), p0.y()),
             QPointF(p1.x(), my),
             p1 };
}

QList<QRectF> GkRect::getResizeRects()
{
    m_resizeRects.clear();
    if (m_pts.size() == 2) {
        for (const QPointF &p : boxHandlePoints(m_pts[0], m_pts[1])) {
            m_resizeRects.append(handleRect(p));
        }
    }
    return m_resizeRects;
}

double GkRect::getLength() const
{
    return m_pts.size() >= 2 ? std::fabs(m_pts[0].x() - m_pts[1].x()) : -1;
}

double GkRect::getWidth() const
{
    return m_pts.size() >= 2 ? std::fabs(m_pts[0].y() - m_pts[1].y()) : -1;
}

double GkRect::getPerimeter() const
{
    return m_pts.size() >= 2 ? 2 * (getLength() + getWidth()) : -1;
}

double GkRect::getArea() const
{
    return m_pts.size() >= 2 ? getLength() * getWidth() : -1;
}

QPointF GkRect::getStartPt() const
{
    return getPt(0);
}

QPointF GkRect::getEndPt() const
{
    return m_pts.size() >= 2 ? m_pts[1] : QPointF(0, 0);
}

QList<GkShape::LabelLine> GkRect::shownLines() const
{
    QList<LabelLine> lines;
    if (m_showLabel.has(LBB_AREA)) {
        lines.append({ LB_AREA, 0 });
    }
    if (m_showLabel.has(LBB_PERIMETER)) {
        lines.append({ LB_PERIMETER, 0 });
    }
    // Either bit shows both measures; the width takes the lower line and the length the one above
    // it.
    if (m_showLabel.has(LBB_LENGTHWIDTH) || m_showLabel.has(LBB_LENGTH)) {
        lines.append({ LB_WIDTH, 0 });
        lines.append({ LB_LENGTH, 0 });
    }
    return lines;
}

QRect GkRect::getLabelUpdateRect() const
{
    if (m_pts.size() != 2) {
        return QRect(0, 0, 0, 0);
    }
    return labelLinesRect(shownLines());
}

QPointF GkRect::getLabelRoot() const
{
    if (m_pts.size() != 2) {
        return QPointF(0, 0);
    }
    // The smaller y is the upper edge, so the label starts above the middle of the top side
    // whichever corner came first.
    return QPointF((m_pts[0].x() + m_pts[1].x()) / 2, std::min(m_pts[0].y(), m_pts[1].y()));
}

QRectF GkRect::paddedBox(int pad) const
{
    return alignedOutwards(getInsets(m_pts.mid(0, 2)).adjusted(-pad, -pad, pad, pad));
}

QRegion GkRect::getUpdateRegion(int pad) const
{
    if (m_pts.size() < 2) {
        return QRegion();
    }
    // A frame 2 x pad thick along the outline: a click well inside does not pick the rectangle.
    const QRectF outer = paddedBox(pad);
    // A box from 10 to 50 with pad 5 gives outer 5 to 55 and inner 15 to 45. A box no more than
    // about 2 x pad wide or high has no inner part and is hit over its whole area.
    const QRectF inner = outer.adjusted(2 * pad, 2 * pad, -2 * pad, -2 * pad);
    QRegion frame(boundedAlignedRect(outer, pad));
    if (inner.width() > 0 && inner.height() > 0) {
        frame -= QRegion(boundedAlignedRect(inner, pad));
    }
    return frame;
}

void GkRect::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 2) {
        return;
    }
    const QRectF box = QRectF(m_pts[0], m_pts[1]).normalized().translated(m_offset);
    painter.drawRects(&box, 1);
    paintLabelLines(painter, shownLines());
}
