// The base of every measurement overlay: its points in image pixels, pen, flags and labels, the
// cached hit region, the resize handles, moving, flips, painting and the row record.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QVector>

#include <memory>

#include "measuretypes.h"

class QPainter;
class QPen;
class QTextLayout;

class GkShape
{
public:
    explicit GkShape(eShapeType type);
    explicit GkShape(GkShape const *other);
    virtual ~GkShape();
    GkShape(const GkShape &) = delete;
    GkShape &operator=(const GkShape &) = delete;

    virtual bool isMoved(QPointF const &p);
    virtual bool isResized(QPointF const &p) const;
    virtual void moveDiff(QPointF const &d);
    virtual void setPt(int i, QPointF const &p);
    virtual QRectF getDrawRect() const;
    virtual QList<QRectF> getResizeRects();
    virtual QRect getLabelUpdateRect() const;
    virtual QPointF getLabelRoot() const;
    virtual QPointF getDistPt(int i) const;
    virtual QRegion getUpdateRegion(int pad) const = 0;
    virtual double getLength() const;
    virtual double getWidth() const;
    virtual QPointF getCenterPt() const;
    virtual QString getText() const;
    virtual void setText(QString const &text);
    virtual void updateExternShape();
    virtual void updateDistPts();
    virtual double getAngle() const;
    virtual double getLongAxis() const;
    virtual double getShortAxis() const;
    virtual double getDiameter() const;
    virtual double getDiameter2() const;
    virtual double getPerimeter() const;
    virtual double getArea() const;
    virtual double getLength2() const;
    virtual double getDistance() const;
    virtual QPointF getStartPt() const;
    virtual QPointF getEndPt() const;
    virtual void paintShapePrivate(QPainter &painter) const = 0;
    virtual QPointF getPosition() const;

    QPointF getPt(int i) const;
    QPointF getExternPt(int i) const;
    void popBackPt();
    void backupPts();
    void setScaleAndOffset(double const &s, QPointF const &o);
    QRectF handleRect(QPointF const &p) const;
    int getResizeHandleIndex(QPointF const &p) const;
    bool isLabelMoved(QPointF const &p) const;
    void adjustLabel();
    void hFlip();
    void vFlip();
    QString getLabelName(eLabel label) const;
    QString getLabelValue(eLabel label, int index) const;
    QString getLabelText(eLabel label, int index) const;
    QRectF getLabelRect(QString const &text, int line) const;
    QRegion lineRegion(QPointF const &p1, QPointF const &p2, int pad) const;
    QPen getPen() const;
    void paintShape(QPainter &painter);
    void paintFocusRect(QPainter &painter);
    void getInfo(int const &index, tagShapeItem *item) const;
    double getResolution() const;
    int getUnit() const;
    double pixel2UnitRatio() const;
    QString appendUnit(QString const &text) const;
    QRectF getInsets(QList<QPointF> const &pts) const;
    QPointF adjustDiff(QPointF const &d, QRectF const &r) const;
    void hFlip(QPointF &p) const;
    void vFlip(QPointF &p) const;
    // Marks the hit region stale after a point change, for a focused, unlocked, visible shape.
    void refreshRegion();
    // A rectangle in image pixels that holds everything the shape paints at the current view
    // scale: outline, pen, handles and labels. A paint leaves out the shapes it does not meet.
    QRectF paintBounds();
    // A rectangle in image pixels that holds the hit region of the given pad.
    QRectF hitBounds(int pad) const;

    static QPointF m_offset;
    static double m_fW;
    static double m_fH;

    eShapeType m_eType;
    QFont m_font;
    QList<QPointF> m_backupPts;
    // The label offset at the same moment: a move near the edge pushes the label back inside,
    // and undoing the move must bring the offset back too.
    QPointF m_backupLabelDiff;
    QPointF m_labelDiff;
    QRegion m_region;
    // The region's bounds, and whether the region is built yet (it is built on first need).
    QRectF m_hitBounds;
    bool m_bRegionBuilt = false;
    QString m_name;
    ePenStyle m_eStyle = PS_SOLID;
    bool m_bDirty = true;
    bool m_bVisible = true;
    bool m_bLock = false;
    bool m_bFocus = true;
    int m_iWidth = 0;
    QList<QPointF> m_pts;
    QList<QPointF> m_distPts;
    QList<QPointF> m_externPts;
    QList<QRectF> m_resizeRects;
    tagShapeLabel m_shapeLabel;
    tagShapeLabel m_showLabel;
    QColor m_color;

protected:
    // What the outline reaches before the pen's width is added: the points, the derived points
    // and the drawing rectangle. A shape that paints beyond them widens it.
    virtual QRectF outlineBounds() const;
    // The smallest rectangle that holds both, empty ones (a lone point) included.
    static QRectF spanOf(QRectF const &a, QRectF const &b);
    // What QPainter::drawArc paints of the ellipse in `ellipse` from startDeg over spanDeg
    // (counter-clockwise when positive), before the pen: the two ends and the extreme points of
    // the ellipse the sweep passes.
    static QRectF arcBounds(QRectF const &ellipse, double startDeg, double spanDeg);

