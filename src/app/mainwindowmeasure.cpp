// The main window's measurement bridge: the measurement tool bar, the current view's measurement
// manager and the results table kept in step, and the services the measurements ask of the shell.
#include "mainwindow.h"

#include <QComboBox>

#include "gkimageview.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkproview.h"
#include "gkscalebardlg.h"
#include "gkshape.h"
#include "gktabwidget.h"
#include "gkview.h"
#include "infodialog.h"
#include "maploader.h"
#include "measurevocabulary.h"
#include "texteditdialog.h"

// Messages pass in two directions between the current view's measurement manager and the results
// table. What happens on the canvas arrives in onRecvCustomMsg and changes rows; what the user
// does in the table arrives in onRecvTableMsg and changes shapes. Both sides name a shape by its
// index in the manager's list, so table and list must keep the same order. The manager is looked
// up through m_pCurView on each call, and handlers that need one return when there is none.
// resetMeasureStatus rebuilds the table from the current manager, and the last methods answer what
// measurement code asks about view, pens and dialogs.
GkMeasureManager *MainWindow::currentManager() const
{
    return m_pCurView ? m_pCurView->getMManager() : nullptr;
}

// The button code falls into one of three groups: 0 to 23 choose a drawing mode, 28 to 31 move by
// one step, and 32 deletes after a question. Other codes, 24 to 27 among them, do nothing.
void MainWindow::onShapeClicked(eActType act)
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    // Indexed by the button code, so the order must follow eActType: code 4 gives MM_ARROW and
    // code 23, the last entry, MM_TEXT. A new entry also needs the upper bound of the test below
    // raised.
    static const int modes[]
        = { MM_SELECT,        MM_POINT,       MM_ANGLE,     MM_4PTANGLE,  MM_ARROW,
            MM_ARBLINE,       MM_HLINE,       MM_VLINE,     MM_PARALLEL,  MM_TWOPARALLELS,
            MM_VERTICAL,      MM_4PTVERTICAL, MM_ARC,       MM_CURVE,     MM_RECT,
            MM_ELLIPSE,       MM_CIRCLE,      MM_2PTCIRCLE, MM_3PTCIRCLE, MM_TWOCIRCLES,
            MM_3PTTWOCIRCLES, MM_ANNULUS,     MM_POLYGON,   MM_TEXT };
    const int code = act;
    if (code >= 0 && code <= 23) {
        manager->setMeasureMode(static_cast<eMMode>(modes[code]));
    } else if (code >= 28 && code <= 31) {
        // Codes 28 to 31 become directions 1 to 4, so the values of eDirection must keep that
        // order.
        manager->move(static_cast<eDirection>(code - 27), 1);
    } else if (code == 32) {
        const unsigned int answer
            = GkMessageBox(this, gkText("ids_deleteitem"), MSG_OK | MSG_CANCEL, MSG_OK).display();
        if (answer & MSG_OK) {
            manager->rmShape();
        }
    }
}

// The value is a row index for MMSG_ADDED, MMSG_REMOVED and MMSG_TOGGLE. MMSG_UPDATE and
// MMSG_FOCUS ignore it and ask the manager which shapes are meant.
void MainWindow::onRecvCustomMsg(eMMsg msg, int value)
{
    switch (msg) {
    case MMSG_UPDATE:
        updateMMInfoItem();
        break;
    case MMSG_SELECTMODE:
        m_pMeasureBar->setSelectMode();
        break;
    case MMSG_ADDED:
        addMMInfoItem(value);
        break;
    case MMSG_REMOVED:
        removeMMInfoItem(value);
        break;
    case MMSG_FOCUS:
        selectMMInfoItem();
        break;
    case MMSG_TOGGLE:
        selectMMInfoItem(value);
        break;
    default:
        break;
    }
}

// The value is a table row, except for MMSG_RANGE, where one int carries both ends of the range
// and has to be decoded first.
void MainWindow::onRecvTableMsg(eMMsg msg, int value)
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    switch (msg) {
    case MMSG_UPDATE:
        manager->updateShapeWithInfo(m_pMeasureInfo->getShapeItem(value));
        break;
    case MMSG_FOCUS:
        manager->setCurShapeByIndex(value);
        break;
    case MMSG_TOGGLE:
        manager->choseShape(value);
        break;
    case MMSG_RANGE: {
        // -1 is the choice cleared, not a range: decoded as such, so that nothing stays chosen
        // on the canvas that the table shows as unchosen.
        int first = -1, last = -1;
        GkMeasureInfo::decodeRange(value, &first, &last);
        manager->choseShape(first, last);
        break;
    }
    default:
        break;
    }
}

void MainWindow::addMMInfoItem(int index)
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    const QList<GkShape *> shapes = manager->getShapeListRef();
    if (index >= 0 && index < shapes.size()) {
        tagShapeItem item;
        shapes[index]->getInfo(index, &item);
        m_pMeasureInfo->addShapeItem(item);
    }
    // Reached for an index out of range too, so the bar's state follows the real row count whether
    // or not a row was added.
    m_pMeasureBar->setEnable(m_pMeasureInfo->rowCount() > 0);
}

