// The calibration line: a segment with dotted end ticks whose length in pixels the calibration
// dialog reads.
#pragma once

#include "gkshape.h"

class GkCalibrationShape : public GkShape
{
public:
    GkCalibrationShape();
    explicit GkCalibrationShape(GkCalibrationShape const *other);

    bool isMoved(QPointF const &p) override;
    void setPt(int i, QPointF const &p) override;
    double getLength() const override;
    QPointF getLabelRoot() const override;
    QRegion getUpdateRegion(int pad) const override;
    void updateExternShape() override;
    void paintShapePrivate(QPainter &painter) const override;

    // The length in pixels with two decimals, followed by the pixel unit.
    QString getCalibrationText() const;
};
