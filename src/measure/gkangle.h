// The three-point angle: two arms from a vertex; measures the angle at the vertex.
#pragma once

#include "gkshape.h"

class GkAngle : public GkShape
{
public:
    GkAngle();
    explicit GkAngle(GkAngle const *other);

    bool isMoved(QPointF const &p) override;
    double getAngle() const override;
    QPointF getLabelRoot() const override;
    QRect getLabelUpdateRect() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;

    double distance(QPointF const &a, QPointF const &b) const;
    // The direction of a seen from b, counter-clockwise on screen, in degrees in [0, 360).
    double calcAngle(QPointF const &a, QPointF const &b) const;
    void drawAuxLine(QPainter &painter) const;

    // The dotted arc of radius 20 around m from the direction l to the direction t, spanning the
    // given angle (shared with the four-point angle).
    static void drawArc(QPainter &painter, QPointF const &m, double l, double t, double angle);
    static double directionOf(QPointF const &a, QPointF const &b);
    // Start and span of that arc in sixteenths of a degree, as drawArc takes them.
    static void arcAngles(double l, double t, double angle, int *start, int *span);
    // What drawArc paints of that arc, or an empty rectangle when there is no angle.
    static QRectF drawnArcBounds(QPointF const &m, double l, double t, double angle);

protected:
    QRectF outlineBounds() const override;
};
