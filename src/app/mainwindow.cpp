// The main window's frame: construction, the docks, the tool bars and their actions, the status
// bar, the about box, closing, keys and the application-wide event filter. Its other jobs live in
// the mainwindow*.cpp files beside it.
#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "buildinfo.h"
#include "gkadvbar.h"
#include "gkctrlpanel.h"
#include "gkdockbar.h"
#include "gkdocktitle.h"
#include "gklibloader.h"
#include "gkliverun.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkncamera.h"
#include "gkpanel.h"
#include "gksavepanel.h"
#include "gksetdlg.h"
#include "gkstatusbaritem.h"
#include "gktabwidget.h"
#include "gktriggeroptiondlg.h"
#include "gkzoom.h"
#include "maploader.h"

// Set early in the constructor and cleared by the destructor of the same window.
MainWindow *g_mw = nullptr;
// Has to be set before the window is constructed, because the constructor reads it once.
QString MainWindow::s_languageFolder;

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    // Comes first because the language, the save rules, the column states and the calibrations are
    // all used while the widgets are built.
    loadSettings();
    g_mw = this;
    // The window registers itself for the three interfaces it implements before it makes any panel
    // or view that may need them.
    GkMeasureEnv::install(this);
    GkViewHost::install(this);
    GkCtrlPanelHost::install(this);
    // The texts must be loaded before the first widget, since the create functions below call
    // gkText once for each title and tool tip.
    if (g_ml) {
        if (s_languageFolder.isEmpty()) {
            g_ml->init(m_strLanguage);
        } else {
            g_ml->init(m_strLanguage, s_languageFolder);
        }
    }

    // The options dialog waits for its first opening, which fills every page from the settings;
    // only the maker of the saved files' names is needed before.
    m_pSavePanel = new GkSavePanel(true);
    // The panel has no parent yet, so this window owns it until the options dialog is built and
    // takes it over.
    m_pSavePanel->setParams(m_saveParams);
    m_pSetDlg.setMaker([this] { return new GkSetDlg(this, m_pSavePanel); });
    m_pTriggerOptionDlg = new GkTriggerOptionDlg(this);
    m_pTriggerOptionDlg->setParams(m_saveParams);
    m_pTriggerOptionDlg->setIsDirectShowMode(m_bDirectShow);

    // The order matters: the control panel connects its signals to the status items, and the tool
    // bars connect theirs to the control panel.
    createStatusBar();
    createControlPanel();
    createDisplayPanel();
    createToolBar();
    // The side panels' text colour, for every panel and what it holds, in column and dock-bar
    // mode alike: one sheet for the two places the panels live in, the column and the dock bar's
    // pop-out, where a sheet of each panel's own was parsed and applied to all of its widgets
    // again for each of the 22 panels. Not on the whole window: every tool bar, view and the
    // status bar would be polished and drawn through the sheet for a rule none of them matches.
    const QString panelText = QStringLiteral("GkPanel, GkPanel * { color: rgb(38, 38, 38); }");
    m_pCtrlPanel->m_pColumn->setStyleSheet(panelText);
    m_pDockBar->popup()->setStyleSheet(panelText);

    // The libraries call back on their own threads; the callbacks only emit signals, which the
    // automatic connections queue to the GUI thread.
    if (g_lib && g_lib->Geskcam_HotPlug) {
        g_lib->Geskcam_HotPlug(&MainWindow::GeskcamHotPlugCallback, this);
    }
    // Connected before the library is started, so that an event arriving at once already has its
    // receiver.
    connect(this, &MainWindow::gesknamEvent, m_pCtrlPanel, &GkCtrlPanel::notifyEvent);
    // The library and each entry point are tested before use, so the window still opens when one
    // is absent.
    if (g_lib && g_lib->Gesknam_Init) {
        g_lib->Gesknam_Init(&MainWindow::GesknamEventCallback, this);
    }
    // An open network camera's events come back with the context its stream was started with;
    // the callback above takes that context for this window.
    GkNCamera::setStreamContext(this);
    if (g_lib && g_lib->Gesknam_PriFlag) {
        g_lib->Gesknam_PriFlag(0, 1);
    }

    setFocusPolicy(Qt::ClickFocus);
    // Gives the bottom left corner to the camera dock, which then keeps the full height while the
    // results dock starts to the right of it.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
}

