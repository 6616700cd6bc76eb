// The panel base and its header: collapsing by a click anywhere on the header, dock-bar mode,
// the enabled state, the header's pointing-hand cursor, the panel images, and the capture and
// exposure panels built without any language text.
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "gkexptimeeditdialog.h"
#include "gkllexppanel.h"
#include "gknavbar.h"
#include "gkncapturepanel.h"
#include "gknexppanel.h"
#include "gkpanel.h"
#include "gktoolbutton.h"
#include "gktriggerpanel.h"
#include "maploader.h"

namespace {

// The smallest concrete panel: one control, counting its hook calls.
class TestPanel : public GkPanel
{
public:
    // initPanel is called here and not left to the base constructor, because virtual calls made
    // while the base is being built do not reach the overrides below. The path and the key are
    // already stored by then, as initNavBar reads them.
    explicit TestPanel(const QString &iconPath = QStringLiteral(":/images/exposure.png"),
                       const char *titleKey = "ids_expandgain")
        : GkPanel(nullptr)
        , m_iconPath(iconPath)
        , m_titleKey(titleKey)
    {
        initPanel();
    }

    // Stores path and title in the base's fields as well as handing them to the header, so a test
    // can compare what the panel holds with what the header shows.
    void initNavBar() override
    {
        m_strIconPath = m_iconPath;
        m_strTitle = gkText(m_titleKey);
        m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, nullptr);
    }

    // The group box takes over the layout and the label in it, so neither needs deleting on its
    // own.
    void initGroupBox() override
    {
        auto *layout = new QHBoxLayout;
        layout->addWidget(new QLabel(QStringLiteral("control")));
        m_pGroupBox = new QGroupBox;
        m_pGroupBox->setLayout(layout);
    }

    // Counts changes of the collapsed state. The dock-bar tests rely on it to prove that an
    // ignored click did not reach the hook.
    void hideStatusChanged() override { ++hookCalls; }

    GkNavBar *navBar() const { return m_pNavBar; }
    QGroupBox *groupBox() const { return m_pGroupBox; }

    int hookCalls = 0;

private:
    QString m_iconPath;
    const char *m_titleKey;
};

// Draws the icon at a fixed size in the given mode. Equal images mean that two icons look the
// same, however each was made.
QImage imageOf(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(24, 24), mode).toImage();
}

QImage imageOf(const QString &path)
{
    return imageOf(QIcon(path));
}

GkToolButton *titleOf(TestPanel &panel)
{
    return panel.navBar()->findChild<GkToolButton *>();
}

QPushButton *collapseOf(TestPanel &panel)
{
    return panel.navBar()->findChild<QPushButton *>(QStringLiteral("collapseButton"));
}

// Hands the event straight to the widget, so the result does not depend on where the real pointer
// is. The global position is worked out from the same local point, to keep the two consistent.
void sendEnter(QWidget *widget)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

void sendLeave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Counts the override cursors by removing them one by one, since Qt gives access to the top one
// only. The stack is empty afterwards, so call this last: a second call returns 0.
int overrideDepth()
{
    int depth = 0;
    while (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
        ++depth;
    }
    return depth;
}

} // namespace

// The tests drive TestPanel, whose header and group box are open to inspection, and the real
// panels only where their texts matter. Override cursors belong to the whole application, which is
// why cleanup runs after each case, data rows included.
class TstGkPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void headerClickToggles_data();
    void headerClickToggles();
    void dockModeKeepsControlsShown_data();
    void dockModeKeepsControlsShown();
    void dockModeHeaderShowsBareTitle();
    void disabledPanelStillCollapses();
    void handCursor_data();
    void handCursor();
    void handCursorRestoresThePreviousOne();
    void missingImageAndKey();
    void panelsBuildWithoutTexts_data();
    void panelsBuildWithoutTexts();
    void panelImagesLoad_data();
    void panelImagesLoad();

private:
    MapLoader m_table;
};

void TstGkPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkPanel::cleanup()
{
    // A failed cursor case must not leak into the next one.
    overrideDepth();
}

void TstGkPanel::headerClickToggles_data()
{
    // Where to click: the title, the collapse button or the empty part of the bar. The collapse
    // button is also tried with the right mouse button, which must toggle too.
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("button");
    QTest::addRow("titleText") << "title" << int(Qt::LeftButton);
    QTest::addRow("collapseButton") << "collapse" << int(Qt::LeftButton);
    QTest::addRow("emptyPartOfTheBar") << "bar" << int(Qt::LeftButton);
    QTest::addRow("collapseButtonRightClick") << "collapse" << int(Qt::RightButton);
}

