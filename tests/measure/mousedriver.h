// Drives a measurement manager's mouse handling with events at image coordinates, as its canvas
// would after mapping the widget position.
#pragma once

#include <QMouseEvent>

#include "gkmeasuremanager.h"

class MouseDriver
{
public:
    explicit MouseDriver(GkMeasureManager *manager)
        : m_manager(manager)
    { }

    // Returns whether the manager accepted the event.
    bool press(QPointF p, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonPress, p, button, button, Qt::NoModifier);
        e.ignore();
        m_manager->mousePress(&e, p);
        return e.isAccepted();
    }
    void move(QPointF p) { m_manager->mouseMove(p); }
    bool release(QPointF p, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonRelease, p, button, Qt::NoButton, Qt::NoModifier);
        e.ignore();
        m_manager->mouseRelease(&e, p);
        return e.isAccepted();
    }
    bool doubleClick(QPointF p)
    {
        QMouseEvent e(
            QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        return m_manager->mouseDoubleClick(&e, p);
    }
    // A click as a user makes it: press and release at one point.
    void click(QPointF p, Qt::MouseButton button = Qt::LeftButton)
    {
        press(p, button);
        release(p, button);
    }
    // Press at from, move in steps to to, release there.
    void drag(QPointF from, QPointF to, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i) {
            move(from + (to - from) * (double(i) / steps));
        }
        release(to);
    }

private:
    GkMeasureManager *m_manager;
};
