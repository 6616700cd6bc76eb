// A long run of random edits over every shape kind, then undo to the very start and redo to the
// very end: each must give back exactly the state it had there.
#include <QRandomGenerator>
#include <QUndoStack>
#include <QtTest>

#include <cmath>

#include "gkmeasuremanager.h"
#include "gkscalebar.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "maploader.h"
#include "mousedriver.h"
#include "testenv.h"

namespace {

// What the user can see or edit of one listed shape.
struct ShapeState
{
    GkShape const *shape = nullptr;
    int type = 0;
    QList<QPointF> pts;
    bool visible = true;
    bool lock = false;
    QColor color;
    int width = 0;
    int style = 0;
    QString name;
    QString text;
    QPointF labelDiff;
};

using Snapshot = QList<ShapeState>;

Snapshot snapshot(GkMeasureManager const &m)
{
    Snapshot out;
    for (GkShape *s : m.m_shapeList) {
        out.append({ s,
                     s->m_eType,
                     s->m_pts,
                     s->m_bVisible,
                     s->m_bLock,
                     s->m_color,
                     s->m_iWidth,
                     s->m_eStyle,
                     s->m_name,
                     s->getText(),
                     s->m_labelDiff });
    }
    return out;
}

// The same double, a degenerate shape's not-a-number included.
bool sameValue(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool samePoint(QPointF a, QPointF b)
{
    return sameValue(a.x(), b.x()) && sameValue(a.y(), b.y());
}

QString pointText(QPointF p)
{
    return QString("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
}

// The first difference, or an empty text when the snapshots are the same.
QString difference(Snapshot const &a, Snapshot const &b)
{
    if (a.size() != b.size()) {
        return QString("%1 shapes instead of %2").arg(a.size()).arg(b.size());
    }
    for (int i = 0; i < a.size(); ++i) {
        const ShapeState &x = a[i], &y = b[i];
        const QString at = QString("shape %1 (kind %2): ").arg(i).arg(y.type);
        if (x.shape != y.shape || x.type != y.type) {
            return at + "another shape";
        }
        if (x.pts.size() != y.pts.size()) {
            return at + QString("%1 points instead of %2").arg(x.pts.size()).arg(y.pts.size());
        }
        for (int k = 0; k < x.pts.size(); ++k) {
            if (!samePoint(x.pts[k], y.pts[k])) {
                return at
                    + QString("point %1 is %2 instead of %3")
                          .arg(k)
                          .arg(pointText(x.pts[k]), pointText(y.pts[k]));
            }
        }
        if (x.visible != y.visible || x.lock != y.lock) {
            return at + "visible or locked";
        }
        if (x.color != y.color || x.width != y.width || x.style != y.style) {
            return at + "pen";
        }
        if (x.name != y.name || x.name.isNull() != y.name.isNull()) {
            return at + QString("name %1 instead of %2").arg(x.name, y.name);
        }
        if (x.text != y.text) {
            return at + QString("text %1 instead of %2").arg(x.text, y.text);
        }
        if (!samePoint(x.labelDiff, y.labelDiff)) {
            return at
                + QString("label offset %1 instead of %2")
                      .arg(pointText(x.labelDiff), pointText(y.labelDiff));
        }
    }
    return QString();
}

// Drives random edits of one manager. Shapes stay in the middle of a large picture and labels
// near their shapes, so that no move reaches an edge, where the label would be pushed back in
// without an undo entry of its own.
class RandomEditor
{
public:
    RandomEditor(GkMeasureManager &m, quint32 seed)
        : m_m(m)
        , m_rng(seed)
        , m_mouse(&m)
    { }

    GkShape *makeShape(int kind)
    {
        GkShape *s = GkShapeFactory::createShape(static_cast<eShapeType>(kind));
        if (auto *bar = dynamic_cast<GkScaleBar *>(s)) {
            bar->m_length = 40 + m_rng.bounded(200.0);
        }
        // A point and a scale bar have one point; every other kind the clicks that draw it.
        const int n
            = kind == ST_POINT || kind == ST_SCALEBAR ? 1 : GkMeasureManager::clicksOfKind(kind);
        const QPointF first(1500 + m_rng.bounded(1000.0), 1000 + m_rng.bounded(1000.0));
        s->setPt(0, first);
        for (int i = 1; i < n; ++i) {
            s->setPt(i, first + offset(120));
        }
        if (kind == ST_TEXT) {
            s->setText(QString("note %1").arg(m_rng.bounded(1000)));
        }
        return s;
    }

    void edit()
    {
        // Weights of the edits, in the order of the switch below.
        static const int weights[] = { 4, 2, 4, 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 4, 1, 1 };
        int total = 0;
        for (int w : weights) {
            total += w;
        }
        int r = m_rng.bounded(total), kind = 0;
        while (r >= weights[kind]) {
            r -= weights[kind++];
        }
        if (m_m.m_shapeList.size() < 8 && kind != 0) {
            kind = 0;
        }
        GkShape *s = pick();
        switch (kind) {
        case 0:
            m_m.addShape(makeShape(m_rng.bounded(kShapeTypeCount)));
            break;
        case 1:
            choose();
            m_m.rmShape();
            break;
        case 2:
            bodyDrag(s, offset(20));
            break;
        case 3:
            choose();
            m_m.move(static_cast<eDirection>(1 + m_rng.bounded(4)), 1 + m_rng.bounded(5));
            break;
        case 4:
            handleDrag(s);
            break;
        case 5:
            m_m.setColor(s, QColor::fromRgb(m_rng.bounded(0x1000000)));
            break;
        case 6:
            m_m.setName(s, QString("n%1").arg(m_rng.bounded(100)));
            break;
        case 7:
            m_m.setWidth(s, m_rng.bounded(kMaxPenWidth + 1));
            break;
        case 8:
            m_m.setStyle(s, static_cast<ePenStyle>(m_rng.bounded(5)));
            break;
        case 9:
            m_m.setVisible(s, !s->m_bVisible);
            break;
        case 10:
            m_m.setLock(s, !s->m_bLock);
            break;
        case 11:
            m_m.setLabelDiff(s, offset(40));
            break;
        case 12:
            editText();
            break;
        case 13:
            editRecord(m_m.indexOf(s));
            break;
        case 14:
            m_m.rmAllShapes();
            break;
        case 15:
            // Changing one's mind: the undone steps are dropped by the next edit.
            for (int n = 1 + m_rng.bounded(3); n > 0; --n) {
                m_m.m_undoStack->undo();
            }
            break;
        }
    }

private:
    QPointF offset(double range)
    {
        return QPointF(m_rng.bounded(2 * range) - range, m_rng.bounded(2 * range) - range);
    }

    GkShape *pick()
    {
        const QList<GkShape *> &l = m_m.m_shapeList;
        return l.isEmpty() ? nullptr : l[m_rng.bounded(l.size())];
    }

    // One to three shapes chosen, as with Control-clicks in the table.
    void choose()
    {
        const int n = m_m.m_shapeList.size();
        QList<int> chosen;
        for (int k = 1 + m_rng.bounded(3); k > 0; --k) {
            const int i = m_rng.bounded(n);
            if (!chosen.contains(i)) {
                chosen.append(i);
            }
        }
        m_m.setCurShapeByIndex(chosen[0]);
        for (int k = 1; k < chosen.size(); ++k) {
            m_m.choseShape(chosen[k]);
        }
    }

    static bool reachable(GkShape const *s) { return s->m_bVisible && !s->m_bLock; }

    // A point that picks the shape's body: not its label, not a handle, no shape before it.
    bool bodyPoint(GkShape *s, QPointF &out)
    {
        int tries = 0;
        for (const QRect &r : s->getUpdateRegion(5)) {
            if (++tries > 40) {
                break;
            }
            const QPointF p = r.center();
            if (m_m.shapeAt(p) == s && !m_m.isLabelMoved(p) && !s->isResized(p)) {
                out = p;
                return true;
            }
        }
        return false;
    }

    void bodyDrag(GkShape *s, QPointF d)
    {
        m_m.setCurShape(s);
        s->getResizeRects();
        QPointF p;
        if (reachable(s) && bodyPoint(s, p)) {
            m_mouse.drag(p, p + d);
            return;
        }
        s->backupPts();
        s->moveDiff(d);
        m_m.setPts(s, s->m_pts);
    }

    void handleDrag(GkShape *s)
    {
        m_m.setCurShape(s);
        const QList<QRectF> handles = s->getResizeRects();
        const QPointF d = offset(15);
        if (reachable(s) && !handles.isEmpty()) {
            const QPointF p = handles[m_rng.bounded(handles.size())].center();
            if (m_m.isResized(p)) {
                m_mouse.drag(p, p + d, 3);
                return;
            }
        }
        if (s->m_pts.isEmpty()) {
            return;
        }
        const int i = m_rng.bounded(s->m_pts.size());
        s->backupPts();
        m_m._setPt(s, i, s->getPt(i) + d);
        m_m.setPts(s, s->m_pts);
    }

    void editText()
    {
        for (GkShape *s : m_m.m_shapeList) {
            if (s->m_eType == ST_TEXT && m_rng.bounded(2)) {
                m_m.setText(s, QString("text %1").arg(m_rng.bounded(1000)));
                return;
            }
        }
        m_m.addShape(makeShape(ST_TEXT));
    }

    // A row of the results table edited: some fields changed, the shown labels left alone.
    void editRecord(int index)
    {
        GkShape *s = m_m.m_shapeList[index];
        tagShapeItem item;
        s->getInfo(index, &item);
        const double r = px2UnitRatio(measureResolution(), static_cast<eUnit>(measureUnit()));
        if (m_rng.bounded(2)) {
            item.name = QString("row %1").arg(m_rng.bounded(100));
        }
        if (m_rng.bounded(4) == 0) {
            item.visible = !item.visible;
        }
        if (m_rng.bounded(4) == 0) {
            item.lock = !item.lock;
        }
        if (m_rng.bounded(2)) {
            item.penWidth = m_rng.bounded(kMaxPenWidth + 1);
            item.penStyle = m_rng.bounded(5);
            item.penColor = QColor::fromRgb(m_rng.bounded(0x1000000));
        }
        if (s->m_eType == ST_TEXT && m_rng.bounded(2)) {
            item.text = QString("row text %1").arg(m_rng.bounded(1000));
        }
        if (!item.startPt.isNull() && !item.endPt.isNull() && m_rng.bounded(2)) {
            item.startPt += offset(10) * r;
        }
        if (m_rng.bounded(2)) {
            item.centerPt += offset(10) * r;
        }
        m_m.updateShapeWithInfo(item);
    }

    GkMeasureManager &m_m;
    QRandomGenerator m_rng;
    MouseDriver m_mouse;
};

} // namespace

class TstUndoRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void roundTrip_data();
    void roundTrip();

private:
    MapLoader m_table;
    QScopedPointer<TestEnv> m_env;
};

void TstUndoRoundTrip::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstUndoRoundTrip::init()
{
    m_env.reset(new TestEnv);
    // Three pixels per micrometre: records in micrometres do not convert back exactly.
    m_env->resolution = 3e6;
    m_env->unit = UNIT_UM;
    GkShape::m_fW = 4000;
    GkShape::m_fH = 3000;
    g_iMulti = 0;
}

void TstUndoRoundTrip::roundTrip_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addRow("seed1") << quint32(1);
    QTest::addRow("seed20240611") << quint32(20240611);
}

