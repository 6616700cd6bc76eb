#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "buildinfo.h"
#include "gkadvbar.h"
#include "gkcalibmanagerpanel.h"
#include "gkcalibrationdlg.h"
#include "gkctrlpanel.h"
#include "gkdockbar.h"
#include "gkdocktitle.h"
#include "gkedfview.h"
#include "gkexiv2manager.h"
#include "gkimageview.h"
#include "gklangpanel.h"
#include "gklibloader.h"
#include "gkliverun.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkncamera.h"
#include "gkoptionpanel.h"
#include "gkpanel.h"
#include "gkpicturefile.h"
#include "gkpicturereader.h"
#include "gkproview.h"
#include "gkreadcalibdlg.h"
#include "gksavepanel.h"
#include "gkscalebardlg.h"
#include "gksetdlg.h"
#include "gkshape.h"
#include "gkshapesetpanel.h"
#include "gkstatusbaritem.h"
#include "gkstitchview.h"
#include "gktabwidget.h"
#include "gktriggeroptiondlg.h"
#include "gkvideoview.h"
#include "gkview.h"
#include "gkzoom.h"
#include "infodialog.h"
#include "maploader.h"
#include "measurevocabulary.h"
#include "texteditdialog.h"

MainWindow *g_mw = nullptr;
QString MainWindow::s_languageFolder;

namespace {

constexpr unsigned int kOk = 128;

QString standardFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    loadSettings();
    g_mw = this;
    GkMeasureEnv::install(this);
    GkViewHost::install(this);
    GkCtrlPanelHost::install(this);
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
    m_pSavePanel->setParams(m_saveParams);
    m_pSetDlg.setMaker([this] { return new GkSetDlg(this, m_pSavePanel); });
    m_pTriggerOptionDlg = new GkTriggerOptionDlg(this);
    m_pTriggerOptionDlg->setParams(m_saveParams);
    m_pTriggerOptionDlg->setIsDirectShowMode(m_bDirectShow);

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
    connect(this, &MainWindow::gesknamEvent, m_pCtrlPanel, &GkCtrlPanel::notifyEvent);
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
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
}

MainWindow::~MainWindow()
{
    if (!m_pSetDlg.isBuilt()) {
        delete m_pSavePanel;
    }
    if (g_lib && g_lib->Geskcam_HotPlug) {
        g_lib->Geskcam_HotPlug(nullptr, nullptr);
    }
    // The network library would go on calling back with this window as its context; a window
    // made later registers itself anew.
    if (g_lib && g_lib->Gesknam_Fini) {
        g_lib->Gesknam_Fini();
    }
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
    for (GkStatusBarItem *item :
         { m_pRecordItem, m_pFpsItem, m_pTempItem, m_pSizeItem, m_pResItem }) {
        statusBar()->addPermanentWidget(item, 0);
    }
}

void MainWindow::createControlPanel()
{
    m_pDockBar = new GkDockBar(this);
    m_pDockBar->hide();
    addToolBar(Qt::LeftToolBarArea, m_pDockBar);
    connect(m_pDockBar, &GkDockBar::sideBarHidden, this, &MainWindow::onShowSideDocks);

    m_pCtrlDock = new QDockWidget(this);
    m_pCtrlDock->setWindowTitle(gkText("ids_camera"));
    m_pCtrlDock->setAllowedAreas(Qt::LeftDockWidgetArea);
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
    reLayoutActions();
}

