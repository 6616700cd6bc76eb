// The four-point angle: the angle between two lines of two points each, drawn as arrows with
// dotted extensions to their crossing point.
#pragma once

#include "gkshape.h"

class Gk4PtAngle : public GkShape
{
public:
    Gk4PtAngle();
    explicit Gk4PtAngle(Gk4PtAngle const *other);

    bool isMoved(QPointF const &p) override;
    double getAngle() const override;
    QPointF getLabelRoot() const override;
    QRect getLabelUpdateRect() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;

    double calcAngle(QPointF const &a, QPointF const &b) const;
    // The crossing point of the two lines, (0,0) when there is none.
    QPointF getNode() const;
    void calArrowPt(QPointF const &p, QPointF const &q, QPointF &w1, QPointF &w2) const;
    bool nodeOnLine(QPointF const &n, QPointF const &a, QPointF const &b) const;
    void getPara(double &A, double &B, double &C, QPointF const &p, QPointF const &q) const;
    void drawAuxLine(QPointF const &n, QPointF const &a, QPointF const &b, QPainter &painter) const;

private:
    void drawArrowLine(QPainter &painter, QPointF const &p, QPointF const &q) const;

protected:
    QRectF outlineBounds() const override;
};
