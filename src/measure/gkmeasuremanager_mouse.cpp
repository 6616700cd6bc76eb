// The manager's mouse handling: drawing a shape click by click in a drawing mode, and picking,
// choosing, dragging, resizing and relabelling in select mode, with the cursor for each case.
#include "gkmeasuremanager.h"

#include <QMouseEvent>
#include <QPointer>
#include <QUndoStack>

#include "gkcommand.h"
#include "gkmeasureenv.h"
#include "gkshape.h"
#include "gkshapefactory.h"

namespace {

// These kinds are resized by two opposite corners, points 0 and 1, through _resize; getCursor
// gives them directional cursors by the same test.
bool isTwoCornerKind(int type)
{
    return type == ST_RECT || type == ST_ELLIPSE || type == ST_TEXT;
}

// The drawing modes in which the point after the placed ones follows the pointer.
bool hasRubberBand(int mode)
{
    // The ranges follow the numeric order of the mode values, so a mode inserted inside one joins
    // it without any change here. MM_CURVE is left out because mouseMove adds a new point for it
    // at each move instead of dragging one along.
    return (mode >= MM_RECT && mode <= MM_POLYGON) || (mode >= MM_HLINE && mode <= MM_ARROW)
        || (mode >= MM_ANGLE && mode <= MM_TEXT) || mode == MM_VERTICAL || mode == MM_4PTVERTICAL;
}

// The drawing modes whose unfinished shape a right press takes away.
bool rightPressUndoes(int mode)
{
    // MM_POLYGON is absent because rightPress handles it earlier, keeping the placed vertices
    // instead of taking the whole shape away.
    return mode == MM_RECT || mode == MM_ELLIPSE || (mode >= MM_CURVE && mode <= MM_ARROW)
        || (mode >= MM_ANGLE && mode <= MM_TEXT) || mode == MM_VERTICAL || mode == MM_4PTVERTICAL;
}

// The kinds whose handle drag moves the point with the handle's index.
bool resizesByPoint(int type)
{
    return (type >= ST_POLYGON && type <= ST_ARROW) || (type >= ST_ANGLE && type <= ST_3PTCIRCLE)
        || (type >= ST_ANNULUS && type <= ST_ARC) || type == ST_SCALEBAR || type == ST_CALIBRATION;
}

} // namespace

int GkMeasureManager::kindOfMode(int mode)
{
    switch (mode) {
    case MM_RECT:
        return ST_RECT;
    case MM_ELLIPSE:
        return ST_ELLIPSE;
    case MM_POLYGON:
        return ST_POLYGON;
    case MM_CURVE:
        return ST_CURVE;
    case MM_HLINE:
        return ST_HLINE;
    case MM_VLINE:
        return ST_VLINE;
    case MM_ARBLINE:
        return ST_ARBLINE;
    case MM_ARROW:
        return ST_ARROW;
    case MM_POINT:
        return ST_POINT;
    case MM_ANGLE:
        return ST_ANGLE;
    case MM_4PTANGLE:
        return ST_4PTANGLE;
    case MM_PARALLEL:
        return ST_PARALLEL;
    case MM_TWOPARALLELS:
        return ST_TWOPARALLELS;
    case MM_CIRCLE:
        return ST_CIRCLE;
    case MM_2PTCIRCLE:
        return ST_2PTCIRCLE;
    case MM_3PTCIRCLE:
        return ST_3PTCIRCLE;
    case MM_ANNULUS:
        return ST_ANNULUS;
    case MM_TWOCIRCLES:
        return ST_TWOCIRCLES;
    case MM_3PTTWOCIRCLES:
        return ST_3PTTWOCIRCLES;
    case MM_ARC:
        return ST_ARC;
    case MM_TEXT:
        return ST_TEXT;
    case MM_VERTICAL:
        return ST_VERTICAL;
    case MM_4PTVERTICAL:
        return ST_4PTVERTICAL;
    default:
        return -1;
    }
}

