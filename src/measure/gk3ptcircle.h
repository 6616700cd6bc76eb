// A circle through three points on its rim; measures its diameter, perimeter and area.
#pragma once

#include "gkshape.h"

class Gk3PtCircle : public GkShape
{
public:
    Gk3PtCircle();
    explicit Gk3PtCircle(Gk3PtCircle const *other);

    bool isMoved(QPointF const &p) override;
    bool isResized(QPointF const &p) const override;
    QList<QRectF> getResizeRects() override;
    QRectF getDrawRect() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter &painter) const override;

    void drawDiameter(QPainter &painter) const;
    // The circumcentre of three points; the first point when they are collinear within 1e-6.
    QPointF calcCenter(QPointF const &a, QPointF const &b, QPointF const &c) const;
    QPointF getCenter() const;
    bool isCollinear(QPointF const &a, QPointF const &b, QPointF const &c) const;

    // The circumcentre without the collinearity test (infinite or not a number for collinear
    // points); shared with the three-point two circles and the arc.
    static QPointF circumcentre(QPointF const &a, QPointF const &b, QPointF const &c);
    static bool collinear(QPointF const &a, QPointF const &b, QPointF const &c);
};
