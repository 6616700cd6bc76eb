// The one top-level window: the camera dock on the left, the tab widget of views in the middle,
// the hidden results dock below it, the main, measurement and live-processing tool bars, the
// status bar, the dialogs of the options and the trigger, and the settings that outlive a run.
// It is also what the lower layers reach upwards: the measurement shell services and the view
// host. Its definitions are split by job: mainwindow.cpp (frame, docks, tool bars, keys),
// mainwindowsettings.cpp, mainwindowmessages.cpp, mainwindowviews.cpp (tabs and views),
// mainwindowcamera.cpp (the open camera's host and its live run), mainwindowmeasure.cpp (the
// measurement bridge) and mainwindowcalibration.cpp (calibrations, units, CSV export).
#pragma once

#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

#include "calibration.h"
#include "cameraevents.h"
#include "eacttype.h"
#include "gkctrlpanel.h"
#include "gkmeasureenv.h"
#include "gkondemand.h"
#include "gkviewhost.h"
#include "measuretypes.h"
#include "ssparam.h"

class QAction;
class QComboBox;
class QDockWidget;
class QToolButton;
class GkAdvBar;
class GkDockBar;
class GkLiveRun;
class GkMeasureBar;
class GkMeasureInfo;
class GkMeasureManager;
class GkSavePanel;
class GkSetDlg;
class GkStatusBarItem;
class GkTabWidget;
class GkTriggerOptionDlg;
class GkView;

class MainWindow : public QMainWindow,
                   public GkMeasureEnv,
                   public GkViewHost,
                   public GkCtrlPanelHost
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    QSize sizeHint() const override;

    void loadSettings();
    void saveSettings();
    void initZoomComboBox();

    // Calibration and units of the measurements
    Calibration getCurCalibration() const;
    double getResolution() const override; // both the measurements' and the view host's
    int getUnit() const override;
    void addCalibration(Calibration c);

    // The next file name of the image (false) or video (true) save rules; empty after the
    // warning "Failed to make path" when none can be made.
    QString getSaveFileName(bool video) override;

    // Views and tabs
    GkView *currentView() const override;
    GkView *createVideoView() override;
    GkView *createImageView(bool unsaved) override;
    GkView *createEdfView(ePOS pos) override;
    GkView *createStitchView() override;
    void addViewTab(GkView *view,
                    QString title,
                    int width,
                    int height,
                    double resolution,
                    bool makeCurrent) override;
    GkView *videoView() const override;
    GkView *processingView() const override;
    void endProcessing() override;
    void resetAdvStatus(bool enable) override;
    // The live run of the open camera's frames, made at the camera's first run and kept until
    // another camera runs; its failures are told in a message box on this window.
    void toggleLiveRun(GkCamera *camera, eAdvMode mode) override;
    void endLiveRun(GkCamera *camera) override;
    void liveRunTabClosed(GkView *view) override;
    // The live run, null before the first.
    GkLiveRun *liveRun() const { return m_pLiveRun.get(); }
    void enableHandleScale(bool enable);
    // Every active side panel switches its header between column and dock-bar mode.
    void switchNavBar();
    bool handleKeyEvent(int key);

    // The measurement shell services
    double currentViewScale() const override;
    tagShapeProperty defaultPen(int type) const override;
    double getWidth2Image() const override;
    QPointF getCenter2Image() const override;
    bool runTextEditDialog(QString &text) const override;
    bool runInfoDialog(tagShapeItem &item) const override;

    // The view host
    QWidget *hostWindow() const override;
    QString lastFolder() const override;
    void setLastFolder(QString const &folder) override;
    bool withLayer() const override;
    void
    reportSaveFailure(QString const &path, bool pictureWritten, QString const &reason) override;

    // What the camera control panel needs besides the view host
    double calibrationResolution() const override;
    void showStatusMessage(const QString &text) override;
    void discardLiveView() override;

    // The text of warning 0: the first "%s" of each stretch of text up to the next "<" takes the
    // minimum, every other "%s" the maximum.
    static QString fillTriggerRange(QString text, QString const &minText, QString const &maxText);

    // Where the language files are read from; empty: the folder "i18n" beside the executable.
    static QString s_languageFolder;

    static void GeskcamHotPlugCallback(void *context);
    static void GesknamEventCallback(unsigned int event,
                                     unsigned int parameter,
                                     void *context,
                                     struct GesknamEventExtra *extra);

    // Members the other parts of the shell read (the settings and the widgets)
    GkTabWidget *m_pTabWidget = nullptr;
    GkCtrlPanel *m_pCtrlPanel = nullptr;
    GkTriggerOptionDlg *m_pTriggerOptionDlg = nullptr;
    QComboBox *m_pZoomBox = nullptr;
    QAction *m_pOpenAction = nullptr;
    QAction *m_pSaveAction = nullptr;
    QAction *m_pQuickSaveAction = nullptr;
    QAction *m_pOptionAction = nullptr;
    QAction *m_pAboutAction = nullptr;
    GkStatusBarItem *m_pRecordItem = nullptr;
    GkStatusBarItem *m_pFpsItem = nullptr;
    GkStatusBarItem *m_pTempItem = nullptr;
    GkStatusBarItem *m_pSizeItem = nullptr;
    GkStatusBarItem *m_pResItem = nullptr;
    QString m_strLastFolder;
    // Built the first time it is used; until then the naming rules of saved files live in
    // m_pSavePanel alone, which the dialog then shows as its first page.
    GkOnDemand<GkSetDlg> m_pSetDlg;
    GkSavePanel *m_pSavePanel = nullptr;
    int m_iImageTabs = 0;
    int m_iEdfTabs = 0;
    int m_iStitchTabs = 0;
    bool m_bMouseDown = false;
    int m_iPanelWidth = 360;
    int m_iResultsHeight = 0;
    QDockWidget *m_pCtrlDock = nullptr;
    QDockWidget *m_pResultsDock = nullptr;
    // Stands in for the camera dock while that is hidden.
    GkDockBar *m_pDockBar = nullptr;
    GkView *m_pCurView = nullptr;
    SSParam m_saveParams;
    QString m_strLanguage;
    QList<bool> m_columnStates;
    QList<tagShapeProperty> m_defaultPens;
    bool m_bDirectShow = true;
    QList<Calibration> m_calibrations;
    int m_iCalibrationIndex = 1;
    QToolButton *m_pResultsButton = nullptr;
    GkMeasureInfo *m_pMeasureInfo = nullptr;
    GkMeasureBar *m_pMeasureBar = nullptr;
    GkAdvBar *m_pAdvBar = nullptr;
    std::unique_ptr<GkLiveRun> m_pLiveRun;
    bool m_bWithLayer = true;
    // The view whose calibration line the calibration dialog follows: the calibration ends on
    // it even when another tab has become current meanwhile.
    QPointer<GkView> m_pCalibView;

