// Shapes of every kind, placed on whole pixels of a 200 x 200 picture so that the kinds' own point
// rules (projections of the parallels and perpendiculars) keep them where they are put.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <cmath>

#include "gkscalebar.h"
#include "gkshape.h"
#include "gkshapefactory.h"

inline QList<QPointF> samplePoints(eShapeType type)
{
    switch (type) {
    case ST_RECT:
    case ST_ELLIPSE:
        return { { 40, 30 }, { 120, 90 } };
    case ST_POLYGON:
        return { { 40, 40 }, { 120, 40 }, { 100, 110 }, { 50, 100 } };
    case ST_HLINE:
        return { { 40, 60 }, { 150, 60 } };
    case ST_VLINE:
        return { { 60, 40 }, { 60, 150 } };
    case ST_ARBLINE:
    case ST_ARROW:
        return { { 40, 40 }, { 130, 110 } };
    case ST_POINT:
        return { { 70, 70 } };
    case ST_ANGLE:
        return { { 40, 120 }, { 80, 40 }, { 140, 120 } };
    case ST_4PTANGLE:
        return { { 40, 40 }, { 140, 60 }, { 40, 120 }, { 140, 100 } };
    case ST_PARALLEL:
        return { { 40, 40 }, { 140, 40 }, { 50, 100 }, { 130, 100 } };
    case ST_TWOPARALLELS:
        return { { 40, 40 },  { 140, 40 },  { 50, 80 },  { 130, 80 },
                 { 40, 120 }, { 140, 120 }, { 50, 160 }, { 130, 160 } };
    case ST_VERTICAL:
        return { { 40, 40 }, { 140, 40 }, { 90, 110 } };
    case ST_4PTVERTICAL:
        return { { 40, 40 }, { 140, 40 }, { 90, 60 }, { 90, 130 } };
    case ST_CIRCLE:
        return { { 90, 90 }, { 130, 90 } };
    case ST_2PTCIRCLE:
        return { { 50, 90 }, { 130, 90 } };
    case ST_3PTCIRCLE:
        return { { 90, 50 }, { 130, 90 }, { 90, 130 } };
    case ST_CURVE:
        return { { 40, 40 }, { 60, 70 }, { 90, 60 }, { 120, 100 } };
    case ST_ANNULUS:
        return { { 90, 90 }, { 110, 90 }, { 130, 90 } };
    case ST_TWOCIRCLES:
        return { { 60, 60 }, { 80, 60 }, { 140, 140 }, { 170, 140 } };
    case ST_3PTTWOCIRCLES:
        return { { 60, 40 }, { 80, 60 }, { 60, 80 }, { 140, 120 }, { 160, 140 }, { 140, 160 } };
    case ST_ARC:
        return { { 40, 100 }, { 90, 50 }, { 140, 100 } };
    case ST_TEXT:
        return { { 40, 40 }, { 160, 90 } };
    case ST_SCALEBAR:
        return { { 100, 100 } };
    case ST_CALIBRATION:
        return { { 40, 40 }, { 140, 40 } };
    case ST_CROSSHLINE:
        return { { 0, 70 }, { 200, 70 } };
    case ST_CROSSVLINE:
        return { { 70, 0 }, { 70, 200 } };
    }
    return {};
}

// A shape of the kind at its sample points moved by shift, with a pen and a label offset of its
// own (the label offset has a fractional part, as one dragged on screen has).
inline GkShape *sampleShape(eShapeType type, QPointF const &shift = QPointF())
{
    GkShape *s = GkShapeFactory::createShape(type);
    if (type == ST_SCALEBAR) {
        static_cast<GkScaleBar *>(s)->m_length = 150;
    }
    const QList<QPointF> pts = samplePoints(type);
    for (int i = 0; i < pts.size(); ++i) {
        s->setPt(i, pts[i] + shift);
    }
    if (type == ST_TEXT) {
        s->setText(QStringLiteral("Zelle"));
    }
    s->m_color = QColor(10 + type, 200 - type, 3 * type, 128);
    s->m_iWidth = type % 9;
    s->m_labelDiff = QPointF(5.9 + type, -7.2);
    return s;
}

// A point as the block stores it.
inline QPointF truncated(QPointF const &p)
{
    return QPointF(std::trunc(p.x()), std::trunc(p.y()));
}
