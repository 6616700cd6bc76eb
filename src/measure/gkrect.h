// An axis-aligned rectangle between two opposite corners; measures its length (horizontal
// extent), width (vertical extent), perimeter and area.
#pragma once

#include "gkshape.h"

class GkRect : public GkShape
{
public:
    GkRect();
    explicit GkRect(GkRect const *other);

    bool isMoved(QPointF const &p) override;
    QList<QRectF> getResizeRects() override;
    double getLength() const override;
    double getWidth() const override;
    double getPerimeter() const override;
    double getArea() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;

    // The eight handle points of the box of two corners, in handle order: the corners and the
    // middles of the sides (shared with the ellipse).
    static QList<QPointF> boxHandlePoints(QPointF const &p0, QPointF const &p1);
    // The box of the first two points grown by the pad and widened to whole pixels.
    QRectF paddedBox(int pad) const;

private:
    QList<LabelLine> shownLines() const;
};
