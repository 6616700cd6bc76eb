// The measurement tool bar: its tools and their codes, icons and variants, the plain actions, the
// boxes, the save-mode switch and which operation switches which part.
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <QtTest>

#include "gkaction.h"
#include "gkmeasurebar.h"
#include "iconproxystyle.h"
#include "maploader.h"

namespace {

// Rendering both sides at one fixed size, 22 by 22 as on the bar, turns icons into images that ==
// can compare pixel by pixel. Two null images also compare equal, so a match proves something only
// when the picture is known to exist.
QImage look(const QIcon &icon)
{
    return icon.pixmap(22, 22).toImage();
}

// Takes the bare name, without folder or suffix, and goes through look() so that the expected
// picture is drawn the same way as the icon under test.
QImage resource(const QString &name)
{
    return look(QIcon(":/images/measure/" + name + ".svg"));
}

// Keeps the order of the bar, and the "place" columns of the data tables index this list. Variants
// are not in it: they hang in the menu of their family's tool.
QList<GkAction *> toolsOf(GkMeasureBar &bar)
{
    QList<GkAction *> tools;
    for (QAction *action : bar.actions()) {
        // Separators, the boxes' actions and the plain actions are no GkAction, so the cast drops
        // them.
        if (auto *tool = qobject_cast<GkAction *>(action)) {
            tools << tool;
        }
    }
    return tools;
}

// Matches the whole text and returns the first hit, or nullptr when there is none. The texts are
// the English ones, so the table loaded in initTestCase() must stay English.
QAction *actionNamed(GkMeasureBar &bar, const QString &text)
{
    for (QAction *action : bar.actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

// The tool tip is what tells the two boxes apart. The search covers nested children too, and gives
// nullptr when no tool tip matches.
QComboBox *boxOf(GkMeasureBar &bar, const QString &toolTip)
{
    for (QComboBox *box : bar.findChildren<QComboBox *>()) {
        if (box->toolTip() == toolTip) {
            return box;
        }
    }
    return nullptr;
}

// Entry i is named 10 * (i + 1) followed by X and has a resolution of 1e6 * (i + 1): a count of 2
// gives "10X" at 1e6 and "20X" at 2e6. A count of 0 gives an empty list. Equal counts give equal
// lists, so refill() can call this again for its expected entries.
QList<Calibration> calibrations(int count)
{
    QList<Calibration> list;
    for (int i = 0; i < count; ++i) {
        list << Calibration { QString("%1X").arg(10 * (i + 1)), 1e6 * (i + 1), 2 };
    }
    return list;
}

// Returns the texts in index order, so one comparison covers the number of entries, their wording
// and their positions.
QStringList entriesOf(QComboBox *box)
{
    QStringList entries;
    for (int i = 0; i < box->count(); ++i) {
        entries << box->itemText(i);
    }
    return entries;
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase() first. A slot ending in
// _data fills a table, and the slot of the same name then runs once per row. Bars are built inside
// the tests, so no checked tool or box index carries over from one run to the next.
class TstGkMeasureBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void tools_data();
    void tools();
    void variants_data();
    void variants();
    void variantMenuMetrics();
    void plainActions_data();
    void plainActions();
    void boxIndexClamping_data();
    void boxIndexClamping();
    void refill_data();
    void refill();
    void saveModeToggle();
    void setWithLayerReportsNothing();
    void setSelectModeReportsNothing();
    void enableScope_data();
    void enableScope();

private:
    // Loaded once for the whole run; tools() looks up its expected tool tips here by key.
    MapLoader m_table;
};

// Boxes and actions are found by their English texts, so the language has to be set before the
// first bar is built. The path is joined at compile time from two string literals.
void TstGkMeasureBar::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

// Reduces the bar to one string per action and compares the whole list, so an item added, lost or
// moved shows up. The checks after it cover the state of a bar that nobody has touched yet.
void TstGkMeasureBar::construction()
{
    GkMeasureBar bar;
    QStringList items;
    for (QAction *action : bar.actions()) {
        // A separator is tested for first because it would otherwise reach the last branch and be
        // recorded by its empty text.
        if (action->isSeparator()) {
            items << "|";
        } else if (auto *box = qobject_cast<QComboBox *>(bar.widgetForAction(action))) {
            items << box->toolTip();
        } else if (auto *tool = qobject_cast<GkAction *>(action)) {
            // A tool is written down by its code, which is why the list below has numbers between
            // the texts.
            items << QString::number(tool->type());
        } else {
            items << action->text();
        }
    }
    // Delete all sits after the export, where the user finds it.
    const QStringList expected { "Unit",        "Magnification",
                                 "|",           "0",
                                 "|",           "1",
                                 "4",           "2",
                                 "5",           "8",
                                 "10",          "12",
                                 "13",          "14",
                                 "15",          "16",
                                 "19",          "21",
                                 "22",          "23",
                                 "Scale Bar",   "|",
                                 "Calibration", "|",
                                 "Layer Mode",  "Export CSV",
                                 "Delete All",  "|" };
    QCOMPARE(items, expected);

    // A fresh bar is disabled as a whole. Tests that click a button or read whether a box is
    // enabled must call setEnabled(true) first.
    QVERIFY(!bar.isEnabled());
    QVERIFY(!bar.isFloatable());
    QCOMPARE(bar.allowedAreas(), Qt::TopToolBarArea);
    QCOMPARE(bar.iconSize(), QSize(22, 22));
    for (GkAction *tool : toolsOf(bar)) {
        QVERIFY(!tool->isChecked());
    }
    QComboBox *unit = boxOf(bar, "Unit");
    // The order counts as much as the words, since setUnitIndex() and curUnitChanged() speak of a
    // unit by its position alone.
    QCOMPARE(entriesOf(unit),
             QStringList({ "Pixel",
                           "Nanometer(nm)",
                           "Micrometer(µm)",
                           "Millimeter(mm)",
                           "Centimeter(cm)",
                           "Meter(m)",
                           "Inch(in)" }));
    QCOMPARE(unit->currentIndex(), 0);
    // lineEdit() is null on a box that is not editable, so this line relies on the box being
    // editable, with typing blocked by the read-only flag.
    QVERIFY(unit->lineEdit()->isReadOnly());
    QComboBox *magnify = boxOf(bar, "Magnification");
    // "NA" holds index 0, so calibration i of a list added later sits at index i + 1.
    QCOMPARE(entriesOf(magnify), QStringList { "NA" });
    QVERIFY(magnify->lineEdit()->isReadOnly());
    QCOMPARE(magnify->width(), 90);

    QSignalSpy units(&bar, &GkMeasureBar::curUnitChanged);
    unit->setCurrentIndex(6);
    // One change of the index gives one signal, carrying the new index: 6 is the last of the seven
    // units.
    QCOMPARE(units.count(), 1);
    QCOMPARE(units.first().first().toInt(), 6);
}

// "place" is the position in toolsOf() and "code" the value of type(). They drift apart because
// variants take codes of their own and the bar does not follow code order: the arrow is at place 2
// with code 4, the angle after it at place 3 with code 2. "icon" is a bare name for resource(),
// "tipKey" a key of m_table.
void TstGkMeasureBar::tools_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("tipKey");

    QTest::addRow("select") << 0 << 0 << "select"
                            << "ids_toolbarselect";
    QTest::addRow("point") << 1 << 1 << "point"
                           << "ids_point";
    QTest::addRow("arrow") << 2 << 4 << "arrow"
                           << "ids_arrow";
    QTest::addRow("angle") << 3 << 2 << "angle"
                           << "ids_angle";
    QTest::addRow("line") << 4 << 5 << "arbline"
                          << "ids_line";
    QTest::addRow("parallel") << 5 << 8 << "parallel"
                              << "ids_parallel";
    QTest::addRow("perpendicular") << 6 << 10 << "vtline"
                                   << "ids_vertical";
    QTest::addRow("arc") << 7 << 12 << "arc"
                         << "ids_arc";
    QTest::addRow("curve") << 8 << 13 << "curve"
                           << "ids_curve";
    QTest::addRow("rectangle") << 9 << 14 << "rectangle"
                               << "ids_rect";
    QTest::addRow("ellipse") << 10 << 15 << "ellipse"
                             << "ids_ellipse";
    QTest::addRow("circle") << 11 << 16 << "circle"
                            << "ids_circle";
    QTest::addRow("twoCircles") << 12 << 19 << "twoCircles"
                                << "ids_twocircles";
    QTest::addRow("annulus") << 13 << 21 << "annulus"
                             << "ids_annulus";
    QTest::addRow("polygon") << 14 << 22 << "polygon"
                             << "ids_polygon";
    QTest::addRow("text") << 15 << 23 << "text"
                          << "ids_text";
}

void TstGkMeasureBar::tools()
{
    QFETCH(int, place);
    QFETCH(int, code);
    QFETCH(QString, icon);
    QFETCH(QString, tipKey);
    GkMeasureBar bar;
    const QList<GkAction *> tools = toolsOf(bar);
    // Also guards the index below: a failed QCOMPARE leaves the function, so a shorter list is
    // never read past its end.
    QCOMPARE(tools.size(), 16);
    GkAction *tool = tools[place];
    QCOMPARE(int(tool->type()), code);
    QCOMPARE(tool->toolTip(), m_table.value(tipKey.toUtf8().constData()));
    QVERIFY(QFile::exists(":/images/measure/" + icon + ".svg"));
    // Without this, a file that exists but cannot be drawn could give two null images, and the
    // comparison below would pass.
    QVERIFY(!resource(icon).isNull());
    QCOMPARE(look(tool->icon()), resource(icon));
    QVERIFY(tool->isCheckable());

    QSignalSpy clicked(&bar, &GkMeasureBar::clicked);
    // trigger() acts on the action and not on its button, so it works although the bar is still
    // disabled here.
    tool->trigger();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(int(clicked.first().first().value<eActType>()), code);
    // One tool at a time.
    for (GkAction *other : tools) {
        QCOMPARE(other->isChecked(), other == tool);
    }
}

// "codes" and "icons" run side by side in menu order, and the first code is the one the tool has
// in tools_data(). Icon numbers need not follow the codes: the perpendicular menu starts with code
// 10 and "vtline2", then has code 11 and "vtline1".
void TstGkMeasureBar::variants_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("familyIcon");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QStringList>("icons");

    QTest::addRow("angle") << 3 << "angle" << QList<int> { 2, 3 }
                           << QStringList { "angle1", "angle2" };
    QTest::addRow("line") << 4 << "arbline" << QList<int> { 5, 6, 7 }
                          << QStringList { "arbline", "hline", "vline" };
    QTest::addRow("parallel") << 5 << "parallel" << QList<int> { 8, 9 }
                              << QStringList { "parallel", "twoParallel" };
    QTest::addRow("perpendicular")
        << 6 << "vtline" << QList<int> { 10, 11 } << QStringList { "vtline2", "vtline1" };
    QTest::addRow("circle") << 11 << "circle" << QList<int> { 16, 17, 18 }
                            << QStringList { "circle1", "circle2", "circle3" };
    QTest::addRow("twoCircles") << 12 << "twoCircles" << QList<int> { 19, 20 }
                                << QStringList { "twoCircles1", "twoCircles2" };
}

// Follows one family along both ways to a report: picking an entry of the menu, and clicking the
// button afterwards. The angle row expects entries 2 and 3 with 2 checked, picks 3, moves to the
// select tool and expects a click on the button to report 3.
void TstGkMeasureBar::variants()
{
    QFETCH(int, place);
    QFETCH(QString, familyIcon);
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, icons);
    GkMeasureBar bar;
    // click() does nothing on a button whose parent is disabled, so the last part of the test
    // needs the bar switched on.
    bar.setEnabled(true);
    GkAction *family = toolsOf(bar)[place];
    QVERIFY(family->menu());
    QVERIFY(qobject_cast<IconProxyStyle *>(family->menu()->style()));
    const QList<QAction *> menu = family->menu()->actions();
    // Must hold before the loop, which reads the menu by the index of "codes".
    QCOMPARE(menu.size(), codes.size());
    for (int i = 0; i < codes.size(); ++i) {
        auto *variant = qobject_cast<GkAction *>(menu[i]);
        QVERIFY(variant);
        QCOMPARE(int(variant->type()), codes[i]);
        QVERIFY(QFile::exists(":/images/measure/" + icons[i] + ".svg"));
        QCOMPARE(look(variant->icon()), resource(icons[i]));
        // The first variant is checked before the user has chosen one.
        QCOMPARE(variant->isChecked(), i == 0);
        // Each variant looks different from its siblings.
        for (int j = 0; j < i; ++j) {
            QVERIFY(resource(icons[i]) != resource(icons[j]));
        }
    }

