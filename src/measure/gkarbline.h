// A straight line in any direction between two points; measures its length.
#pragma once

#include "gkshape.h"

class GkArbLine : public GkShape
{
public:
    GkArbLine();
    explicit GkArbLine(GkArbLine const *other);

    bool isMoved(QPointF const &p) override;
    double getLength() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;

protected:
    explicit GkArbLine(eShapeType type);
};
