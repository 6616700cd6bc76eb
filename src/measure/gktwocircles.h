// Two circles, each from its centre and a point on its rim; measures both diameters and the
// distance between the centres.
#pragma once

#include "gkshape.h"

class GkTwoCircles : public GkShape
{
public:
    GkTwoCircles();
    explicit GkTwoCircles(GkTwoCircles const *other);

    bool isMoved(QPointF const &p) override;
    QRectF getDrawRect() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    double getDiameter() const override;
    double getDiameter2() const override;
    double getDistance() const override;
    void paintShapePrivate(QPainter &painter) const override;

    QRectF getRect1() const;
    QRectF getRect2() const;

    // The label lines of both two-circle kinds: the distance, then «d2», then «d1».
    static QList<LabelLine> twoCircleLines(tagShapeLabel const &shown);
};
