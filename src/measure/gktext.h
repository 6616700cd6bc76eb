// A text note in a box given by two corners.
#pragma once

#include "gkshape.h"

class GkText : public GkShape
{
public:
    GkText();
    explicit GkText(GkText const *other);

    bool isMoved(QPointF const &p) override;
    QList<QRectF> getResizeRects() override;
    QRegion getUpdateRegion(int pad) const override;
    QString getText() const override;
    void setText(QString const &text) override;
    void paintShapePrivate(QPainter &painter) const override;

    QString m_text;
};
