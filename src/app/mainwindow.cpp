#include "mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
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
#include "gkctrlpanel.h"
#include "gkdocktitle.h"
#include "gklangpanel.h"
#include "gklibloader.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkoptionpanel.h"
#include "gksavepanel.h"
#include "gksetdlg.h"
#include "gkshapesetpanel.h"
#include "gkstatusbaritem.h"
#include "gktabwidget.h"
#include "gktriggeroptiondlg.h"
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
    if (g_ml) {
        if (s_languageFolder.isEmpty()) {
            g_ml->init(m_strLanguage);
        } else {
            g_ml->init(m_strLanguage, s_languageFolder);
        }
    }

    m_pSetDlg = new GkSetDlg(this);
    m_pSetDlg->setParams(m_saveParams);
    m_pSetDlg->langPanel()->setLanguage(m_strLanguage);
    m_pSetDlg->optionPanel()->setStates(m_columnStates);
    m_pSetDlg->calibManagerPanel()->setCalibrations(m_calibrations);
    m_pTriggerOptionDlg = new GkTriggerOptionDlg(this);
    m_pTriggerOptionDlg->setParams(m_saveParams);
    m_pTriggerOptionDlg->setIsDirectShowMode(m_bDirectShow);

    createStatusBar();
    createControlPanel();
    createDisplayPanel();
    createToolBar();
    setStyleSheet(";");

    // The libraries call back on their own threads; the callbacks only emit signals, which the
    // automatic connections queue to the GUI thread.
    if (g_lib && g_lib->Geskcam_HotPlug) {
        g_lib->Geskcam_HotPlug(&MainWindow::GeskcamHotPlugCallback, this);
    }
    connect(this, &MainWindow::gesknamEvent, m_pCtrlPanel, &GkCtrlPanel::notifyEvent);
    if (g_lib && g_lib->Gesknam_Init) {
        g_lib->Gesknam_Init(&MainWindow::GesknamEventCallback, this);
    }
    if (g_lib && g_lib->Gesknam_PriFlag) {
        g_lib->Gesknam_PriFlag(0, 1);
    }

    setFocusPolicy(Qt::ClickFocus);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
}

MainWindow::~MainWindow()
{
    if (g_lib && g_lib->Geskcam_HotPlug) {
        g_lib->Geskcam_HotPlug(nullptr, nullptr);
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
    for (GkStatusBarItem *item :
         { m_pRecordItem, m_pFpsItem, m_pTempItem, m_pSizeItem, m_pResItem }) {
        statusBar()->addPermanentWidget(item, 0);
    }
}

void MainWindow::createControlPanel()
{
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
    connect(m_pCtrlPanel, &GkCtrlPanel::warnOccured, this, &MainWindow::handleWarning);
    connect(m_pCtrlPanel,
            &GkCtrlPanel::openTriggerOptionDlg,
            this,
            &MainWindow::onOpenTriggerOptionDlg);
    connect(title, &GkDockTitle::hideDock, this, &MainWindow::onHideSideDocks);

    m_pCtrlDock->setWidget(m_pCtrlPanel);
    m_pCtrlDock->raise();
}

void MainWindow::createDisplayPanel()
{
    auto *layout = new QVBoxLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_pTabWidget = new GkTabWidget(this);
    layout->addWidget(m_pTabWidget, 0);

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
    m_pSaveAction = new QAction(QIcon(":/images/save.svg"), gkText("ids_save"), this);
    const QList<QKeySequence> save = QKeySequence::keyBindings(QKeySequence::Save);
    if (!save.isEmpty()) {
        m_pSaveAction->setShortcut(save.first());
    }
    m_pSaveAction->setEnabled(false);
    m_pQuickSaveAction = new QAction(QIcon(":/images/qsave.svg"), gkText("ids_quicksave"), this);
    m_pQuickSaveAction->setToolTip(gkText("ids_quicksave"));
    m_pQuickSaveAction->setEnabled(false);
    connect(m_pQuickSaveAction, &QAction::triggered, m_pCtrlPanel, &GkCtrlPanel::onQuickSaveImage);
    m_pZoomBox = new QComboBox;
    m_pZoomBox->setToolTip(gkText("ids_zoom"));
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
    connect(m_pMeasureBar, &GkMeasureBar::saveWithLayer, this, &MainWindow::setWithLayer);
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
        m_defaultPens.append(pen);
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
        m_calibrations.append(c);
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
    if (m_pCurView && (m_pCurView->type() == 1 || m_pCurView->type() == 2)) {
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
    if (GkMeasureManager *manager = currentManager()) {
        manager->updateAll();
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
    if (GkMeasureManager *manager = currentManager()) {
        manager->updateAll();
    }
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
    const QString name = QFileDialog::getSaveFileName(
        this, QString(), m_strLastFolder, "*.csv", nullptr, QFileDialog::HideNameFilterDetails);
    if (name.isEmpty()) {
        return;
    }
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << text;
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

void MainWindow::onHideSideDocks()
{
    m_pCtrlDock->hide();
}

// Names of saved files

QString MainWindow::getSaveFileName(bool video)
{
    const QString name = m_pSetDlg->savePanel()->getFileName(video);
    if (name.isEmpty()) {
        handleWarning(WARN_NO_FILE_NAME);
    }
    return name;
}

// About box, errors, warnings, trigger options

void MainWindow::onOpenAbout()
{
    // The compiler's own date ("Mmm dd yyyy", the day padded with a blank) and time.
    const QString built = QString::fromLatin1(__DATE__).simplified() + QLatin1Char(' ')
        + QString::fromLatin1(__TIME__);
    QString text = QStringLiteral("<p>") + QString::fromLocal8Bit(get__APP_NAME()).toHtmlEscaped()
        + QStringLiteral(": capture, measurement, live stitching and all-in-focus imaging for "
                         "microscope and telescope cameras.");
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

void MainWindow::handleWarning(eWarnings code)
{
    QString text;
    if (code == WARN_TRIGGER_RANGE) {
        QString minText, maxText;
        m_pCtrlPanel->getTriggerTimeString(minText, maxText);
        text = fillTriggerRange(gkText("ids_exptimeoutofrange"), minText, maxText);
    } else if (code == WARN_NO_FILE_NAME) {
        text = QStringLiteral("Failed to make path");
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
    m_calibrations = m_pSetDlg->calibManagerPanel()->calibrations();
    m_pMeasureInfo->setShapeItemStates(m_columnStates);
    m_pMeasureBar->addCalibrations(m_calibrations);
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
    if (auto *window = static_cast<MainWindow *>(context)) {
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
