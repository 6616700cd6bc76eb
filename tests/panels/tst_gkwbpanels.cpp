// The white-balance panels as the coordinator drives them, through the operations they share:
// each kind acts on its own controls and ignores the others, values are limited by the sliders
// and reported like a user's move, and the UVC variant of the gains panel gates its controls by
// the white-balance mode.
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

#include "gkawbpanel.h"
#include "gkrgbwbpanel.h"
#include "gktwbpanel.h"
#include "maploader.h"
#include "panelrows.h"

namespace {

// The panel gets a null parent, so the returned pointer is its only owner. A kind that matches
// neither "awb" nor "twb" gives a gains panel, and only the exact text "rgbUvc" sets its flag, so
// a misspelt kind in a data row would quietly test the plain variant.
std::unique_ptr<GkWBPanel> makePanel(const QString &kind)
{
    if (kind == "awb") {
        return std::make_unique<GkAWBPanel>(nullptr);
    }
    if (kind == "twb") {
        return std::make_unique<GkTWBPanel>(nullptr);
    }
    return std::make_unique<GkRGBWBPanel>(nullptr, kind == "rgbUvc");
}

using Setter = void (GkWBPanel::*)(long long, long long, long long);
using Getter = int (GkWBPanel::*)() const;
using Signal = void (GkWBPanel::*)(int);

// Describes one slider through pointers to members of the base class, so a single test body can
// drive the same adjustment on whichever panel kind has it.
struct Adjustment
{
    const char *name;
    // A key into the translation table, not the text on screen. Tests look the caption up first
    // and then find the slider's row by that text.
    const char *captionKey;
    Setter set;
    Getter get;
    Signal changed;
};

// The entries are filled by position. The five setters share one type, as do the getters and the
// signals, so a red entry holding a green setter would still compile; keep the members of an entry
// in step when adding one.
const Adjustment kAdjustments[] = {
    { "temp",
      "IDD_CAMERAWB.tem",
      &GkWBPanel::setTempValue,
      &GkWBPanel::getTempSliderPos,
      &GkWBPanel::valueWBTempChanged },
    { "tint",
      "IDD_CAMERAWB.tint",
      &GkWBPanel::setTintValue,
      &GkWBPanel::getTintSliderPos,
      &GkWBPanel::valueWBTintChanged },
    { "red",
      "ids_red",
      &GkWBPanel::setWBRValue,
      &GkWBPanel::getWBRSliderPos,
      &GkWBPanel::valueWBRChanged },
    { "green",
      "ids_green",
      &GkWBPanel::setWBGValue,
      &GkWBPanel::getWBGSliderPos,
      &GkWBPanel::valueWBGChanged },
    { "blue",
      "ids_blue",
      &GkWBPanel::setWBBValue,
      &GkWBPanel::getWBBSliderPos,
      &GkWBPanel::valueWBBChanged },
};

// Linear search by name. Test bodies that fetch a column called "adjustment" have a local variable
// hiding this function, which is why they call it as ::adjustment.
const Adjustment &adjustment(const QString &name)
{
    for (const Adjustment &adj : kAdjustments) {
        if (name == adj.name) {
            return adj;
        }
    }
    // qFatal ends the program, so a wrong name in a data row stops the whole run rather than
    // failing one row. The return after it only gives the function a value on its last path.
    qFatal("no adjustment %s", qPrintable(name));
    return kAdjustments[0];
}

// What a user sees of the panel's controls: text, enabled, checked or value of each.
QStringList snapshot(QWidget *panel)
{
    // The list follows the order in which findChildren walks the tree, so a snapshot is meant to
    // be compared with an earlier one of the same panel. Nested children are included because the
    // search is recursive.
    QStringList states;
    for (QWidget *child : panel->findChildren<QWidget *>()) {
        // isEnabled is the effective state: it is also false when a parent widget is disabled. The
        // bool is written as 1 or 0.
        QString state = QString("%1 %2 enabled=%3")
                            .arg(child->metaObject()->className(), child->objectName())
                            .arg(child->isEnabled());
        // The casts go to abstract bases, so push buttons, check boxes and radio buttons share one
        // branch. A control that matches no branch is still compared by class, object name and
        // enabled state.
        if (auto *button = qobject_cast<QAbstractButton *>(child)) {
            state += QString(" %1 checked=%2").arg(button->text()).arg(button->isChecked());
        } else if (auto *slider = qobject_cast<QAbstractSlider *>(child)) {
            // The range is part of the text because a setter can change the limits while the value
            // stays the same, and that must count as a change too.
            state += QString(" value=%1 range=%2..%3")
                         .arg(slider->value())
                         .arg(slider->minimum())
                         .arg(slider->maximum());
        } else if (auto *label = qobject_cast<QLabel *>(child)) {
            state += " " + label->text();
        }
        states << state;
    }
    return states;
}

// Counts every signal the panel sends.
struct AllSignals
{
    // The spies listen from construction on, so signals sent while the panel was being built are
    // not counted. Create this object right before the action under test.
    explicit AllSignals(GkWBPanel *panel)
    {
        // Starting at methodOffset leaves out what the base classes of GkWBPanel declare, such as
        // QWidget's own signals. Signals that a derived panel declares for itself lie outside this
        // meta-object as well.
        const QMetaObject *meta = &GkWBPanel::staticMetaObject;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal) {
                // The leading "2" is the code that Qt's SIGNAL() macro puts before a signature.
                // The string-based QSignalSpy constructor expects it, and without it the spy would
                // not connect.
                const QByteArray signal = "2" + meta->method(i).methodSignature();
                // QSignalSpy is a QObject and can be neither copied nor moved, so the vector holds
                // pointers and can grow freely.
                spies.emplace_back(std::make_unique<QSignalSpy>(panel, signal.constData()));
            }
        }
    }
    int count() const
    {
        int n = 0;
        for (const auto &spy : spies) {
            n += spy->count();
        }
        return n;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data to fill its rows. Column names there must match the QFETCH names in the body, with the
// same types. Each test builds its own panel, so no control state passes from one row to the next;
// only the translation table is shared.
class TstGkWBPanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsAtStart_data();
    void rowsAtStart();
    void valueSetter_data();
    void valueSetter();
    void userMoveIsSent_data();
    void userMoveIsSent();
    void slidersReportPressAndRelease_data();
    void slidersReportPressAndRelease();
    void operationsWithoutTheirControlDoNothing_data();
    void operationsWithoutTheirControlDoNothing();
    void buttonsOnlyAsk_data();
    void buttonsOnlyAsk();
    void collapsingReportsPanelTwo_data();
    void collapsingReportsPanelTwo();
    void automaticCheckBox();
    void gainsGatedByMode_data();
    void gainsGatedByMode();
    void variantLayout_data();
    void variantLayout();
    void modeRadiosClicked_data();
    void modeRadiosClicked();
    void setWBModeSendsNothing_data();
    void setWBModeSendsNothing();

private:
    // Stands under plain private, not private slots, so that Qt Test does not take it for a test.
    QRadioButton *modeRadio(QWidget *panel, const char *key)
    {
        return childWithText<QRadioButton>(panel, m_table.value(key));
    }

    // Filled once by initTestCase. Data functions therefore pass keys, and the test bodies turn
    // them into captions.
    MapLoader m_table;
};

