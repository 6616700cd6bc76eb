// Two concentric circles around one centre; measures both diameters, the ring width and the ring
// area.
#pragma once

#include "gkshape.h"

class GkAnnulus : public GkShape
{
public:
    GkAnnulus();
    explicit GkAnnulus(GkAnnulus const *other);

    bool isMoved(QPointF const &p) override;
    QRectF getDrawRect() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter &painter) const override;

    QRectF getRect1() const;
    QRectF getRect2() const;

    // The square of the circle around a centre through a rim point.
    static QRectF circleSquare(QPointF const &centre, QPointF const &rim);

private:
    QList<LabelLine> shownLines() const;
};