    // Picking the last variant reports it at once, and the button reports it from then on.
    QSignalSpy clicked(&bar, &GkMeasureBar::clicked);
    // The last entry is never the preselected one, since each row has at least two variants; a
    // pick that changed nothing would be noticed.
    menu.last()->trigger();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(int(clicked.takeFirst().first().value<eActType>()), codes.last());
    QVERIFY(family->isChecked());
    // The family's own type() moves with the pick, so the code listed in tools_data() holds only
    // until a variant is chosen.
    QCOMPARE(int(family->type()), codes.last());
    auto *button = qobject_cast<QToolButton *>(bar.widgetForAction(family));
    QVERIFY(button);
    // In this mode the button has a main part that triggers the action and a separate arrow that
    // opens the menu; click() below stands for the main part.
    QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
    // Leaves the family so that the next click has to select it anew. The report of the select
    // tool itself is then cleared, and the count of 1 belongs to the button alone.
    toolsOf(bar).first()->trigger();
    clicked.clear();
    button->click();
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(int(clicked.first().first().value<eActType>()), codes.last());
    // The button keeps the family's picture whichever variant is current; only the check mark in
    // the menu shows the choice.
    QCOMPARE(look(family->icon()), resource(familyIcon));
    for (int i = 0; i < menu.size(); ++i) {
        QCOMPARE(menu[i]->isChecked(), i == menu.size() - 1);
    }
}

