// A stand-in for the application shell as the shapes see it: resolution, unit, view scale and
// default pens set by the test. It installs itself when made; the base uninstalls it when it goes.
#pragma once

#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>

#include <functional>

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

    double getWidth2Image() const override { return viewWidth; }
    QPointF getCenter2Image() const override { return viewCenter; }
    // The dialogs answer as the test set them, and count how often they were opened.
    bool runTextEditDialog(QString &text) const override
    {
        ++textDialogs;
        text = typedText;
        return acceptText;
    }
    bool runInfoDialog(tagShapeItem &item) const override
    {
        ++infoDialogs;
        shownItem = item;
        if (editItem) {
            editItem(item);
        }
        return acceptInfo;
    }

    double resolution = 0;
    int unit = 0;
    double scale = 0; // 0: no current view
    QMap<int, tagShapeProperty> pens;
    double viewWidth = 0;
    QPointF viewCenter;
    QString typedText;
    bool acceptText = true;
    bool acceptInfo = true;
    std::function<void(tagShapeItem &)> editItem;
    mutable int textDialogs = 0;
    mutable int infoDialogs = 0;
    mutable tagShapeItem shownItem;
};
