// A horizontal scale bar of a given real length, with end ticks and its length as label.
#pragma once

#include "gkshape.h"

class GkScaleBar : public GkShape
{
public:
    GkScaleBar();
    explicit GkScaleBar(GkScaleBar const *other);

    bool isMoved(QPointF const &p) override;
    bool isResized(QPointF const &p) const override;
    void setPt(int i, QPointF const &p) override;
    QRectF getDrawRect() const override;
    QList<QRectF> getResizeRects() override;
    double getLength() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void updateExternShape() override;
    void paintShapePrivate(QPainter &painter) const override;

    // A bar exists only for a finite length above 0.
    bool hasLength() const;

    double m_length = 0; // image pixels

protected:
    QRectF outlineBounds() const override;
};
