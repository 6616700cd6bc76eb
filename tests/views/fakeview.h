// A view without a canvas: its sizes, scale and answers are set by the test, so that the view
// base's fitting, scroll bars, zoom steps and closing can be checked alone.
#pragma once

#include <QPoint>
#include <QSize>

#include "gkview.h"

class FakeView : public GkView
{
public:
    explicit FakeView(int kind = 1, QWidget *parent = nullptr)
        : GkView(parent)
        , kind(kind)
    { }

    void present(void *, int, int) override { }
    int type() const override { return kind; }
    bool beforeClose() override
    {
        ++asked;
        return refuse;
    }
    double getScale() const override { return scale; }
    void setScale(double const &s) override { scale = s; }
    QSize getWidgetSize() const override { return widgetSize; }
    QSize getCanvasSize() const override { return canvasSize; }
    void setOffsetX(int const &x) override { offset.setX(x); }
    void setOffsetY(int const &y) override { offset.setY(y); }
    QPoint getOffsetPt() const override { return offset; }
    QScrollBar *horizontalBar() const { return m_pHScrollBar; }
    QScrollBar *verticalBar() const { return m_pVScrollBar; }

    int kind = 1;
    bool refuse = false;
    int asked = 0;
    double scale = 1.0;
    QSize widgetSize { 800, 600 };
    QSize canvasSize { 0, 0 };
    QPoint offset;
};