void MainWindow::reLayoutActions()
{
    m_pDockBar->resetBar();
    // The bar's own state, not whether the window is on screen yet.
    const bool dockMode = !m_pDockBar->isHidden();
    for (GkPanel *panel : qAsConst(m_pCtrlPanel->m_activePanels)) {
        panel->reset(dockMode);
        panel->setVisible(!dockMode);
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
    m_pResultsDock->setTitleBarWidget(new QWidget);
    addDockWidget(Qt::BottomDockWidgetArea, m_pResultsDock);
    m_pResultsDock->setWidget(m_pMeasureInfo);
    m_pResultsDock->hide();
    m_iResultsHeight = m_pResultsDock->sizeHint().height();
    connect(m_pMeasureInfo, &GkMeasureInfo::postTableMsg, this, &MainWindow::onRecvTableMsg);

    auto *central = new QWidget;
    central->setLayout(layout);
    setCentralWidget(central);
}

void MainWindow::createToolBar()
{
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
    if (!save.isEmpty()) {
        m_pSaveAction->setShortcut(save.first());
    }
    m_pSaveAction->setEnabled(false);
    connect(m_pSaveAction, &QAction::triggered, this, &MainWindow::onSaveImage);
    m_pQuickSaveAction = new QAction(QIcon(":/images/qsave.svg"), gkText("ids_quicksave"), this);
    m_pQuickSaveAction->setToolTip(gkText("ids_quicksave"));
    m_pQuickSaveAction->setEnabled(false);
    connect(m_pQuickSaveAction, &QAction::triggered, m_pCtrlPanel, &GkCtrlPanel::onQuickSaveImage);
    m_pZoomBox = new QComboBox;
    m_pZoomBox->setToolTip(gkText("ids_zoom"));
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
    m_pMeasureBar->addCalibrations(m_calibrations);
    m_pMeasureBar->setWithLayer(m_bWithLayer);
    m_pMeasureBar->setMagnifyIndex(m_iCalibrationIndex);
    m_pMeasureBar->setUnitIndex(getResolution() > 0 ? m_pMeasureBar->unitBox()->currentIndex() : 0);

    m_pAdvBar = new GkAdvBar;
    addToolBar(Qt::TopToolBarArea, m_pAdvBar);
    connect(m_pAdvBar, &GkAdvBar::process, m_pCtrlPanel, &GkCtrlPanel::onProcess);
}

void MainWindow::initZoomComboBox()
{
    m_pZoomBox->clear();
    for (int i = 0; i < g_zoomcnt; ++i) {
        m_pZoomBox->addItem(QString::asprintf("%d%%", g_zoom[i]));
    }
}

// Settings

void MainWindow::loadSettings()
{
    QSettings store(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                    QString::fromLocal8Bit(get__APP_NAME()));
    m_strLastFolder = store.value("DefaultWorkDir", QDir::homePath()).toString();
    m_bDirectShow = store.value("Trigger_ShowMode", true).toBool();
    m_iCalibrationIndex = store.value("CalibrationIndex", 1).toInt();
    m_bWithLayer = store.value("MeasureWithLayer", true).toBool();
    m_iPanelWidth = store.value("PanelWidth", 360).toInt();
    m_saveParams.imagePath
        = store.value("SavePath_Image", standardFolder(QStandardPaths::PicturesLocation))
              .toString();
    m_saveParams.imageSubPath = store.value("SaveSubPath_Image", 0).toInt();
    m_saveParams.imagePrefix = store.value("SavePrefix_Image", QString()).toString();
    m_saveParams.imageRules = store.value("SaveRules_Image", 4).toInt();
    m_saveParams.imageType = store.value("SaveType_Image", 0).toInt();
    m_saveParams.videoPath
        = store.value("SavePath_Video", standardFolder(QStandardPaths::MoviesLocation)).toString();
    m_saveParams.videoSubPath = store.value("SaveSubPath_Video", 0).toInt();
    m_saveParams.videoPrefix = store.value("SavePrefix_Video", QString()).toString();
    m_saveParams.videoRules = store.value("SaveRules_Video", 4).toInt();
    m_saveParams.videoType = store.value("SaveType_Video", 0).toInt();
    m_strLanguage = store.value("SettingLang", QString()).toString();
    if (m_strLanguage.isEmpty()) {
        m_strLanguage = MapLoader::languageForLocale(QLocale::system());
    }

    m_columnStates.clear();
    for (const QString &name : getInfoList(false)) {
        m_columnStates.append(store.value("MeasureState_" + name, true).toBool());
    }

    m_defaultPens.clear();
    store.beginReadArray("Default_Property");
    for (int i = 0; i < kDefaultPenCount; ++i) {
        store.setArrayIndex(i);
        tagShapeProperty pen;
        pen.type = i;
        pen.color
            = store.value("DefaultColor", getDefColor(static_cast<eShapeType>(i))).value<QColor>();
        pen.width = store.value("DefaultWidth", 0).toInt();
        pen.style = static_cast<ePenStyle>(store.value("DefaultStyle", 0).toInt());
        // What the shapes draw with, and so what the pen page shows and saves again.
        m_defaultPens.append(penInRange(pen, i));
    }
    store.endArray();

    m_calibrations.clear();
    const int count = store.beginReadArray("Calibration");
    for (int i = 0; i < count; ++i) {
        store.setArrayIndex(i);
        Calibration c;
        c.magnification = store.value("Magnification", QString()).toString();
        c.resolution = store.value("Resolution", 0.0).toDouble();
        c.unit = store.value("Unit", 0).toInt();
        // One edited by hand into something no dialog makes is dropped; the others keep their
        // order.
        if (isUsableCalibration(c)) {
            m_calibrations.append(c);
        }
    }
    store.endArray();
}

void MainWindow::saveSettings()
{
    QSettings store(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                    QString::fromLocal8Bit(get__APP_NAME()));
    store.setValue("DefaultWorkDir", m_strLastFolder);
    store.setValue("Trigger_ShowMode", m_bDirectShow);
    store.setValue("CalibrationIndex",
                   m_pMeasureBar ? m_pMeasureBar->magnifyBox()->currentIndex()
                                 : m_iCalibrationIndex);
    store.setValue("MeasureWithLayer", m_bWithLayer);
    store.setValue("PanelWidth", m_iPanelWidth);
    store.setValue("SavePath_Image", m_saveParams.imagePath);
    store.setValue("SaveSubPath_Image", m_saveParams.imageSubPath);
    store.setValue("SavePrefix_Image", m_saveParams.imagePrefix);
    store.setValue("SaveRules_Image", m_saveParams.imageRules);
    store.setValue("SaveType_Image", m_saveParams.imageType);
    store.setValue("SavePath_Video", m_saveParams.videoPath);
    store.setValue("SaveSubPath_Video", m_saveParams.videoSubPath);
    store.setValue("SavePrefix_Video", m_saveParams.videoPrefix);
    store.setValue("SaveRules_Video", m_saveParams.videoRules);
    store.setValue("SaveType_Video", m_saveParams.videoType);
    store.setValue("SettingLang", m_strLanguage);

    const QStringList names = getInfoList(false);
    if (m_columnStates.size() == names.size()) {
        for (int i = 0; i < names.size(); ++i) {
            store.setValue("MeasureState_" + names[i], m_columnStates[i]);
        }
    }

    store.remove("Default_Property");
    store.beginWriteArray("Default_Property");
    for (int i = 0; i < m_defaultPens.size(); ++i) {
        store.setArrayIndex(i);
        store.setValue("DefaultColor", m_defaultPens[i].color);
        store.setValue("DefaultWidth", m_defaultPens[i].width);
        store.setValue("DefaultStyle", int(m_defaultPens[i].style));
    }
    store.endArray();

    store.remove("Calibration");
    store.beginWriteArray("Calibration");
    for (int i = 0; i < m_calibrations.size(); ++i) {
        store.setArrayIndex(i);
        store.setValue("Magnification", m_calibrations[i].magnification);
        store.setValue("Resolution", m_calibrations[i].resolution);
        store.setValue("Unit", m_calibrations[i].unit);
    }
    store.endArray();
}

// Calibration and units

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

GkMeasureManager *MainWindow::currentManager() const
{
    return m_pCurView ? m_pCurView->getMManager() : nullptr;
}

void MainWindow::onUnitIndexChanged(int)
{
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
            if (GkMessageBox(this, question, 2 | 1, 1).display() != 2) {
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
        GkMessageBox(this, message, kOk, kOk).display();
        return;
    }
    m_strLastFolder = QFileInfo(name).absolutePath();
}

void MainWindow::setWithLayer(bool withLayer)
{
    m_bWithLayer = withLayer;
}

void MainWindow::onInfoBtnClicked()
{
    if (m_pResultsDock->isHidden()) {
        m_pResultsDock->show();
        m_pResultsButton->setArrowType(Qt::DownArrow);
    } else {
        m_pResultsDock->hide();
        m_pResultsButton->setArrowType(Qt::UpArrow);
    }
}

// Names of saved files

QString MainWindow::getSaveFileName(bool video)
{
    const QString name = m_pSavePanel->getFileName(video);
    if (name.isEmpty()) {
        warnLater(WARN_NO_FILE_NAME);
    }
    return name;
}

void MainWindow::reportSaveFailure(QString const &path, bool pictureWritten, QString const &reason)
{
    // As a save from the dialog says it, and like warnLater only once the caller has returned.
    QString text = pictureWritten
        ? gkText(GkExiv2Manager::kNotStoredKey)
        : fillPlaceholders(
            gkText("ids_savefilefail2"), "%s", { QDir::toNativeSeparators(path).toHtmlEscaped() });
    if (!pictureWritten && !reason.isEmpty()) {
        text += QLatin1Char(' ') + reason.toHtmlEscaped();
    }
    QMetaObject::invokeMethod(
        this, [this, text] { GkMessageBox(this, text, kOk, kOk).display(); }, Qt::QueuedConnection);
}

void MainWindow::warnLater(eWarnings code)
{
    // Shown once the caller has returned: the callers are the cameras' frame handlers, and a
    // message box's own event loop inside them could close and delete the camera under them.
    QMetaObject::invokeMethod(
        this, [this, code] { handleWarning(code); }, Qt::QueuedConnection);
}

// About box, errors, warnings, trigger options

void MainWindow::onOpenAbout()
{
    // The compiler's own date ("Mmm dd yyyy", the day padded with a blank) and time.
    const QString built = QString::fromLatin1(__DATE__).simplified() + QLatin1Char(' ')
        + QString::fromLatin1(__TIME__);
    QString text = QStringLiteral("<p>") + QString::fromLocal8Bit(get__APP_NAME()).toHtmlEscaped()
        + QStringLiteral(": ") + gkText("ids_aboutdesc");
    text += QStringLiteral("<p>") + gkText("ids_built") + QStringLiteral(": ") + built;
    text += QStringLiteral("<p>") + gkText("ids_version") + QStringLiteral(": Linux ")
        + QString::fromLocal8Bit(get__APP_VERSION()) + QLatin1Char('.')
        + QString::fromLocal8Bit(get__SVNREVISION());
    GkMessageBox(this, text, kOk, kOk).display();
}

void MainWindow::handleError(eErrors code)
{
    const char *key = nullptr;
    switch (code) {
    case ERR_NET_STREAM:
    case ERR_RESOLUTION:
    case ERR_DEVICE:
        key = "ids_previewfail";
        break;
    case ERR_STREAM:
        key = "ids_streamfail";
        break;
    case ERR_REMOVED:
        key = "ids_surpriseremoval";
        break;
    case ERR_SNAPSHOT:
        key = "ids_captureerror";
        break;
    case ERR_RECORD_START:
    case ERR_RECORD_END:
        key = "ids_recordfail1";
        break;
    }
    if (key) {
        GkMessageBox(this, gkText(key), kOk, kOk).display();
    }
}

void MainWindow::handleOpenFailure(const QString &name)
{
    // After the click's own handling: the box runs an event loop of its own.
    QMetaObject::invokeMethod(
        this,
        [this, name] {
            GkMessageBox(this,
                         fillPlaceholders(gkText("ids_openfail"), "%s", { name.toHtmlEscaped() }),
                         kOk,
                         kOk)
                .display();
        },
        Qt::QueuedConnection);
}

void MainWindow::handleWarning(eWarnings code)
{
    QString text;
    if (code == WARN_TRIGGER_RANGE) {
        QString minText, maxText;
        m_pCtrlPanel->getTriggerTimeString(minText, maxText);
        text = fillTriggerRange(gkText("ids_exptimeoutofrange"), minText, maxText);
    } else if (code == WARN_NO_FILE_NAME) {
        text = QStringLiteral("Failed to make path");
    } else if (code == WARN_RESOLUTION_KEPT) {
        text = gkText("ids_resolutionkept");
    } else {
        return;
    }
    GkMessageBox(this, text, kOk, kOk).display();
}

QString MainWindow::fillTriggerRange(QString text, QString const &minText, QString const &maxText)
{
    // Plain replacements, never a format.
    static const QRegularExpression first(QStringLiteral("%s([^<]*)"));
    QString filled;
    int at = 0;
    for (auto it = first.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        filled += text.mid(at, m.capturedStart() - at) + minText + m.captured(1);
        at = m.capturedEnd();
    }
    filled += text.mid(at);
    return filled.replace(QLatin1String("%s"), maxText);
}

void MainWindow::onOpenTriggerOptionDlg()
{
    m_pTriggerOptionDlg->setIsDirectShowMode(m_bDirectShow);
    m_pTriggerOptionDlg->setParams(m_saveParams);
    if (m_pTriggerOptionDlg->exec() == QDialog::Accepted) {
        m_bDirectShow = m_pTriggerOptionDlg->isDirectShowMode();
        m_saveParams = m_pTriggerOptionDlg->savePanel()->getParams();
    }
}

// Options dialog

void MainWindow::onSetting()
{
    m_pSetDlg->setParams(m_saveParams);
    m_pSetDlg->langPanel()->setLanguage(m_strLanguage);
    m_pSetDlg->optionPanel()->setStates(m_columnStates);
    m_pSetDlg->shapeSetPanel()->setProps(m_defaultPens);
    m_pSetDlg->calibManagerPanel()->setCalibrations(m_calibrations);
    if (m_pSetDlg->exec() != QDialog::Accepted) {
        return;
    }
    m_saveParams = m_pSetDlg->savePanel()->getParams();
    m_strLanguage = m_pSetDlg->langPanel()->getLanguage();
    m_columnStates = m_pSetDlg->optionPanel()->getStates();
    m_defaultPens = m_pSetDlg->shapeSetPanel()->props();
    const Calibration before = getCurCalibration();
    m_calibrations = m_pSetDlg->calibManagerPanel()->calibrations();
    m_pMeasureInfo->setShapeItemStates(m_columnStates);
    {
        // Refilling the magnification box passes through other entries; none of them is a
        // choice of the user, and none may set the unit box.
        const QSignalBlocker blocker(m_pMeasureBar);
        m_pMeasureBar->addCalibrations(m_calibrations);
    }
    // The unit the user chose stays, unless the calibration it was chosen with is another now.
    const Calibration after = getCurCalibration();
    if (m_pMeasureBar->magnifyBox()->currentIndex() >= 1
        && (after.magnification != before.magnification || after.resolution != before.resolution
            || after.unit != before.unit)) {
        const QSignalBlocker blocker(m_pMeasureBar);
        m_pMeasureBar->setUnitIndex(after.unit);
    }
    refreshMeasurements();
}

// Measurement shell services

double MainWindow::currentViewScale() const
{
    return m_pCurView ? m_pCurView->getScale() : 0.0;
}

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

bool MainWindow::runTextEditDialog(QString &text) const
{
    TextEditDialog dialog(QString(), const_cast<MainWindow *>(this));
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    text = dialog.getTextString();
    return true;
}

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

// View host

QWidget *MainWindow::hostWindow() const
{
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

// What the camera control panel needs besides the view host

double MainWindow::calibrationResolution() const
{
    return getCurCalibration().resolution;
}

void MainWindow::showStatusMessage(const QString &text)
{
    statusBar()->showMessage(text);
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

// Closing

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_pTabWidget->closeWidget()) {
        event->ignore();
        return;
    }
    event->accept();
    saveSettings();
    QMainWindow::closeEvent(event);
}

// Views and tabs

GkView *MainWindow::createVideoView()
{
    // The region rectangles belong to the cameras of the USB library only.
    return new GkVideoView(m_pCtrlPanel
                               && cameraKind(m_pCtrlPanel->openCameraType()) == CameraKind::Usb,
                           m_pTabWidget);
}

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

void MainWindow::toggleLiveRun(GkCamera *camera, eAdvMode mode)
{
    if (!camera) {
        return;
    }
    if (!m_pLiveRun || m_pLiveRun->camera() != camera) {
        m_pLiveRun = std::make_unique<GkLiveRun>(camera);
        connect(m_pLiveRun.get(), &GkLiveRun::failed, this, [this](QString const &text) {
            GkMessageBox(this, text, kOk, kOk).display();
        });
    }
    m_pLiveRun->toggle(mode);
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

void MainWindow::addViewTab(
    GkView *view, QString title, int width, int height, double resolution, bool makeCurrent)
{
    if (!view) {
        return;
    }
    if (GkMeasureManager *manager = currentManager()) {
        manager->setMeasureMode(MM_SELECT);
    }
    setUpdatesEnabled(false);
    connect(view, &GkView::customMeasureMsg, this, &MainWindow::onRecvCustomMsg);
    connect(view, &GkView::scaleIndexChanged, m_pZoomBox, &QComboBox::setCurrentIndex);
    connect(view, &GkView::close, m_pCtrlPanel, &GkCtrlPanel::closeView);
    connect(view, &GkView::canvChanged, this, &MainWindow::updateStatusBar);
    connect(view, &GkView::canUndoChanged, this, &MainWindow::onCanUndoChanged);
    if (title.isEmpty()) {
        title = QString::number(++m_iImageTabs);
    } else if (title == gkText("ids_edf")) {
        title += QString::number(++m_iEdfTabs);
    } else if (title == gkText("ids_stitch")) {
        title += QString::number(++m_iStitchTabs);
    }
    if (view->saveEnabled()) {
        title += QLatin1Char('*');
    }
    view->setInitSize(width, height);
    if (GkMeasureManager *manager = view->getMManager()) {
        manager->m_dResolution = resolution;
        manager->updateAll();
    }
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

void MainWindow::enableHandleScale(bool enable)
{
    m_pZoomBox->setEnabled(enable);
}

void MainWindow::onCurTabChanged(int index)
{
    m_pCurView = qobject_cast<GkView *>(m_pTabWidget->widget(index));
    resetMeasureStatus();
    if (m_pCurView) {
        m_pCurView->resetMManager();
        if (m_pZoomBox->count() <= 1) {
            initZoomComboBox();
        }
        m_pZoomBox->setEnabled(true);
        if (!m_pCurView->m_bFitted) {
            m_pCurView->fitWindow();
        }
        m_pZoomBox->setCurrentIndex(m_pCurView->getScaleIndex());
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
    if (index < 0 || index >= g_zoomcnt || !m_pCurView) {
        return;
    }
    m_pCurView->updateScale(g_zoom[index]);
}

void MainWindow::updateStatusBar()
{
    if (!m_pCurView) {
        for (GkStatusBarItem *item :
             { m_pRecordItem, m_pFpsItem, m_pTempItem, m_pSizeItem, m_pResItem }) {
            item->setContent(QString());
        }
        return;
    }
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
    if (!QDir(m_strLastFolder).exists()) {
        m_strLastFolder = QDir::homePath();
    }
    const QString path = QFileDialog::getOpenFileName(
        nullptr, QString(), m_strLastFolder, "*.bmp *.png *.jpg *.jpeg *.tif *.tiff");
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
    if (outcome != GkPictureReader::Unreadable) {
        shapes = GkExiv2Manager::sharedInstance()->load(file.filePath(), resolution, &status);
    }
    if (outcome == GkPictureReader::Unreadable
        || (outcome == GkPictureReader::Blank && status != GkExiv2Manager::LS_LOADED)) {
        qDeleteAll(shapes);
        const QString text = fillPlaceholders(
            gkText("ids_openimagefail"), "%s", { file.fileName().toHtmlEscaped() });
        GkMessageBox(this, text, kOk, kOk).display();
        return;
    }
    auto *view = static_cast<GkImageView *>(createImageView(false));
    view->setSourceFile(file.filePath());
    view->m_bDamaged = outcome != GkPictureReader::Whole;
    addViewTab(view, file.fileName(), image.width(), image.height(), resolution, true);
    view->present(image);
    if (GkMeasureManager *manager = view->getMManager()) {
        manager->addExifShapes(shapes);
    }
    m_strLastFolder = file.absolutePath();
    if (view->m_bDamaged) {
        char const *key = "ids_openimagedamaged"; // no measurements found, none known lost
        if (outcome == GkPictureReader::Blank) {
            key = "ids_openimageblank";
        } else if (status == GkExiv2Manager::LS_LOADED) {
            key = "ids_openimagedamagedkept";
        } else if (status != GkExiv2Manager::LS_NONE) {
            key = "ids_openimagedamagedlost";
        }
        const QString text
            = fillPlaceholders(gkText(key), "%s", { file.fileName().toHtmlEscaped() });
        GkMessageBox(this, text, kOk, kOk).display();
    } else if (status == GkExiv2Manager::LS_DAMAGED) {
        GkMessageBox(this, gkText(GkExiv2Manager::kDamagedKey), kOk, kOk).display();
    }
}

void MainWindow::onSaveImage()
{
    if (!m_pCurView) {
        return;
    }
    const QString name = m_pCurView->saveImage(false, m_bWithLayer);
    if (!name.isEmpty() && m_pCurView->type() != VIEW_LIVE) {
        m_pTabWidget->setTabText(m_pTabWidget->currentIndex(), name);
        m_pSaveAction->setEnabled(m_pCurView->saveEnabled());
    }
}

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
    if (result.outcome == GkPictureFile::Failed) {
        reportSaveFailure(name, false, result.reason);
    }
}

void MainWindow::onShowSideDocks(const bool &)
{
    m_pCtrlPanel->reLayoutPanels();
    switchNavBar();
    m_pCtrlDock->show();
}

void MainWindow::onHideSideDocks()
{
    switchNavBar();
    m_pCtrlDock->hide();
    m_pDockBar->show();
}

// The measurement bridge

void MainWindow::onShapeClicked(eActType act)
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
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
        manager->move(static_cast<eDirection>(code - 27), 1);
    } else if (code == 32) {
        const unsigned int answer
            = GkMessageBox(this, gkText("ids_deleteitem"), 128 | 64, 128).display();
        if (answer & 128) {
            manager->rmShape();
        }
    }
}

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
    m_pMeasureBar->setEnable(m_pMeasureInfo->rowCount() > 0);
}

