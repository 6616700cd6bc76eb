// The side panels in every language, laid out in the real main window at its default size: no
// value, caption, button or collapse arrow is cut off by the dock, with every panel variant shown
// and with each simulated camera open and streaming, and the dock stays within its limit.
#include <QAbstractButton>
#include <QComboBox>
#include <QDockWidget>
#include <QPushButton>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include "buildinfo.h"
#include "geskcam_sim.h"
#include "gesknam_sim.h"
#include "gkcamera.h"
#include "gkcamlistpanel.h"
#include "gkctrlpanel.h"
#include "gkdockbar.h"
#include "gklabel.h"
#include "gklibloader.h"
#include "gkpanel.h"
#include "gktabwidget.h"
#include "mainwindow.h"
#include "maploader.h"
#include "testsettings.h"

namespace {

// For each language, a row of the test builds a new main window on settings that expand the
// panels, then measures twice over: first with all the panels forced visible, then once per
// simulated camera, in the dock and in the dock bar's pop-outs. The measuring helpers never fail
// the test themselves; they return lines of text, which the row gathers and judges at its end. The
// window and the simulators' state are shared by the helpers, and cleanup() resets both after each
// row.
const char *const kPanelKeys[]
    = { "PanelCamList", "PanelCapture",   "PanelExposure", "PanelWb",  "PanelColor",
        "PanelChroma",  "PanelFrameSpeed", "PanelFlip",    "PanelPower", "PanelSample",
        "PanelBitdepth", "PanelHist",     "PanelDfc",      "PanelMisc", "PanelTec" };

// Reads the text through the property system, so one function serves labels, buttons and spin
// boxes. A widget without such a property, or with an empty text, is named by its object name.
QString describe(const QWidget *w)
{
    QString text = w->property("text").toString();
    if (text.isEmpty()) {
        text = w->objectName();
    }
    return QString("%1 \"%2\"").arg(w->metaObject()->className(), text);
}

// What of a panel the user cannot read in full: a text narrower than it needs, or a control
// that reaches beyond the dock's visible width or beyond its panel.
QStringList cutOff(GkPanel *panel, QWidget *viewport)
{
    QStringList cut;
    const QRect visible(QPoint(0, 0), viewport->size());
    const QRect panelRect(panel->mapTo(viewport, QPoint(0, 0)), panel->size());
    // QRect::right() is left + width - 1, so both sides are last visible pixels: in a viewport 300
    // wide the limit is 299, and a panel 301 wide at 0 ends at 300 and is reported.
    if (panelRect.right() > visible.right()) {
        cut << QString("%1 ends at %2 of %3")
                   .arg(describe(panel))
                   .arg(panelRect.right())
                   .arg(visible.right());
    }
    for (QWidget *w : panel->findChildren<QWidget *>()) {
        // Visibility is asked relative to the panel, so children hidden inside it are skipped,
        // whatever the state of the windows around it.
        if (!w->isVisibleTo(panel)) {
            continue;
        }
        auto *label = qobject_cast<QLabel *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        const bool control = qobject_cast<QSpinBox *>(w) || qobject_cast<QComboBox *>(w);
        // Containers and the inner parts of compound controls, such as a spin box's line edit, are
        // not measured on their own.
        if (!label && !button && !control) {
            continue;
        }
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        // Position is tested before text, in one else-if chain, so a widget gives at most one
        // line.
        if (r.left() < panelRect.left() || r.right() > panelRect.right()
            || r.right() > visible.right()) {
            cut << QString("%1 at %2..%3 of %4").arg(describe(w)).arg(r.left()).arg(r.right()).arg(
                qMin(panelRect.right(), visible.right()));
        } else if (label && !label->text().isEmpty()) {
            // A wrapped label may be narrower than its size hint, so it is judged by the height
            // its text needs at the present width; an unwrapped one by its width alone.
            if (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                  : label->width() < label->sizeHint().width()) {
                cut << QString("%1 %2 wide, needs %3")
                           .arg(describe(w))
                           .arg(w->width())
                           .arg(label->sizeHint().width());
            }
        } else if (button && !button->text().isEmpty()
                   && w->width() < w->minimumSizeHint().width()) {
            cut << QString("%1 %2 wide, needs %3")
                       .arg(describe(w))
                       .arg(w->width())
                       .arg(w->minimumSizeHint().width());
        }
    }
    return cut;
}

} // namespace

class TstPanelsFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void panelsFitTheirDock_data();
    void panelsFitTheirDock();

private:
    // The panels shown, laid out as the window shows them; what is cut off in them.
    QStringList check(const QString &when);
    // The same for each panel alone in the dock bar's pop-out.
    QStringList checkPopOuts(const QString &when);
    GkLabel *listEntry(int kind) const;
    bool openAndStream(int kind, int usbModel);

    GKLibLoader m_loader;
    MapLoader m_table;
    QScopedPointer<MainWindow> m_window;
};

void TstPanelsFit::initTestCase()
{
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
    MainWindow::s_languageFolder = GK_SOURCE_DIR "/i18n";
    g_langcnt = 15;
}

// Runs after every row, also one that stopped early, hence the tests for a missing window or tab.
// A camera tab still open is closed while the window exists.
void TstPanelsFit::cleanup()
{
    if (m_window && m_window->m_pTabWidget->count() > 0) {
        m_window->m_pTabWidget->closeWidgetAt(0);
    }
    m_window.reset();
    // Objects released with deleteLater() are destroyed here, before the simulators are reset;
    // processEvents() alone would not promise that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SimUsb_SetStepMode(0);
    SimNet_SetStepMode(0);
    SimUsb_Reset();
    SimNet_Reset();
}

