// The main window's calibrations and units: the current calibration and resolution, the
// calibration dialogs, a new unit or resolution carried to every measurement, and the CSV export
// of the results table.
#include "mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include "gkcalibrationdlg.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkreadcalibdlg.h"
#include "gkview.h"
#include "maploader.h"
#include "measurevocabulary.h"

Calibration MainWindow::getCurCalibration() const
{
    const int i = m_pMeasureBar ? m_pMeasureBar->magnifyBox()->currentIndex() : 0;
    if (i < 1 || i - 1 >= m_calibrations.size()) {
        return Calibration { QString(), 0, 0 };
    }
    return m_calibrations[i - 1];
}

double MainWindow::getResolution() const
{
    if (m_pCurView && (m_pCurView->type() == VIEW_IMAGE || m_pCurView->type() == VIEW_PROCESSING)) {
        GkMeasureManager *manager = m_pCurView->getMManager();
        return manager ? manager->m_dResolution : 0;
    }
    return getCurCalibration().resolution;
}

int MainWindow::getUnit() const
{
    if (!(getResolution() > 0) || !m_pMeasureBar) {
        return 0;
    }
    return m_pMeasureBar->unitBox()->currentIndex();
}

void MainWindow::addCalibration(Calibration c)
{
    m_calibrations.append(c);
    m_pMeasureBar->magnifyBox()->addItem(c.magnification);
    m_pMeasureBar->setMagnifyIndex(m_pMeasureBar->magnifyBox()->count() - 1);
    m_pMeasureBar->setUnitIndex(c.unit);
}

void MainWindow::onUnitIndexChanged(int)
{
    refreshMeasurements();
}

void MainWindow::onMagnifyIndexChanged(int index)
{
    // -1 comes while the box is emptied for a refill: there is no calibration to follow yet.
    if (index < 0) {
        return;
    }
    if (index >= 1 && index - 1 < m_calibrations.size()) {
        m_pMeasureBar->setUnitIndex(m_calibrations[index - 1].unit);
    }
    refreshMeasurements();
}

void MainWindow::refreshMeasurements()
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    manager->updateAll();
    // A repaint refreshes the chosen rows only; a new unit or resolution changes every row.
    QList<tagShapeItem> items;
    manager->getShapeItemList(items);
    for (const tagShapeItem &item : qAsConst(items)) {
        m_pMeasureInfo->updateShapeItem(item);
    }
}

void MainWindow::onCalibrationClicked()
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    m_pCalibView = m_pCurView;
    manager->enableCalibration(true);
    m_pMeasureBar->enableBtn(false);
    manager->setMeasureMode(MM_SELECT);
    auto *dialog = new GkCalibrationDlg(m_calibrations, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint corner((m_pCurView->width() - 1) / 2 - dialog->width() / 2,
                        (m_pCurView->height() - 1) / 2);
    dialog->move(m_pCurView->mapToGlobal(corner));
    connect(manager,
            &GkMeasureManager::calibrationLengthChanged,
            dialog,
            &GkCalibrationDlg::onLengthChanged);
    connect(
        dialog, &GkCalibrationDlg::calibrationComplete, this, &MainWindow::onCalibrationComplete);
    dialog->show();
}

void MainWindow::onCalibrationComplete(Calibration c)
{
    // The calibration ends on the view it started on, whichever tab is current now.
    GkView *view = m_pCalibView ? m_pCalibView.data() : m_pCurView;
    m_pCalibView = nullptr;
    GkMeasureManager *manager = view ? view->getMManager() : nullptr;
    if (manager) {
        manager->enableCalibration(false);
    }
    m_pMeasureBar->enableBtn(true);
    if (c.magnification.isEmpty()) {
        return;
    }
    addCalibration(c);
    if (manager) {
        manager->updateAll();
    }
}

void MainWindow::onResLabelDoubleClicked()
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    GkReadCalibDlg dialog(m_calibrations, manager->m_dResolution, this);
    m_pMeasureInfo->choseAllShapes(false);
    if (dialog.exec() == QDialog::Accepted) {
        manager->m_dResolution = dialog.resolution();
        refreshMeasurements();
    }
    updateStatusBar();
    m_pMeasureInfo->cancelChose(false);
}

void MainWindow::onExportClicked()
{
    QStringList header = getExportHeader(true);
    if (header.size() > 2) {
        header.removeAt(2);
    }
    QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const tagShapeItem &record : m_pMeasureInfo->records()) {
        if (record.visible) {
            text += formatShapeItem(record) + QLatin1Char('\n');
        }
    }
    QString name;
    {
        QFileDialog dialog(
            this, QString(), m_strLastFolder, gkText("ids_filtercsv") + QStringLiteral(" (*.csv)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        // Added by the dialog to a name without an extension, before it asks about replacing.
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return;
        }
        name = dialog.selectedFiles().first();
    }
    if (name.isEmpty()) {
        return;
    }
    // A table is always written as one: a name with another extension gets ".csv" too, and a
    // file that already has that name is replaced only when the user says so.
    if (!name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        name += QLatin1String(".csv");
        if (QFileInfo::exists(name)) {
            const QString question
                = fillPlaceholders(gkText("ids_replacefile"),
                                   "%s",
                                   { QDir::toNativeSeparators(name).toHtmlEscaped() });
            if (GkMessageBox(this, question, MSG_YES | MSG_NO, MSG_NO).display() != MSG_YES) {
                return;
            }
        }
    }
    // Written beside the target and renamed over it, so a full disk leaves an older export whole.
    QSaveFile file(name);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Text);
    if (written) {
        QTextStream out(&file);
        out.setCodec("UTF-8");
        out << text;
        out.flush();
        written = out.status() == QTextStream::Ok && file.commit();
    }
    if (!written) {
        const QString message = fillPlaceholders(
            gkText("ids_exportfail"), "%s", { QDir::toNativeSeparators(name).toHtmlEscaped() });
        GkMessageBox(this, message, MSG_OK, MSG_OK).display();
        return;
    }
    m_strLastFolder = QFileInfo(name).absolutePath();
}
