// A vertical line: both ends on one column; measures its length.
#pragma once

#include "gkhline.h"

class GkVLine : public GkHLine
{
public:
    GkVLine();
    explicit GkVLine(GkVLine const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
};