// Measures one menu entry with IconProxyStyle and with a plain QProxyStyle. Option, contents size
// and widget are the same for both, so the style is the only difference. The height depends on the
// platform's style and is therefore measured, not written down.
void TstGkMeasureBar::variantMenuMetrics()
{
    IconProxyStyle style;
    QMenu menu;
    menu.setStyle(&style);
    QCOMPARE(style.pixelMetric(QStyle::PM_SmallIconSize), 24);
    QStyleOptionMenuItem option;
    option.initFrom(&menu);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.icon = QIcon(":/images/measure/circle1.svg");
    const QSize base
        = QProxyStyle().sizeFromContents(QStyle::CT_MenuItem, &option, QSize(24, 24), &menu);
    const QSize size = style.sizeFromContents(QStyle::CT_MenuItem, &option, QSize(24, 24), &menu);
    QCOMPARE(size.height(), base.height());
    // The width follows from the height alone, and the cast cuts off the fraction: a height of 25
    // gives 37.5 and so 37.
    QCOMPARE(size.width(), int(base.height() * 1.5));
}

// "enabled" is the state on a fresh bar, where only the export and Delete All are off. The signals
// are kept as SIGNAL() text because their signatures differ, and QSignalSpy accepts that form.
void TstGkMeasureBar::plainActions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("signal");

    QTest::addRow("scaleBar") << "Scale Bar"
                              << "scalebar" << true << QByteArray(SIGNAL(scaleBarClicked()));
    QTest::addRow("calibration") << "Calibration"
                                 << "calibration" << true
                                 << QByteArray(SIGNAL(calibrationClicked()));
    QTest::addRow("layerOrBurn") << "Layer Mode"
                                 << "layernorm" << true << QByteArray(SIGNAL(saveWithLayer(bool)));
    QTest::addRow("deleteAll") << "Delete All"
                               << "delete" << false << QByteArray(SIGNAL(deleteAllClicked()));
    QTest::addRow("exportCsv") << "Export CSV"
                               << "export" << false << QByteArray(SIGNAL(exportClicked()));
}

