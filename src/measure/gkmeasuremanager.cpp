/*
 * Holds a canvas's measurement shapes and takes edits by two paths. The undoable ones push a
 * command on the undo stack, which runs it at once; the underscore operations change the list or a
 * shape directly and post messages so that the views follow. A shape out of the list lives on
 * while a command still counts a reference to it, and is deleted when that count runs out. A shape
 * being drawn is tied to its add command and to the stack index just after it, so that any other
 * movement of the stack ends the drawing.
 */
#include "gkmeasuremanager.h"

#include <QPainter>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

#include "gkcalibrationshape.h"
#include "gkcommand.h"
#include "gkmeasureenv.h"
#include "gkscalebar.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "measurevocabulary.h"

namespace {

bool isZeroPoint(QPointF const &p)
{
    return p.x() == 0 && p.y() == 0; // +0 and -0 alike
}

// Units per pixel of the current calibration; pixels when there is none.
double unitsPerPixel(double resolution, eUnit unit)
{
    // Written as a negated comparison so that a NaN resolution also falls back to pixels.
    if (!(resolution > 0) || unit == UNIT_PIXEL) {
        return 1.0;
    }
    const double r = px2UnitRatio(resolution, unit);
    // Callers divide by this result, so a ratio that is zero, negative or not finite becomes 1.
    return std::isfinite(r) && r > 0 ? r : 1.0;
}

} // namespace

GkMeasureManager::GkMeasureManager(QObject *parent)
    : QObject(parent)
    , m_undoStack(new QUndoStack(this))
{
    // A queued connection can carry the message type only once it is registered.
    qRegisterMetaType<eMMsg>("eMMsg");
    connect(m_undoStack, &QUndoStack::indexChanged, this, &GkMeasureManager::onUndoIndexChanged);
}

GkMeasureManager::~GkMeasureManager()
{
    endDrawing();
    // The commands go first: a shape only they still refer to is freed as each goes, while the
    // listed shapes stay until the list itself is deleted.
    QUndoStack *stack = m_undoStack;
    // Cut off first, so that an index change during the stack's deletion does not reach a manager
    // that is being torn down.
    disconnect(stack, nullptr, this, nullptr);
    // The stack is a child object, but QObject would delete it only after m_shapeList and
    // m_commandRefs are gone, and the commands need both when they release their shapes.
    delete stack;
    m_undoStack = nullptr;
    for (int i = m_shapeList.size() - 1; i >= 0; --i) {
        delete m_shapeList[i];
    }
    m_shapeList.clear();
    delete m_calibShape;
    m_calibShape = nullptr;
    m_curShape = nullptr;
}

void GkMeasureManager::post(eMMsg msg, int value1, int value2)
{
    emit postMeasureMsg(msg, value1, value2);
}

void GkMeasureManager::push(QUndoCommand *command)
{
    m_undoStack->push(command);
}

bool GkMeasureManager::editable(GkShape const *s) const
{
    return s && s->m_bFocus && !s->m_bLock && s->m_bVisible;
}

void GkMeasureManager::markStale(GkShape *s)
{
    if (s) {
        s->m_bDirty = true;
    }
}

// Modes and repaint

void GkMeasureManager::setMeasureMode(eMMode m)
{
    // This ends the drawing state but undoes nothing: a half-drawn shape stays in the list unless
    // undoUnfinishedShape is called before.
    endDrawing();
    m_eMode = m;
    m_iClickCount = 0;
    m_iDrawState = (m == MM_SCALEBAR || m == MM_CALIBRATION) ? DS_NONE : DS_READY;
    if (m == MM_SELECT) {
        post(MMSG_SELECTMODE);
    }
}

void GkMeasureManager::updateAll()
{
    post(MMSG_UPDATE);
}

