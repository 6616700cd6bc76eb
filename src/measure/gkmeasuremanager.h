// The owner of one canvas's measurement overlays: the shapes in drawing order, the current shape
// and the choice, the calibration line, the measure mode, the undo stack of the user's edits, and
// the mouse handling that draws and edits shapes. Every change is reported by postMeasureMsg.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRegion>

#include "measuretypes.h"

class QMouseEvent;
class QPainter;
class QUndoCommand;
class QUndoStack;
class GkShape;

class GkMeasureManager : public QObject
{
    Q_OBJECT

public:
    explicit GkMeasureManager(QObject *parent = nullptr);
    ~GkMeasureManager() override;

    // Modes and repaint
    void setMeasureMode(eMMode m);
    void updateAll();
    void updateShape(GkShape *s, bool unused = false);
    // Paints the shapes; with a `visible` rectangle (image pixels), only those that meet it.
    void paint(QPainter &painter, QRectF const &visible = QRectF());

    // The shape list
    int indexOf(GkShape *s) const;
    void addShape(GkShape *s);
    void _addShape(GkShape *s, int index);
    void _rmShape(GkShape *s);
    void rmShape();
    void rmAllShapes();
    void _rmAllShapes();
    void _addAllShapes(QList<GkShape *> const &l);
    void addExifShapes(QList<GkShape *> const &l);
    void reSetMMager();
    void rmAllObjects();
    QList<GkShape *> getShapeListRef() const;
    void getShapeList(QList<GkShape *> &out) const;
    void getShapeItemList(QList<tagShapeItem> &out) const;
    int getCurShapeType() const;
    bool hasCrossLine() const;
    bool hasShape() const;

    // Focus and choice
    void clearFocus();
    void setCurShape(GkShape *s);
    bool appendShape(GkShape *s);
    void setCurShapeByIndex(int i);
    void choseShape(int const &i);
    void choseShape(int const &first, int const &last);

    // Undoable edits of one shape
    void setVisible(GkShape *s, bool const &v);
    void setLock(GkShape *s, bool const &v);
    void setName(GkShape *s, QString const &n);
    void setColor(GkShape *s, QColor const &c);
    void setWidth(GkShape *s, int const &w);
    void setStyle(GkShape *s, ePenStyle const &st);
    void setText(GkShape *s, QString const &t);
    void setLabelDiff(GkShape *s, QPointF const &d);
    void setPts(GkShape *s, QList<QPointF> const &p);
    void updateShapeWithInfo(tagShapeItem const &item);
    void move(eDirection d, int step);

    // Direct operations, without an undo entry: what the commands and the mouse handling call
    void _setVisible(GkShape *s, bool const &v);
    void _setLock(GkShape *s, bool const &v);
    void _setName(GkShape *s, QString const &n);
    void _setColor(GkShape *s, QColor const &c);
    void _setWidth(GkShape *s, int const &w);
    void _setStyle(GkShape *s, ePenStyle const &st);
    void _setText(GkShape *s, QString const &t);
    void _setLabelDiff(GkShape *s, QPointF const &d);
    void _setPts(GkShape *s, QList<QPointF> const &p);
    void _setPt(GkShape *s, int i, QPointF const &p);
    void _movePts(GkShape *s, QPointF const &d);
    void _moveLabelPts(GkShape *s, QPointF const &d);

    // Whole-canvas operations
    void hFlip();
    void vFlip();
    void setScaleAndOffset(double s, QPointF o);
    void setScaleBar(float length, eUnit unit);
    void enableCalibration(bool on);
    QString assignDftName(eShapeType t) const;

    // Mouse drawing and editing; points in image pixels
    void mousePress(QMouseEvent *e, QPointF const &p);
    void mouseMove(QPointF const &p);
    void mouseRelease(QMouseEvent *e, QPointF const &p);
    bool mouseDoubleClick(QMouseEvent *e, QPointF const &p);
    void setMeasureCursor(QPointF const &p);
    int getCursor(GkShape *s, QPointF const &p) const;
    void _resize(GkShape *s, int handle, QPointF const &q);
    GkShape *shapeAt(QPointF const &p) const;
    bool isMoved(QPointF const &p) const;
    bool isLabelMoved(QPointF const &p) const;
    bool isResized(QPointF const &p) const;
    QRegion shapeRegion(GkShape *s, bool flag) const;

    // The shape kind a drawing mode draws (-1 for the modes that draw nothing), and the number of
    // clicks that complete a shape of a kind.
    static int kindOfMode(int mode);
    static int clicksOfKind(int kind);

    // Kept by the commands: a shape out of the list is freed once no command refers to it.
    void retainShape(GkShape *s);
    void releaseShape(GkShape *s);

    QUndoStack *m_undoStack = nullptr;
    QList<GkShape *> m_shapeList;
    GkShape *m_curShape = nullptr;
    GkShape *m_calibShape = nullptr;
    eMMode m_eMode = MM_SELECT;
    int m_iDrawState = DS_READY; // an eDrawState
    int m_iClickCount = 0;
    QPointF m_movePt;
    QPointF m_labelPt;
    QPointF m_labelDiffBak;
    bool m_bMoving = false;
    bool m_bResizing = false;
    bool m_bLabelMoving = false;
    bool m_bPtsChanged = false;
    bool m_bLabelChanged = false;
    int m_iHandle = -1;
    double m_dResolution = 0; // pixels per metre of the canvas's image, 0 without

signals:
    void postMeasureMsg(eMMsg msg, int value1 = -1, int value2 = -1);
    void calibrationLengthChanged(double length);

private:
    void post(eMMsg msg, int value1 = -1, int value2 = -1);
    void makeCurrent(GkShape *s);
    // s becomes the only chosen shape and the current one, also when it is current already.
    void forceCurrent(GkShape *s);
    // Nothing chosen and no current shape, the calibration line included, so that a later press
    // on the line makes it current again.
    void clearChoice();
    void push(QUndoCommand *command);
    bool editable(GkShape const *s) const;
    // The hit region is rebuilt at the next hit test, whatever the shape's focus: the manager
    // changes the points of shapes that are not chosen too (undo, flips, scaling).
    static void markStale(GkShape *s);
    // Frees a shape out of the list once no command refers to it.
    void forgetIfUnused(GkShape *s);
    void replaceList(QList<GkShape *> const &l);
    void startDrawing(GkShape *s);
    void endDrawing();
    void onUndoIndexChanged(int index);
    bool undoUnfinishedShape();
    // The shape being drawn, when the drawing still goes on: a changed current shape ends it.
    GkShape *drawnShape();
    void pressInSelectMode(QPointF const &p);
    void pressInDrawingMode(QMouseEvent *e, QPointF const &p);
    void rightPress(QPointF const &p);
    void pushLabelDiff(GkShape *s, QPointF const &d);

    QHash<GkShape *, int> m_commandRefs;
    // The add command of the shape being drawn and the stack index after it: any other change of
    // the stack ends the drawing, so that a later click never lands on another shape.
    GkShape *m_drawShape = nullptr;
    QUndoCommand const *m_drawCommand = nullptr;
    int m_drawIndex = -1;
    bool m_bPushingDraw = false;
};
