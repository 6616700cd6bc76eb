// A base line and a second segment kept perpendicular to it; measures both segment lengths.
#pragma once

#include "gkshape.h"

class Gk4PtVertical : public GkShape
{
public:
    Gk4PtVertical();
    explicit Gk4PtVertical(Gk4PtVertical const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void updateDistPts() override;
    double getLength() const override;
    double getLength2() const override;
    void paintShapePrivate(QPainter &painter) const override;

private:
    // q moved onto the perpendicular to the base line through p2.
    QPointF onPerpendicular(QPointF const &q) const;
    QList<LabelLine> shownLines() const;
};
