// A horizontal cross line: a line between two ends that moves up and down only, with no
// quantity and no label.
#pragma once

#include "gkshape.h"

class GkCrossHLine : public GkShape
{
public:
    GkCrossHLine();
    explicit GkCrossHLine(GkCrossHLine const *other);

    bool isMoved(QPointF const &p) override;
    bool isResized(QPointF const &p) const override;
    void moveDiff(QPointF const &d) override;
    QList<QRectF> getResizeRects() override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;

protected:
    explicit GkCrossHLine(eShapeType type);
};
