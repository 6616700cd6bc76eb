// The records and codes of the measurement overlays: shape kinds, units, pen styles, labels, and
// the row record of a shape.
#pragma once

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QString>

#include <cstdint>

enum eShapeType : int {
    ST_RECT = 0,
    ST_ELLIPSE = 1,
    ST_POLYGON = 2,
    ST_HLINE = 3,
    ST_VLINE = 4,
    ST_ARBLINE = 5,
    ST_ARROW = 6,
    ST_POINT = 7,
    ST_ANGLE = 8,
    ST_4PTANGLE = 9,
    ST_PARALLEL = 10,
    ST_TWOPARALLELS = 11,
    ST_VERTICAL = 12,
    ST_4PTVERTICAL = 13,
    ST_CIRCLE = 14,
    ST_2PTCIRCLE = 15,
    ST_3PTCIRCLE = 16,
    ST_CURVE = 17,
    ST_ANNULUS = 18,
    ST_TWOCIRCLES = 19,
    ST_3PTTWOCIRCLES = 20,
    ST_ARC = 21,
    ST_TEXT = 22,
    ST_SCALEBAR = 23,
    ST_CALIBRATION = 24,
    ST_CROSSHLINE = 25,
    ST_CROSSVLINE = 26,
};
constexpr int kShapeTypeCount = 27;
// Shape types with an entry in the default-pen list (the cross lines have none).
constexpr int kDefaultPenCount = 25;

enum eUnit : int {
    UNIT_PIXEL = 0,
    UNIT_NM = 1,
    UNIT_UM = 2,
    UNIT_MM = 3,
    UNIT_CM = 4,
    UNIT_M = 5,
    UNIT_INCH = 6,
};

enum ePenStyle : int {
    PS_SOLID = 0,
    PS_DASH = 1,
    PS_DOT = 2,
    PS_DASHDOT = 3,
    PS_DASHDOTDOT = 4,
};
constexpr int kMaxPenWidth = 8;

// The quantity of one label line.
enum eLabel : int {
    LB_PERIMETER = 0,
    LB_AREA = 1,
    LB_LONGAXIS = 2,
    LB_SHORTAXIS = 3,
    LB_LENGTH = 4,
    LB_POSITION = 5,
    LB_ANGLE = 6,
    LB_DISTANCE = 7,
    LB_DIAMETER = 8,
    LB_WIDTH = 9,
};

// Bits of a label set.
enum eLabelBit : int32_t {
    LBB_PERIMETER = 0x1,
    LBB_AREA = 0x2,
    LBB_AXIS = 0x4,
    LBB_LENGTH = 0x8,
    LBB_POSITION = 0x10,
    LBB_ANGLE = 0x20,
    LBB_DISTANCE = 0x40,
    LBB_DIAMETER = 0x80,
    LBB_LENGTHWIDTH = 0x100,
};

// The kind of cell editor of a results-table column.
enum eItemType : int {
    IT_VISIBLE = 0,
    IT_LOCK = 1,
    IT_LABEL = 2,
    IT_PENWIDTH = 3,
    IT_PENCOLOR = 4,
    IT_PENSTYLE = 5,
    IT_STRING = 6,
    IT_TEXT = 7,
    IT_NUMBER = 8,
    IT_POINT = 9,
};

struct tagShapeLabel
{
    int32_t flags = 0;

    bool has(int32_t bit) const { return (flags & bit) != 0; }
    bool operator==(const tagShapeLabel &o) const { return flags == o.flags; }
    bool operator!=(const tagShapeLabel &o) const { return flags != o.flags; }
};

// The default pen of a shape type.
struct tagShapeProperty
{
    int type = 0;
    QString name;
    int width = 0;
    ePenStyle style = PS_SOLID;
    QColor color;
};

