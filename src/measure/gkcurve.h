// A free-hand curve: the open path of the points drawn; measures its length.
#pragma once

#include "gkshape.h"

class GkCurve : public GkShape
{
public:
    GkCurve();
    explicit GkCurve(GkCurve const *other);

    bool isMoved(QPointF const &p) override;
    bool isResized(QPointF const &p) const override;
    QList<QRectF> getResizeRects() override;
    double getLength() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;
};