MainWindow::~MainWindow()
{
    // Once built, the options dialog holds the panel as a page and deletes it as its child;
    // deleting it here as well would free it twice.
    if (!m_pSetDlg.isBuilt()) {
        delete m_pSavePanel;
    }
    // Replaces the callback registered with this window as its context, which must not be used
    // after the window is gone.
    if (g_lib && g_lib->Geskcam_HotPlug) {
        g_lib->Geskcam_HotPlug(nullptr, nullptr);
    }
    // The network library would go on calling back with this window as its context; a window
    // made later registers itself anew.
    if (g_lib && g_lib->Gesknam_Fini) {
        g_lib->Gesknam_Fini();
    }
    // Cleared only while it still names this window: one made later may have put itself there, and
    // the same goes for g_mw below.
    if (GkNCamera::streamContext() == this) {
        GkNCamera::setStreamContext(nullptr);
    }
    if (g_mw == this) {
        g_mw = nullptr;
    }
}

QSize MainWindow::sizeHint() const
{
    return QSize(1000, 800);
}

void MainWindow::createStatusBar()
{
    m_pRecordItem = new GkStatusBarItem(QString());
    m_pFpsItem = new GkStatusBarItem(QString());
    m_pTempItem = new GkStatusBarItem(QString());
    m_pSizeItem = new GkStatusBarItem(QString());
    m_pResItem = new GkStatusBarItem(QString());
    connect(m_pResItem,
            &GkStatusBarItem::itemDoubleClicked,
            this,
            &MainWindow::onResLabelDoubleClicked);
    // The list's order is the order from left to right. Permanent widgets stay in sight while a
    // temporary message is shown.
    for (GkStatusBarItem *item :
         { m_pRecordItem, m_pFpsItem, m_pTempItem, m_pSizeItem, m_pResItem }) {
        statusBar()->addPermanentWidget(item, 0);
    }
}

void MainWindow::createControlPanel()
{
    m_pDockBar = new GkDockBar(this);
    // Hidden before reLayoutActions is called below, which reads this state to tell column mode
    // from dock-bar mode.
    m_pDockBar->hide();
    addToolBar(Qt::LeftToolBarArea, m_pDockBar);
    connect(m_pDockBar, &GkDockBar::sideBarHidden, this, &MainWindow::onShowSideDocks);

    m_pCtrlDock = new QDockWidget(this);
    m_pCtrlDock->setWindowTitle(gkText("ids_camera"));
    m_pCtrlDock->setAllowedAreas(Qt::LeftDockWidgetArea);
    // Closable only, so the dock can be neither dragged elsewhere nor floated.
    m_pCtrlDock->setFeatures(QDockWidget::DockWidgetClosable);
    auto *title = new GkDockTitle(GkDockTitle::DT_CAMERA);
    m_pCtrlDock->setTitleBarWidget(title);
    addDockWidget(Qt::LeftDockWidgetArea, m_pCtrlDock);

    m_pCtrlPanel = new GkCtrlPanel(this);
    connect(m_pCtrlPanel, &GkCtrlPanel::notifyFpsInfo, m_pFpsItem, &GkStatusBarItem::setContent);
    connect(
        m_pCtrlPanel, &GkCtrlPanel::notifyRecordInfo, m_pRecordItem, &GkStatusBarItem::setContent);
    connect(m_pCtrlPanel, &GkCtrlPanel::notifyTempInfo, m_pTempItem, &GkStatusBarItem::setContent);
    connect(m_pCtrlPanel, &GkCtrlPanel::errorOccured, this, &MainWindow::handleError);
    connect(m_pCtrlPanel, &GkCtrlPanel::openDeviceFailed, this, &MainWindow::handleOpenFailure);
    connect(m_pCtrlPanel, &GkCtrlPanel::warnOccured, this, &MainWindow::handleWarning);
    connect(m_pCtrlPanel,
            &GkCtrlPanel::openTriggerOptionDlg,
            this,
            &MainWindow::onOpenTriggerOptionDlg);
    connect(title, &GkDockTitle::hideDock, this, &MainWindow::onHideSideDocks);

    m_pCtrlDock->setWidget(m_pCtrlPanel);
    m_pCtrlDock->raise();
    // Needs both the dock bar and the control panel, so it comes at the end.
    reLayoutActions();
}

