// A horizontal line: both ends on one row; measures its length.
#pragma once

#include "gkshape.h"

class GkHLine : public GkShape
{
public:
    GkHLine();
    explicit GkHLine(GkHLine const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    double getLength() const override;
    QRect getLabelUpdateRect() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void paintShapePrivate(QPainter &painter) const override;

protected:
    explicit GkHLine(eShapeType type);
};