// Qt Test calls this once before the first test. Controls are found by their visible text, so the
// panels must show the same English texts as this table or the lookups find nothing. The path is
// joined at compile time from the source directory macro.
void TstGkWBPanels::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

// Slider rows lie two grid rows apart: the plain gains panel has red, green and blue on 1, 3 and
// 5. In the UVC variant red moves down to 3, while blue stays on 5.
void TstGkWBPanels::rowsAtStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("adjustment");
    QTest::addColumn<int>("gridRow");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addRow("awbTemp") << "awb"
                             << "temp" << 1 << 2000 << 15000 << 6503;
    QTest::addRow("twbTemp") << "twb"
                             << "temp" << 1 << 2000 << 15000 << 6503;
    QTest::addRow("twbTint") << "twb"
                             << "tint" << 3 << 200 << 2500 << 1000;
    QTest::addRow("rgbRed") << "rgb"
                            << "red" << 1 << -127 << 127 << -101;
    QTest::addRow("rgbGreen") << "rgb"
                              << "green" << 3 << -127 << 127 << -112;
    QTest::addRow("rgbBlue") << "rgb"
                             << "blue" << 5 << -127 << 127 << -95;
    // The mode radios take rows 1 and 2 and there is no green row.
    QTest::addRow("rgbUvcRed") << "rgbUvc"
                               << "red" << 3 << -127 << 127 << -101;
    QTest::addRow("rgbUvcBlue") << "rgbUvc"
                                << "blue" << 5 << -127 << 127 << -95;
}

void TstGkWBPanels::rowsAtStart()
{
    QFETCH(QString, kind);
    QFETCH(QString, adjustment);
    QFETCH(int, gridRow);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    // The leading :: is needed because the fetched string of the same name hides the function.
    const Adjustment &adj = ::adjustment(adjustment);
    auto panel = makePanel(kind);
    QCOMPARE(panel->m_strTitle, m_table.value("ids_whitebalance"));
    QCOMPARE(panel->m_strIconPath, QString(":/images/wb.png"));

    const SliderRow row = sliderRowOf(panel.get(), m_table.value(adj.captionKey));
    // Must come before the pointers are used: a failed check returns from the test instead of
    // dereferencing null.
    QVERIFY(row.slider && row.value);
    QCOMPARE(row.gridRow, gridRow);
    // The panel is never shown here, so isVisible would be false for every child. isVisibleTo asks
    // whether the slider would appear once the panel does.
    QVERIFY(row.slider->isVisibleTo(panel.get()));
    QCOMPARE(row.slider->minimum(), minimum);
    QCOMPARE(row.slider->maximum(), maximum);
    QCOMPARE(row.slider->value(), value);
    QCOMPARE(row.value->text(), QString::number(value));
    QCOMPARE(((*panel).*adj.get)(), value);
}