void MainWindow::reLayoutActions()
{
    m_pDockBar->resetBar();
    // The bar's own state, not whether the window is on screen yet.
    const bool dockMode = !m_pDockBar->isHidden();
    // qAsConst keeps the loop from detaching the shared list, which would copy it.
    for (GkPanel *panel : qAsConst(m_pCtrlPanel->m_activePanels)) {
        panel->reset(dockMode);
        panel->setVisible(!dockMode);
        // Panels are entered in either mode, so the bar is already filled when onHideSideDocks
        // shows it.
        m_pDockBar->addItem(panel);
    }
}

void MainWindow::switchNavBar()
{
    for (GkPanel *panel : qAsConst(m_pCtrlPanel->m_activePanels)) {
        panel->switchNavBar();
    }
}

void MainWindow::createDisplayPanel()
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_pTabWidget = new GkTabWidget(this);
    layout->addWidget(m_pTabWidget, 0);
    connect(m_pTabWidget, &QTabWidget::currentChanged, this, &MainWindow::onCurTabChanged);

    m_pResultsButton = new QToolButton;
    m_pResultsButton->setFixedSize(20, 12);
    m_pResultsButton->setArrowType(Qt::UpArrow);
    m_pResultsButton->setStyleSheet("QToolButton:hover{ background:light gray } "
                                    "QToolButton{ border-radius:6px; background:transparent}");
    layout->addWidget(m_pResultsButton, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    connect(m_pResultsButton, &QToolButton::clicked, this, &MainWindow::onInfoBtnClicked);

    m_pMeasureInfo = new GkMeasureInfo;
    m_pMeasureInfo->setShapeItemStates(m_columnStates);

    m_pResultsDock = new QDockWidget(this);
    m_pResultsDock->setAllowedAreas(Qt::BottomDockWidgetArea);
    m_pResultsDock->setFeatures(QDockWidget::DockWidgetClosable);
    // An empty widget in place of the title bar removes the bar; the arrow button opens and closes
    // the dock instead.
    m_pResultsDock->setTitleBarWidget(new QWidget);
    addDockWidget(Qt::BottomDockWidgetArea, m_pResultsDock);
    m_pResultsDock->setWidget(m_pMeasureInfo);
    m_pResultsDock->hide();
    // The height eventFilter restores until the user drags the separator to another one.
    m_iResultsHeight = m_pResultsDock->sizeHint().height();
    connect(m_pMeasureInfo, &GkMeasureInfo::postTableMsg, this, &MainWindow::onRecvTableMsg);

    auto *central = new QWidget;
    central->setLayout(layout);
    setCentralWidget(central);
}