void TstGkPanel::headerClickToggles()
{
    QFETCH(QString, where);
    QFETCH(int, button);
    TestPanel panel;
    panel.resize(340, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    QWidget *target = nullptr;
    QPoint at;
    if (where == "title") {
        target = titleOf(panel);
    } else if (where == "collapse") {
        target = collapseOf(panel);
    } else {
        // Between the title and the collapse button: the container under the pointer does not
        // take the click, so the bar gets it.
        target = panel.navBar()->childAt(titleOf(panel)->geometry().right() + 5, 16);
        QVERIFY(target);
        // If this were a button, it would take the click itself and the row would repeat one of
        // the other two.
        QVERIFY(!qobject_cast<QAbstractButton *>(target));
        at = QPoint(2, target->height() / 2);
    }
    // A point of 0, 0 counts as null, so this means that no position was chosen and the centre is
    // used. The bar case sets x to 2 and is left alone.
    if (at.isNull()) {
        at = target->rect().center();
    }
    QSignalSpy asked(panel.navBar(), &GkNavBar::switchHideStatus);

    QTest::mouseClick(target, Qt::MouseButton(button), {}, at);
    // Exactly one request per click. If both the button and the bar behind it answered, the panel
    // would toggle twice and end up as it started.
    QCOMPARE(asked.count(), 1);
    QVERIFY(panel.isCollapse());
    QVERIFY(panel.groupBox()->isHidden());
    QCOMPARE(panel.hookCalls, 1);
    // The picture shows what a click will do next: expansion while collapsed, collapse while open.
    QCOMPARE(imageOf(collapseOf(panel)->icon()), imageOf(":/images/expansion.png"));

    QTest::mouseClick(target, Qt::MouseButton(button), {}, at);
    QVERIFY(!panel.isCollapse());
    QVERIFY(panel.groupBox()->isVisible());
    QCOMPARE(panel.hookCalls, 2);
    QCOMPARE(imageOf(collapseOf(panel)->icon()), imageOf(":/images/collapse.png"));
}

void TstGkPanel::dockModeKeepsControlsShown_data()
{
    // Dock-bar mode can be entered by reset or by switchNavBar; both must treat the controls
    // alike, and only the width checked on the way in differs.
    QTest::addColumn<bool>("bySwitch");
    QTest::addRow("reset") << false;
    QTest::addRow("switchNavBar") << true;
}

void TstGkPanel::dockModeKeepsControlsShown()
{
    QFETCH(bool, bySwitch);
    TestPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Collapsed on purpose before the switch. Controls that show afterwards prove that dock-bar
    // mode overrides the collapse, while isCollapse still returns true.
    panel.changePanelStatus();
    QVERIFY(panel.isCollapse());
    QCOMPARE(panel.hookCalls, 1);

    if (bySwitch) {
        panel.switchNavBar();
        QCOMPARE(panel.maximumWidth(), 320);
    } else {
        panel.reset(true);
        QCOMPARE(panel.minimumWidth(), 320);
    }
    QVERIFY(panel.isDockMode());
    QVERIFY(panel.navBar()->isDockMode());
    QVERIFY(panel.groupBox()->isVisible());

    // Neither a click on the header nor the coordinator's call changes anything in this mode.
    QTest::mouseClick(titleOf(panel), Qt::LeftButton);
    panel.changePanelStatus();
    QVERIFY(panel.isCollapse());
    QVERIFY(panel.groupBox()->isVisible());
    // Still the one call from before the switch: neither the header click nor changePanelStatus
    // went through.
    QCOMPARE(panel.hookCalls, 1);

    if (bySwitch) {
        panel.switchNavBar();
    } else {
        panel.reset(false);
    }
    QVERIFY(!panel.isDockMode());
    QCOMPARE(panel.maximumWidth(), 3000);
    // The collapsed state outlives the stay in dock-bar mode, so the controls hide again without
    // another call of the hook.
    QVERIFY(panel.isCollapse());
    QVERIFY(panel.groupBox()->isHidden());
    QCOMPARE(imageOf(collapseOf(panel)->icon()), imageOf(":/images/expansion.png"));
    QTest::mouseClick(titleOf(panel), Qt::LeftButton);
    QVERIFY(!panel.isCollapse());
    QCOMPARE(panel.hookCalls, 2);
}

void TstGkPanel::dockModeHeaderShowsBareTitle()
{
    TestPanel panel;
    // Wide enough for a title that stays at the left to miss the middle by more than the tolerance
    // below.
    panel.resize(500, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    GkToolButton *title = titleOf(panel);
    // Taken before the switch, because dock-bar mode empties the icon and the way back has to
    // restore the same picture.
    const QImage icon = imageOf(title->icon());
    QVERIFY(!title->icon().isNull());
    QVERIFY(collapseOf(panel)->isVisible());

    panel.reset(true);
    QVERIFY(title->icon().isNull());
    QVERIFY(collapseOf(panel)->isHidden());
    // The title sits in the middle of the bar.
    QApplication::processEvents();
    // The title's centre is mapped to the bar's coordinates before comparing, since its own start
    // at its corner. Up to 20 pixels off the middle is accepted.
    const QRect bar = panel.navBar()->rect();
    const QPoint centre = title->mapTo(panel.navBar(), title->rect().center());
    QVERIFY2(qAbs(centre.x() - bar.center().x()) <= 20, qPrintable(QString::number(centre.x())));

    panel.reset(false);
    QCOMPARE(imageOf(title->icon()), icon);
    QVERIFY(collapseOf(panel)->isVisible());
}

void TstGkPanel::disabledPanelStillCollapses()
{
    TestPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Only the group box is disabled. The header stays usable, so the controls of a disabled panel
    // can still be folded away and brought back.
    panel.setEnable(false);
    QVERIFY(!panel.groupBox()->isEnabled());
    QVERIFY(panel.navBar()->isEnabled());

    QTest::mouseClick(collapseOf(panel), Qt::LeftButton);
    QVERIFY(panel.isCollapse());
    QTest::mouseClick(titleOf(panel), Qt::LeftButton);
    QVERIFY(!panel.isCollapse());

    // The title button is always disabled; its icon shows in full colour all the same.
    GkToolButton *title = titleOf(panel);
    QVERIFY(!title->isEnabled());
    // The title shows its ampersand instead of taking it for a shortcut mark.
    QCOMPARE(title->text(), QString("Exposure && Gain"));
    // The panel keeps the plain title; the doubling of the ampersand is applied to the button's
    // text alone.
    QCOMPARE(panel.m_strTitle, QString("Exposure & Gain"));
    // Drawn in disabled mode, the icon must match the file drawn in normal mode, which it would
    // not if Qt had greyed it.
    QCOMPARE(imageOf(title->icon(), QIcon::Disabled), imageOf(":/images/exposure.png"));
}

void TstGkPanel::handCursor_data()
{
    // Each step: enter, leave, dock (into dock-bar mode), column (back), hide, destroy.
    QTest::addColumn<QStringList>("steps");
    // How many override cursors are left after the last step. More than expected means that the
    // hand stays on screen after the pointer has gone.
    QTest::addColumn<int>("depthAfter");
    QTest::addRow("enter") << QStringList { "enter" } << 1;
    QTest::addRow("enterLeave") << QStringList { "enter", "leave" } << 0;
    // The second enter must not push a second hand: two pushes and one leave would end at 1.
    QTest::addRow("enterTwiceLeaveOnce") << QStringList { "enter", "enter", "leave" } << 0;
    QTest::addRow("leaveWithoutEnter") << QStringList { "leave" } << 0;
    QTest::addRow("enterThenDockMode") << QStringList { "enter", "dock" } << 0;
    // Switching to dock-bar mode already takes the hand away, and the leave that follows finds
    // nothing to undo.
    QTest::addRow("enterDockModeLeave") << QStringList { "enter", "dock", "leave" } << 0;
    QTest::addRow("enterDockModeBackEnter")
        << QStringList { "enter", "dock", "column", "enter" } << 1;
    QTest::addRow("enterInDockMode") << QStringList { "dock", "enter" } << 0;
    QTest::addRow("enterThenHide") << QStringList { "enter", "hide" } << 0;
    // A header destroyed under the pointer gets no leave event it could rely on, so it has to give
    // the cursor back as it goes.
    QTest::addRow("enterThenDestroy") << QStringList { "enter", "destroy" } << 0;
}

void TstGkPanel::handCursor()
{
    QFETCH(QStringList, steps);
    QFETCH(int, depthAfter);
    // On the heap, so that the destroy step can delete it halfway through the case.
    auto *panel = new TestPanel;
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel));
    QPointer<GkNavBar> bar = panel->navBar();

    for (const QString &step : steps) {
        if (step == "enter") {
            sendEnter(bar);
            // In dock-bar mode the header does not react to clicks, so entering it sets no hand
            // and there is no shape to check.
            if (!bar->isDockMode()) {
                QVERIFY(QApplication::overrideCursor());
                QCOMPARE(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
            }
        } else if (step == "leave") {
            sendLeave(bar);
        } else if (step == "dock") {
            panel->reset(true);
        } else if (step == "column") {
            panel->reset(false);
        } else if (step == "hide") {
            panel->hide();
        } else if (step == "destroy") {
            delete panel;
            // Keeps the delete at the end from freeing the panel twice; deleting null does
            // nothing.
            panel = nullptr;
        }
    }
    // Measured while the panel still exists in the other rows, because destroying it would remove
    // a cursor left behind and hide the mistake.
    QCOMPARE(overrideDepth(), depthAfter);
    delete panel;
}

void TstGkPanel::handCursorRestoresThePreviousOne()
{
    TestPanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Another part of the program may have set a cursor first. The hand goes on top of it, and
    // leaving may remove only the hand.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    sendEnter(panel.navBar());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    sendLeave(panel.navBar());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Exactly the wait cursor is left, and counting it also removes it.
    QCOMPARE(overrideDepth(), 1);
}

void TstGkPanel::missingImageAndKey()
{
    // Neither the picture nor the text exists. The panel must still build, show an empty header
    // and collapse as usual.
    TestPanel panel(QStringLiteral(":/images/no_such_image.png"), "ids_no_such_key");
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(panel.initIcon(QStringLiteral(":/images/no_such_image.png")).isNull());
    QVERIFY(panel.initIcon(QString()).isNull());
    QVERIFY(titleOf(panel)->icon().isNull());
    QVERIFY(titleOf(panel)->text().isEmpty());
    QVERIFY(panel.m_strTitle.isEmpty());
    panel.changePanelStatus();
    QVERIFY(panel.isCollapse());
}

void TstGkPanel::panelsBuildWithoutTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addRow("captureWithoutTrigger") << 0;
    QTest::addRow("captureWithTrigger") << 1;
    QTest::addRow("standardExposure") << 2;
    QTest::addRow("lowLightExposure") << 3;
}

