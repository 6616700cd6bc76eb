// A horizontal line: both ends on one row; measures its length.
#pragma once

#include "gkarbline.h"

class GkHLine : public GkArbLine
{
public:
    GkHLine();
    explicit GkHLine(GkHLine const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    // The constrained lines have no start or end point of their own.
    QPointF getStartPt() const override;
    QPointF getEndPt() const override;

protected:
    explicit GkHLine(eShapeType type);
};