void MainWindow::createToolBar()
{
    // Turns off the main window's built-in menu, with which the user could hide tool bars and
    // docks.
    setContextMenuPolicy(Qt::NoContextMenu);

    auto *main = new QToolBar;
    main->setStyleSheet(";");
    main->setIconSize(QSize(22, 22));
    main->setAllowedAreas(Qt::TopToolBarArea);
    main->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, main);

    m_pOpenAction = new QAction(QIcon(":/images/open.svg"), gkText("ids_open"), this);
    m_pOpenAction->setShortcuts(QKeySequence::keyBindings(QKeySequence::Open));
    connect(m_pOpenAction, &QAction::triggered, this, &MainWindow::onOpenImage);
    m_pSaveAction = new QAction(QIcon(":/images/save.svg"), gkText("ids_save"), this);
    const QList<QKeySequence> save = QKeySequence::keyBindings(QKeySequence::Save);
    // A platform may define no save key, and first() must not be called on an empty list.
    if (!save.isEmpty()) {
        m_pSaveAction->setShortcut(save.first());
    }
    // Saving starts disabled, as no view is open yet.
    m_pSaveAction->setEnabled(false);
    connect(m_pSaveAction, &QAction::triggered, this, &MainWindow::onSaveImage);
    m_pQuickSaveAction = new QAction(QIcon(":/images/qsave.svg"), gkText("ids_quicksave"), this);
    m_pQuickSaveAction->setToolTip(gkText("ids_quicksave"));
    m_pQuickSaveAction->setEnabled(false);
    connect(m_pQuickSaveAction, &QAction::triggered, m_pCtrlPanel, &GkCtrlPanel::onQuickSaveImage);
    // Stays empty until initZoomComboBox is called.
    m_pZoomBox = new QComboBox;
    m_pZoomBox->setToolTip(gkText("ids_zoom"));
    // The signal is overloaded for a number and a text, and the string form picks the number. A
    // misspelt name here shows only at run time.
    connect(
        m_pZoomBox, SIGNAL(currentIndexChanged(int)), this, SLOT(onCurZoomScaleIndexChanged(int)));
    m_pOptionAction = new QAction(QIcon(":images/set.svg"), gkText("ids_option"), this);
    connect(m_pOptionAction, &QAction::triggered, this, &MainWindow::onSetting);
    m_pAboutAction = new QAction(QIcon(":/images/about.svg"), gkText("ids_about"), this);
    connect(m_pAboutAction, &QAction::triggered, this, &MainWindow::onOpenAbout);

    main->addAction(m_pOpenAction);
    main->addAction(m_pSaveAction);
    main->addAction(m_pQuickSaveAction);
    main->addWidget(m_pZoomBox);
    main->addAction(m_pOptionAction);
    main->addAction(m_pAboutAction);

    m_pMeasureBar = new GkMeasureBar;
    addToolBar(Qt::TopToolBarArea, m_pMeasureBar);
    connect(m_pMeasureBar, &GkMeasureBar::clicked, this, &MainWindow::onShapeClicked);
    connect(m_pMeasureBar, &GkMeasureBar::scaleBarClicked, this, &MainWindow::onScaleBarClicked);
    connect(m_pMeasureBar, &GkMeasureBar::deleteAllClicked, this, &MainWindow::onDeleteAllClicked);
    connect(m_pMeasureBar, &GkMeasureBar::saveWithLayer, this, &MainWindow::setWithLayer);
    connect(
        m_pMeasureBar, &GkMeasureBar::calibrationClicked, this, &MainWindow::onCalibrationClicked);
    connect(m_pMeasureBar, &GkMeasureBar::curUnitChanged, this, &MainWindow::onUnitIndexChanged);
    connect(
        m_pMeasureBar, &GkMeasureBar::curMagnifyChanged, this, &MainWindow::onMagnifyIndexChanged);
    connect(m_pMeasureBar, &GkMeasureBar::exportClicked, this, &MainWindow::onExportClicked);
    // The calibrations go in before the index that selects one of them.
    m_pMeasureBar->addCalibrations(m_calibrations);
    m_pMeasureBar->setWithLayer(m_bWithLayer);
    m_pMeasureBar->setMagnifyIndex(m_iCalibrationIndex);
    // Without a positive resolution the unit is set to index 0; otherwise the box keeps the one it
    // has.
    m_pMeasureBar->setUnitIndex(getResolution() > 0 ? m_pMeasureBar->unitBox()->currentIndex() : 0);

    m_pAdvBar = new GkAdvBar;
    addToolBar(Qt::TopToolBarArea, m_pAdvBar);
    connect(m_pAdvBar, &GkAdvBar::process, m_pCtrlPanel, &GkCtrlPanel::onProcess);
}

void MainWindow::initZoomComboBox()
{
    // Signals are not blocked: clearing a filled box reports index -1, and the first item added
    // becomes current and reports 0, so the zoom slot runs during the refill.
    m_pZoomBox->clear();
    for (int i = 0; i < g_zoomcnt; ++i) {
        // An item's position equals its index in g_zoom; a value of 50 reads "50%".
        m_pZoomBox->addItem(QString::asprintf("%d%%", g_zoom[i]));
    }
}

void MainWindow::onInfoBtnClicked()
{
    // Asks for the dock's own state, which is right even while the window itself is not on screen.
    if (m_pResultsDock->isHidden()) {
        m_pResultsDock->show();
        m_pResultsButton->setArrowType(Qt::DownArrow);
    } else {
        m_pResultsDock->hide();
        m_pResultsButton->setArrowType(Qt::UpArrow);
    }
}

void MainWindow::setInfoWidgetHidden(const bool &hidden)
{
    m_pResultsDock->setHidden(hidden);
    // The arrow must change with the dock: up while it is hidden, down while it is open.
    m_pResultsButton->setArrowType(hidden ? Qt::UpArrow : Qt::DownArrow);
}

void MainWindow::onShowSideDocks(const bool &)
{
    // Back to column mode, in answer to the dock bar's signal; the argument is not used and the
    // bar is not hidden here.
    m_pCtrlPanel->reLayoutPanels();
    switchNavBar();
    m_pCtrlDock->show();
}

void MainWindow::onHideSideDocks()
{
    // switchNavBar is told no target mode, so it is called once for each change between column and
    // bar.
    switchNavBar();
    m_pCtrlDock->hide();
    m_pDockBar->show();
}