// The result is compared with m_iClickCount after each click. Polygons and curves also fall to the
// default of 2, but pressInDrawingMode returns before the comparison for them, since they have no
// fixed number of points.
int GkMeasureManager::clicksOfKind(int kind)
{
    switch (kind) {
    case ST_POINT:
    case ST_SCALEBAR:
        return 1;
    case ST_ANGLE:
    case ST_VERTICAL:
    case ST_3PTCIRCLE:
    case ST_ANNULUS:
    case ST_ARC:
        return 3;
    case ST_4PTANGLE:
    case ST_PARALLEL:
    case ST_4PTVERTICAL:
    case ST_TWOCIRCLES:
        return 4;
    case ST_3PTTWOCIRCLES:
        return 6;
    case ST_TWOPARALLELS:
        return 8;
    default:
        return 2;
    }
}

void GkMeasureManager::mousePress(QMouseEvent *e, QPointF const &p)
{
    if (!e) {
        return;
    }
    if (e->button() == Qt::LeftButton) {
        if (m_eMode == MM_SELECT) {
            e->accept();
            pressInSelectMode(p);
        } else {
            pressInDrawingMode(e, p);
        }
    } else if (e->button() == Qt::RightButton) {
        rightPress(p);
    }
}

void GkMeasureManager::pressInSelectMode(QPointF const &p)
{
    // A handle of the current shape wins over whatever shape lies under the pointer, so a handle
    // that overlaps another shape can still be grabbed.
    if (m_curShape && m_curShape->isResized(p)) {
        m_bResizing = true;
        m_iHandle = m_curShape->getResizeHandleIndex(p);
    } else {
        GkShape *s = shapeAt(p);
        // When appendShape returns true the choice is left as it made it. Otherwise a press on
        // empty canvas clears the choice, and a press on a shape that already has the focus
        // changes nothing, so a choice of several shapes survives the start of a drag.
        if (!appendShape(s)) {
            if (!s) {
                clearChoice();
            } else if (!s->m_bFocus) {
                // Also a current shape whose choice was toggled off: a plain press chooses it
                // again, or it could never be dragged.
                forceCurrent(s);
            }
        }
        if (s) {
            if (isLabelMoved(p)) {
                m_bLabelMoving = true;
                // The label that moves is the current shape's: its offset is the one to go back to.
                m_labelDiffBak = m_curShape ? m_curShape->m_labelDiff : s->m_labelDiff;
            }
            if (isMoved(p)) {
                m_bMoving = true;
            }
        }
    }
    // mouseMove changes the points in place, so the state before the drag has to be stored now, at
    // the press. The same editable test picks the shapes here, during the drag and at the release.
    if (m_bResizing || m_bMoving) {
        for (GkShape *shape : m_shapeList) {
            if (editable(shape)) {
                shape->backupPts();
            }
        }
    }
    m_movePt = p;
    m_labelPt = p;
}

void GkMeasureManager::pressInDrawingMode(QMouseEvent *e, QPointF const &p)
{
    // Selecting, the scale bar and calibration are not drawn by clicks here, so the event is left
    // without an accept() call.
    if (m_eMode <= MM_SELECT || m_eMode == MM_SCALEBAR || m_eMode == MM_CALIBRATION
        || m_eMode > MM_4PTVERTICAL) {
        return;
    }
    e->accept();
    if (m_iDrawState == DS_NONE) {
        return;
    }
    // A point is complete with one press, so it is placed and pushed at once and never enters the
    // drawing state.
    if (m_eMode == MM_POINT) {
        GkShape *point = GkShapeFactory::createShape(ST_POINT);
        _setPt(point, 0, p);
        push(new AddShapeCommand(this, point));
        return;
    }
    GkShape *drawn = drawnShape();
    if (m_eMode == MM_CURVE || !drawn) {
        // A new shape: a curve at every press, any other kind when none is being drawn.
        GkShape *s = GkShapeFactory::createShape(static_cast<eShapeType>(kindOfMode(m_eMode)));
        if (!s) {
            return;
        }
        // Any drawing still open is closed before the new one starts, and the first point is set
        // before startDrawing takes the shape.
        endDrawing();
        _setPt(s, 0, p);
        startDrawing(s);
        // m_iClickCount is both the number of placed points and the index of the next one. For an
        // ST_ANGLE, press one sets point 0 and the count to 1, moves then rewrite point 1, press
        // two fixes it, and press three fixes point 2 and brings the count to 3, which ends the
        // drawing.
        m_iClickCount = 1;
        return;
    }
    // A polygon takes any number of vertices; a right press finishes it.
    if (m_eMode == MM_POLYGON) {
        _setPt(drawn, m_iClickCount, p);
        ++m_iClickCount;
        return;
    }
    _setPt(drawn, m_iClickCount, p);
    ++m_iClickCount;
    if (m_iClickCount < clicksOfKind(drawn->m_eType)) {
        return;
    }
    // The text is asked for once both corners are placed. A cancelled dialog takes the shape away
    // again instead of leaving an empty text box.
    if (drawn->m_eType == ST_TEXT) {
        QString text;
        if (measureTextDialog(text)) {
            _setText(drawn, text);
        } else {
            undoUnfinishedShape();
        }
    }
    endDrawing();
}