// The columns min and max are what the setter receives, minimum and maximum the range expected
// afterwards. Passing 0 and 0 keeps the present range, and "sent" lists the values the change
// signal must carry, in order; an empty list means silence.
void TstGkWBPanels::valueSetter_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("adjustment");
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<qlonglong>("min");
    QTest::addColumn<qlonglong>("max");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<int>>("sent");
    QTest::addRow("twbTempKeepsRange")
        << "twb"
        << "temp" << 7000LL << 0LL << 0LL << 2000 << 15000 << QList<int> { 7000 };
    // 6503 is the slider's starting value, so nothing changes and no signal may go out.
    QTest::addRow("twbTempSameValueSilent")
        << "twb"
        << "temp" << 6503LL << 0LL << 0LL << 2000 << 15000 << QList<int> {};
    // 20000 lies above the limit, so the slider stops at 15000, and the signal must carry that
    // limited value rather than the requested one.
    QTest::addRow("twbTempAboveMax")
        << "twb"
        << "temp" << 20000LL << 2000LL << 15000LL << 2000 << 15000 << QList<int> { 15000 };
    // The bounds arrive the wrong way round, 15000 before 2000. The range must still read 2000 to
    // 15000 and the value 7000 must get through.
    QTest::addRow("twbTempInvertedBounds")
        << "twb"
        << "temp" << 7000LL << 15000LL << 2000LL << 2000 << 15000 << QList<int> { 7000 };
    // The starting tint of 1000 already lies within 500 to 2000, so narrowing the range moves
    // nothing and only 1500 is reported.
    QTest::addRow("twbTintNewRange")
        << "twb"
        << "tint" << 1500LL << 500LL << 2000LL << 500 << 2000 << QList<int> { 1500 };
    QTest::addRow("awbTemp") << "awb"
                             << "temp" << 7000LL << 0LL << 0LL << 2000 << 15000
                             << QList<int> { 7000 };
    // With no bounds given, the existing range still limits the value: 100 becomes 2000.
    QTest::addRow("awbTempBelowMin")
        << "awb"
        << "temp" << 100LL << 0LL << 0LL << 2000 << 15000 << QList<int> { 2000 };
    QTest::addRow("rgbRedNegative")
        << "rgb"
        << "red" << -20LL << -127LL << 127LL << -127 << 127 << QList<int> { -20 };
    QTest::addRow("rgbGreen") << "rgb"
                              << "green" << 30LL << 0LL << 0LL << -127 << 127 << QList<int> { 30 };
    // Zero is an ordinary gain here. The slider starts at -95, so setting 0 is a real change and
    // must be sent, even though the two zeros after it mean "keep the range".
    QTest::addRow("rgbBlue") << "rgb"
                             << "blue" << 0LL << 0LL << 0LL << -127 << 127 << QList<int> { 0 };
    QTest::addRow("rgbUvcRed") << "rgbUvc"
                               << "red" << 5LL << 0LL << 0LL << -127 << 127 << QList<int> { 5 };
    QTest::addRow("rgbUvcBlue") << "rgbUvc"
                                << "blue" << -5LL << 0LL << 0LL << -127 << 127 << QList<int> { -5 };
    // Wrapped to 32 bits these values would read -20 and 100.
    QTest::addRow("rgbRedBelow32Bits")
        << "rgb"
        << "red" << -(1LL << 32) - 20 << 0LL << 0LL << -127 << 127 << QList<int> { -127 };
    // The sum is one that would look like a plain 1000 if cut to 32 bits. Limiting it while still
    // 64 bits wide gives the upper end of the range, 2500.
    QTest::addRow("twbTintBeyond32Bits")
        << "twb"
        << "tint" << (1LL << 32) + 1000 << 0LL << 0LL << 200 << 2500 << QList<int> { 2500 };
    // The range moves the slider into it before the value is set.
    QTest::addRow("rgbRedRangeAboveValue")
        << "rgb"
        << "red" << 50LL << 10LL << 100LL << 10 << 100 << QList<int> { 10, 50 };
}

