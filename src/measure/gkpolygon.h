// A closed polygon through the vertices in the order placed; measures its perimeter and area.
#pragma once

#include "gkshape.h"

class GkPolygon : public GkShape
{
public:
    GkPolygon();
    explicit GkPolygon(GkPolygon const *other);

    bool isMoved(QPointF const &p) override;
    double getPerimeter() const override;
    double getArea() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;

private:
    QList<LabelLine> shownLines() const;
};