// Works in steps: in a drawing mode the first right press finishes a polygon or removes the
// unfinished shape and keeps the mode, and the next one, with nothing being drawn, returns to
// select mode.
void GkMeasureManager::rightPress(QPointF const &)
{
    if (m_eMode == MM_SELECT) {
        clearChoice();
        return;
    }
    if (m_eMode == MM_POLYGON && m_iDrawState == DS_DRAWING) {
        // Only the point that followed the pointer goes: the vertices placed by clicks stay.
        if (GkShape *polygon = drawnShape()) {
            // After three clicks and a pointer move there are 4 points against a count of 3, so
            // the last is dropped. Without a move since the last click the sizes are equal and no
            // vertex may go.
            if (polygon->m_pts.size() > m_iClickCount) {
                polygon->popBackPt();
                markStale(polygon);
            }
            post(MMSG_UPDATE);
        }
        endDrawing();
        return;
    }
    if (rightPressUndoes(m_eMode) && m_curShape && m_iDrawState == DS_DRAWING) {
        undoUnfinishedShape();
        endDrawing();
        return;
    }
    setMeasureMode(MM_SELECT);
}

void GkMeasureManager::mouseMove(QPointF const &p)
{
    // The calibration line is not listed, but its handles must still be draggable.
    if (m_shapeList.isEmpty() && !m_calibShape) {
        return;
    }
    setMeasureCursor(p);
    if (!editable(m_curShape)) {
        return;
    }
    // These are set by a move, not by the press, so a plain click that picks a shape pushes no
    // edit when the button is released.
    m_bPtsChanged = m_bMoving || m_bResizing;
    m_bLabelChanged = m_bLabelMoving;
    if (m_iDrawState == DS_DRAWING && (hasRubberBand(m_eMode) || m_eMode == MM_CURVE)) {
        GkShape *drawn = drawnShape();
        if (!drawn) {
            return;
        }
        // The count stays the same for rubber-band kinds, so each move overwrites the same point.
        // For a curve it grows, so each move adds a point.
        _setPt(drawn, m_iClickCount, p);
        if (m_eMode == MM_CURVE) {
            ++m_iClickCount;
        }
        return;
    }
    if (m_eMode != MM_SELECT) {
        return;
    }
    if (m_bResizing) {
        const int type = m_curShape->m_eType;
        if (resizesByPoint(type)) {
            _setPt(m_curShape, m_iHandle, p);
        } else if (isTwoCornerKind(type)) {
            _resize(m_curShape, m_iHandle, p);
        }
    } else if (m_bLabelMoving) {
        // The offset grows by the step since the last move, and m_labelPt advances with it;
        // otherwise earlier steps would be added again.
        m_curShape->m_labelDiff += p - m_labelPt;
        m_labelPt = p;
        m_curShape->adjustLabel();
        post(MMSG_UPDATE);
    } else if (m_bMoving) {
        // The step is relative to the previous position. Pressed at (10, 10), a move to (13, 14)
        // shifts by (3, 4), and a further move to (15, 14) by (2, 0).
        const QPointF d = p - m_movePt;
        m_movePt = p;
        for (GkShape *s : m_shapeList) {
            if (editable(s)) {
                s->moveDiff(d);
                post(MMSG_UPDATE);
            }
        }
    }
}