void TstGkWBPanels::valueSetter()
{
    QFETCH(QString, kind);
    QFETCH(QString, adjustment);
    QFETCH(qlonglong, value);
    QFETCH(qlonglong, min);
    QFETCH(qlonglong, max);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QList<int>, sent);
    const Adjustment &adj = ::adjustment(adjustment);
    auto panel = makePanel(kind);
    const SliderRow row = sliderRowOf(panel.get(), m_table.value(adj.captionKey));
    QVERIFY(row.slider);
    // Read before the call, because a row that expects silence also expects the slider to stay at
    // this value.
    const int before = row.slider->value();
    QSignalSpy changed(panel.get(), adj.changed);

    ((*panel).*adj.set)(value, min, max);

    // The last value sent is where the slider must end: for the list 10, 50 the getter and the
    // label must both show 50.
    const int expected = sent.isEmpty() ? before : sent.last();
    QCOMPARE(row.slider->minimum(), minimum);
    QCOMPARE(row.slider->maximum(), maximum);
    QCOMPARE(((*panel).*adj.get)(), expected);
    QCOMPARE(row.value->text(), QString::number(expected));
    QList<int> got;
    // A spy is a list of argument lists, one for each emission. Comparing the collected values as
    // a whole checks their number and order as well as their content.
    for (const QList<QVariant> &args : changed) {
        got << args.at(0).toInt();
    }
    QCOMPARE(got, sent);
}

void TstGkWBPanels::userMoveIsSent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("adjustment");
    QTest::addRow("awbTemp") << "awb"
                             << "temp";
    QTest::addRow("twbTint") << "twb"
                             << "tint";
    QTest::addRow("rgbGreen") << "rgb"
                              << "green";
    QTest::addRow("rgbUvcBlue") << "rgbUvc"
                                << "blue";
}

void TstGkWBPanels::userMoveIsSent()
{
    QFETCH(QString, kind);
    QFETCH(QString, adjustment);
    const Adjustment &adj = ::adjustment(adjustment);
    auto panel = makePanel(kind);
    // The panel has to be on screen before the slider can take the focus for the key press.
    QVERIFY(showPanel(panel.get()));
    const SliderRow row = sliderRowOf(panel.get(), m_table.value(adj.captionKey));
    // A disabled slider ignores keys. It is enabled directly, not through the panel, so the result
    // does not depend on any gating by the white-balance mode.
    row.slider->setEnabled(true);
    const int start = row.slider->value();
    QSignalSpy changed(panel.get(), adj.changed);

    row.slider->setFocus();
    // One press of the right arrow moves the slider by a single step of 1, for example the tint
    // from 1000 to 1001 or green from -112 to -111.
    QTest::keyClick(row.slider, Qt::Key_Right);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), start + 1);
    QCOMPARE(row.value->text(), QString::number(start + 1));
}

void TstGkWBPanels::slidersReportPressAndRelease_data()
{
    // Takes over both the columns and the rows of the other test, then adds two more. The columns
    // must exist before addRow is used, so this call has to stay first, and a column added there
    // has to be filled here too.
    userMoveIsSent_data();
    QTest::addRow("twbTemp") << "twb"
                             << "temp";
    QTest::addRow("rgbUvcRed") << "rgbUvc"
                               << "red";
}

void TstGkWBPanels::slidersReportPressAndRelease()
{
    QFETCH(QString, kind);
    QFETCH(QString, adjustment);
    auto panel = makePanel(kind);
    QVERIFY(showPanel(panel.get()));
    const SliderRow row
        = sliderRowOf(panel.get(), m_table.value(::adjustment(adjustment).captionKey));
    row.slider->setEnabled(true);
    // Both signals belong to the panel as a whole and not to one slider, so every row listens to
    // the same pair whichever adjustment it moves.
    QSignalSpy pressed(panel.get(), &GkWBPanel::sliderPressed);
    QSignalSpy released(panel.get(), &GkWBPanel::sliderReleased);

    pressAndReleaseHandle(row.slider);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(released.count(), 1);
}

void TstGkWBPanels::operationsWithoutTheirControlDoNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("operation");
    const QStringList noTemp = { "enableTemp", "setTempValue", "setTempLabel" };
    const QStringList noTint = { "enableTint", "setTintValue", "SetTintLabel" };
    const QStringList noAuto = { "enableAWB", "setAutoWB" };
    const QStringList noGains
        = { "enableWBR",   "enableWBG",   "enableWBB",   "setWBRValue", "setWBGValue",
            "setWBBValue", "setWBRLabel", "setWBGLabel", "setWBBLabel" };
    const QStringList noModes = { "enableWBMode", "setWBMode" };
    const QStringList onlyGainsPanel = { "enableBtnPush", "enableBtnDft" };
    // Lists for each kind the operations that have no control there. The green operations are not
    // listed for "rgbUvc", because its green slider exists and is merely out of sight. Each name
    // must also be a key of the operations map in the test body.
    const QMap<QString, QStringList> absent = {
        { "awb", noTint + noGains + noModes + onlyGainsPanel },
        { "twb", noAuto + noGains + noModes + onlyGainsPanel },
        { "rgb", noTemp + noTint + noAuto },
        { "rgbUvc", noTemp + noTint + noAuto },
    };
    for (auto it = absent.cbegin(); it != absent.cend(); ++it) {
        for (const QString &operation : it.value()) {
            // Builds one row per pair, named for instance "awb_enableTint". The awb kind alone
            // gives 16 rows: 3 for tint, 9 for gains, 2 for modes and 2 for buttons.
            QTest::addRow("%s_%s", qPrintable(it.key()), qPrintable(operation))
                << it.key() << operation;
        }
    }
}

