// A paint device that draws nothing and keeps what was asked of it: the rectangles outlined with
// their pen colours and the texts with their position and point size, in the painter's own
// coordinates.
#pragma once

#include <QColor>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextItem>

struct RecordedRect
{
    QRectF rect;
    QColor color;
};

struct RecordedText
{
    QString text;
    // Where the painter starts the text on its baseline, not the top left corner of its box.
    QPointF baseline;
    // -1 when the font was sized in pixels, as QFont then reports no point size.
    double pointSize = 0;
    QColor color;
};

class RecordingEngine : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating transforms, which would hand over
    // coordinates already mapped to the device.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    { }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(QPaintEngineState const &state) override
    {
        // The painter reports only what changed, so the colour is kept until the next pen change
        // and stamped on whatever is drawn meanwhile.
        if (state.state() & QPaintEngine::DirtyPen) {
            m_color = state.pen().color();
        }
    }
    void drawPixmap(QRectF const &, QPixmap const &, QRectF const &) override { }
    void drawRects(QRect const *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            // The parameter hides the list of the same name, hence this->.
            this->rects.append({ QRectF(rects[i]), m_color });
        }
    }
    void drawRects(QRectF const *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            this->rects.append({ rects[i], m_color });
        }
    }
    void drawTextItem(QPointF const &p, QTextItem const &item) override
    {
        texts.append({ item.text(), p, item.font().pointSizeF(), m_color });
    }

    // Nothing empties these lists: a second painting on the same device adds to the first.
    QList<RecordedRect> rects;
    QList<RecordedText> texts;

private:
    QColor m_color;
};

class PaintRecorder : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<RecordedRect> const &rects() const { return m_engine.rects; }
    QList<RecordedText> const &texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // The sizes agree with each other: 2000 pixels at 72 dpi are 2000 / 72 * 25.4 = 705 mm,
        // and one point is one pixel.
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 705;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Mutable because paintEngine() is const yet must return an engine the painter can change.
    mutable RecordingEngine m_engine;
};