void GkMeasureManager::mouseRelease(QMouseEvent *e, QPointF const &p)
{
    // A curve lasts from press to release, so letting the button go completes it.
    if (m_eMode == MM_CURVE) {
        endDrawing();
    }
    if (m_eMode == MM_SELECT) {
        if (e) {
            e->accept();
        }
        // The drag moved the points without marking the hit regions stale. It is done once here,
        // before the cursor update at the end tests the shapes again.
        if (m_bMoving) {
            for (GkShape *s : m_shapeList) {
                if (editable(s)) {
                    markStale(s);
                }
            }
            if (editable(m_calibShape)) {
                markStale(m_calibShape);
            }
        }
        if (m_curShape && m_bPtsChanged) {
            bool begun = false;
            for (GkShape *s : m_shapeList) {
                if (!editable(s)) {
                    continue;
                }
                // The macro groups the point changes of all dragged shapes, so one undo takes back
                // the whole drag. It is opened at the first editable shape, because an empty macro
                // would still leave an entry on the undo stack.
                if (!begun) {
                    m_undoStack->beginMacro(QStringLiteral("update pts"));
                    begun = true;
                }
                setPts(s, s->m_pts);
            }
            if (begun) {
                m_undoStack->endMacro();
            }
        }
        if (m_curShape && m_bLabelChanged) {
            pushLabelDiff(m_curShape, m_curShape->m_labelDiff);
        }
        // The drag state is reset whether or not an edit was pushed, and after the pushes, which
        // still need it. A flag left set would make the next move drag shapes with no button held.
        m_labelDiffBak = QPointF(0, 0);
        m_bMoving = false;
        m_bResizing = false;
        m_bLabelMoving = false;
        m_iHandle = -1;
        m_bPtsChanged = false;
        m_bLabelChanged = false;
    } else if (m_eMode != MM_CURVE && e) {
        e->accept();
    }
    setMeasureCursor(p);
}

// Returns true when the double click was used on a listed shape, also if the dialog was cancelled,
// and false in other modes, on empty canvas and on the calibration line.
bool GkMeasureManager::mouseDoubleClick(QMouseEvent *e, QPointF const &p)
{
    if (m_eMode != MM_SELECT) {
        return false;
    }
    if (e) {
        e->accept();
    }
    clearFocus();
    GkShape *s = shapeAt(p);
    if (!s || s == m_calibShape) {
        return false;
    }
    const int i = indexOf(s);
    tagShapeItem item;
    s->getInfo(i, &item);
    // The QPointer turns null when the manager is destroyed, so it has to be tested before any
    // member is touched after the dialog.
    QPointer<GkMeasureManager> self(this);
    const bool accepted = measureInfoDialog(item);
    // The dialog runs an event loop of its own, in which the canvas can go (its camera pulled
    // out) or lose its shapes: then there is nothing left to apply the answer to.
    if (!self || indexOf(s) < 0) {
        return true;
    }
    // The shape stays the chosen one, with its handles, whatever the dialog's answer.
    forceCurrent(s);
    if (accepted) {
        item.index = i;
        updateShapeWithInfo(item);
    }
    return true;
}

// The order of the tests is the priority: handles of the current shape, then labels, then shape
// bodies. MCK_QT says that the second value is a Qt cursor shape, MCK_OWN that it is one of the
// MC_ values.
void GkMeasureManager::setMeasureCursor(QPointF const &p)
{
    if (m_eMode != MM_SELECT) {
        post(MMSG_CURSOR, MCK_QT, Qt::CrossCursor);
    } else if (!m_bLabelMoving && !m_bMoving
               && ((m_curShape && m_curShape->isResized(p)) || m_bResizing)) {
        post(MMSG_CURSOR, MCK_QT, getCursor(m_curShape, p));
    } else if (m_bResizing) {
        post(MMSG_CURSOR, MCK_OWN, MC_ARROW);
    } else if (!m_bMoving && isLabelMoved(p)) {
        post(MMSG_CURSOR, MCK_OWN, MC_LABELMOVE);
    } else if (!m_bMoving && m_bLabelMoving) {
        post(MMSG_CURSOR, MCK_OWN, MC_LABELMOVE);
    } else if (m_bLabelMoving) {
        post(MMSG_CURSOR, MCK_OWN, MC_ARROW);
    } else if (isMoved(p) || m_bMoving) {
        post(MMSG_CURSOR, MCK_OWN, MC_MOVE);
    } else {
        post(MMSG_CURSOR, MCK_OWN, MC_ARROW);
    }
}

