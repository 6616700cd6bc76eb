// A base line and a free point; measures the distance from the point to the line along the
// perpendicular.
#pragma once

#include "gkshape.h"

class GkVertical : public GkShape
{
public:
    GkVertical();
    explicit GkVertical(GkVertical const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void updateDistPts() override;
    double getDistance() const override;
    void paintShapePrivate(QPainter &painter) const override;
};
