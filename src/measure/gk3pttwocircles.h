// Two circles, each through three points on its rim; measures both diameters and the distance
// between the centres. The centres are handles that move one circle as a whole.
#pragma once

#include "gkshape.h"

class Gk3PtTwoCircles : public GkShape
{
public:
    Gk3PtTwoCircles();
    explicit Gk3PtTwoCircles(Gk3PtTwoCircles const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void updateDistPts() override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;
    void paintShapePrivate(QPainter &painter) const override;

    QRectF getRect1() const;
    QRectF getRect2() const;
    QPointF getCenter1() const;
    QPointF getCenter2() const;
    QPointF calcCenter(QPointF const &a, QPointF const &b, QPointF const &c) const;
    QRectF calcRect(QPointF const &m, QPointF const &q) const;
    bool isCollinear(QPointF const &a, QPointF const &b, QPointF const &c) const;
    // d clamped so that a, b and c stay inside the picture.
    QPointF
    adjustDiff(QPointF const &d, QPointF const &a, QPointF const &b, QPointF const &c) const;

protected:
    QRectF outlineBounds() const override;
};