void MainWindow::onOpenAbout()
{
    // The compiler's own date ("Mmm dd yyyy", the day padded with a blank) and time.
    const QString built = QString::fromLatin1(__DATE__).simplified() + QLatin1Char(' ')
        + QString::fromLatin1(__TIME__);
    // The message is rich text, so the name is escaped; an ampersand or angle bracket in it would
    // otherwise be read as markup.
    QString text = QStringLiteral("<p>") + QString::fromLocal8Bit(get__APP_NAME()).toHtmlEscaped()
        + QStringLiteral(": ") + gkText("ids_aboutdesc");
    text += QStringLiteral("<p>") + gkText("ids_built") + QStringLiteral(": ") + built;
    // A version of "2.1" and a revision of "345" read "Linux 2.1.345".
    text += QStringLiteral("<p>") + gkText("ids_version") + QStringLiteral(": Linux ")
        + QString::fromLocal8Bit(get__APP_VERSION()) + QLatin1Char('.')
        + QString::fromLocal8Bit(get__SVNREVISION());
    GkMessageBox(this, text, MSG_OK, MSG_OK).display();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // False means that the user cancelled a question: the window stays open and the settings are
    // not written.
    if (!m_pTabWidget->closeWidget()) {
        event->ignore();
        return;
    }
    event->accept();
    saveSettings();
    QMainWindow::closeEvent(event);
}

// Keys and the application-wide event filter

bool MainWindow::handleKeyEvent(int key)
{
    // Returns true for a key that is used up here; keyPressEvent hands only the others to the
    // results table.
    eDirection direction = DIR_NONE;
    switch (key) {
    case Qt::Key_Backspace:
        // Goes through the same slot as a click on the measurement bar.
        onShapeClicked(static_cast<eActType>(32));
        return true;
    case Qt::Key_Left:
        direction = DIR_LEFT;
        break;
    case Qt::Key_Up:
        direction = DIR_UP;
        break;
    case Qt::Key_Right:
        direction = DIR_RIGHT;
        break;
    case Qt::Key_Down:
        direction = DIR_DOWN;
        break;
    default:
        return false;
    }
    // Each press moves by 1. Without a current manager nothing moves, but the arrow key still
    // counts as handled.
    if (GkMeasureManager *manager = currentManager()) {
        manager->move(direction, 1);
    }
    return true;
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (handleKeyEvent(event->key())) {
        event->accept();
        return;
    }
    if (m_pMeasureInfo) {
        m_pMeasureInfo->handleKeyPressEvent(event, false);
    }
}

void MainWindow::keyReleaseEvent(QKeyEvent *event)
{
    // Releases are not sorted first: the table gets those of the arrow keys too, though not their
    // presses.
    if (m_pMeasureInfo) {
        m_pMeasureInfo->handleKeyReleaseEvent(event);
    }
}

bool MainWindow::nativeEvent(const QByteArray &, void *, long *)
{
    // False leaves every native event to Qt.
    return false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Noted for whichever object gets the press, because a separator is not dragged over the tab
    // widget itself; the resize below depends on this flag.
    if (event->type() == QEvent::MouseButtonPress) {
        m_bMouseDown = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_bMouseDown = false;
    }
    // The tab widget gets the space the docks leave, so its resize shows that either a dock or the
    // window has changed size.
    if (watched == m_pTabWidget && event->type() == QEvent::Resize) {
        if (m_bMouseDown) {
            // The user drags a dock's separator: its size is the one to keep.
            if (m_pCtrlDock->isVisible()) {
                m_iPanelWidth = m_pCtrlDock->width();
            }
            if (m_pResultsDock->isVisible()) {
                m_iResultsHeight = m_pResultsDock->height();
            }
        } else {
            // With no button down the window or its layout caused the resize, and the docks get
            // their stored sizes back: after a drag from 360 to 420, enlarging the window keeps
            // 420. Zero means that no size is stored.
            if (m_iPanelWidth != 0) {
                resizeDocks({ m_pCtrlDock }, { m_iPanelWidth }, Qt::Horizontal);
            }
            if (m_iResultsHeight != 0) {
                resizeDocks({ m_pResultsDock }, { m_iResultsHeight }, Qt::Vertical);
            }
        }
    }
    // The filter only watches; each event goes on to its receiver.
    return false;
}