// One shape as a row of the results table, the property dialog and the CSV export; lengths are
// in the current unit, the area in its square, and a quantity the shape lacks is negative.
struct tagShapeItem
{
    int index = 0;
    int type = 0;
    QString name;
    bool visible = true;
    bool lock = false;
    int penWidth = 0;
    int penStyle = 0;
    QColor penColor;
    tagShapeLabel shapeLabel;
    tagShapeLabel showLabel;
    QString text;
    QPointF centerPt;
    QPointF startPt;
    QPointF endPt;
    double length = -1;
    double angle = -1;
    double diameter = -1;
    double perimeter = -1;
    double area = -1;
    double distance = -1;
    double width = -1;

    // Equal when nothing a user can edit or see differs; the index is not compared.
    bool operator==(const tagShapeItem &o) const;
    bool operator!=(const tagShapeItem &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(tagShapeItem)

// The measure mode of a manager: what a left press in its canvas does.
enum eMMode : int {
    MM_NONE = 0,
    MM_SELECT = 1,
    MM_RECT = 2,
    MM_ELLIPSE = 3,
    MM_POLYGON = 4,
    MM_CURVE = 5,
    MM_HLINE = 6,
    MM_VLINE = 7,
    MM_ARBLINE = 8,
    MM_ARROW = 9,
    MM_POINT = 10,
    MM_ANGLE = 11,
    MM_4PTANGLE = 12,
    MM_PARALLEL = 13,
    MM_TWOPARALLELS = 14,
    MM_CIRCLE = 15,
    MM_2PTCIRCLE = 16,
    MM_3PTCIRCLE = 17,
    MM_ANNULUS = 18,
    MM_TWOCIRCLES = 19,
    MM_3PTTWOCIRCLES = 20,
    MM_ARC = 21,
    MM_TEXT = 22,
    MM_SCALEBAR = 23,
    MM_CALIBRATION = 24,
    MM_VERTICAL = 25,
    MM_4PTVERTICAL = 26,
};

// Messages of a measurement manager to its canvas and the main window, and of the results table
// to the main window.
enum eMMsg : int {
    MMSG_NONE = 0,
    MMSG_UPDATE = 1, // repaint; from the table: row value1 was edited
    MMSG_CURSOR = 2, // value1 1: own cursor value2 (3 arrow, 4 move, 5 label); 2: Qt shape
    MMSG_SELECTMODE = 3, // drawing ended, back to the select tool
    MMSG_ADDED = 4, // shape inserted at value1
    MMSG_REMOVED = 5, // shape removed at value1, all for -1
    MMSG_FOCUS = 6, // the current shape changed; from the table: row value1 made current
    MMSG_TOGGLE = 7, // the shape at value1 made current and its choice toggled
    MMSG_RANGE = 8, // from the table: rows chosen, first in the low, last in the high 16 bits
};
Q_DECLARE_METATYPE(eMMsg)

// What the second value of a cursor message names: one of the canvas's own cursors (eMCursor)
// or a Qt cursor shape.
enum eMCursorKind : int {
    MCK_OWN = 1,
    MCK_QT = 2,
};

// The own cursors of a canvas named by the cursor message.
enum eMCursor : int {
    MC_ARROW = 3,
    MC_MOVE = 4,
    MC_LABELMOVE = 5,
};

// Where a measurement manager is with drawing a shape.
enum eDrawState : int {
    DS_READY = 0, // the next press begins a shape
    DS_DRAWING = 1, // a shape is being drawn
    DS_NONE = 2, // the mode draws nothing by the mouse (scale bar, calibration line)
};

// A keyboard move of the chosen shapes.
enum eDirection : int {
    DIR_NONE = 0,
    DIR_LEFT = 1,
    DIR_RIGHT = 2,
    DIR_UP = 3,
    DIR_DOWN = 4,
};

// Key-state flags of the GUI thread: bit 0 while Control is held, bit 1 while Shift is held.
// Only the results table's key handling writes them; the measurement manager reads bit 0.
extern int g_iMulti;