void GkMeasureManager::updateShape(GkShape *s, bool)
{
    if (s) {
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::paint(QPainter &painter, QRectF const &visible)
{
    if (m_calibShape) {
        m_calibShape->paintShape(painter);
        emit calibrationLengthChanged(m_calibShape->getLength());
    }
    // A null rectangle hands every listed shape to paintShape, hidden ones included; otherwise
    // hidden shapes and those outside the visible part are skipped here.
    const bool all = visible.isNull();
    for (GkShape *s : m_shapeList) {
        if (all || (s->m_bVisible && s->paintBounds().intersects(visible))) {
            s->paintShape(painter);
        }
    }
}

// The shape list

int GkMeasureManager::indexOf(GkShape *s) const
{
    return s ? m_shapeList.indexOf(s) : -1;
}

void GkMeasureManager::addShape(GkShape *s)
{
    if (s) {
        push(new AddShapeCommand(this, s));
    }
}

void GkMeasureManager::_addShape(GkShape *s, int index)
{
    // A shape listed twice would be deleted twice when the list is freed.
    if (!s || m_shapeList.contains(s)) {
        return;
    }
    // Null, not empty: a name set to an empty string is kept. The name is chosen before the
    // insertion, so the shape does not count itself.
    if (s->m_name.isNull()) {
        s->m_name = assignDftName(s->m_eType);
    }
    // An index outside the list appends, and the message then carries the row the shape really got
    // rather than the one asked for.
    if (index < 0 || index >= m_shapeList.size()) {
        m_shapeList.append(s);
        index = m_shapeList.size() - 1;
    } else {
        m_shapeList.insert(index, s);
    }
    makeCurrent(s);
    post(MMSG_ADDED, index);
}

void GkMeasureManager::_rmShape(GkShape *s)
{
    if (!s) {
        return;
    }
    const int i = indexOf(s);
    // A shape that is not listed has no row: reporting its removal as -1 would empty the table.
    if (i < 0) {
        return;
    }
    // The shape is taken out but not deleted, since a command may put it back; forgetIfUnused
    // frees it once no command refers to it.
    m_shapeList.removeAt(i);
    GkShape *lastFocused = nullptr;
    for (GkShape *other : m_shapeList) {
        if (other->m_bFocus) {
            lastFocused = other;
        }
    }
    if (lastFocused) {
        // The choice stays; a removed current shape gives way to the last chosen one, so that no
        // handle of a shape that is gone can be grabbed.
        if (m_curShape == s) {
            m_curShape = lastFocused;
        }
    } else if (!m_shapeList.isEmpty()) {
        makeCurrent(m_shapeList.last());
    } else {
        clearFocus();
        m_curShape = nullptr;
        post(MMSG_FOCUS);
    }
    post(MMSG_REMOVED, i);
    post(MMSG_UPDATE);
}

void GkMeasureManager::rmShape()
{
    // The choice is copied before anything is removed. Each push runs at once, changes m_shapeList
    // and may give the focus to another shape, which a loop over the live list would then remove
    // as well.
    QList<GkShape *> chosen;
    for (GkShape *s : m_shapeList) {
        if (s && s->m_bFocus) {
            chosen.append(s);
        }
    }
    for (GkShape *s : chosen) {
        // The index is looked up at each push, after the earlier removals. With A and B chosen in
        // A, B, C, both record row 0, which fits undo bringing back B first and then A.
        push(new RemoveShapeCommand(this, s, indexOf(s)));
    }
}

void GkMeasureManager::rmAllShapes()
{
    if (!m_shapeList.isEmpty()) {
        push(new RemoveAllShapesCommand(this, m_shapeList));
    }
}

void GkMeasureManager::_rmAllShapes()
{
    // The focus goes before the list does, because clearFocus reaches only listed shapes. The
    // shapes are not deleted here, so the commands that hold them can list them again.
    clearFocus();
    m_shapeList.clear();
    m_curShape = nullptr;
    post(MMSG_FOCUS);
    post(MMSG_REMOVED, -1);
    post(MMSG_UPDATE);
}

void GkMeasureManager::replaceList(QList<GkShape *> const &l)
{
    const QList<GkShape *> before = m_shapeList;
    // The new list is in place before the old shapes are let go, so a shape that is in both lists
    // is still found there and kept.
    m_shapeList = l;
    for (GkShape *s : before) {
        forgetIfUnused(s);
    }
}

void GkMeasureManager::_addAllShapes(QList<GkShape *> const &l)
{
    addExifShapes(l);
}

void GkMeasureManager::addExifShapes(QList<GkShape *> const &l)
{
    // An empty list changes nothing: the present shapes stay.
    if (l.isEmpty()) {
        return;
    }
    replaceList(l);
    // A stored block keeps no names: a loaded shape is named as if it had been drawn in the
    // order of the list, after those before it.
    for (int i = 0; i < m_shapeList.size(); ++i) {
        GkShape *s = m_shapeList[i];
        if (s->m_name.isNull()) {
            const QString prefix = typeToShortString(s->m_eType);
            int n = 1;
            // Only the shapes before this one are counted, so three unnamed shapes of one type get
            // 1, 2 and 3. assignDftName counts the whole list and would give each of them 4.
            for (int k = 0; k < i; ++k) {
                if (typeToShortString(m_shapeList[k]->m_eType) == prefix) {
                    ++n;
                }
            }
            s->m_name = QString("%1%2").arg(prefix).arg(n);
        }
    }
    // Posted after all names are set, so that a receiver reading the list finds no unnamed shape.
    for (int i = 0; i < m_shapeList.size(); ++i) {
        post(MMSG_ADDED, i);
    }
    makeCurrent(m_shapeList.last());
}

void GkMeasureManager::reSetMMager()
{
    // The list is emptied before the stack is cleared: the shapes are then held by commands alone,
    // and are freed as those commands go. Clearing first would leave the removal itself as an undo
    // step.
    rmAllShapes();
    m_undoStack->clear();
    endDrawing();
}

void GkMeasureManager::rmAllObjects()
{
    endDrawing();
    delete m_calibShape;
    m_calibShape = nullptr;
    m_curShape = nullptr;
    // The commands may refer to the shapes about to be deleted: they go first, while the shapes
    // are still listed and so not freed by them a second time.
    m_undoStack->clear();
    const QList<GkShape *> shapes = m_shapeList;
    m_shapeList.clear();
    qDeleteAll(shapes);
    post(MMSG_REMOVED, -1);
    post(MMSG_UPDATE);
}

QList<GkShape *> GkMeasureManager::getShapeListRef() const
{
    return m_shapeList;
}

void GkMeasureManager::getShapeList(QList<GkShape *> &out) const
{
    out.clear();
    for (GkShape *s : m_shapeList) {
        // The copies belong to the caller, as the manager keeps no record of them. A shape that
        // cannot be copied is left out, so positions in the result may differ from rows of the
        // list.
        if (GkShape *copy = GkShapeFactory::copyShape(s)) {
            out.append(copy);
        }
    }
}

void GkMeasureManager::getShapeItemList(QList<tagShapeItem> &out) const
{
    out.clear();
    for (int i = 0; i < m_shapeList.size(); ++i) {
        if (GkShape *s = m_shapeList[i]) {
            tagShapeItem item;
            s->getInfo(i, &item);
            out.append(item);
        }
    }
}

int GkMeasureManager::getCurShapeType() const
{
    return m_curShape ? m_curShape->m_eType : 0;
}

bool GkMeasureManager::hasCrossLine() const
{
    return std::any_of(m_shapeList.begin(), m_shapeList.end(), [](GkShape *s) {
        return s->m_eType == ST_CROSSHLINE || s->m_eType == ST_CROSSVLINE;
    });
}

bool GkMeasureManager::hasShape() const
{
    return std::any_of(m_shapeList.begin(), m_shapeList.end(), [](GkShape *s) {
        return s->m_eType != ST_CALIBRATION && s->m_eType != ST_CROSSHLINE
            && s->m_eType != ST_CROSSVLINE;
    });
}

// Focus and choice

void GkMeasureManager::clearFocus()
{
    for (GkShape *s : m_shapeList) {
        s->m_bFocus = false;
    }
}

void GkMeasureManager::makeCurrent(GkShape *s)
{
    // Choosing the current shape again leaves a multiple choice as it is and posts nothing. A null
    // shape always goes on, and clears the choice.
    if (s && s == m_curShape) {
        return;
    }
    forceCurrent(s);
}

void GkMeasureManager::forceCurrent(GkShape *s)
{
    clearFocus();
    m_curShape = s;
    if (s) {
        s->m_bFocus = true;
    }
    post(MMSG_FOCUS);
}

void GkMeasureManager::clearChoice()
{
    clearFocus();
    // The calibration shape is not in the list, so clearFocus does not reach it.
    if (m_calibShape) {
        m_calibShape->m_bFocus = false;
    }
    m_curShape = nullptr;
    post(MMSG_FOCUS);
}

void GkMeasureManager::setCurShape(GkShape *s)
{
    makeCurrent(s);
}

bool GkMeasureManager::appendShape(GkShape *s)
{
    // Bit 0 of g_iMulti turns on toggling. False tells the caller that nothing was done and that
    // it should make an ordinary choice instead.
    if (!s || !(g_iMulti & 1)) {
        return false;
    }
    const int i = indexOf(s);
    // A shape that is not listed toggles the current one, and the message then carries row -1.
    GkShape *target = i >= 0 ? s : m_curShape;
    if (target) {
        m_curShape = target;
        target->m_bFocus = !target->m_bFocus;
    }
    post(MMSG_UPDATE);
    post(MMSG_TOGGLE, i);
    return true;
}

void GkMeasureManager::setCurShapeByIndex(int i)
{
    GkShape *s = i >= 0 && i < m_shapeList.size() ? m_shapeList[i] : m_curShape;
    if (appendShape(s)) {
        return;
    }
    makeCurrent(s);
}

void GkMeasureManager::choseShape(int const &i)
{
    GkShape *s = i >= 0 && i < m_shapeList.size() ? m_shapeList[i] : m_curShape;
    if (s) {
        // The shape becomes the current one even when the toggle takes its focus away.
        m_curShape = s;
        s->m_bFocus = !s->m_bFocus;
    }
    post(MMSG_UPDATE);
}

void GkMeasureManager::choseShape(int const &first, int const &last)
{
    clearFocus();
    if (first < 0 || last < 0) {
        return;
    }
    // The ends may come in either order: (5,2) chooses the same rows as (2,5). Rows past the end
    // of the list stand for the current shape, which is itself not changed here.
    for (int i = std::min(first, last); i <= std::max(first, last); ++i) {
        GkShape *s = i < m_shapeList.size() ? m_shapeList[i] : m_curShape;
        if (s) {
            s->m_bFocus = true;
        }
    }
    post(MMSG_UPDATE);
}

// Undoable edits of one shape

void GkMeasureManager::setVisible(GkShape *s, bool const &v)
{
    // An unchanged value pushes no command, so that undo has no step without effect; the setters
    // below, up to the text, keep the same rule.
    if (s && v != s->m_bVisible) {
        push(new SetVisibleCommand(this, s, v));
    }
}

void GkMeasureManager::setLock(GkShape *s, bool const &v)
{
    if (s && v != s->m_bLock) {
        push(new SetLockCommand(this, s, v));
    }
}

void GkMeasureManager::setName(GkShape *s, QString const &n)
{
    if (s && n != s->m_name) {
        push(new SetNameCommand(this, s, n));
    }
}

void GkMeasureManager::setColor(GkShape *s, QColor const &c)
{
    if (s && c != s->m_color) {
        push(new SetColorCommand(this, s, c));
    }
}

void GkMeasureManager::setWidth(GkShape *s, int const &w)
{
    if (s && w != s->m_iWidth) {
        push(new SetWidthCommand(this, s, w));
    }
}

void GkMeasureManager::setStyle(GkShape *s, ePenStyle const &st)
{
    if (s && st != s->m_eStyle) {
        push(new SetStyleCommand(this, s, st));
    }
}

void GkMeasureManager::setText(GkShape *s, QString const &t)
{
    if (s && t != s->getText()) {
        push(new SetTextCommand(this, s, t));
    }
}

void GkMeasureManager::setLabelDiff(GkShape *s, QPointF const &d)
{
    if (!s) {
        return;
    }
    // Outside a label drag nothing has saved the offset to go back to: it is the present one.
    const QPointF saved = m_labelDiffBak;
    // The command takes its undo value from m_labelDiffBak when it is made. During a drag that
    // member already holds the offset from the drag's start; otherwise it is filled just for this
    // push and put back afterwards.
    if (!m_bLabelMoving) {
        m_labelDiffBak = s->m_labelDiff;
    }
    pushLabelDiff(s, d);
    m_labelDiffBak = saved;
}

void GkMeasureManager::pushLabelDiff(GkShape *s, QPointF const &d)
{
    push(new SetLabelDiffCommand(this, s, d));
}

void GkMeasureManager::setPts(GkShape *s, QList<QPointF> const &p)
{
    if (s) {
        // The undo value is the shape's own backup, so backupPts must have been called before the
        // points were changed, as move and updateShapeWithInfo do.
        push(new SetPtsCommand(this, s, p));
    }
}

void GkMeasureManager::updateShapeWithInfo(tagShapeItem const &item)
{
    if (item.index < 0 || item.index >= m_shapeList.size()) {
        return;
    }
    GkShape *s = m_shapeList[item.index];
    if (!s) {
        return;
    }
    if (s != m_curShape) {
        forceCurrent(s);
    }
    // The macro turns all the edits of one dialog into a single undo step; each command inside it
    // still runs as it is pushed.
    m_undoStack->beginMacro(QStringLiteral("update info"));
    setVisible(s, item.visible);
    setLock(s, item.lock);
    setName(s, item.name);
    s->m_showLabel = item.showLabel;
    setWidth(s, item.penWidth);
    setColor(s, item.penColor);
    setStyle(s, static_cast<ePenStyle>(item.penStyle));
    setText(s, item.text);
    s->backupPts();
    const double r = unitsPerPixel(measureResolution(), static_cast<eUnit>(measureUnit()));
    // A point of exactly (0,0) counts as not given, which is what GkHLine answers for both of its
    // ends. The two ends are applied only together.
    if (!isZeroPoint(item.startPt) && !isZeroPoint(item.endPt)) {
        // The record is in display units and the shape in pixels: at 0.5 units per pixel, (10,20)
        // becomes (20,40).
        _setPt(s, 0, item.startPt / r);
        _setPt(s, 1, item.endPt / r);
    }
    if (!isZeroPoint(item.centerPt)) {
        // The centre is read after the ends were set, so the shift is only what still separates
        // the shape from the wanted centre.
        s->moveDiff(item.centerPt / r - s->getCenterPt());
        post(MMSG_UPDATE);
    }
    // The points have already moved, so the command's first run writes the same values again; undo
    // goes back to the backup taken above.
    setPts(s, s->m_pts);
    m_undoStack->endMacro();
}

void GkMeasureManager::move(eDirection d, int step)
{
    QPointF shift;
    switch (d) {
    case DIR_LEFT:
        shift = QPointF(-step, 0);
        break;
    case DIR_RIGHT:
        shift = QPointF(step, 0);
        break;
    case DIR_UP:
        shift = QPointF(0, -step);
        break;
    case DIR_DOWN:
        shift = QPointF(0, step);
        break;
    default:
        return;
    }
    bool begun = false;
    for (GkShape *s : m_shapeList) {
        if (!editable(s)) {
            continue;
        }
        // The macro is opened at the first shape that can move, so that a key press with nothing
        // editable leaves no empty undo step.
        if (!begun) {
            m_undoStack->beginMacro(QStringLiteral("update pts"));
            begun = true;
        }
        // Backup, move, then push: a backup taken after the move would make undo restore the moved
        // points.
        s->backupPts();
        s->moveDiff(shift);
        post(MMSG_UPDATE);
        setPts(s, s->m_pts);
    }
    if (begun) {
        m_undoStack->endMacro();
    }
}

// Direct operations

void GkMeasureManager::_setVisible(GkShape *s, bool const &v)
{
    if (s) {
        s->m_bVisible = v;
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_setLock(GkShape *s, bool const &v)
{
    if (s) {
        s->m_bLock = v;
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_setName(GkShape *s, QString const &n)
{
    if (s) {
        s->m_name = n;
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_setColor(GkShape *s, QColor const &c)
{
    if (s) {
        s->m_color = c;
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_setWidth(GkShape *s, int const &w)
{
    if (s) {
        s->m_iWidth = w;
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_setStyle(GkShape *s, ePenStyle const &st)
{
    if (s && st != s->m_eStyle) {
        s->m_eStyle = st;
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_setText(GkShape *s, QString const &t)
{
    if (s && t != s->getText()) {
        s->setText(t);
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_setLabelDiff(GkShape *s, QPointF const &d)
{
    if (s) {
        s->m_labelDiff = d;
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_setPts(GkShape *s, QList<QPointF> const &p)
{
    if (!s) {
        return;
    }
    // The points go back exactly as they were saved: through setPt a kind that keeps its points
    // on lines would move them again (a parallel put back would not be where it was).
    for (int i = 0; i < p.size(); ++i) {
        if (i < s->m_pts.size()) {
            s->m_pts[i] = p[i];
        } else {
            s->m_pts.append(p[i]);
        }
    }
    s->updateExternShape();
    s->updateDistPts();
    markStale(s);
    post(MMSG_UPDATE);
}

void GkMeasureManager::_setPt(GkShape *s, int i, QPointF const &p)
{
    if (!s) {
        return;
    }
    const QPointF now = s->getPt(i);
    // A point that has not really moved causes no label adjustment and no repaint.
    if (std::fabs(now.x() - p.x()) <= 1e-12 && std::fabs(now.y() - p.y()) <= 1e-12) {
        return;
    }
    s->setPt(i, p);
    s->adjustLabel();
    markStale(s);
    post(MMSG_UPDATE);
}

void GkMeasureManager::_movePts(GkShape *s, QPointF const &d)
{
    if (s) {
        s->moveDiff(d);
        markStale(s);
        post(MMSG_UPDATE);
    }
}

void GkMeasureManager::_moveLabelPts(GkShape *s, QPointF const &d)
{
    if (s) {
        s->m_labelDiff += d;
        s->adjustLabel();
        post(MMSG_UPDATE);
    }
}

// Whole-canvas operations

void GkMeasureManager::hFlip()
{
    // Flips act on all listed shapes, hidden and locked ones too, and push no command.
    for (GkShape *s : m_shapeList) {
        s->hFlip();
        markStale(s);
    }
    if (m_calibShape) {
        m_calibShape->hFlip();
        markStale(m_calibShape);
    }
    post(MMSG_UPDATE);
}

void GkMeasureManager::vFlip()
{
    for (GkShape *s : m_shapeList) {
        s->vFlip();
        markStale(s);
    }
    if (m_calibShape) {
        m_calibShape->vFlip();
        markStale(m_calibShape);
    }
    post(MMSG_UPDATE);
}

void GkMeasureManager::setScaleAndOffset(double s, QPointF o)
{
    if (m_calibShape) {
        m_calibShape->setScaleAndOffset(s, o);
        markStale(m_calibShape);
    }
    for (GkShape *shape : m_shapeList) {
        shape->setScaleAndOffset(s, o);
        markStale(shape);
    }
    post(MMSG_UPDATE);
}

void GkMeasureManager::setScaleBar(float length, eUnit unit)
{
    auto *bar = new GkScaleBar;
    // The length is converted to pixels in the unit passed in, not the one currently shown: 100
    // units at 0.5 units per pixel make a bar of 200 pixels.
    bar->m_length = length / unitsPerPixel(measureResolution(), unit);
    bar->setPt(0, QPointF(GkShape::m_fW * 0.5, GkShape::m_fH * 0.5));
    push(new AddShapeCommand(this, bar));
}

void GkMeasureManager::enableCalibration(bool on)
{
    if (on) {
        GkShape *before = m_calibShape;
        m_calibShape = new GkCalibrationShape;
        // The current pointer is cleared before the old calibration shape is deleted, so that it
        // does not refer to freed memory.
        if (m_curShape == before) {
            m_curShape = nullptr;
        }
        delete before;
        const double w = measureViewWidth();
        const QPointF c = measureViewCenter();
        // Half the line's length: a view 1000 pixels wide and centred on x = 500 gets a line from
        // 200 to 800. Without a view, both ends fall on (0,0).
        const int h = static_cast<int>(0.3 * w);
        m_calibShape->setPt(0, QPointF(c.x() - h, c.y()));
        m_calibShape->setPt(1, QPointF(c.x() + h, c.y()));
        makeCurrent(m_calibShape);
        return;
    }
    GkShape *before = m_calibShape;
    m_calibShape = nullptr;
    clearFocus();
    m_curShape = nullptr;
    delete before;
    post(MMSG_FOCUS);
}

QString GkMeasureManager::assignDftName(eShapeType t) const
{
    const QString prefix = typeToShortString(t);
    int n = 1;
    for (GkShape *s : m_shapeList) {
        // Types with the same short string share one run of numbers, so after two such shapes the
        // next gets 3.
        if (typeToShortString(s->m_eType) == prefix) {
            ++n;
        }
    }
    return QString("%1%2").arg(prefix).arg(n);
}

// Ownership of shapes out of the list

void GkMeasureManager::retainShape(GkShape *s)
{
    if (s) {
        // A missing entry starts at 0, so the first command to refer to a shape brings its count
        // to 1.
        ++m_commandRefs[s];
    }
}

void GkMeasureManager::releaseShape(GkShape *s)
{
    if (!s) {
        return;
    }
    auto it = m_commandRefs.find(s);
    if (it == m_commandRefs.end()) {
        return;
    }
    if (--it.value() > 0) {
        return;
    }
    // Erased before the check, because forgetIfUnused takes the mere presence of an entry as a
    // sign of use, whatever its count.
    m_commandRefs.erase(it);
    forgetIfUnused(s);
}

void GkMeasureManager::forgetIfUnused(GkShape *s)
{
    if (!s || m_commandRefs.contains(s) || m_shapeList.contains(s) || s == m_calibShape) {
        return;
    }
    // The current and the drawn shape are let go before the deletion, so that neither pointer
    // outlives the shape.
    if (m_curShape == s) {
        m_curShape = nullptr;
    }
    if (m_drawShape == s) {
        endDrawing();
    }
    delete s;
}

// The drawing state

void GkMeasureManager::startDrawing(GkShape *s)
{
    m_iDrawState = DS_DRAWING;
    auto *command = new AddShapeCommand(this, s);
    // The push changes the index while the state is already DS_DRAWING and m_drawIndex is still
    // the old one; without this flag onUndoIndexChanged would end the drawing just begun.
    m_bPushingDraw = true;
    push(command);
    m_bPushingDraw = false;
    m_drawShape = s;
    m_drawCommand = command;
    // Read after the push, so it is one past the add command, which therefore sits at m_drawIndex
    // - 1.
    m_drawIndex = m_undoStack->index();
}

void GkMeasureManager::endDrawing()
{
    if (m_iDrawState == DS_DRAWING) {
        m_iDrawState = DS_READY;
    }
    m_iClickCount = 0;
    m_drawShape = nullptr;
    m_drawCommand = nullptr;
    m_drawIndex = -1;
}

void GkMeasureManager::onUndoIndexChanged(int index)
{
    if (m_bPushingDraw || m_iDrawState != DS_DRAWING) {
        return;
    }
    // Undo, redo or another edit while a shape is being drawn: the drawing is over, whatever
    // happened to the shape, so that the next click starts a new one.
    if (index != m_drawIndex) {
        endDrawing();
    }
}

bool GkMeasureManager::undoUnfinishedShape()
{
    // Only the add command of the shape being drawn is undone, never an edit made since.
    if (m_drawCommand && m_drawIndex > 0 && m_undoStack->index() == m_drawIndex
        && m_undoStack->command(m_drawIndex - 1) == m_drawCommand) {
        // The undo moves the index below m_drawIndex, so onUndoIndexChanged resets the drawing
        // state and nothing needs clearing here. The undone command stays available to redo.
        m_undoStack->undo();
        return true;
    }
    return false;
}

GkShape *GkMeasureManager::drawnShape()
{
    if (m_iDrawState != DS_DRAWING) {
        return nullptr;
    }
    // More than a getter: once another shape has become current, asking for the drawn one ends the
    // drawing.
    if (!m_drawShape || m_curShape != m_drawShape) {
        endDrawing();
        return nullptr;
    }
    return m_drawShape;
}
