/*
 * Keeps a note's text and paints it in a box spanned by two corner points. The text is held apart
 * from the geometry, so setText may come before or after the corners; painting, handles and
 * picking wait for both corners.
 */
#include "gktext.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "gkrect.h"

GkText::GkText()
    : GkShape(ST_TEXT)
{ }

GkText::GkText(GkText const *other)
    : GkShape(other)
{
    // m_text belongs to this class, so the base copy cannot carry it over.
    setText(other->getText());
}

bool GkText::isMoved(QPointF const &p)
{
    return m_pts.size() >= 2 && GkShape::isMoved(p);
}

QList<QRectF> GkText::getResizeRects()
{
    m_resizeRects.clear();
    if (m_pts.size() == 2) {
        for (const QPointF &p : GkRect::boxHandlePoints(m_pts[0], m_pts[1])) {
            m_resizeRects.append(handleRect(p));
        }
    }
    return m_resizeRects;
}

QRegion GkText::getUpdateRegion(int pad) const
{
    if (m_pts.size() < 2) {
        return QRegion();
    }
    // The whole box picks the note, not only its edges.
    return QRegion(boundedAlignedRect(getDrawRect().adjusted(-pad, -pad, pad, pad), pad));
}

QString GkText::getText() const
{
    return m_text;
}

void GkText::setText(QString const &text)
{
    m_text = text;
}

void GkText::paintShapePrivate(QPainter &painter) const
{
    if (m_pts.size() != 2) {
        return;
    }
    const QRectF r = getDrawRect();
    // The width an int holds at most; a box far wider shows the whole text anyway.
    const int width = std::isfinite(r.width())
        ? static_cast<int>(std::clamp(r.width(), 0.0, double(1 << 28)))
        : 0;
    // A text wider than the box ends in an ellipsis. The width is measured with the painter's
    // current font, so that must be set before this call.
    const QString shown
        = painter.fontMetrics().elidedText(m_text, Qt::ElideRight, width, Qt::TextShowMnemonic);
    painter.drawText(r.translated(m_offset), Qt::AlignHCenter, shown);
}