void TstGkMeasureBar::plainActions()
{
    QFETCH(QString, text);
    QFETCH(QString, icon);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, signal);
    GkMeasureBar bar;
    QAction *action = actionNamed(bar, text);
    QVERIFY(action);
    QCOMPARE(action->toolTip(), text);
    QVERIFY(QFile::exists(":/images/measure/" + icon + ".svg"));
    QCOMPARE(look(action->icon()), resource(icon));
    QCOMPARE(action->isEnabled(), enabled);

    // Switches on the export and Delete All, so the starting state had to be compared before this
    // line.
    bar.setEnable(true);
    QSignalSpy reported(&bar, signal.constData());
    QSignalSpy clicked(&bar, &GkMeasureBar::clicked);
    action->trigger();
    QCOMPARE(reported.count(), 1);
    // clicked() is kept for the tools; a plain action that also sent it would look like a change
    // of tool.
    QCOMPARE(clicked.count(), 0);
}

// "start" is the index set beforehand, "index" the one asked for and "current" the one expected.
// With seven units the valid range is 0 to 6, so 7 is the first value too high and ends at 6; -5
// ends at 0.
void TstGkMeasureBar::boxIndexClamping_data()
{
    QTest::addColumn<bool>("magnify");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("current");

    // The magnification box holds "NA" and two calibrations.
    QTest::addRow("magnifyBelowZero") << true << 2 << -5 << 0;
    QTest::addRow("magnifyAboveCount") << true << 0 << 9 << 2;
    QTest::addRow("magnifyInRange") << true << 0 << 1 << 1;
    QTest::addRow("unitBelowZero") << false << 3 << -1 << 0;
    QTest::addRow("unitAboveCount") << false << 0 << 7 << 6;
    QTest::addRow("unitInRange") << false << 0 << 2 << 2;
}