void MainWindow::updateMMInfoItem()
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    for (GkShape *shape : manager->getShapeListRef()) {
        // Limited to focused, visible and unlocked shapes, so other rows keep their old text. A
        // change that touches every shape needs refreshMeasurements instead.
        if (shape->m_bFocus && shape->m_bVisible && !shape->m_bLock) {
            tagShapeItem item;
            shape->getInfo(manager->indexOf(shape), &item);
            m_pMeasureInfo->updateShapeItem(item);
        }
    }
}

// Needs no manager: the index goes straight to the table, and the bar is told when the last row
// has gone.
void MainWindow::removeMMInfoItem(int index)
{
    m_pMeasureInfo->rmShapeItem(index);
    m_pMeasureBar->setEnable(m_pMeasureInfo->rowCount() > 0);
}

void MainWindow::selectMMInfoItem()
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    // A focus change passes true here, while the toggle overload below passes false and takes its
    // row from the message.
    m_pMeasureInfo->choseShapeItem(manager->indexOf(manager->m_curShape), true);
}

void MainWindow::selectMMInfoItem(const int &row)
{
    m_pMeasureInfo->choseShapeItem(row, false);
}

void MainWindow::resetMeasureStatus()
{
    // The old rows have to go first, because the loop at the end appends the current manager's
    // shapes and would otherwise add them to those of another view.
    m_pMeasureInfo->rmShapeItem(-1);
    m_pMeasureBar->setEnabled(m_pCurView != nullptr);
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    manager->setMeasureMode(MM_SELECT);
    QList<tagShapeItem> items;
    manager->getShapeItemList(items);
    for (const tagShapeItem &item : items) {
        m_pMeasureInfo->addShapeItem(item);
    }
}

// A picture that still has to be saved for the first time stays savable whatever the undo state.
// For one already saved, the save action and the tab's mark follow the measurements: drawing a
// shape turns them on, and undoing back to the start turns them off. Other view types are left
// alone.
void MainWindow::onCanUndoChanged(bool canUndo)
{
    if (!m_pCurView) {
        return;
    }
    bool follows = false;
    // The casts below are unchecked and rely on type() naming the view's real class.
    if (m_pCurView->type() == VIEW_IMAGE) {
        follows = !static_cast<GkImageView *>(m_pCurView)->m_bUnsaved;
    } else if (m_pCurView->type() == VIEW_PROCESSING) {
        follows = static_cast<GkProView *>(m_pCurView)->m_bSaved;
    }
    if (follows) {
        m_pSaveAction->setEnabled(canUndo);
        m_pTabWidget->setToSave(canUndo);
    }
}

void MainWindow::onDeleteAllClicked()
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    const unsigned int answer
        = GkMessageBox(this, gkText("ids_deleteallitem"), MSG_OK | MSG_CANCEL, MSG_OK).display();
    if (answer & MSG_OK) {
        manager->rmAllShapes();
    }
}

void MainWindow::onScaleBarClicked()
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    manager->setMeasureMode(MM_SELECT);
    // The entry "NA" means that no calibration is chosen, so the first argument tells the dialog
    // whether there is one.
    GkScaleBarDlg dialog(m_pMeasureBar->magnifyBox()->currentText() != QLatin1String("NA"),
                         getCurCalibration().unit,
                         this);
    // An accepted dialog with a length of zero or less sets no scale bar.
    if (dialog.exec() == QDialog::Accepted && dialog.getLength() > 0) {
        manager->setScaleBar(dialog.getLength(), static_cast<eUnit>(dialog.getUnit()));
    }
}

// Measurement shell services

double MainWindow::currentViewScale() const
{
    // Zero stands for no view, so a caller must test for it before dividing.
    return m_pCurView ? m_pCurView->getScale() : 0.0;
}

// The position in m_defaultPens is the shape type. A type outside the list, as when the settings
// are not loaded yet, gets its default colour and leaves the other fields as tagShapeProperty sets
// them.
tagShapeProperty MainWindow::defaultPen(int type) const
{
    if (type >= 0 && type < m_defaultPens.size()) {
        return m_defaultPens[type];
    }
    tagShapeProperty pen;
    pen.type = type;
    pen.color = getDefColor(static_cast<eShapeType>(type));
    return pen;
}

double MainWindow::getWidth2Image() const
{
    return m_pCurView ? m_pCurView->getWidth2Image() : 0.0;
}

QPointF MainWindow::getCenter2Image() const
{
    return m_pCurView ? m_pCurView->getCenter2Image() : QPointF(0, 0);
}

// The text is written only on acceptance, so a cancelled dialog leaves the caller's string as it
// was. The cast is needed because the method is const but the dialog's parent must not be.
bool MainWindow::runTextEditDialog(QString &text) const
{
    TextEditDialog dialog(QString(), const_cast<MainWindow *>(this));
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    text = dialog.getTextString();
    return true;
}

// The item goes both ways: it fills the dialog and is overwritten only when the user accepts.
bool MainWindow::runInfoDialog(tagShapeItem &item) const
{
    InfoDialog dialog(const_cast<MainWindow *>(this));
    dialog.setShapeItem(item);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    item = dialog.shapeItem();
    return true;
}
