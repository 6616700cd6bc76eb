/*
 * Shows calibrations in a two-column table and lets the user edit, delete or clear them. Row i of
 * the table stands for entry i of m_calibrations, so a change has to reach both. The edit and
 * delete actions find their entry through currentRow, and updateButtons uses the same answer to
 * enable their buttons. setCalibrations loads a fresh copy of a list, and calibrations hands back
 * the current state.
 */
#include "gkcalibmanagerpanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "gkcalibeditdlg.h"
#include "gkmessagebox.h"
#include "maploader.h"

namespace {

// The item has no owner until setItem gives it to the table.
QTableWidgetItem *centredItem(QString const &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

GkCalibManagerPanel::GkCalibManagerPanel(QWidget *parent)
    : QWidget(parent)
{
    // Named so that tests and style sheets can find them.
    m_pTable = new QTableWidget(0, 2, this);
    m_pTable->setObjectName("table");
    m_pTable->setHorizontalHeaderLabels({ gkText("ids_name"), gkText("ids_res") });
    m_pTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_pTable->horizontalHeader()->setStretchLastSection(true);
    m_pTable->horizontalHeader()->setHighlightSections(false);
    m_pTable->verticalHeader()->hide();
    m_pTable->verticalHeader()->setDefaultSectionSize(20);
    // currentRow depends on this: selectedRows reports only rows that are selected across all
    // columns.
    m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // Text typed into a cell would change the table but not m_calibrations, so editing goes
    // through the dialog.
    m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_pEdit = new QPushButton(gkText("ids_edit"), this);
    m_pEdit->setObjectName("edit");
    m_pEdit->setEnabled(false);
    m_pDelete = new QPushButton(gkText("ids_del"), this);
    m_pDelete->setObjectName("delete");
    m_pDelete->setEnabled(false);
    // Nothing to clear until a list is given.
    m_pClear = new QPushButton(gkText("IDD_MAG.cla"), this);
    m_pClear->setObjectName("clear");
    m_pClear->setEnabled(false);

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(m_pEdit);
    buttons->addWidget(m_pDelete);
    buttons->addWidget(m_pClear);
    buttons->addStretch(1);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_pTable);
    layout->addLayout(buttons);

    // Edit and delete follow the chosen row, however it was chosen (a click, the keys, the list
    // given, a row deleted).
    connect(m_pTable->selectionModel(),
            &QItemSelectionModel::selectionChanged,
            this,
            &GkCalibManagerPanel::updateButtons);
    connect(m_pTable, &QTableWidget::itemClicked, this, &GkCalibManagerPanel::onItemClicked);
    connect(m_pTable,
            &QTableWidget::itemDoubleClicked,
            this,
            &GkCalibManagerPanel::onItemDoubleClicked);
    connect(m_pEdit, &QPushButton::clicked, this, &GkCalibManagerPanel::onEditBtnClicked);
    connect(m_pDelete, &QPushButton::clicked, this, &GkCalibManagerPanel::onDeleteBtnClicked);
    connect(m_pClear, &QPushButton::clicked, this, &GkCalibManagerPanel::onClearBtnClicked);
}

void GkCalibManagerPanel::setCalibrations(QList<Calibration> const &calibrations)
{
    // The old rows go while m_calibrations still holds the old list, so a selection change during
    // the removal finds rows and entries that match.
    m_pTable->setRowCount(0);
    m_pClear->setEnabled(!calibrations.isEmpty());
    m_calibrations = calibrations;
    m_pTable->setRowCount(m_calibrations.size());
    for (int row = 0; row < m_calibrations.size(); ++row) {
        // A new cell has no item and item() would return null, so both cells get one before
        // showRow writes to them.
        m_pTable->setItem(row, 0, centredItem(QString()));
        m_pTable->setItem(row, 1, centredItem(QString()));
        showRow(row);
    }
    if (!m_calibrations.isEmpty()) {
        // The last row is the chosen one, and the one edit and delete act on.
        const int last = m_calibrations.size() - 1;
        // The current cell is where the arrow keys start from; the selected range is what
        // currentRow reads.
        m_pTable->setCurrentCell(last, 0);
        m_pTable->setRangeSelected(QTableWidgetSelectionRange(last, 0, last, 1), true);
    }
    // An empty list may bring no selection change, so the buttons are also set directly.
    updateButtons();
}

void GkCalibManagerPanel::editCalibration()
{
    const int row = currentRow();
    if (row < 0) {
        return;
    }
    // The dialog edits a copy of the entry; unless it is accepted, list and table stay as they
    // were.
    GkCalibEditDlg dialog(m_calibrations[row], m_calibrations, this);
    if (dialog.exec() == QDialog::Accepted) {
        m_calibrations[row] = dialog.getCalibration();
        showRow(row);
    }
}

void GkCalibManagerPanel::onItemClicked(QTableWidgetItem *)
{
    updateButtons();
}

void GkCalibManagerPanel::updateButtons()
{
    const bool chosen = currentRow() >= 0;
    m_pEdit->setEnabled(chosen);
    m_pDelete->setEnabled(chosen);
}

void GkCalibManagerPanel::onItemDoubleClicked(QTableWidgetItem *)
{
    editCalibration();
}

void GkCalibManagerPanel::onEditBtnClicked()
{
    editCalibration();
}

void GkCalibManagerPanel::onDeleteBtnClicked()
{
    const int row = currentRow();
    if (row < 0) {
        return;
    }
    if (GkMessageBox(this, gkText("ids_deleteitem"), MSG_OK | MSG_CANCEL, MSG_OK).display()
        != MSG_OK) {
        return;
    }
    // The entry goes from the list and the row from the table at the same index, so later ones
    // move up alike: after deleting row 1 of 3, the former row 2 is row 1 in both.
    m_calibrations.removeAt(row);
    m_pTable->removeRow(row);
    m_pClear->setEnabled(!m_calibrations.isEmpty());
    // Removing a row can move the selection while the table still has its old numbering. Old row 2
    // is then beyond a list cut to two entries and counts as not chosen, so the buttons are set
    // again now that both sides agree.
    updateButtons();
}

void GkCalibManagerPanel::onClearBtnClicked()
{
    if (GkMessageBox(this, gkText("ids_deleteallitem"), MSG_OK | MSG_CANCEL, MSG_OK).display()
        != MSG_OK) {
        return;
    }
    // With the list emptied first, currentRow answers -1 for whatever selection is left while the
    // rows go.
    m_calibrations.clear();
    m_pTable->setRowCount(0);
    m_pClear->setEnabled(false);
    updateButtons();
}

// The row must exist in both the list and the table, with items in both cells.
void GkCalibManagerPanel::showRow(int row)
{
    m_pTable->item(row, 0)->setText(m_calibrations[row].magnification);
    // The rounding is for display only; the list keeps the full value, and the edit dialog is
    // given that one.
    m_pTable->item(row, 1)->setText(QString::number(m_calibrations[row].resolution, 'f', 2));
}

int GkCalibManagerPanel::currentRow() const
{
    // The chosen row: the one shown selected, which in this single-row table is the current row.
    const QModelIndexList rows = m_pTable->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return -1;
    }
    const int row = rows.first().row();
    // A row without an entry also gives -1, so callers need only test for a negative value before
    // indexing the list.
    return row >= 0 && row < m_calibrations.size() ? row : -1;
}
