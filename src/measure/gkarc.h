// A circular arc from one end through a middle point to the other end; measures the arc length,
// its angle and the diameter of its circle.
#pragma once

#include "gkshape.h"

class GkArc : public GkShape
{
public:
    GkArc();
    explicit GkArc(GkArc const *other);

    bool isMoved(QPointF const &p) override;
    QRectF getDrawRect() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    double getLength() const override;
    double getAngle() const override;
    double getDiameter() const override;
    void paintShapePrivate(QPainter &painter) const override;

    // Start and end angle of the arc in degrees, 0 <= start < end < 720, counter-clockwise.
    void getAng(double &start, double &end) const;
    void getAng(
        QPointF const &p0, QPointF const &p1, QPointF const &p2, double &start, double &end) const;
    QRectF getBorderRect(QPointF const &p0, QPointF const &p1, QPointF const &p2) const;
    QRectF getPaintRect() const;
    double getRadius() const;
    QPointF getCenter() const;
    QPointF getCenter(QPointF const &a, QPointF const &b, QPointF const &c) const;
    // The angle of a around the centre b, counter-clockwise on screen from +x, in [0, 360).
    double calcAngle(QPointF const &a, QPointF const &b) const;
    // The three points lie on one line within 1e-6: there is no circle and so no arc.
    bool isStraight() const;

protected:
    QRectF outlineBounds() const override;

private:
    QList<LabelLine> shownLines(bool forPainting) const;
};