signals:
    void gesknamEvent(unsigned int event, unsigned int parameter);

public slots:
    void onOpenAbout();
    void handleError(eErrors code);
    // Says that the camera of that name could not be opened.
    void handleOpenFailure(const QString &name);
    void handleWarning(eWarnings code);
    void onOpenTriggerOptionDlg();
    void onSetting();
    void setWithLayer(bool withLayer);
    void onInfoBtnClicked();
    void onUnitIndexChanged(int index);
    void onMagnifyIndexChanged(int index);
    void onExportClicked();
    void onHideSideDocks();
    void onShowSideDocks(const bool &hidden);
    // The dock bar takes the camera control panel's active panels anew.
    void reLayoutActions() override;

    void onCurTabChanged(int index);
    void onCurZoomScaleIndexChanged(int index);
    void updateStatusBar() override;
    void onOpenImage();
    void onShowImage(QFileInfo file);
    void onSaveImage();
    void onMultiTrigger(QImage frame);

    // The measurement bridge between the tool bar, the current canvas and the results table
    void onShapeClicked(eActType act);
    void onRecvCustomMsg(eMMsg msg, int value);
    void onRecvTableMsg(eMMsg msg, int value);
    void addMMInfoItem(int index);
    void updateMMInfoItem();
    void removeMMInfoItem(int index);
    void selectMMInfoItem();
    void selectMMInfoItem(const int &row);
    void resetMeasureStatus();
    void onCanUndoChanged(bool canUndo);
    void onDeleteAllClicked();
    void onScaleBarClicked();
    void setInfoWidgetHidden(const bool &hidden);

    // Calibration
    void onCalibrationClicked();
    void onCalibrationComplete(Calibration c);
    void onResLabelDoubleClicked();

public:
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

private:
    // The warning shown from the event loop, after the caller (a camera's frame handler) has
    // returned.
    void warnLater(eWarnings code);
    void createStatusBar();
    void createControlPanel();
    void createDisplayPanel();
    void createToolBar();
    // The measurement manager of the current view, or none.
    GkMeasureManager *currentManager() const;
    // The current view's labels and every row of the results table recomputed, after a change
    // of the unit or the resolution.
    void refreshMeasurements();
};

extern MainWindow *g_mw;
