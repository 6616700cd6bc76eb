// The capture panel of cameras without triggering: the resolution boxes and what they announce,
// the enable codes, the snapshot and record buttons and the record state.
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "gkncapturepanel.h"
#include "maploader.h"

namespace {

// Finds a child by its object name and type. A missing control ends the whole run through qFatal,
// so callers use the result without checking it. The names are therefore part of what the panel
// has to keep.
template<class T>
T *control(QWidget &panel, const char *name)
{
    T *found = panel.findChild<T *>(QString::fromLatin1(name));
    if (!found) {
        qFatal("no control %s", name);
    }
    return found;
}

// Icons have no comparison of their own, so two of them are compared by the pixels they draw.
QImage imageOf(const QIcon &icon)
{
    return icon.pixmap(QSize(24, 24)).toImage();
}

// Gives both boxes the same three entries, so indexes 0 to 2 are valid and 3 is the first beyond
// the end. Tests create their spies after this, which keeps signals from filling out of the
// counts.
void fill(GkNCapturePanel &panel)
{
    for (const char *text : { "4096 x 2160", "2048 x 1080", "1024 x 540" }) {
        panel.appendPreviewRes(text);
        panel.appendSnapRes(text);
    }
}

} // namespace

// Each test builds its own panel, so no state passes between cases except the language table.
// Controls are reached by object name, while signals are spied on through GkCapturePanel, the type
// that declares them.
class TstGkNCapturePanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void enableCodes_data();
    void enableCodes();
    void indexSetterAnnounces_data();
    void indexSetterAnnounces();
    void indexOutOfRangeIsIgnored_data();
    void indexOutOfRangeIsIgnored();
    void userChoiceAnnounces();
    void clearEmptiesBothBoxes();
    void buttonsEmitClicks();
    void recordState();
    void triggerOperationsDoNothing();

private:
    MapLoader m_table;
};

void TstGkNCapturePanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkNCapturePanel::construction()
{
    GkNCapturePanel panel;
    QCOMPARE(panel.m_strTitle, QString("Capture & Resolution"));
    QCOMPARE(panel.m_strIconPath, QString(":/images/res.png"));
    auto *snap = control<QPushButton>(panel, "snapButton");
    auto *record = control<QPushButton>(panel, "recordButton");
    QCOMPARE(snap->text(), QString("Snap"));
    QCOMPARE(record->text(), QString("Record"));
    // Nothing to take before a camera is open.
    QVERIFY(!snap->isEnabled());
    QVERIFY(!record->isEnabled());
    QCOMPARE(snap->iconSize(), QSize(45, 45));
}

void TstGkNCapturePanel::enableCodes_data()
{
    // The name column holds the object name of the one control the code must switch. An empty name
    // matches none of the four, so all of them must stay enabled.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addRow("snapshotButton") << 0 << "snapButton";
    QTest::addRow("recordButton") << 1 << "recordButton";
    QTest::addRow("snapshotResolutionBox") << 2 << "snapBox";
    QTest::addRow("previewResolutionBox") << 3 << "previewBox";
    QTest::addRow("triggerCodeChangesNothing") << 11 << "";
    QTest::addRow("unknownCode") << -1 << "";
}

void TstGkNCapturePanel::enableCodes()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    GkNCapturePanel panel;
    const QList<QWidget *> controls = { control<QWidget>(panel, "snapButton"),
                                        control<QWidget>(panel, "recordButton"),
                                        control<QWidget>(panel, "snapBox"),
                                        control<QWidget>(panel, "previewBox") };
    // The two buttons start disabled, which would hide whether enableUI did anything. With
    // everything enabled first, a control found disabled later was disabled by the code under
    // test.
    for (QWidget *widget : controls) {
        widget->setEnabled(true);
    }
    panel.enableUI(code, false);
    for (QWidget *widget : controls) {
        // With code 2, for example, snapBox must be disabled and the other three still enabled.
        QCOMPARE(widget->isEnabled(), widget->objectName() != name);
    }
    panel.enableUI(code, true);
    for (QWidget *widget : controls) {
        QVERIFY(widget->isEnabled());
    }
}

void TstGkNCapturePanel::indexSetterAnnounces_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addRow("previewBox") << false;
    QTest::addRow("snapshotBox") << true;
}

void TstGkNCapturePanel::indexSetterAnnounces()
{
    QFETCH(bool, snapshot);
    GkNCapturePanel panel;
    fill(panel);
    QSignalSpy preview(&panel, &GkCapturePanel::curPrevResIndexChanged);
    QSignalSpy snap(&panel, &GkCapturePanel::curSnapResIndexChanged);
    // The row decides which signal should fire and which must stay silent. References are used
    // because the spies go on recording and cannot be copied.
    QSignalSpy &moved = snapshot ? snap : preview;
    QSignalSpy &other = snapshot ? preview : snap;
    auto *box = control<QComboBox>(panel, snapshot ? "snapBox" : "previewBox");

    // A value set from outside is announced like the user's choice.
    snapshot ? panel.setSnapBoxIndex(2) : panel.setPreviewBoxIndex(2);
    QCOMPARE(box->currentIndex(), 2);
    // One call gives one signal, carrying the new index.
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(0).toInt(), 2);
    // The same index again changes nothing and says nothing.
    snapshot ? panel.setSnapBoxIndex(2) : panel.setPreviewBoxIndex(2);
    QCOMPARE(moved.count(), 1);
    // The two boxes are independent: moving one must not announce a change of the other.
    QCOMPARE(other.count(), 0);
}