void TstGkPanel::panelsBuildWithoutTexts()
{
    QFETCH(int, kind);
    // Declared outside the block, so that the panel outlives the empty table it was built with.
    std::unique_ptr<GkPanel> panel;
    {
        MapLoader empty; // the run's table until the end of this block
        switch (kind) {
        case 0:
            panel = std::make_unique<GkNCapturePanel>();
            break;
        case 1:
            panel = std::make_unique<GkTriggerPanel>();
            // Called while the empty table is in force, like setRecordState below, so these calls
            // too must cope with texts that are not there.
            static_cast<GkTriggerPanel *>(panel.get())->triggerDone();
            break;
        case 2:
            panel = std::make_unique<GkNExpPanel>();
            break;
        default:
            panel = std::make_unique<GkLLExpPanel>();
            break;
        }
        // The cast gives null for a panel that is not a GkCapturePanel, and the step is skipped.
        if (auto *capture = qobject_cast<GkCapturePanel *>(panel.get())) {
            capture->setRecordState(true);
        }
        // Declared after the empty table and therefore destroyed before it, so the dialog never
        // outlives the texts it was built from.
        GkExpTimeEditDialog dialog(10000, 100, 5000000, false);
        QVERIFY(dialog.windowTitle().isEmpty());
    }
    // The empty table is gone at this point. The global pointer has to name a living one before
    // the panel is shown.
    g_ml = &m_table;
    // The title was read during construction and stays empty although the full table is back. The
    // icon path does not come from the table, so it is set.
    QVERIFY(panel->m_strTitle.isEmpty());
    QVERIFY(!panel->m_strIconPath.isEmpty());
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
}

void TstGkPanel::panelImagesLoad_data()
{
    QTest::addColumn<QString>("path");
    for (const char *name :
         { "collapse", "expansion", "res", "capture", "record_start", "record_stop", "exposure" }) {
        QTest::addRow("%s", name) << QString(":/images/%1.png").arg(name);
    }
}

void TstGkPanel::panelImagesLoad()
{
    QFETCH(QString, path);
    // The names end in .png but the files are drawings: they must be read by their content.
    QPixmap pixmap(path);
    QVERIFY(!pixmap.isNull());
    // The drawings are square, so they fill the square sizes at which icons are requested.
    QCOMPARE(pixmap.width(), pixmap.height());
    // Loads the picture a second time through QIcon, the way the header and the buttons use it.
    QVERIFY(!imageOf(path).isNull());
}

QTEST_MAIN(TstGkPanel)
#include "tst_gkpanel.moc"
