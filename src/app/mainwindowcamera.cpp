// The main window as host of the open camera: its live view, its live run with the processing view
// and tool bar, the names of its files, the status line, and the camera libraries' callbacks.
#include "mainwindow.h"

#include <QStatusBar>

#include "gkadvbar.h"
#include "gkctrlpanel.h"
#include "gkliverun.h"
#include "gkmessagebox.h"
#include "gkncamera.h"
#include "gksavepanel.h"
#include "gktabwidget.h"
#include "gkvideoview.h"
#include "gkview.h"

GkView *MainWindow::createVideoView()
{
    // The region rectangles belong to the cameras of the USB library only.
    return new GkVideoView(m_pCtrlPanel
                               && cameraKind(m_pCtrlPanel->openCameraType()) == CameraKind::Usb,
                           m_pTabWidget);
}

void MainWindow::toggleLiveRun(GkCamera *camera, eAdvMode mode)
{
    if (!camera) {
        return;
    }
    if (!m_pLiveRun || m_pLiveRun->camera() != camera) {
        m_pLiveRun = std::make_unique<GkLiveRun>(camera);
        connect(m_pLiveRun.get(), &GkLiveRun::failed, this, [this](QString const &text) {
            GkMessageBox(this, text, MSG_OK, MSG_OK).display();
        });
    }
    m_pLiveRun->toggle(mode);
}

void MainWindow::endLiveRun(GkCamera *camera)
{
    if (m_pLiveRun && m_pLiveRun->camera() == camera) {
        m_pLiveRun->stop();
    }
}

void MainWindow::liveRunTabClosed(GkView *view)
{
    // Only the tab of the running live processing ends the run with it; closing a finished tab
    // leaves a run in another tab alone.
    if (!m_pLiveRun || !view || m_pLiveRun->runView() != view) {
        return;
    }
    resetAdvStatus(true);
    // A run the tool bar did not start ends with its tab all the same.
    if (m_pLiveRun && m_pLiveRun->runView() == view) {
        m_pLiveRun->stop();
    }
}

GkView *MainWindow::videoView() const
{
    for (int i = 0; i < m_pTabWidget->count(); ++i) {
        auto *view = qobject_cast<GkView *>(m_pTabWidget->widget(i));
        if (view && view->type() == VIEW_LIVE) {
            return view;
        }
    }
    return nullptr;
}

GkView *MainWindow::processingView() const
{
    for (int i = 0; i < m_pTabWidget->count(); ++i) {
        auto *view = qobject_cast<GkView *>(m_pTabWidget->widget(i));
        if (view && view->type() == VIEW_PROCESSING && view->m_bProcessing) {
            return view;
        }
    }
    return nullptr;
}

void MainWindow::endProcessing()
{
    GkView *view = processingView();
    if (!view) {
        return;
    }
    view->setProcessing(false);
    if (view == m_pCurView) {
        view->fitWindow();
        m_pSaveAction->setEnabled(view->saveEnabled());
        updateStatusBar();
    }
}

void MainWindow::resetAdvStatus(bool enable)
{
    m_pAdvBar->reset();
    m_pAdvBar->enableAdv(enable);
}

void MainWindow::discardLiveView()
{
    GkView *view = videoView();
    if (!view) {
        return;
    }
    m_pTabWidget->removeTab(m_pTabWidget->indexOf(view));
    view->deleteLater();
}

double MainWindow::calibrationResolution() const
{
    return getCurCalibration().resolution;
}

void MainWindow::showStatusMessage(const QString &text)
{
    statusBar()->showMessage(text);
}

QString MainWindow::getSaveFileName(bool video)
{
    const QString name = m_pSavePanel->getFileName(video);
    if (name.isEmpty()) {
        warnLater(WARN_NO_FILE_NAME);
    }
    return name;
}

// Library callbacks: a library thread, the window as context; they only emit.

void MainWindow::GeskcamHotPlugCallback(void *context)
{
    auto *window = static_cast<MainWindow *>(context);
    if (window && window->m_pCtrlPanel) {
        emit window->m_pCtrlPanel->eventHotPlug(QString());
    }
}

void MainWindow::GesknamEventCallback(unsigned int event,
                                      unsigned int parameter,
                                      void *context,
                                      GesknamEventExtra *)
{
    auto *window = static_cast<MainWindow *>(context);
    if (window && GkNCamera::postEvent(event)) {
        emit window->gesknamEvent(event, parameter);
    }
}