void MainWindow::updateMMInfoItem()
{
    GkMeasureManager *manager = currentManager();
    if (!manager) {
        return;
    }
    for (GkShape *shape : manager->getShapeListRef()) {
        if (shape->m_bFocus && shape->m_bVisible && !shape->m_bLock) {
            tagShapeItem item;
            shape->getInfo(manager->indexOf(shape), &item);
            m_pMeasureInfo->updateShapeItem(item);
        }
    }
}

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
    m_pMeasureInfo->choseShapeItem(manager->indexOf(manager->m_curShape), true);
}

void MainWindow::selectMMInfoItem(const int &row)
{
    m_pMeasureInfo->choseShapeItem(row, false);
}

void MainWindow::resetMeasureStatus()
{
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

void MainWindow::onCanUndoChanged(bool canUndo)
{
    if (!m_pCurView) {
        return;
    }
    bool follows = false;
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
        = GkMessageBox(this, gkText("ids_deleteallitem"), 128 | 64, 128).display();
    if (answer & 128) {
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
    GkScaleBarDlg dialog(m_pMeasureBar->magnifyBox()->currentText() != QLatin1String("NA"),
                         getCurCalibration().unit,
                         this);
    if (dialog.exec() == QDialog::Accepted && dialog.getLength() > 0) {
        manager->setScaleBar(dialog.getLength(), static_cast<eUnit>(dialog.getUnit()));
    }
}

void MainWindow::setInfoWidgetHidden(const bool &hidden)
{
    m_pResultsDock->setHidden(hidden);
    m_pResultsButton->setArrowType(hidden ? Qt::UpArrow : Qt::DownArrow);
}

// Calibration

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

// Keys and the application-wide event filter

bool MainWindow::handleKeyEvent(int key)
{
    eDirection direction = DIR_NONE;
    switch (key) {
    case Qt::Key_Backspace:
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
    if (m_pMeasureInfo) {
        m_pMeasureInfo->handleKeyReleaseEvent(event);
    }
}

bool MainWindow::nativeEvent(const QByteArray &, void *, long *)
{
    return false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        m_bMouseDown = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_bMouseDown = false;
    }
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
            if (m_iPanelWidth != 0) {
                resizeDocks({ m_pCtrlDock }, { m_iPanelWidth }, Qt::Horizontal);
            }
            if (m_iResultsHeight != 0) {
                resizeDocks({ m_pResultsDock }, { m_iResultsHeight }, Qt::Vertical);
            }
        }
    }
    return false;
}