void TstGkWBPanels::operationsWithoutTheirControlDoNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, operation);
    // Each operation asks for a change its control would show: the others start enabled, the
    // automatic check box disabled and unchecked.
    const QMap<QString, std::function<void(GkWBPanel &)>> operations = {
        { "enableTemp", [](GkWBPanel &p) { p.enableTemp(false); } },
        { "enableTint", [](GkWBPanel &p) { p.enableTint(false); } },
        { "enableAWB", [](GkWBPanel &p) { p.enableAWB(true); } },
        { "setAutoWB", [](GkWBPanel &p) { p.setAutoWB(true); } },
        { "enableBtnPush", [](GkWBPanel &p) { p.enableBtnPush(false); } },
        { "enableBtnDft", [](GkWBPanel &p) { p.enableBtnDft(false); } },
        { "enableWBR", [](GkWBPanel &p) { p.enableWBR(false); } },
        { "enableWBG", [](GkWBPanel &p) { p.enableWBG(false); } },
        { "enableWBB", [](GkWBPanel &p) { p.enableWBB(false); } },
        { "enableWBMode", [](GkWBPanel &p) { p.enableWBMode(false); } },
        { "setWBMode", [](GkWBPanel &p) { p.setWBMode(0); } },
        { "setTempValue", [](GkWBPanel &p) { p.setTempValue(3000, 2500, 9000); } },
        { "setTintValue", [](GkWBPanel &p) { p.setTintValue(1200, 300, 2000); } },
        { "setWBRValue", [](GkWBPanel &p) { p.setWBRValue(3, -50, 50); } },
        { "setWBGValue", [](GkWBPanel &p) { p.setWBGValue(3, -50, 50); } },
        { "setWBBValue", [](GkWBPanel &p) { p.setWBBValue(3, -50, 50); } },
        { "setTempLabel", [](GkWBPanel &p) { p.setTempLabel(1); } },
        { "SetTintLabel", [](GkWBPanel &p) { p.SetTintLabel(1); } },
        { "setWBRLabel", [](GkWBPanel &p) { p.setWBRLabel(1); } },
        { "setWBGLabel", [](GkWBPanel &p) { p.setWBGLabel(1); } },
        { "setWBBLabel", [](GkWBPanel &p) { p.setWBBLabel(1); } },
    };
    // On a const map, operator[] returns an empty std::function for an unknown key, and calling
    // that throws. This check turns a misspelt operation into an ordinary test failure.
    QVERIFY(operations.contains(operation));
    auto panel = makePanel(kind);
    const QStringList before = snapshot(panel.get());
    AllSignals sent(panel.get());

    operations[operation](*panel);
    QCOMPARE(snapshot(panel.get()), before);
    QCOMPARE(sent.count(), 0);
    // Holds for the awb kind too, since its check box starts unchecked and its rows do not include
    // setAutoWB.
    QVERIFY(!panel->isAutoWB());
}

// The onePush column tells which of the two request signals the button must send: true for
// clickedWB, false for clickedWBDft.
void TstGkWBPanels::buttonsOnlyAsk_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("onePush");
    QTest::addRow("awbDefaults") << "awb"
                                 << "ids_defaults" << false;
    QTest::addRow("twbDefaults") << "twb"
                                 << "ids_defaults" << false;
    QTest::addRow("twbOnePush") << "twb"
                                << "ids_whitebalance" << true;
    QTest::addRow("rgbDefaults") << "rgb"
                                 << "ids_defaults" << false;
    QTest::addRow("rgbOnePush") << "rgb"
                                << "ids_whitebalance" << true;
    QTest::addRow("rgbUvcDefaults") << "rgbUvc"
                                    << "ids_defaults" << false;
}

