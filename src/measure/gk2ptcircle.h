// A circle from the two ends of a diameter; measures its diameter, perimeter and area.
#pragma once

#include "gkshape.h"

class Gk2PtCircle : public GkShape
{
public:
    Gk2PtCircle();
    explicit Gk2PtCircle(Gk2PtCircle const *other);

    bool isMoved(QPointF const &p) override;
    bool isResized(QPointF const &p) const override;
    // Fills the handle list that isMoved and isResized search; until it has run with two points
    // there is no centre handle to hit.
    QList<QRectF> getResizeRects() override;
    QRectF getDrawRect() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    // Gives -1 while a point is missing, and getPerimeter and getArea hand that value to their
    // helpers.
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter &painter) const override;

    void drawDiameter(QPainter &painter) const;
    QPointF calcCenter(QPointF const &a, QPointF const &b) const;
    QPointF getCenter() const;
};
