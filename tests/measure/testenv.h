// A stand-in for the application shell as the shapes see it: resolution, unit, view scale and
// default pens set by the test. It installs itself when made; the base uninstalls it when it goes.
#pragma once

#include <QMap>

#include "gkmeasureenv.h"
#include "measurevocabulary.h"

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
