// The arrow: a tail and a tip, with a head of two barbs at the tip; measures its length.
#pragma once

#include "gkshape.h"

class GkArrow : public GkShape
{
public:
    GkArrow();
    explicit GkArrow(GkArrow const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    double getLength() const override;
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;
    void updateExternShape() override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;
};
