// A vertical cross line: a line between two ends that moves sideways only, with no quantity and
// no label.
#pragma once

#include "gkcrosshline.h"

class GkCrossVLine : public GkCrossHLine
{
public:
    GkCrossVLine();
    explicit GkCrossVLine(GkCrossVLine const *other);

    bool isMoved(QPointF const &p) override;
    void moveDiff(QPointF const &d) override;
};