void TstGkNCapturePanel::indexOutOfRangeIsIgnored_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<qlonglong>("index");
    // The row names start with the box they aim at; both boxes get the same three bad indexes.
    QTest::addRow("previewNegative") << false << -1LL;
    QTest::addRow("previewOnePastTheEnd") << false << 3LL;
    // The low 32 bits of this one are 1: it must not select the second entry.
    QTest::addRow("previewBeyond32Bits") << false << 0x100000001LL;
    QTest::addRow("snapshotNegative") << true << -1LL;
    QTest::addRow("snapshotOnePastTheEnd") << true << 3LL;
    QTest::addRow("snapshotBeyond32Bits") << true << 0x100000001LL;
}

void TstGkNCapturePanel::indexOutOfRangeIsIgnored()
{
    QFETCH(bool, snapshot);
    QFETCH(qlonglong, index);
    GkNCapturePanel panel;
    fill(panel);
    auto *box = control<QComboBox>(panel, snapshot ? "snapBox" : "previewBox");
    // Sets a known starting point before the spies exist. The bad index must leave the box at 0,
    // and 0 differs from what cutting 0x100000001 to 32 bits would select.
    box->setCurrentIndex(0);
    QSignalSpy preview(&panel, &GkCapturePanel::curPrevResIndexChanged);
    QSignalSpy snap(&panel, &GkCapturePanel::curSnapResIndexChanged);

    snapshot ? panel.setSnapBoxIndex(index) : panel.setPreviewBoxIndex(index);
    QCOMPARE(box->currentIndex(), 0);
    // Both signals are checked, since an ignored index must not be announced for either box.
    QCOMPARE(preview.count(), 0);
    QCOMPARE(snap.count(), 0);
}

void TstGkNCapturePanel::userChoiceAnnounces()
{
    GkNCapturePanel panel;
    fill(panel);
    panel.show();
    // Key events depend on focus, so the window has to be on screen before the box is given it.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *box = control<QComboBox>(panel, "previewBox");
    box->setFocus();
    QSignalSpy preview(&panel, &GkCapturePanel::curPrevResIndexChanged);
    // Down moves from the first entry, which a combo box selects by itself when filled, to index
    // 1.
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(preview.count(), 1);
    QCOMPARE(preview.at(0).at(0).toInt(), 1);
}

void TstGkNCapturePanel::clearEmptiesBothBoxes()
{
    GkNCapturePanel panel;
    fill(panel);
    panel.clearComBox();
    QCOMPARE(control<QComboBox>(panel, "previewBox")->count(), 0);
    QCOMPARE(control<QComboBox>(panel, "snapBox")->count(), 0);
    // An index into an empty list is out of range too.
    panel.setPreviewBoxIndex(0);
    // A combo box reports -1 when nothing is selected, so 0 has not been forced into the empty
    // list.
    QCOMPARE(control<QComboBox>(panel, "previewBox")->currentIndex(), -1);
}

void TstGkNCapturePanel::buttonsEmitClicks()
{
    GkNCapturePanel panel;
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy capture(&panel, &GkCapturePanel::clickedBtnCapture);
    QSignalSpy record(&panel, &GkCapturePanel::clickedBtnRecord);
    // Disabled at construction: a click does nothing.
    QTest::mouseClick(control<QPushButton>(panel, "snapButton"), Qt::LeftButton);
    QCOMPARE(capture.count(), 0);

    // Codes 0 and 1 are the snapshot and record buttons, as in the enableCodes rows.
    panel.enableUI(0, true);
    panel.enableUI(1, true);
    QTest::mouseClick(control<QPushButton>(panel, "snapButton"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(panel, "recordButton"), Qt::LeftButton);
    // The count is still 1 after two clicks on the snapshot button: only the click made while it
    // was enabled got through.
    QCOMPARE(capture.count(), 1);
    QCOMPARE(record.count(), 1);
}

void TstGkNCapturePanel::recordState()
{
    GkNCapturePanel panel;
    auto *record = control<QPushButton>(panel, "recordButton");
    // The state is set directly, with no click and with the button still disabled. Text and
    // picture have to change together, in both directions.
    panel.setRecordState(true);
    QCOMPARE(record->text(), QString("Stop"));
    QCOMPARE(imageOf(record->icon()), imageOf(QIcon(":/images/record_stop.png")));
    panel.setRecordState(false);
    QCOMPARE(record->text(), QString("Record"));
    QCOMPARE(imageOf(record->icon()), imageOf(QIcon(":/images/record_start.png")));
}

// This panel offers the same calls as one with triggering. They must be accepted without effect,
// so that a caller need not ask which kind of panel it holds.
void TstGkNCapturePanel::triggerOperationsDoNothing()
{
    GkNCapturePanel panel;
    QSignalSpy mode(&panel, &GkCapturePanel::captureModeChanged);
    QSignalSpy run(&panel, &GkCapturePanel::trigger);
    // The spy is for the collapse at the end: the panel reports itself collapsed, yet this signal
    // must not be sent.
    QSignalSpy hidden(&panel, &GkCapturePanel::expPanelHideStatusChanged);
    panel.setVideoModeOn(false);
    panel.triggerDone();
    panel.setTriggerTimeValue(1000, 5000000);
    panel.setAutoExp(true);
    panel.changePanelStatus();
    QVERIFY(panel.isCollapse());
    // Still false after setAutoExp(true), and the trigger time below is still 0 after
    // setTriggerTimeValue: neither value is kept.
    QVERIFY(!panel.isAutoExp());
    QVERIFY(!panel.isTriggerMode());
    QCOMPARE(panel.getTriggerTimeValue(), 0ULL);
    QCOMPARE(panel.getExpTimeSliderPos(), 0);
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(mode.count() + run.count() + hidden.count(), 0);
}

QTEST_MAIN(TstGkNCapturePanel)
#include "tst_gkncapturepanel.moc"
