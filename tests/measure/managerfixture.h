// What the manager and command tests share: the messages a manager posted, rectangles added
// through its undo stack, exact point comparison, and a rectangle that counts its deletions.
#pragma once

#include <QList>
#include <QPair>
#include <QPointF>
#include <QSignalSpy>
#include <QStringList>

#include "gkmeasuremanager.h"
#include "gkrect.h"
#include "testenv.h"

// (code, value1) of each message, without the cursor messages.
using Messages = QList<QPair<int, int>>;

inline Messages messages(QSignalSpy const &spy)
{
    Messages out;
    for (const QList<QVariant> &args : spy) {
        const int code = args.at(0).value<eMMsg>();
        if (code != MMSG_CURSOR) {
            out.append({ code, args.at(1).toInt() });
        }
    }
    return out;
}

inline GkRect *rect(QPointF a, QPointF b)
{
    return makeShape<GkRect>({ a, b });
}

// Rectangles 0 to n - 1, side by side, added through the undo stack: the last is current.
inline QList<GkShape *> addRects(GkMeasureManager &m, int n)
{
    QList<GkShape *> out;
    for (int i = 0; i < n; ++i) {
        GkShape *s = rect(QPointF(100 + 150 * i, 100), QPointF(200 + 150 * i, 180));
        m.addShape(s);
        out.append(s);
    }
    return out;
}

inline QString text(QList<QPointF> const &pts)
{
    QStringList parts;
    for (const QPointF &p : pts) {
        parts << QString("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
    }
    return parts.join(' ');
}

// Every coordinate the same double, not merely close (QPointF's == is fuzzy).
inline bool identical(QList<QPointF> const &a, QList<QPointF> const &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].x() != b[i].x() || a[i].y() != b[i].y()) {
            return false;
        }
    }
    return true;
}

// A rectangle that counts its constructions and deletions.
struct TrackedRect : GkRect
{
    explicit TrackedRect(QPointF a = QPointF(300, 300), QPointF b = QPointF(400, 380))
    {
        setPt(0, a);
        setPt(1, b);
        ++created;
    }
    ~TrackedRect() override { ++deleted; }

    static inline int created = 0;
    static inline int deleted = 0;
};
