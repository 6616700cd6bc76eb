/*
 * Moves one shape record into widgets and back. setShapeItem() keeps the record in m_item and
 * spreads it over the name, lock, sheet and pen editors; curShapeItem() starts from a copy of
 * m_item and overwrites what the editors hold, so fields without an editor survive. The sheet's
 * rows are fixed in the constructor, where m_names and m_fields run in parallel: row i shows the
 * quantity m_fields[i]. OK compares the gathered record with m_item to decide between accept and
 * reject.
 */
#include "infodialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogparts.h"
#include "gkmeasureenv.h"
#include "gkmeasureitem.h"
#include "gkshape.h"
#include "infopointitem.h"
#include "infotable.h"
#include "maploader.h"
#include "measurevocabulary.h"
#include "pencoloritem.h"
#include "penstyleitem.h"
#include "penwidthitem.h"

namespace {

constexpr int kSheetColumnWidth = 140;

} // namespace

InfoDialog::InfoDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(gkText("ids_property"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);

    auto *basic = new QGroupBox(gkText("ids_basic"), this);
    auto *basicGrid = new QGridLayout(basic);
    m_pTypeLabel = new QLabel(QStringLiteral("type"), basic);
    m_pNameEdit = new QLineEdit(basic);
    m_pVisibleBox = new QCheckBox(gkText("ids_layer0"), basic);
    m_pLockBox = new QCheckBox(gkText("ids_lock"), basic);
    basicGrid->addWidget(new QLabel(gkText("ids_type"), basic), 0, 0);
    basicGrid->addWidget(m_pTypeLabel, 0, 1);
    basicGrid->addWidget(new QLabel(gkText("ids_name"), basic), 1, 0);
    basicGrid->addWidget(m_pNameEdit, 1, 1);
    basicGrid->addWidget(m_pVisibleBox, 2, 0);
    basicGrid->addWidget(m_pLockBox, 2, 1);
    connect(m_pLockBox, &QCheckBox::toggled, this, &InfoDialog::onLockBoxToggled);

    // These four have their own widgets in the group above, so they get no sheet row. The match is
    // by displayed text, the same text the measure list returns.
    const QStringList excluded
        = { gkText("ids_layer0"), gkText("ids_lock"), gkText("ids_type"), gkText("ids_name") };
    const QStringList measures = getMeasureList(true);
    for (int i = 0; i < measures.size(); ++i) {
        if (!excluded.contains(measures[i])) {
            m_names << measures[i];
            // The place in the full list is kept, not the row, because the switches below compare
            // it with Field. The order of getMeasureList(true) and of Field must therefore agree,
            // and no name past F_WIDTH may get a row: the default branches would index beyond
            // their seven entries.
            m_fields << i;
        }
    }
    auto *sheetGroup = new QGroupBox(this);
    m_pSheet = new InfoTable(m_names, false, sheetGroup);
    m_pSheet->setColumnCount(1);
    m_pSheet->setColumnWidth(0, kSheetColumnWidth);
    // The row headings take what the size hint leaves beside the single column: a hint of 300
    // would give them 160.
    m_pSheet->verticalHeader()->setFixedWidth(m_pSheet->sizeHint().width() - kSheetColumnWidth);
    for (int i = 0; i < m_names.size(); ++i) {
        auto *editor = new GkMeasureItem(itemType(m_names[i]), m_pSheet);
        m_pSheet->setCellWidget(i, 0, editor);
        // Points alone are checked while the dialog is open, since they have limits to keep. The
        // other rows are simply read when OK is pressed.
        if (m_fields[i] == F_CENTER || m_fields[i] == F_START || m_fields[i] == F_END) {
            connect(editor, &GkMeasureItem::contentChanged, this, [this, editor] {
                onPointEdited(editor);
            });
        }
    }
    auto *sheetLayout = new QVBoxLayout(sheetGroup);
    sheetLayout->addWidget(m_pSheet);

    auto *appearance = new QGroupBox(gkText("ids_appearance"), this);
    auto *penGrid = new QGridLayout(appearance);
    m_pPenWidth = new PenWidthItem(0, appearance);
    m_pPenColor = new PenColorItem(QColor(QStringLiteral("red")), appearance);
    m_pPenStyle = new PenStyleItem(PS_SOLID, appearance);
    penGrid->addWidget(new QLabel(gkText("ids_linewidth"), appearance), 0, 0);
    penGrid->addWidget(m_pPenWidth, 0, 1);
    penGrid->addWidget(new QLabel(gkText("ids_linecolor"), appearance), 1, 0);
    penGrid->addWidget(m_pPenColor, 1, 1);
    penGrid->addWidget(new QLabel(gkText("ids_linestyle"), appearance), 2, 0);
    penGrid->addWidget(m_pPenStyle, 2, 1);
    // The flag is raised by a change of entry made in code as well as by the user's pick, so
    // setShapeItem() has to lower it again after loading a colour.
    connect(
        m_pPenColor, &PenColorItem::penColorDidChange, this, [this] { m_bColorChanged = true; });

    auto *buttons = newCancelOkRow(this, &m_pCancel, &m_pOk);
    connect(m_pCancel, &QPushButton::released, this, &QDialog::reject);
    connect(m_pOk, &QPushButton::released, this, &InfoDialog::onAccepted);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(basic);
    layout->addWidget(sheetGroup);
    layout->addWidget(appearance);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

QPointF InfoDialog::clampToPicture(QPointF const &p)
{
    // The limits are pixel sizes times the size of a pixel in the current unit; without a
    // resolution they stay in pixels. For a picture 1000 pixels wide and a ratio of 0.5, maxX is
    // 500, and an x of 620 becomes 500.
    const double resolution = measureResolution();
    const double ratio
        = resolution > 0 ? px2UnitRatio(resolution, static_cast<eUnit>(measureUnit())) : 1.0;
    const double maxX = GkShape::m_fW * ratio;
    const double maxY = GkShape::m_fH * ratio;
    QPointF q = p;
    // With 0.0 as the first argument, std::max also turns a NaN into 0.
    q.setX(std::max(0.0, q.x()));
    q.setY(std::max(0.0, q.y()));
    if (maxX > 0 && q.x() > maxX) {
        q.setX(maxX);
    }
    if (maxY > 0 && q.y() > maxY) {
        q.setY(maxY);
    }
    return q;
}

void InfoDialog::setShapeItem(tagShapeItem const &item)
{
    m_item = item;
    m_pTypeLabel->setText(typeToString(static_cast<eShapeType>(item.type)));
    m_pNameEdit->setText(item.name);
    m_pVisibleBox->setChecked(item.visible);
    m_pLockBox->setChecked(item.lock);
    // setChecked() emits toggled only when the state changes, so the enabled states are set here
    // directly for a record whose lock equals the box's old state.
    onLockBoxToggled(item.lock);
    m_pPenWidth->setValue(item.penWidth);
    m_pPenColor->setPenColor(item.penColor);
    m_pPenStyle->setCurrentIndex(item.penStyle);
    // Must follow setPenColor(), which can move the entry and so raise the flag without the user
    // having picked anything.
    m_bColorChanged = false;
    fillTableItems(0, 0, item);
}

void InfoDialog::fillTableItems(int row, int column, tagShapeItem const &item)
{
    // InfoTable starts an edit when the clicked row is already current. With no current cell after
    // loading, the first click on a row selects it and does not edit.
    m_pSheet->setCurrentCell(-1, -1);
    for (int i = 0; i < m_fields.size(); ++i) {
        auto *editor = qobject_cast<GkMeasureItem *>(m_pSheet->cellWidget(row + i, column));
        if (!editor) {
            continue;
        }
        bool hidden = false;
        bool editable = false;
        switch (m_fields[i]) {
        case F_LABEL:
            editor->setLabelContent(item.shapeLabel);
            editor->setContent(item.showLabel);
            editable = true;
            break;
        case F_TEXT:
            // A null text means the shape has none and hides the row; an empty text that is not
            // null stays visible and can be typed into.
            hidden = item.text.isNull();
            editable = !hidden;
            editor->setEditable(editable);
            editor->setContent(item.text);
            break;
        case F_CENTER:
        case F_START:
        case F_END: {
            const QPointF &p = m_fields[i] == F_CENTER ? item.centerPt
                : m_fields[i] == F_START               ? item.startPt
                                                       : item.endPt;
            hidden = InfoPointItem::isNullPoint(p);
            editable = !hidden;
            editor->setContent(p);
            // Gives onPointEdited() a point to fall back on for the very first edit.
            m_takenPoints[editor] = p;
            break;
        }
        default: {
            // The array follows the order of Field from F_DIAMETER on: F_LENGTH is 8, F_DIAMETER
            // is 5, and entry 3 is the length. A negative value means the shape lacks the
            // quantity, and its row is hidden. These rows stay read-only, as editable is left
            // false.
            const double values[] = { item.diameter, item.perimeter, item.area, item.length,
                                      item.angle,    item.distance,  item.width };
            const double v = values[m_fields[i] - F_DIAMETER];
            hidden = v < 0;
            editor->setContent(v);
            break;
        }
        }
        editor->setEditable(editable);
        m_pSheet->setRowHidden(row + i, hidden);
    }
}

tagShapeItem InfoDialog::curShapeItem() const
{
    tagShapeItem item = m_item;
    item.name = m_pNameEdit->text();
    item.visible = m_pVisibleBox->isChecked();
    item.lock = m_pLockBox->isChecked();
    item.penWidth = m_pPenWidth->value();
    // A colour outside the list shows as the first entry, red. Reading the editor regardless would
    // turn such a shape red when only its name was edited.
    if (m_bColorChanged) {
        item.penColor = m_pPenColor->penColor();
    }
    item.penStyle = m_pPenStyle->currentIndex();
    for (int i = 0; i < m_fields.size(); ++i) {
        auto *editor = qobject_cast<GkMeasureItem *>(m_pSheet->cellWidget(i, 0));
        if (!editor) {
            continue;
        }
        switch (m_fields[i]) {
        case F_LABEL:
            editor->getContent(&item.showLabel);
            break;
        case F_TEXT: {
            QString text;
            editor->getContent(&text);
            // A null text leaves the record's own text as it was.
            if (!text.isNull()) {
                item.text = text;
            }
            break;
        }
        case F_CENTER:
        case F_START:
        case F_END: {
            QPointF p;
            editor->getContent(&p);
            const QPointF taken = clampToPicture(p);
            // Both points are tested because clamping can itself produce (0, 0): a typed (-5, -2)
            // ends there. The record then keeps its old point instead of losing it.
            if (!InfoPointItem::isNullPoint(p) && !InfoPointItem::isNullPoint(taken)) {
                QPointF &field = m_fields[i] == F_CENTER ? item.centerPt
                    : m_fields[i] == F_START             ? item.startPt
                                                         : item.endPt;
                field = taken;
            }
            break;
        }
        default: {
            double v = -1;
            editor->getContent(&v);
            // A negative number stands for no value, so the field of the record is left alone.
            if (v >= 0) {
                double *fields[] = { &item.diameter, &item.perimeter, &item.area, &item.length,
                                     &item.angle,    &item.distance,  &item.width };
                *fields[m_fields[i] - F_DIAMETER] = v;
            }
            break;
        }
        }
    }
    return item;
}

void InfoDialog::onPointEdited(GkMeasureItem *editor)
{
    QPointF typed;
    editor->getContent(&typed);
    QPointF taken = clampToPicture(typed);
    // Clamped the moment it is typed, so that the cell shows what OK will take; a point that
    // would be (0, 0) stands for no point and gives way to the one taken before.
    if (InfoPointItem::isNullPoint(typed) || InfoPointItem::isNullPoint(taken)) {
        // With (12, 8) held, an entry of (-5, 0) clamps to (0, 0), so the cell goes back to (12,
        // 8).
        taken = m_takenPoints.value(editor);
    }
    // Stored after the fallback, so the next rejected entry returns to the last accepted point and
    // not to the loaded one.
    m_takenPoints[editor] = taken;
    // Writing a point reports nothing.
    editor->setContent(taken);
}

void InfoDialog::onLockBoxToggled(bool locked)
{
    // The lock box and the buttons stay enabled, so that a locked shape can be unlocked and the
    // change confirmed.
    m_pVisibleBox->setEnabled(!locked);
    m_pNameEdit->setEnabled(!locked);
    m_pSheet->setEnabled(!locked);
    m_pPenWidth->setEnabled(!locked);
    m_pPenColor->setEnabled(!locked);
    m_pPenStyle->setEnabled(!locked);
}

void InfoDialog::onAccepted()
{
    const tagShapeItem item = curShapeItem();
    if (item == m_item) {
        reject();
        return;
    }
    // Stored before accept(), which emits accepted: a slot that calls shapeItem() then already
    // gets the edited record.
    m_item = item;
    accept();
}