void TstGkMeasureBar::boxIndexClamping()
{
    QFETCH(bool, magnify);
    QFETCH(int, start);
    QFETCH(int, index);
    QFETCH(int, current);
    GkMeasureBar bar;
    bar.addCalibrations(calibrations(2));
    QComboBox *box = boxOf(bar, magnify ? "Magnification" : "Unit");
    // Set before the spy exists, so this change is not counted.
    box->setCurrentIndex(start);
    QSignalSpy changed(&bar,
                       magnify ? &GkMeasureBar::curMagnifyChanged : &GkMeasureBar::curUnitChanged);
    if (magnify) {
        bar.setMagnifyIndex(index);
    } else {
        bar.setUnitIndex(index);
    }
    QCOMPARE(box->currentIndex(), current);
    // The signal comes once, with the index after clamping, and a caller never hears the value out
    // of range. A row whose start equals its result would expect no signal.
    QCOMPARE(changed.count(), current == start ? 0 : 1);
    if (current != start) {
        QCOMPARE(changed.first().first().toInt(), current);
    }
}

// "before" and "after" count calibrations without "NA", while "current" and "expected" are box
// indexes. The expected index is the smaller of "current" and "after": with 3 calibrations and
// "30X" at index 3, a new list of 2 ends on index 2, "20X".
void TstGkMeasureBar::refill_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("expected");

    QTest::addRow("currentGoneTakesLast") << 3 << 3 << 2 << 2;
    QTest::addRow("emptyListLeavesNA") << 2 << 1 << 0 << 0;
    QTest::addRow("currentKept") << 2 << 1 << 3 << 1;
    QTest::addRow("naStaysCurrent") << 2 << 0 << 2 << 0;
}

// Despite its name, addCalibrations() replaces: after the second call the box holds "NA" and the
// new list, with nothing left of the first.
void TstGkMeasureBar::refill()
{
    QFETCH(int, before);
    QFETCH(int, current);
    QFETCH(int, after);
    QFETCH(int, expected);
    GkMeasureBar bar;
    bar.addCalibrations(calibrations(before));
    bar.setMagnifyIndex(current);
    QSignalSpy changed(&bar, &GkMeasureBar::curMagnifyChanged);
    bar.addCalibrations(calibrations(after));
    QComboBox *box = boxOf(bar, "Magnification");
    QStringList entries { "NA" };
    for (const Calibration &c : calibrations(after)) {
        entries << c.magnification;
    }
    QCOMPARE(entriesOf(box), entries);
    QCOMPARE(box->currentIndex(), expected);
    // The box passes through empty and "NA" and ends on the entry the user sees.
    QVERIFY(changed.count() >= 2);
    QCOMPARE(changed.at(0).first().toInt(), -1);
    QCOMPARE(changed.at(1).first().toInt(), 0);
    QCOMPARE(changed.last().first().toInt(), expected);
}

