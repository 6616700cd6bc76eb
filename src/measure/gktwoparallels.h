// A base line and three lines parallel to it, taken as two pairs; measures the distance between
// the centre lines of the pairs.
#pragma once

#include "gkshape.h"

class GkTwoParallels : public GkShape
{
public:
    GkTwoParallels();
    explicit GkTwoParallels(GkTwoParallels const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void updateExternShape() override;
    void updateDistPts() override;
    double getDistance() const override;
    void paintShapePrivate(QPainter &painter) const override;
};
