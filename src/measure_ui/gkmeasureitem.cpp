/*
 * Wraps the different cell editors in one widget, so that the table can handle all its columns
 * alike. The constructor builds the editor for the kind, keeps it in m_pEditor and passes its
 * change signal on as contentChanged, after which a receiver reads the value with getContent.
 * m_eType is the only record of the class behind m_pEditor, so each static_cast depends on a check
 * of the kind. The content methods are overloaded by value type, and one that does not fit the
 * kind does nothing.
 */
#include "gkmeasureitem.h"

#include <QHBoxLayout>

#include "cbuttonitem.h"
#include "infobaseitem.h"
#include "infopointitem.h"
#include "labelitem.h"
#include "pencoloritem.h"
#include "penstyleitem.h"
#include "penwidthitem.h"

GkMeasureItem::GkMeasureItem(eItemType type, QWidget *parent)
    : QWidget(parent)
    , m_eType(type)
{
    switch (type) {
    case IT_VISIBLE: {
        // The starting values here and in the cases below only hold until the first setContent.
        auto *e = new VisibleItem(true, this);
        connect(e, &CButtonItem::buttonStateDidChange, this, &GkMeasureItem::contentChanged);
        m_pEditor = e;
        break;
    }
    case IT_LOCK: {
        auto *e = new LockItem(false, this);
        connect(e, &CButtonItem::buttonStateDidChange, this, &GkMeasureItem::contentChanged);
        m_pEditor = e;
        break;
    }
    case IT_LABEL: {
        auto *e = new LabelItem(this);
        connect(e, &LabelItem::labelStatesDidChange, this, &GkMeasureItem::contentChanged);
        m_pEditor = e;
        break;
    }
    case IT_PENWIDTH: {
        auto *e = new PenWidthItem(0, this);
        connect(e, &PenWidthItem::penWidthDidChange, this, &GkMeasureItem::contentChanged);
        m_pEditor = e;
        break;
    }
    case IT_PENCOLOR: {
        auto *e = new PenColorItem(QColor(QStringLiteral("red")), this);
        connect(e, &PenColorItem::penColorDidChange, this, &GkMeasureItem::contentChanged);
        m_pEditor = e;
        break;
    }
    case IT_PENSTYLE: {
        auto *e = new PenStyleItem(PS_SOLID, this);
        connect(e, &PenStyleItem::penStyleDidChange, this, &GkMeasureItem::contentChanged);
        m_pEditor = e;
        break;
    }
    case IT_POINT: {
        auto *e = new InfoPointItem(this);
        connect(e, &InfoPointItem::pointChannged, this, &GkMeasureItem::contentChanged);
        m_pEditor = e;
        break;
    }
    case IT_STRING:
    case IT_TEXT:
    case IT_NUMBER:
    default: {
        // A kind without an editor of its own becomes IT_STRING. m_eType itself is changed, since
        // the later switches and casts rely on it to know that an InfoBaseItem is in place.
        if (type != IT_TEXT && type != IT_NUMBER) {
            m_eType = IT_STRING;
        }
        auto *e = new InfoBaseItem(m_eType, this);
        connect(e, &InfoBaseItem::contentDidChange, this, &GkMeasureItem::contentChanged);
        m_pEditor = e;
        break;
    }
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pEditor);
    // Uses m_eType, not the argument, so that a replaced kind gets the width of its real editor.
    setMinimumWidth(minimumWidthOf(m_eType));
    if (m_eType == IT_LABEL) {
        // The column is as wide as its longest entry in the chosen language needs.
        setMinimumWidth(qMax(minimumWidth(), LabelItem::widestWidth()));
    }
}

// GkMeasureInfo also takes these widths, in pixels, as its column widths. The text and number
// kinds share the default of 100.
int GkMeasureItem::minimumWidthOf(eItemType type)
{
    switch (type) {
    case IT_VISIBLE:
    case IT_LOCK:
        return 60;
    case IT_LABEL:
    case IT_PENWIDTH:
    case IT_PENCOLOR:
    case IT_PENSTYLE:
        return 90;
    case IT_POINT:
        return 140;
    default:
        return 100;
    }
}

// Text, number and point editors are told about editable and locked separately. The others have
// only the widget's enabled state, which setLock sets as well, so for them the later of the two
// calls decides.
void GkMeasureItem::setEditable(bool const &editable)
{
    m_bEditable = editable;
    switch (m_eType) {
    case IT_STRING:
    case IT_TEXT:
    case IT_NUMBER:
        static_cast<InfoBaseItem *>(m_pEditor)->setEditable(editable);
        break;
    case IT_POINT:
        static_cast<InfoPointItem *>(m_pEditor)->setEditable(editable);
        break;
    default:
        m_pEditor->setEnabled(editable);
        break;
    }
}

// The flag is recorded for every kind, even for the lock button, which itself stays usable.
void GkMeasureItem::setLock(bool const &lock)
{
    m_bLocked = lock;
    switch (m_eType) {
    case IT_LOCK:
        break; // the lock button unlocks the row again
    case IT_STRING:
    case IT_TEXT:
    case IT_NUMBER:
        static_cast<InfoBaseItem *>(m_pEditor)->setLocked(lock);
        break;
    case IT_POINT:
        static_cast<InfoPointItem *>(m_pEditor)->setLocked(lock);
        break;
    default:
        m_pEditor->setEnabled(!lock);
        break;
    }
}