void TstGkWBPanels::buttonsOnlyAsk()
{
    QFETCH(QString, kind);
    QFETCH(QString, key);
    QFETCH(bool, onePush);
    auto panel = makePanel(kind);
    QVERIFY(showPanel(panel.get()));
    // "ids_whitebalance" is also the panel's title, so the search is limited to push buttons. The
    // temporary byte array lives until the end of the whole statement, so the pointer stays valid
    // during the lookup.
    auto *button = childWithText<QPushButton>(panel.get(), m_table.value(key.toLatin1().data()));
    QVERIFY(button);
    const QStringList before = snapshot(panel.get());
    QSignalSpy push(panel.get(), &GkWBPanel::clickedWB);
    QSignalSpy defaults(panel.get(), &GkWBPanel::clickedWBDft);

    clickButton(button);
    QSignalSpy &asked = onePush ? push : defaults;
    QCOMPARE(asked.count(), 1);
    // The argument is the checked state of a click, which stays false for a button that cannot be
    // checked.
    QCOMPARE(asked.at(0).at(0).toBool(), false);
    // With one signal already counted on the expected spy, a total of 1 proves that the other one
    // stayed silent.
    QCOMPARE(push.count() + defaults.count(), 1);
    // The click itself must not move a slider or disable anything: the panel passes the request on
    // and leaves its controls alone.
    QCOMPARE(snapshot(panel.get()), before);
}

void TstGkWBPanels::collapsingReportsPanelTwo_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addRow("awb") << "awb";
    QTest::addRow("twb") << "twb";
    QTest::addRow("rgb") << "rgb";
    QTest::addRow("rgbUvc") << "rgbUvc";
}

void TstGkWBPanels::collapsingReportsPanelTwo()
{
    QFETCH(QString, kind);
    auto panel = makePanel(kind);
    QSignalSpy hidden(panel.get(), &GkWBPanel::wbPanelHideStatusChanged);

    panel->changePanelStatus();
    QVERIFY(panel->isCollapse());
    panel->changePanelStatus();
    QVERIFY(!panel->isCollapse());
    // One signal for each of the two toggles. Both carry 2, so the argument does not tell whether
    // the panel is now collapsed; a receiver has to ask isCollapse for that.
    QCOMPARE(hidden.count(), 2);
    QCOMPARE(hidden.at(0).at(0).toInt(), 2);
    QCOMPARE(hidden.at(1).at(0).toInt(), 2);
}

void TstGkWBPanels::automaticCheckBox()
{
    GkAWBPanel panel(nullptr);
    QVERIFY(showPanel(&panel));
    auto *box = childWithText<QCheckBox>(&panel, m_table.value("ids_auto"));
    QVERIFY(box);
    QVERIFY(!box->isEnabled());
    QSignalSpy state(&panel, &GkWBPanel::stateAutoWBChanged);

    // The camera's setting reaches the camera back like a click.
    panel.setAutoWB(true);
    QVERIFY(panel.isAutoWB());
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).toInt(), int(Qt::Checked));
    // Setting the state the box already has must stay silent, so the count remains 1. Otherwise a
    // repeated report of the same setting would be sent out again each time.
    panel.setAutoWB(true);
    QCOMPARE(state.count(), 1);

    // The box starts disabled and would ignore the click. setAutoWB works without this, as the
    // step above shows.
    panel.enableAWB(true);
    clickButton(box);
    QVERIFY(!panel.isAutoWB());
    QCOMPARE(state.count(), 2);
    QCOMPARE(state.at(1).at(0).toInt(), int(Qt::Unchecked));
}