QStringList TstPanelsFit::check(const QString &when)
{
    GkCtrlPanel *column = m_window->m_pCtrlPanel;
    // The column's new width reaches the dock through queued layout requests.
    for (int i = 0; i < 3; ++i) {
        // One layout pass can post another for the parent widget, so the requests are delivered in
        // several rounds before anything is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    // The viewport leaves out the space of a vertical scroll bar, so a control under the bar
    // counts as cut off.
    QWidget *viewport = column->findChild<QScrollArea *>()->viewport();
    QStringList cut;
    for (GkPanel *panel : qAsConst(column->m_allPanels)) {
        if (panel->isVisibleTo(column)) {
            for (const QString &what : cutOff(panel, viewport)) {
                cut << when + ": " + what;
            }
        }
    }
    const int dock = m_window->m_pCtrlDock->width();
    if (dock > GkCtrlPanel::kMaxColumnWidth + 10) {
        cut << QString("%1: the dock is %2 wide").arg(when).arg(dock);
    }
    return cut;
}

// Leaves the dock through the button in its title bar and returns to it at the end, because the
// next camera's check() measures the dock again.
QStringList TstPanelsFit::checkPopOuts(const QString &when)
{
    GkDockBar *bar = m_window->m_pDockBar;
    m_window->m_pCtrlDock->titleBarWidget()->findChild<QPushButton *>()->click();
    QStringList cut;
    const QList<QAction *> actions = bar->actions();
    // Skips the first two actions and the last: of 18 actions, mid(2, 15) takes indexes 2 to 16.
    for (QAction *action : actions.mid(2, actions.size() - 3)) {
        action->trigger();
        GkPanel *panel = bar->currentPanel();
        if (!panel) {
            cut << when + ": no pop-out for " + action->text();
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        for (const QString &what : cutOff(panel, bar->popup())) {
            cut << when + ", pop-out: " + what;
        }
        action->trigger();
    }
    actions.first()->trigger(); // the dock again
    return cut;
}

GkLabel *TstPanelsFit::listEntry(int kind) const
{
    const QList<GKCamList> list = m_window->m_pCtrlPanel->m_pCamListPanel->getCamList();
    for (GkLabel *label : m_window->m_pCtrlPanel->m_pCamListPanel->findChildren<GkLabel *>()) {
        // The index is checked against the list before list.at(), which must not be given one out
        // of range.
        if (!label->isHidden() && label->index() >= 0 && label->index() < list.size()
            && list.at(label->index()).kind == kind) {
            return label;
        }
    }
    return nullptr;
}

bool TstPanelsFit::openAndStream(int kind, int usbModel)
{
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;
    GkLabel *label = nullptr;
    // A USB entry must be listed already and is found by the start of its text. Another kind is
    // awaited for up to a minute, the wait's condition storing the label it finds.
    if (kind == GKCamList::KIND_USB) {
        const QString name = QString::fromUtf8(SimUsb_Model(usbModel)->name);
        for (GkLabel *l : panels->m_pCamListPanel->findChildren<GkLabel *>()) {
            if (!l->isHidden() && l->text().startsWith(name)) {
                label = l;
            }
        }
    } else if (!QTest::qWaitFor([&] { return (label = listEntry(kind)) != nullptr; }, 60000)) {
        return false;
    }
    if (!label) {
        return false;
    }
    QTest::mouseClick(label, Qt::LeftButton);
    // The camera is expected to be set by the time the click returns; there is no wait for it.
    if (!panels->m_pCamera) {
        return false;
    }
    // A few frames, each awaited, so that the panels show what the camera reports.
    for (int i = 0; i < 2; ++i) {
        GkCamera *camera = panels->m_pCamera;
        // The count is taken before the step, so a frame that arrives at once is still noticed.
        // The wait compares the camera pointer first, so a camera that was replaced is not read.
        const unsigned before = camera->m_nFrames;
        SimUsb_Step(1);
        SimNet_Step(1);
        if (!QTest::qWaitFor(
                [&] { return panels->m_pCamera != camera || camera->m_nFrames != before; },
                60000)) {
            return false;
        }
    }
    return panels->m_pCamera != nullptr;
}

void TstPanelsFit::panelsFitTheirDock_data()
{
    QTest::addColumn<QString>("code");
    for (const tagLanguage &language : g_langarr) {
        QTest::addRow("%s", language.code) << QString::fromLatin1(language.code);
    }
}

void TstPanelsFit::panelsFitTheirDock()
{
    QFETCH(QString, code);
    TemporarySettings settings;
    {
        // The inner scope destroys this object, which writes its values out, before the main
        // window is created.
        QSettings s(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                    QString::fromLocal8Bit(get__APP_NAME()));
        s.setValue("SettingLang", code);
        for (const char *key : kPanelKeys) {
            s.setValue(QString("PanelStatus/") + key, 0); // every panel expanded
        }
    }
    SimUsb_Reset();
    SimNet_Reset();
    SimUsb_SetStepMode(1);
    SimNet_SetStepMode(1);
    m_window.reset(new MainWindow);
    m_window->resize(m_window->sizeHint());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
    GkCtrlPanel *panels = m_window->m_pCtrlPanel;

    // Every variant of every panel at once, expanded, with the texts it starts with.
    QStringList cut;
    for (GkPanel *panel : qAsConst(panels->m_allPanels)) {
        if (panel->isCollapse()) {
            panel->changePanelStatus();
        }
        panel->show();
    }
    cut << check("every panel");
    // Back to the panels the window itself had chosen, so that the cameras start from its normal
    // state.
    for (GkPanel *panel : qAsConst(panels->m_allPanels)) {
        panel->setVisible(panels->m_activePanels.contains(panel));
    }

    // Each camera with the panels it chooses and the values it reports.
    const struct
    {
        int kind;
        // Used for USB cameras only; openAndStream() ignores it for the network one.
        int model;
        const char *name;
    } cameras[] = { { GKCamList::KIND_USB, 0, "cooled colour" },
                    { GKCamList::KIND_USB, 1, "monochrome" },
                    { GKCamList::KIND_USB, 2, "basic colour" },
                    { GKCamList::KIND_NETWORK, 0, "network" } };
    for (const auto &camera : cameras) {
        QVERIFY2(openAndStream(camera.kind, camera.model), camera.name);
        cut << check(camera.name);
        cut << checkPopOuts(camera.name);
        // The camera must be gone after its tab closes, or the next round would measure the wrong
        // one.
        QVERIFY(!m_window->m_pTabWidget->closeWidgetAt(0));
        QVERIFY(!panels->m_pCamera);
    }
    // Judged once at the end, so a single run lists everything cut off in this language, for all
    // the cameras.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
}

QTEST_MAIN(TstPanelsFit)
#include "tst_panelsfit.moc"