// Both button kinds derive from CButtonItem, so one cast serves them.
void GkMeasureItem::setContent(bool const &v)
{
    if (m_eType == IT_VISIBLE || m_eType == IT_LOCK) {
        static_cast<CButtonItem *>(m_pEditor)->setSelected(v);
    }
}

// Only for the pen width. An int passed to a number cell ends up here and is ignored:
// setContent(5) changes nothing there, while setContent(5.0) shows the number.
void GkMeasureItem::setContent(int const &v)
{
    if (m_eType == IT_PENWIDTH) {
        static_cast<PenWidthItem *>(m_pEditor)->setValue(v);
    }
}

// Has a name of its own because the supported and the shown labels are of the same type, which
// overloading cannot tell apart.
void GkMeasureItem::setLabelContent(tagShapeLabel const &supported)
{
    if (m_eType == IT_LABEL) {
        static_cast<LabelItem *>(m_pEditor)->setShapeLabel(supported);
    }
}

void GkMeasureItem::setContent(tagShapeLabel const &shown)
{
    if (m_eType == IT_LABEL) {
        static_cast<LabelItem *>(m_pEditor)->setShowLabel(shown);
    }
}

void GkMeasureItem::setContent(QColor const &v)
{
    if (m_eType == IT_PENCOLOR) {
        static_cast<PenColorItem *>(m_pEditor)->setPenColor(v);
    }
}

// The style's value is used as the list index, so the entries of the list must stand in the order
// of the enum; getContent relies on the same order.
void GkMeasureItem::setContent(ePenStyle const &v)
{
    if (m_eType == IT_PENSTYLE) {
        static_cast<PenStyleItem *>(m_pEditor)->setCurrentIndex(v);
    }
}

// Pass a QString, not a bare literal: a character pointer converts to bool before it converts to a
// class, so the bool overload would be called.
void GkMeasureItem::setContent(QString const &v)
{
    if (m_eType == IT_STRING || m_eType == IT_TEXT) {
        static_cast<InfoBaseItem *>(m_pEditor)->setString(v);
    }
}

void GkMeasureItem::setContent(double const &v)
{
    if (m_eType == IT_NUMBER) {
        static_cast<InfoBaseItem *>(m_pEditor)->setNumber(v);
    }
}

void GkMeasureItem::setContent(QPointF const &v)
{
    if (m_eType == IT_POINT) {
        static_cast<InfoPointItem *>(m_pEditor)->setPoint(v);
    }
}

// As in the other overloads, a null pointer or a kind that does not fit leaves the target
// untouched, so callers should give it a value first.
void GkMeasureItem::getContent(bool *v) const
{
    if (v && (m_eType == IT_VISIBLE || m_eType == IT_LOCK)) {
        *v = static_cast<CButtonItem *>(m_pEditor)->isSelected();
    }
}

void GkMeasureItem::getContent(int *v) const
{
    if (v && m_eType == IT_PENWIDTH) {
        *v = static_cast<PenWidthItem *>(m_pEditor)->value();
    }
}

void GkMeasureItem::getContent(tagShapeLabel *v) const
{
    if (v && m_eType == IT_LABEL) {
        *v = static_cast<LabelItem *>(m_pEditor)->showLabel();
    }
}

void GkMeasureItem::getContent(QColor *v) const
{
    if (v && m_eType == IT_PENCOLOR) {
        *v = static_cast<PenColorItem *>(m_pEditor)->penColor();
    }
}

void GkMeasureItem::getContent(ePenStyle *v) const
{
    if (v && m_eType == IT_PENSTYLE) {
        *v = static_cast<ePenStyle>(static_cast<PenStyleItem *>(m_pEditor)->currentIndex());
    }
}

void GkMeasureItem::getContent(QString *v) const
{
    if (v && (m_eType == IT_STRING || m_eType == IT_TEXT)) {
        *v = static_cast<InfoBaseItem *>(m_pEditor)->string();
    }
}

void GkMeasureItem::getContent(double *v) const
{
    if (v && m_eType == IT_NUMBER) {
        *v = static_cast<InfoBaseItem *>(m_pEditor)->number();
    }
}

void GkMeasureItem::getContent(QPointF *v) const
{
    if (v && m_eType == IT_POINT) {
        *v = static_cast<InfoPointItem *>(m_pEditor)->point();
    }
}

// Opens the editor for typing at the clicked place, with p measured from its left edge.
void GkMeasureItem::beginEdit(QPoint p)
{
    switch (m_eType) {
    case IT_STRING:
    case IT_TEXT:
    case IT_NUMBER:
        static_cast<InfoBaseItem *>(m_pEditor)->setEditState(true);
        break;
    case IT_POINT:
        // Passes true for a click in the left half: in an editor 140 wide, x = 60 gives true and x
        // = 70 gives false.
        static_cast<InfoPointItem *>(m_pEditor)->beginEdit(p.x() < m_pEditor->width() / 2.0);
        break;
    default:
        break; // buttons and lists react to the click themselves
    }
}