// Mode 0 is manual, 1 global and 2 the region. "enable" is the argument of the call and "enabled"
// the state expected afterwards; they differ just in the rows where the UVC variant holds a
// control back.
void TstGkWBPanels::gainsGatedByMode_data()
{
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("enabled");
    // Without the flag every control follows the call whatever the mode.
    QTest::addRow("plainGlobalRed") << false << 1 << "enableWBR" << true << "ids_red" << true;
    QTest::addRow("plainGlobalGreen") << false << 1 << "enableWBG" << true << "ids_green" << true;
    QTest::addRow("plainRegionBlue") << false << 2 << "enableWBB" << true << "ids_blue" << true;
    QTest::addRow("plainGlobalPush")
        << false << 1 << "enableBtnPush" << true << "ids_whitebalance" << true;
    // enableBtns acts on the one-push and the defaults button together, so later rows use it with
    // either control.
    QTest::addRow("plainManualPush")
        << false << 0 << "enableBtns" << true << "ids_whitebalance" << true;
    QTest::addRow("plainDisableRed") << false << 0 << "enableWBR" << false << "ids_red" << false;
    // The UVC models take gains only in manual mode and a one-push only over the region.
    QTest::addRow("uvcGlobalRed") << true << 1 << "enableWBR" << true << "ids_red" << false;
    QTest::addRow("uvcGlobalBlue") << true << 1 << "enableWBB" << true << "ids_blue" << false;
    QTest::addRow("uvcRegionRed") << true << 2 << "enableWBR" << true << "ids_red" << false;
    QTest::addRow("uvcManualRed") << true << 0 << "enableWBR" << true << "ids_red" << true;
    QTest::addRow("uvcManualBlue") << true << 0 << "enableWBB" << true << "ids_blue" << true;
    QTest::addRow("uvcManualDisableRed") << true << 0 << "enableWBR" << false << "ids_red" << false;
    QTest::addRow("uvcGlobalPush")
        << true << 1 << "enableBtnPush" << true << "ids_whitebalance" << false;
    QTest::addRow("uvcManualPush")
        << true << 0 << "enableBtnPush" << true << "ids_whitebalance" << false;
    QTest::addRow("uvcRegionPush")
        << true << 2 << "enableBtnPush" << true << "ids_whitebalance" << true;
    // A call that disables goes through in the mode that would allow enabling; the gate only holds
    // back the enabling.
    QTest::addRow("uvcRegionDisablePush")
        << true << 2 << "enableBtnPush" << false << "ids_whitebalance" << false;
    QTest::addRow("uvcGlobalButtonsPush")
        << true << 1 << "enableBtns" << true << "ids_whitebalance" << false;
    QTest::addRow("uvcRegionButtonsPush")
        << true << 2 << "enableBtns" << true << "ids_whitebalance" << true;
    // The defaults button follows every call.
    QTest::addRow("uvcGlobalButtonsDefaults")
        << true << 1 << "enableBtns" << true << "ids_defaults" << true;
    QTest::addRow("uvcGlobalDefaults")
        << true << 1 << "enableBtnDft" << true << "ids_defaults" << true;
    QTest::addRow("uvcManualButtonsOff")
        << true << 0 << "enableBtns" << false << "ids_defaults" << false;
}

void TstGkWBPanels::gainsGatedByMode()
{
    QFETCH(bool, uvc);
    QFETCH(int, mode);
    QFETCH(QString, operation);
    QFETCH(bool, enable);
    QFETCH(QString, control);
    QFETCH(bool, enabled);
    GkRGBWBPanel panel(nullptr, uvc);
    // Start from the opposite of the expected state, so that only the call can give it; the UVC
    // variant lets gains on only in manual mode and the one-push only in region mode.
    panel.setWBMode(0);
    // For uvcGlobalRed the expected state is false, so red is first switched on in manual mode.
    // After the change to mode 1, enableWBR(true) must leave it off, which shows that a held-back
    // call does not just keep an enabled control as it was.
    panel.enableWBR(!enabled);
    panel.enableWBG(!enabled);
    panel.enableWBB(!enabled);
    panel.enableBtnDft(!enabled);
    // The one-push can only be brought to its opposite state in region mode, so the mode changes
    // between the two groups of calls. The mode under test is set last, just before the operation.
    panel.setWBMode(2);
    panel.enableBtnPush(!enabled);
    panel.setWBMode(mode);

    // The functions hold a reference to the local panel, so the map must not outlive it.
    const QMap<QString, std::function<void(bool)>> operations = {
        { "enableWBR", [&](bool e) { panel.enableWBR(e); } },
        { "enableWBG", [&](bool e) { panel.enableWBG(e); } },
        { "enableWBB", [&](bool e) { panel.enableWBB(e); } },
        { "enableBtnPush", [&](bool e) { panel.enableBtnPush(e); } },
        { "enableBtnDft", [&](bool e) { panel.enableBtnDft(e); } },
        { "enableBtns", [&](bool e) { panel.enableBtns(e); } },
    };
    operations[operation](enable);

    // The control column mixes buttons and sliders. A push button with that caption is tried
    // first; "ids_red" and "ids_blue" have none and fall through to the slider of the row.
    QWidget *widget = childWithText<QPushButton>(&panel, m_table.value(qPrintable(control)));
    if (!widget) {
        widget = sliderRowOf(&panel, m_table.value(qPrintable(control))).slider;
    }
    QVERIFY(widget);
    QCOMPARE(widget->isEnabled(), enabled);
}

// The region radio is out of sight in both variants, although the UVC variant still accepts the
// region mode through setWBMode.
void TstGkWBPanels::variantLayout_data()
{
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("shown");
    QTest::addRow("plainGreen") << false << "ids_green" << true;
    QTest::addRow("plainGlobalRadio") << false << "IDD_CAMERAWB.gl" << false;
    QTest::addRow("plainManualRadio") << false << "IDD_CAMERAWB.m" << false;
    QTest::addRow("plainRegionRadio") << false << "IDD_CAMERAWB.roi" << false;
    QTest::addRow("uvcGreen") << true << "ids_green" << false;
    QTest::addRow("uvcGlobalRadio") << true << "IDD_CAMERAWB.gl" << true;
    QTest::addRow("uvcManualRadio") << true << "IDD_CAMERAWB.m" << true;
    QTest::addRow("uvcRegionRadio") << true << "IDD_CAMERAWB.roi" << false;
}

