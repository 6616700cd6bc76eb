// A base line and a second line kept parallel to it; measures the distance between them.
#pragma once

#include "gkshape.h"

class GkParallel : public GkShape
{
public:
    GkParallel();
    explicit GkParallel(GkParallel const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void updateDistPts() override;
    double getDistance() const override;
    void paintShapePrivate(QPainter &painter) const override;
};