void TstUndoRoundTrip::roundTrip()
{
    QFETCH(quint32, seed);
    GkMeasureManager m;
    RandomEditor editor(m, seed);
    // One shape of every kind to start with, as loaded from an image: listed, named, no undo step.
    QList<GkShape *> loaded;
    for (int kind = 0; kind < kShapeTypeCount; ++kind) {
        GkShape *s = editor.makeShape(kind);
        s->m_name = QString("S%1").arg(kind);
        loaded.append(s);
    }
    m.addExifShapes(loaded);
    const Snapshot first = snapshot(m);

    for (int i = 0; i < 200; ++i) {
        editor.edit();
    }
    // Ending on an undo would leave steps that redoing everything brings back.
    if (m.m_undoStack->canRedo()) {
        m.addShape(editor.makeShape(ST_RECT));
    }
    const Snapshot last = snapshot(m);
    QVERIFY2(m.m_undoStack->index() > 100, qPrintable(QString::number(m.m_undoStack->index())));

    while (m.m_undoStack->canUndo()) {
        m.m_undoStack->undo();
    }
    QString diff = difference(snapshot(m), first);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));

    while (m.m_undoStack->canRedo()) {
        m.m_undoStack->redo();
    }
    diff = difference(snapshot(m), last);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

QTEST_MAIN(TstUndoRoundTrip)
#include "tst_undoroundtrip.moc"
