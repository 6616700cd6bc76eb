// The main window's tabs and views: making views, adding them as tabs, following the current tab
// on the tool bar and status bar, opening, saving and triggered pictures, and the views' host.
#include "mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>

#include "gkctrlpanel.h"
#include "gkedfview.h"
#include "gkexiv2manager.h"
#include "gkimageview.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkpicturefile.h"
#include "gkpicturereader.h"
#include "gksavepanel.h"
#include "gkshape.h"
#include "gkstatusbaritem.h"
#include "gkstitchview.h"
#include "gktabwidget.h"
#include "gktriggeroptiondlg.h"
#include "gkview.h"
#include "gkzoom.h"
#include "maploader.h"
#include "measurevocabulary.h"

GkView *MainWindow::createImageView(bool unsaved)
{
    return new GkImageView(unsaved, m_pTabWidget);
}

GkView *MainWindow::createEdfView(ePOS pos)
{
    return new GkEdfView(m_pTabWidget, pos);
}

GkView *MainWindow::createStitchView()
{
    return new GkStitchView(m_pTabWidget);
}

void MainWindow::addViewTab(
    GkView *view, QString title, int width, int height, double resolution, bool makeCurrent)
{
    if (!view) {
        return;
    }
    // Done before the new tab exists, while the manager fetched is still that of the view being
    // left.
    if (GkMeasureManager *manager = currentManager()) {
        manager->setMeasureMode(MM_SELECT);
    }
    // Repainting stays off until the tab is complete, so the window is not drawn with a
    // half-prepared view. No return may be added between here and setUpdatesEnabled(true), or the
    // window would stay frozen.
    setUpdatesEnabled(false);
    connect(view, &GkView::customMeasureMsg, this, &MainWindow::onRecvCustomMsg);
    connect(view, &GkView::scaleIndexChanged, m_pZoomBox, &QComboBox::setCurrentIndex);
    connect(view, &GkView::close, m_pCtrlPanel, &GkCtrlPanel::closeView);
    connect(view, &GkView::canvChanged, this, &MainWindow::updateStatusBar);
    connect(view, &GkView::canUndoChanged, this, &MainWindow::onCanUndoChanged);
    // An empty title becomes a bare number, and the translated EDF and stitch titles get a number
    // of their own appended: with m_iEdfTabs at 2, the next EDF tab ends in 3. Any other title,
    // such as a file name, is kept. The comparison is with the translated text, so callers must
    // pass the same gkText result.
    if (title.isEmpty()) {
        title = QString::number(++m_iImageTabs);
    } else if (title == gkText("ids_edf")) {
        title += QString::number(++m_iEdfTabs);
    } else if (title == gkText("ids_stitch")) {
        title += QString::number(++m_iStitchTabs);
    }
    // The star marks a view that can be saved; onSaveImage later replaces the whole tab text with
    // the saved name.
    if (view->saveEnabled()) {
        title += QLatin1Char('*');
    }
    view->setInitSize(width, height);
    if (GkMeasureManager *manager = view->getMManager()) {
        // Assigned before updateAll, which would otherwise run with the manager's earlier
        // resolution.
        manager->m_dResolution = resolution;
        manager->updateAll();
    }
    // A tab widget makes its first page current by itself, even with makeCurrent false, so size
    // and resolution must be set by now.
    m_pTabWidget->addTab(view, title);
    if (makeCurrent) {
        m_pTabWidget->setCurrentWidget(view);
    }
    setUpdatesEnabled(true);
}

GkView *MainWindow::currentView() const
{
    return m_pCurView;
}

void MainWindow::enableHandleScale(bool enable)
{
    m_pZoomBox->setEnabled(enable);
}

