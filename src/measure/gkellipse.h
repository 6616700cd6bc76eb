// An axis-aligned ellipse in the box of two corners; measures its axes, perimeter and area.
#pragma once

#include "gkshape.h"

class GkEllipse : public GkShape
{
public:
    GkEllipse();
    explicit GkEllipse(GkEllipse const *other);

    bool isMoved(QPointF const &p) override;
    QList<QRectF> getResizeRects() override;
    double getLongAxis() const override;
    double getShortAxis() const override;
    double getPerimeter() const override;
    double getArea() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;

    // The horizontal and vertical diameters of the box, dashed.
    void drawAxis(QPainter &painter) const;

    // Ramanujan's second approximation of the perimeter of an ellipse with these semi-axes.
    static double perimeterOf(double a, double b);

private:
    QList<LabelLine> shownLines() const;
};