// A bar starts in layer mode, so the first click reports false. Icon and tool tip show the mode
// now in force, not the one the next click would bring.
void TstGkMeasureBar::saveModeToggle()
{
    GkMeasureBar bar;
    QAction *toggle = actionNamed(bar, "Layer Mode");
    QSignalSpy saved(&bar, &GkMeasureBar::saveWithLayer);
    toggle->trigger();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.last().first().toBool(), false);
    QCOMPARE(look(toggle->icon()), resource("layerburn"));
    QCOMPARE(toggle->toolTip(), QString("Burn Mode"));
    toggle->trigger();
    QCOMPARE(saved.count(), 2);
    QCOMPARE(saved.last().first().toBool(), true);
    QCOMPARE(look(toggle->icon()), resource("layernorm"));
    QCOMPARE(toggle->toolTip(), QString("Layer Mode"));
}

// Setting the mode from code must change the look without a signal; otherwise whoever sets it
// would be told of its own change as if the user had clicked.
void TstGkMeasureBar::setWithLayerReportsNothing()
{
    GkMeasureBar bar;
    QAction *toggle = actionNamed(bar, "Layer Mode");
    QSignalSpy saved(&bar, &GkMeasureBar::saveWithLayer);
    bar.setWithLayer(false);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(look(toggle->icon()), resource("layerburn"));
    QCOMPARE(toggle->toolTip(), QString("Burn Mode"));
    // The mode set is the one the next click inverts.
    toggle->trigger();
    QCOMPARE(saved.count(), 1);
    // On a fresh bar the first click reports false, so true here proves that setWithLayer()
    // changed the stored mode and not just the picture.
    QCOMPARE(saved.first().first().toBool(), true);
}

void TstGkMeasureBar::setSelectModeReportsNothing()
{
    GkMeasureBar bar;
    const QList<GkAction *> tools = toolsOf(bar);
    // Place 11 is the circle. It is triggered before the spy is made, so its own report does not
    // count.
    tools[11]->trigger();
    QSignalSpy clicked(&bar, &GkMeasureBar::clicked);
    bar.setSelectMode();
    QVERIFY(tools[0]->isChecked());
    QVERIFY(!tools[11]->isChecked());
    QCOMPARE(clicked.count(), 0);
}

// "from" is the state both switches are given first, and "viaEnableBtn" picks the one that is then
// flipped. The four rows cover each switch in both directions.
void TstGkMeasureBar::enableScope_data()
{
    QTest::addColumn<bool>("viaEnableBtn");
    QTest::addColumn<bool>("from");

    QTest::addRow("enableBtnOff") << true << true;
    QTest::addRow("enableBtnOn") << true << false;
    QTest::addRow("setEnableOff") << false << true;
    QTest::addRow("setEnableOn") << false << false;
}

// Sets both switches alike and flips one. Whatever follows that switch shows the new state, and
// the rest must still show the old one, so a switch that reaches too far is caught as well.
void TstGkMeasureBar::enableScope()
{
    QFETCH(bool, viaEnableBtn);
    QFETCH(bool, from);
    GkMeasureBar bar;
    // A box counts as disabled while its parent is, so without this the boxes would read as off in
    // each row.
    bar.setEnabled(true);
    bar.enableBtn(from);
    bar.setEnable(from);
    if (viaEnableBtn) {
        bar.enableBtn(!from);
    } else {
        bar.setEnable(!from);
    }
    // For enableBtnOff, "from" is true and enableBtn(false) is called: tools are expected off,
    // files still on. For setEnableOn, "from" is false and setEnable(true) is called: tools stay
    // off and files come on.
    const bool tools = viaEnableBtn ? !from : from;
    const bool files = viaEnableBtn ? from : !from;
    for (GkAction *tool : toolsOf(bar)) {
        QCOMPARE(tool->isEnabled(), tools);
    }
    QCOMPARE(actionNamed(bar, "Scale Bar")->isEnabled(), tools);
    QCOMPARE(actionNamed(bar, "Calibration")->isEnabled(), tools);
    QCOMPARE(boxOf(bar, "Unit")->isEnabled(), tools);
    QCOMPARE(boxOf(bar, "Magnification")->isEnabled(), tools);
    // The save mode is obeyed by every save, shapes or none: it stays usable.
    QVERIFY(actionNamed(bar, "Layer Mode")->isEnabled());
    QCOMPARE(actionNamed(bar, "Export CSV")->isEnabled(), files);
    QCOMPARE(actionNamed(bar, "Delete All")->isEnabled(), files);
}

// Supplies main() with the QApplication that widgets need. The include after it brings in the moc
// code, needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstGkMeasureBar)
#include "tst_gkmeasurebar.moc"
