// A point, drawn as a plus sign as large as the pen width + 12 pixels; shows its position.
#pragma once

#include "gkshape.h"

class GkPoint : public GkShape
{
public:
    GkPoint();
    explicit GkPoint(GkPoint const *other);

    bool isMoved(QPointF const &p) override;
    bool isResized(QPointF const &p) const override;
    QRectF getDrawRect() const override;
    QPointF getPosition() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;
};
