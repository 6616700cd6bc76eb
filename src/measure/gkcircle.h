// A circle from its centre and a point on its rim; measures its diameter, perimeter and area.
#pragma once

#include "gkshape.h"

class GkCircle : public GkShape
{
public:
    GkCircle();
    explicit GkCircle(GkCircle const *other);

    bool isMoved(QPointF const &p) override;
    bool isResized(QPointF const &p) const override;
    QRectF getDrawRect() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    double getDiameter() const override;
    double getPerimeter() const override;
    double getArea() const override;
    void paintShapePrivate(QPainter &painter) const override;

    void drawDiameter(QPainter &painter) const;

    // What the three circle kinds share: perimeter and area of a diameter, the square of a circle,
    // the label lines shown, and the split of the handles into the centre handle and the others.
    static double perimeterOf(double diameter);
    static double areaOf(double diameter);
    static QRectF squareOf(QPointF const &centre, double diameter);
    static QList<LabelLine> circleLines(tagShapeLabel const &shown);
    static int handleAt(QList<QRectF> const &handles, QPointF const &p);
};