// Every control exists in both variants; a variant only leaves some out of sight.
void TstGkWBPanels::variantLayout()
{
    QFETCH(bool, uvc);
    QFETCH(QString, key);
    QFETCH(bool, shown);
    GkRGBWBPanel panel(nullptr, uvc);
    // isVisible is only true when the parents are on screen too, so the panel must be shown first.
    QVERIFY(showPanel(&panel));
    // The radio captions are found here, while "ids_green" belongs to a label and is found by the
    // second search.
    QWidget *widget = childWithText<QRadioButton>(&panel, m_table.value(qPrintable(key)));
    if (!widget) {
        widget = childWithText<QLabel>(&panel, m_table.value(qPrintable(key)));
    }
    QVERIFY(widget);
    QCOMPARE(widget->isVisible(), shown);
}

// There is no row for the region, since its radio is hidden and a user cannot click it.
void TstGkWBPanels::modeRadiosClicked_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("manual");
    QTest::addRow("manual") << "IDD_CAMERAWB.m" << 0 << true;
    QTest::addRow("global") << "IDD_CAMERAWB.gl" << 1 << false;
}

void TstGkWBPanels::modeRadiosClicked()
{
    QFETCH(QString, key);
    QFETCH(int, mode);
    QFETCH(bool, manual);
    GkRGBWBPanel panel(nullptr, true);
    QVERIFY(showPanel(&panel));
    // The starting mode is global, checked before the test changes it.
    QVERIFY(!panel.isManual());
    QVERIFY(modeRadio(&panel, "IDD_CAMERAWB.gl")->isChecked());
    QVERIFY(modeRadio(&panel, "IDD_CAMERAWB.m")->isVisible());
    QVERIFY(!modeRadio(&panel, "IDD_CAMERAWB.roi")->isVisible());
    // The region radio is not on screen: the user leaves manual mode by the global radio.
    panel.setWBMode(mode == 0 ? 1 : 0);
    // Created after the mode was set up, so that only the click is counted.
    QSignalSpy sent(&panel, &GkWBPanel::wbMode);

    clickButton(modeRadio(&panel, qPrintable(key)));
    // One click unchecks one radio and checks another, but the new mode must be sent just once.
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toInt(), mode);
    QCOMPARE(panel.isManual(), manual);
    // The camera answers with enable calls, which the mode now lets through or not.
    panel.enableWBR(true);
    QCOMPARE(sliderRowOf(&panel, m_table.value("ids_red")).slider->isEnabled(), manual);
}

void TstGkWBPanels::setWBModeSendsNothing_data()
{
    QTest::addColumn<bool>("uvc");
    QTest::addColumn<qlonglong>("mode");
    QTest::addColumn<QString>("checked");
    QTest::addRow("uvcManual") << true << 0LL << "IDD_CAMERAWB.m";
    QTest::addRow("uvcGlobal") << true << 1LL << "IDD_CAMERAWB.gl";
    QTest::addRow("uvcRegion") << true << 2LL << "IDD_CAMERAWB.roi";
    QTest::addRow("uvcUnknownKeepsRegion") << true << 3LL << "IDD_CAMERAWB.roi";
    QTest::addRow("uvcNegativeKeepsRegion") << true << -1LL << "IDD_CAMERAWB.roi";
    // Wrapped to 32 bits this mode would read 0.
    QTest::addRow("uvcBeyond32BitsKeepsRegion") << true << (1LL << 32) << "IDD_CAMERAWB.roi";
    QTest::addRow("plainManual") << false << 0LL << "IDD_CAMERAWB.m";
}

void TstGkWBPanels::setWBModeSendsNothing()
{
    QFETCH(bool, uvc);
    QFETCH(qlonglong, mode);
    QFETCH(QString, checked);
    GkRGBWBPanel panel(nullptr, uvc);
    // Region is the starting point because it differs from both 0 and 1: the valid rows then show
    // a real change, and the rows with 3, -1 or 1LL << 32 show that the old mode is kept.
    panel.setWBMode(2);
    QSignalSpy sent(&panel, &GkWBPanel::wbMode);

    panel.setWBMode(mode);
    QVERIFY(modeRadio(&panel, qPrintable(checked))->isChecked());
    // isManual must agree with the checked radio, also after a mode that was ignored.
    QCOMPARE(panel.isManual(), checked == "IDD_CAMERAWB.m");
    QCOMPARE(sent.count(), 0);
}

// Supplies main with the QApplication that widgets need. The class with Q_OBJECT is declared in
// this source file, so the generated moc code has to be included here, after the class.
QTEST_MAIN(TstGkWBPanels)
#include "tst_gkwbpanels.moc"