// With no tab left the index is -1 and widget() returns null; that case and a page that is not a
// GkView both end in the branch that switches the controls off.
void MainWindow::onCurTabChanged(int index)
{
    // Replaced first, because updateStatusBar and the zoom slot work on m_pCurView rather than on
    // the index.
    m_pCurView = qobject_cast<GkView *>(m_pTabWidget->widget(index));
    resetMeasureStatus();
    if (m_pCurView) {
        m_pCurView->resetMManager();
        // The scale list must be filled before setCurrentIndex below, which cannot select an entry
        // that is not there.
        if (m_pZoomBox->count() <= 1) {
            initZoomComboBox();
        }
        m_pZoomBox->setEnabled(true);
        // Fitting comes before getScaleIndex is read, so that the box shows the scale the view has
        // after fitting.
        if (!m_pCurView->m_bFitted) {
            m_pCurView->fitWindow();
        }
        m_pZoomBox->setCurrentIndex(m_pCurView->getScaleIndex());
        // A view still processing cannot be saved, even when it reports saveEnabled.
        m_pSaveAction->setEnabled(m_pCurView->saveEnabled() && !m_pCurView->m_bProcessing);
        m_pQuickSaveAction->setEnabled(m_pCurView->quickSaveEnabled());
        m_pCtrlPanel->enablePanels(m_pCurView->type() == VIEW_LIVE);
        m_pMeasureBar->setEnable(m_pMeasureInfo->rowCount() > 0);
    } else {
        m_pZoomBox->setEnabled(false);
        m_pSaveAction->setEnabled(false);
        m_pQuickSaveAction->setEnabled(false);
        m_pCtrlPanel->enablePanels(false);
        m_pMeasureBar->setEnable(false);
    }
    updateStatusBar();
}

void MainWindow::onCurZoomScaleIndexChanged(int index)
{
    // A combo box reports -1 when nothing is selected, and g_zoom may be read only from 0 to
    // g_zoomcnt - 1.
    if (index < 0 || index >= g_zoomcnt || !m_pCurView) {
        return;
    }
    m_pCurView->updateScale(g_zoom[index]);
}

void MainWindow::updateStatusBar()
{
    // Empty content also hides an item, so without a view all five fields disappear.
    if (!m_pCurView) {
        for (GkStatusBarItem *item :
             { m_pRecordItem, m_pFpsItem, m_pTempItem, m_pSizeItem, m_pResItem }) {
            item->setContent(QString());
        }
        return;
    }
    // These three fields are left alone for a live view; for the others they are emptied so that
    // values of a live tab do not linger.
    if (m_pCurView->type() != VIEW_LIVE) {
        m_pRecordItem->setContent(QString());
        m_pFpsItem->setContent(QString());
        m_pTempItem->setContent(QString());
    }
    m_pSizeItem->setContent(m_pCurView->getCanvSizeInfo());
    m_pResItem->setContent(m_pCurView->getCanvResInfo());
}

void MainWindow::onOpenImage()
{
    // The remembered folder may have been removed or unmounted since; the dialog then starts in
    // the home folder.
    if (!QDir(m_strLastFolder).exists()) {
        m_strLastFolder = QDir::homePath();
    }
    const QString path = QFileDialog::getOpenFileName(
        nullptr, QString(), m_strLastFolder, "*.bmp *.png *.jpg *.jpeg *.tif *.tiff");
    // A cancelled dialog gives an empty path, which onShowImage ignores.
    onShowImage(QFileInfo(path));
}