int GkMeasureManager::getCursor(GkShape *s, QPointF const &p) const
{
    if (!s || !isTwoCornerKind(s->m_eType)) {
        return Qt::SizeAllCursor;
    }
    const int h = s->getResizeHandleIndex(p);
    const QPointF p0 = s->getPt(0), p1 = s->getPt(1);
    // The sign tells which diagonal the two corners span, with y growing downwards. Corners (10,
    // 10) and (50, 40) give -40 * -30 = 1200, so handle 0 gets the "\" cursor; (50, 10) and (10,
    // 40) give -1200 and the "/" cursor. This keeps the cursor right after a corner was dragged
    // past the other.
    const double a = (p0.x() - p1.x()) * (p0.y() - p1.y());
    switch (h) {
    case 0:
    case 7:
        return a >= 0 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    case 2:
    case 5:
        return a >= 0 ? Qt::SizeBDiagCursor : Qt::SizeFDiagCursor;
    case 1:
    case 6:
        return Qt::SizeHorCursor;
    case 3:
    case 4:
        return Qt::SizeVerCursor;
    default:
        return Qt::SizeAllCursor;
    }
}

// Handles 0 and 7 are the two stored corners, 2 and 5 mix one coordinate of each, and the rest
// move a single edge. With corners (10, 10) and (50, 40), dragging handle 2 to (5, 60) gives (5,
// 10) and (50, 60). The corners are not sorted when they cross, so a handle index keeps its
// meaning throughout a drag.
void GkMeasureManager::_resize(GkShape *s, int handle, QPointF const &q)
{
    if (!s || s->m_pts.size() < 2) {
        return;
    }
    QPointF p0 = s->getPt(0), p1 = s->getPt(1);
    switch (handle) {
    case 0:
        p0 = q;
        break;
    case 1:
        p0.setX(q.x());
        break;
    case 2:
        p0.setX(q.x());
        p1.setY(q.y());
        break;
    case 3:
        p0.setY(q.y());
        break;
    case 4:
        p1.setY(q.y());
        break;
    case 5:
        p0.setY(q.y());
        p1.setX(q.x());
        break;
    case 6:
        p1.setX(q.x());
        break;
    case 7:
        p1 = q;
        break;
    default:
        // An unknown handle, such as the -1 kept between drags, changes nothing and causes no
        // repaint.
        return;
    }
    s->setPt(0, p0);
    s->setPt(1, p1);
    s->adjustLabel();
    markStale(s);
    post(MMSG_UPDATE);
}

// The calibration line is tested first, by its body alone. Among the listed shapes the first in
// list order wins where several overlap, and a hit on a label counts as a hit on its shape.
GkShape *GkMeasureManager::shapeAt(QPointF const &p) const
{
    if (m_calibShape && m_calibShape->isMoved(p)) {
        return m_calibShape;
    }
    for (GkShape *s : m_shapeList) {
        if (s->isMoved(p) || s->isLabelMoved(p)) {
            return s;
        }
    }
    return nullptr;
}

bool GkMeasureManager::isMoved(QPointF const &p) const
{
    if (m_calibShape && m_calibShape->isMoved(p)) {
        return true;
    }
    for (GkShape *s : m_shapeList) {
        if (s->isMoved(p)) {
            return true;
        }
    }
    return false;
}

// The calibration line is not asked here, so its label cannot start a label drag.
bool GkMeasureManager::isLabelMoved(QPointF const &p) const
{
    for (GkShape *s : m_shapeList) {
        if (s->isLabelMoved(p)) {
            return true;
        }
    }
    return false;
}

bool GkMeasureManager::isResized(QPointF const &p) const
{
    return m_curShape && m_curShape->isResized(p);
}

// Collects the area covered by the label and the handles, plus the shape's own outline unless flag
// is set. A null shape gives an empty region.
QRegion GkMeasureManager::shapeRegion(GkShape *s, bool flag) const
{
    if (!s) {
        return QRegion();
    }
    QRegion region;
    if (!flag) {
        region = s->getUpdateRegion(5);
    }
    region = region.united(s->getLabelUpdateRect());
    for (const QRectF &r : s->getResizeRects()) {
        // Each handle is widened by one pixel on every side, so a 6 by 6 rectangle counts as 8 by
        // 8.
        region = region.united(GkShape::limitedAlignedRect(r.adjusted(-1, -1, 1, 1)));
    }
    return region;
}
