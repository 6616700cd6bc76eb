// A stand-in for the application shell as the shapes see it: resolution, unit, view scale and
// default pens set by the test. It installs itself when made; the base uninstalls it when it goes.
#pragma once

#include <QList>
#include <QMap>
#include <QPointF>

#include "gkmeasureenv.h"
#include "measurevocabulary.h"

// A shape of a kind with its points placed in order, as drawing places them.
template<typename T>
T *makeShape(QList<QPointF> points)
{
    auto *s = new T;
    for (int i = 0; i < points.size(); ++i) {
        s->setPt(i, points[i]);
    }
    return s;
}

class TestEnv : public GkMeasureEnv
{
public:
    TestEnv() { install(this); }

    double getResolution() const override { return resolution; }
    int getUnit() const override { return resolution > 0 ? unit : 0; }
    double currentViewScale() const override { return scale; }
    tagShapeProperty defaultPen(int type) const override
    {
        if (pens.contains(type)) {
            return pens.value(type);
        }
        tagShapeProperty p;
        p.type = type;
        p.color = getDefColor(static_cast<eShapeType>(type));
        return p;
    }

    double resolution = 0;
    int unit = 0;
    double scale = 0; // 0: no current view
    QMap<int, tagShapeProperty> pens;
};