void MainWindow::onShowImage(QFileInfo file)
{
    if (file.filePath().isEmpty()) {
        return;
    }
    // A file already open in a tab brings that tab forward. Files are told apart by their whole
    // path: two folders may each hold an img.png.
    const QString wanted = file.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; the search is then skipped, since
    // two missing files would compare as equal.
    for (int i = 0; i < m_pTabWidget->count() && !wanted.isEmpty(); ++i) {
        auto *open = qobject_cast<GkImageView *>(m_pTabWidget->widget(i));
        if (open && !open->m_strFilePath.isEmpty()
            && QFileInfo(open->m_strFilePath).canonicalFilePath() == wanted) {
            m_pTabWidget->setCurrentIndex(i);
            return;
        }
    }
    // A broken, foreign or hostile file gets one message and no tab. A file that holds only part
    // of its picture opens with what could be read, and says so and whether its measurements were
    // kept; one damaged before its pixels opens only for the measurements it kept.
    QImage image;
    const GkPictureReader::Outcome outcome = GkPictureReader::read(file.filePath(), image);
    double resolution = 0;
    GkExiv2Manager::LoadStatus status = GkExiv2Manager::LS_NONE;
    QList<GkShape *> shapes;
    // An unreadable file is not asked for measurements, so status stays LS_NONE and the list
    // empty.
    if (outcome != GkPictureReader::Unreadable) {
        shapes = GkExiv2Manager::sharedInstance()->load(file.filePath(), resolution, &status);
    }
    if (outcome == GkPictureReader::Unreadable
        || (outcome == GkPictureReader::Blank && status != GkExiv2Manager::LS_LOADED)) {
        // No view takes over the shapes on this path, so they are freed here.
        qDeleteAll(shapes);
        const QString text = fillPlaceholders(
            gkText("ids_openimagefail"), "%s", { file.fileName().toHtmlEscaped() });
        GkMessageBox(this, text, MSG_OK, MSG_OK).display();
        return;
    }
    // The cast relies on createImageView making a GkImageView.
    auto *view = static_cast<GkImageView *>(createImageView(false));
    view->setSourceFile(file.filePath());
    // Path and damage flag are set before addViewTab, which already asks the view for saveEnabled.
    view->m_bDamaged = outcome != GkPictureReader::Whole;
    addViewTab(view, file.fileName(), image.width(), image.height(), resolution, true);
    view->present(image);
    if (GkMeasureManager *manager = view->getMManager()) {
        manager->addExifShapes(shapes);
    }
    // Reached only when a tab was opened, so a failed file does not change the remembered folder.
    m_strLastFolder = file.absolutePath();
    if (view->m_bDamaged) {
        char const *key = "ids_openimagedamaged"; // no measurements found, none known lost
        // A blank picture gets this far only with its measurements loaded. A partly read one with
        // status LS_DAMAGED, for example, passes both earlier tests and gets the "lost" text.
        if (outcome == GkPictureReader::Blank) {
            key = "ids_openimageblank";
        } else if (status == GkExiv2Manager::LS_LOADED) {
            key = "ids_openimagedamagedkept";
        } else if (status != GkExiv2Manager::LS_NONE) {
            key = "ids_openimagedamagedlost";
        }
        const QString text
            = fillPlaceholders(gkText(key), "%s", { file.fileName().toHtmlEscaped() });
        GkMessageBox(this, text, MSG_OK, MSG_OK).display();
    } else if (status == GkExiv2Manager::LS_DAMAGED) {
        GkMessageBox(this, gkText(GkExiv2Manager::kDamagedKey), MSG_OK, MSG_OK).display();
    }
}

void MainWindow::onSaveImage()
{
    if (!m_pCurView) {
        return;
    }
    const QString name = m_pCurView->saveImage(false, m_bWithLayer);
    // An empty name leaves title and button as they were, and a live view keeps its tab title even
    // after a save.
    if (!name.isEmpty() && m_pCurView->type() != VIEW_LIVE) {
        m_pTabWidget->setTabText(m_pTabWidget->currentIndex(), name);
        m_pSaveAction->setEnabled(m_pCurView->saveEnabled());
    }
}

// A triggered frame either opens as an unsaved, numbered tab or goes straight to a file named by
// the save panel, without a tab.
void MainWindow::onMultiTrigger(QImage frame)
{
    if (m_pTriggerOptionDlg->isDirectShowMode()) {
        auto *view = static_cast<GkImageView *>(createImageView(true));
        addViewTab(view, QString(), frame.width(), frame.height(), 0, true);
        view->present(frame);
        return;
    }
    const QString name = m_pTriggerOptionDlg->savePanel()->getFileName(false);
    if (name.isEmpty()) {
        warnLater(WARN_NO_FILE_NAME);
        return;
    }
    GkPictureFile::Request request;
    request.picture = frame;
    const GkPictureFile::Result result = GkPictureFile::write(name, request);
    // Only a failed write is reported; any other outcome passes silently.
    if (result.outcome == GkPictureFile::Failed) {
        reportSaveFailure(name, false, result.reason);
    }
}

// View host

QWidget *MainWindow::hostWindow() const
{
    // A const method has to hand out a window that callers may modify, hence the cast.
    return const_cast<MainWindow *>(this);
}

QString MainWindow::lastFolder() const
{
    return m_strLastFolder;
}

void MainWindow::setLastFolder(QString const &folder)
{
    m_strLastFolder = folder;
}

bool MainWindow::withLayer() const
{
    return m_bWithLayer;
}
