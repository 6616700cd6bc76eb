/*
 * Expands one centre point and m_length into a bar with two end ticks. updateExternShape stores
 * the tick ends in m_externPts, while the bar itself is computed from m_length on each use, so
 * updateExternShape has to run after a change of m_length to keep both in step. Without a usable
 * length m_externPts stays empty, and then nothing is drawn or hit.
 */
#include "gkscalebar.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr double kTickHalf = 12.0;

} // namespace

GkScaleBar::GkScaleBar()
    : GkShape(ST_SCALEBAR)
{ }

GkScaleBar::GkScaleBar(GkScaleBar const *other)
    : GkShape(other)
    , m_length(other->m_length)
{ }

bool GkScaleBar::hasLength() const
{
    return std::isfinite(m_length) && m_length > 0;
}

bool GkScaleBar::isMoved(QPointF const &p)
{
    return !m_pts.isEmpty() && GkShape::isMoved(p);
}

bool GkScaleBar::isResized(QPointF const &) const
{
    return false;
}

void GkScaleBar::setPt(int i, QPointF const &p)
{
    // A negative index is left to GkShape::setPt, which ignores it.
    if (i > m_pts.size()) {
        return;
    }
    GkShape::setPt(i, p);
    updateExternShape();
}

void GkScaleBar::updateExternShape()
{
    m_externPts.clear();
    if (m_pts.isEmpty() || !hasLength()) {
        return;
    }
    const double x = m_pts[0].x(), y = m_pts[0].y(), half = m_length / 2;
    // Order: left top, left bottom, right top, right bottom, so points 0 and 3 span the box in
    // getDrawRect. A length of 100 at (200, 50) puts ticks at x = 150 and x = 250, from y = 38 to
    // 62.
    m_externPts << QPointF(x - half, y - kTickHalf) << QPointF(x - half, y + kTickHalf)
                << QPointF(x + half, y - kTickHalf) << QPointF(x + half, y + kTickHalf);
}

QRectF GkScaleBar::getDrawRect() const
{
    return m_externPts.size() == 4 ? QRectF(m_externPts[0], m_externPts[3]) : QRectF(0, 0, 0, 0);
}

QList<QRectF> GkScaleBar::getResizeRects()
{
    m_resizeRects.clear();
    return m_resizeRects;
}

double GkScaleBar::getLength() const
{
    return m_length;
}

QPointF GkScaleBar::getLabelRoot() const
{
    return m_pts.size() == 1 ? m_pts[0] : QPointF(0, 0);
}

QRegion GkScaleBar::getUpdateRegion(int pad) const
{
    if (m_pts.size() != 1 || m_externPts.size() != 4) {
        return QRegion();
    }
    const double x = m_pts[0].x(), y = m_pts[0].y(), half = m_length / 2;
    return lineRegion(QPointF(x - half, y), QPointF(x + half, y), pad)
        .united(lineRegion(m_externPts[0], m_externPts[1], pad))
        .united(lineRegion(m_externPts[2], m_externPts[3], pad));
}

void GkScaleBar::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 1 || m_externPts.size() != 4) {
        return;
    }
    const double x = m_pts[0].x(), y = m_pts[0].y(), half = m_length / 2;
    painter.drawLine(shifted(QPointF(x - half, y)), shifted(QPointF(x + half, y)));
    painter.drawLine(shifted(m_externPts[0]), shifted(m_externPts[1]));
    painter.drawLine(shifted(m_externPts[2]), shifted(m_externPts[3]));
    painter.setPen(QPen(Qt::red));
    const QString text = getLabelText(LB_LENGTH, 0);
    // The text box is raised by 5 at its top only, which moves the vertically centred text up by
    // 2.5.
    const QRectF r = getLabelRect(text, 0).adjusted(0, -5, 0, 0);
    painter.drawText(r.translated(m_offset), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QRectF GkScaleBar::outlineBounds() const
{
    QRectF r = GkShape::outlineBounds();
    if (m_pts.size() == 1 && m_externPts.size() == 4) {
        // The bar itself and its length, drawn above it.
        const double x = m_pts[0].x(), y = m_pts[0].y(), half = m_length / 2;
        r = spanOf(r, QRectF(QPointF(x - half, y), QPointF(x + half, y)));
        // The label is added here because getLabelUpdateRect is not overridden and stays empty.
        // The 9 at the top is the 5 added in painting plus the margin of 4.
        r = spanOf(r, getLabelRect(getLabelText(LB_LENGTH, 0), 0).adjusted(-4, -9, 4, 4));
    }
    return r;
}