    // One label line: its quantity and its index (2 selects the second length or diameter).
    struct LabelLine
    {
        eLabel label;
        int index;
    };
    // The rectangles of label lines stacked upwards from the root, united and widened to whole
    // pixels.
    QRect labelLinesRect(QList<LabelLine> const &lines) const;
    // Draws label lines in red, without antialiasing, left-aligned in their rectangles.
    void paintLabelLines(QPainter &painter, QList<LabelLine> const &lines) const;

    // The area in which hits and repaints matter: the picture grown by the pad and a margin.
    // Regions are built only inside it, so that a far-away or huge coordinate costs nothing.
    QRectF regionBounds(int pad) const;
    // A rectangle limited to regionBounds and turned into whole pixels as toAlignedRect does;
    // empty for a rectangle with a coordinate that is not finite.
    QRect boundedAlignedRect(QRectF const &r, int pad) const;
    // The ellipse inscribed in a rectangle, as a region limited to regionBounds.
    QRegion boundedEllipse(QRectF const &r, int pad) const;
    // The ring along the outline of the circle or ellipse inscribed in a box: the ellipse of the
    // box grown by pad and widened to whole pixels, minus that of the box shrunk by 2 x pad on
    // every side (the whole disc when nothing is left of it).
    QRegion ringRegion(QRectF const &box, int pad) const;
    // Hit test of a straight line between the first two points: the rectangle from one end to the
    // other along the line and 4 pixels to each side across it.
    bool straightBandContains(QPointF const &p, bool horizontal) const;
    // The union of many regions, merged pairwise so that long outlines stay quick to build.
    static QRegion unitedRegions(QVector<QRegion> regions);
    // A rectangle with its edges moved outwards to whole pixels, as toAlignedRect does, but in
    // floating point, so that no coordinate has to fit an int.
    static QRectF alignedOutwards(QRectF const &r);

public:
    // The same in whole pixels, with every edge first limited to +-2^28, so that no int
    // overflows however far away the rectangle lies (a shape far outside the picture); empty for
    // a rectangle with a coordinate that is not finite.
    static QRect limitedAlignedRect(QRectF const &r);

protected:
    // The painter's current pen, copied with another line style, for dashed and dotted guides.
    static void setPenStyle(QPainter &painter, Qt::PenStyle style);
    // A dashed guide between two points given in image pixels; the painter's pen stays as it was.
    void drawDashedLine(QPainter &painter, QPointF const &a, QPointF const &b) const;
    // m_pts with m_offset added, for painting.
    QPointF shifted(QPointF const &p) const { return p + m_offset; }
    // A label text drawn as drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text) draws it, the
    // text's layout kept from one paint to the next while the text and the painter's font stay.
    void drawLabelText(QPainter &painter, QRectF const &rect, QString const &text, int line) const;

private:
    // The quantity a label shows, in the current unit (two for a position).
    void labelQuantity(eLabel label, int index, double &a, double &b) const;
    // A quantity with two decimals, as a label shows it.
    static QString labelValueOf(eLabel label, double a, double b);
    // A label line's text, kept while its quantity and the unit's name stay: the text of every
    // label is asked for at every paint, twice for a focused shape.
    struct LabelText
    {
        eLabel label;
        int index;
        double a;
        double b;
        QString unit;
        QString text;
    };
    mutable QVector<LabelText> m_labelTexts;
    // The handles and the label's dashed box of a focused shape; leaves its pen and brush set.
    void paintHandles(QPainter &painter);
    // The label font sized for the current view scale.
    void fitLabelFont();
    // The measured size of a label line, kept while its text and the label font stay: measuring
    // a text costs more than painting a line.
    struct LabelMetrics
    {
        QString text;
        QFont font;
        double width = 0;
        double height = 0;
    };
    struct LabelLayout
    {
        QString text;
        QFont font;
        std::shared_ptr<QTextLayout> layout;
        double height = 0;
    };
    mutable QVector<LabelMetrics> m_labelMetrics;
    mutable QVector<LabelLayout> m_labelLayouts;
};

bool isFinitePoint(QPointF const &p);
