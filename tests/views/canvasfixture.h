// A live or image canvas whose picture, centre, pan, region rectangles and repaints a test can
// read; and a mouse event sent to it at a widget position.
#pragma once

#include <QApplication>
#include <QMouseEvent>

#include "gkauxrect.h"
#include "gkpresentwidget.h"

class TestCanvas : public GkPresentWidget
{
public:
    explicit TestCanvas(bool withRects = false, QWidget *parent = nullptr)
        : GkPresentWidget(withRects, parent)
    { }

    QImage const &image() const { return m_image; }
    QPoint center() const { return m_center; }
    void setOffset(QPoint const &p) { m_offsetPt = p; }
    GkAuxRect *wbRect() const { return m_pWBRect; }
    GkAuxRect *focusRect() const { return m_pFocusRect; }
    bool dragging() const { return m_bDragging; }

    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        GkPresentWidget::paintEvent(event);
    }
};

inline void
sendMouse(QWidget *w, QEvent::Type type, QPoint const &pos, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
        ? Qt::MouseButtons(Qt::NoButton)
        : Qt::MouseButtons(button);
    const Qt::MouseButton which = type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(
        type, QPointF(pos), QPointF(w->mapToGlobal(pos)), which, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
