// The camera list: entries are listed once per kind and identity (or name, without one), two of
// one model numbered, a click on an entry asks for that camera, the placeholder is plain text,
// and the list can be rebuilt from inside a click.
#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "gkcamlistpanel.h"
#include "gklabel.h"
#include "maploader.h"

namespace {

// Holds the arguments of one addCam() call in their order, so that a data row can list several
// calls in braces.
struct Added
{
    QString name;
    int kind;
    int index;
    // Left out by the rows whose cameras have no identity; those entries are told apart by kind
    // and name instead.
    QByteArray id = QByteArray();
};

// The layout's widgets top to bottom: "-" a separator line, otherwise a label's text.
QStringList layoutRows(const GkCamListPanel &panel)
{
    // Takes it that the panel has a group box with a layout; without one the null pointer would be
    // dereferenced here.
    QLayout *layout = panel.findChild<QGroupBox *>()->layout();
    QStringList rows;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *widget = layout->itemAt(i)->widget();
        // The label is tried before the line: a QLabel is a QFrame too, so in the other order a
        // label built on it would be taken for a line.
        if (auto *label = qobject_cast<GkLabel *>(widget)) {
            rows << label->text();
        } else if (auto *line = qobject_cast<QFrame *>(widget)) {
            // A frame of another style gives "?", so a wrong separator fails the comparison
            // instead of passing for a line.
            rows << (line->frameStyle() == (QFrame::HLine | QFrame::Sunken) ? "-" : "?");
        }
    }
    return rows;
}

// Finds the label of the entry at a position in the list. The layout starts with a line and puts
// one after each entry, so position 0 is layout item 1 and position 2 is item 5. The position must
// be that of a listed entry: past the end itemAt() gives null and the call on it fails.
GkLabel *labelAt(const GkCamListPanel &panel, int position)
{
    QLayout *layout = panel.findChild<QGroupBox *>()->layout();
    return qobject_cast<GkLabel *>(layout->itemAt(1 + 2 * position)->widget());
}

// Gives the widget a hover without moving the real pointer. sendEvent() runs the handler before it
// returns and does not take the event over, so an event on the stack will do.
void enter(QWidget *widget)
{
    QEvent event(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Lets a list of entries be a test-data column. It specialises a Qt template and therefore has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Added>)

class TstGkCamListPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void addCam_data();
    void addCam();
    void clearCamList();
    void clickAsksForTheEntry_data();
    void clickAsksForTheEntry();
    void placeholderIsPlainText();
    void linkLooksLikeALink();
    void rebuildFromInsideTheClick();
    void staleIndexIsIgnored();

private:
    MapLoader m_table;
};

void TstGkCamListPanel::initTestCase()
{
    // QSignalSpy can keep the argument of camClicked() only when the type is known to the
    // meta-object system at run time.
    qRegisterMetaType<GKCamList>();
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkCamListPanel::construction()
{
    GkCamListPanel panel;
    QCOMPARE(panel.m_strTitle, m_table.value("ids_cameralist"));
    // The path alone would match even if the image were not built into the program; a pixmap that
    // is not null shows that it loads.
    QVERIFY(!QIcon(panel.m_strIconPath).pixmap(24, 24).isNull());
    QCOMPARE(panel.m_strIconPath, QStringLiteral(":/images/camera.png"));
    QCOMPARE(layoutRows(panel), QStringList { "-" });
    QVERIFY(panel.getCamList().isEmpty());
}

void TstGkCamListPanel::addCam_data()
{
    QTest::addColumn<QList<Added>>("added");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QList<int>>("kinds");

    // Without identities the kind and name decide, so the second call is dropped although its
    // index differs.
    QTest::addRow("sameKindAndNameOnce") << QList<Added> { { "Cam A", 0, 0 }, { "Cam A", 0, 1 } }
                                         << QStringList { "-", "Cam A", "-" } << QList<int> { 0 };
    // The kind is part of what tells entries apart. Both are listed, and neither gets a number,
    // since numbering counts within one kind.
    QTest::addRow("sameNameOtherKindTwice")
        << QList<Added> { { "Cam A", 0, 0 }, { "Cam A", 2, 0 } }
        << QStringList { "-", "Cam A", "-", "Cam A", "-" } << QList<int> { 0, 2 };
    // Two or three of one model: each by its identity, numbered in the order listed.
    QTest::addRow("oneModelThrice")
        << QList<Added> { { "Cam A", 0, 0, "id-1" },
                          { "Cam A", 0, 1, "id-2" },
                          { "Cam A", 0, 2, "id-3" } }
        << QStringList { "-", "Cam A", "-", "Cam A (2)", "-", "Cam A (3)", "-" }
        << QList<int> { 0, 0, 0 };
    // The second call repeats id-1 and is dropped; it must not turn up as "Cam A (2)".
    QTest::addRow("sameIdentityOnce")
        << QList<Added> { { "Cam A", 0, 0, "id-1" }, { "Cam A", 0, 1, "id-1" } }
        << QStringList { "-", "Cam A", "-" } << QList<int> { 0 };
    // Kinds 1, 0, 2 and indices 0, 3, 1 are out of order on purpose: a list sorted by kind would
    // begin with Usb, and one sorted by index would put Uvc before Usb.
    QTest::addRow("inTheOrderAdded")
        << QList<Added> { { "Net", 1, 0 }, { "Usb", 0, 3 }, { "Uvc", 2, 1 } }
        << QStringList { "-", "Net", "-", "Usb", "-", "Uvc", "-" } << QList<int> { 1, 0, 2 };
}

void TstGkCamListPanel::addCam()
{
    QFETCH(QList<Added>, added);
    QFETCH(QStringList, rows);
    QFETCH(QList<int>, kinds);
    GkCamListPanel panel;
    for (const Added &entry : added) {
        panel.addCam(entry.name, entry.kind, entry.index, entry.id);
    }
    QCOMPARE(layoutRows(panel), rows);
    const QList<GKCamList> list = panel.getCamList();
    // A failed comparison leaves the test, so the loop below does not index past the end of the
    // expected kinds.
    QCOMPARE(list.size(), kinds.size());
    for (int i = 0; i < list.size(); ++i) {
        QCOMPARE(list[i].kind, kinds[i]);
        // The label carries its position in the list, not the index given to addCam(). In the last
        // data row the label of Usb has index 1 while its entry keeps 3.
        QCOMPARE(labelAt(panel, i)->index(), i);
        QCOMPARE(labelAt(panel, i)->kind(), kinds[i]);
    }
    // The first of two same entries keeps its own index.
    QCOMPARE(list[0].index, added[0].index);
}

void TstGkCamListPanel::clearCamList()
{
    GkCamListPanel panel;
    panel.addCam("Cam A", 0, 0);
    panel.addCam("Cam B", 0, 1);
    panel.clearCamList();
    QCOMPARE(layoutRows(panel), QStringList { "-" });
    QVERIFY(panel.getCamList().isEmpty());
    // The removed rows may still be waiting for their deletion. Delivering it here lets the count
    // below see what is left: the one line at the top.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(panel.findChild<QGroupBox *>()->findChildren<QFrame *>().size(), 1);

    // Label positions start again at 0 after a clear, while the entry keeps the 4 it was given.
    panel.addCam("Cam B", 0, 4);
    QCOMPARE(labelAt(panel, 0)->index(), 0);
    QCOMPARE(panel.getCamList().at(0).index, 4);
}

void TstGkCamListPanel::clickAsksForTheEntry_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("clicks");
    QTest::addRow("firstEntry") << 0 << int(Qt::LeftButton) << 1;
    QTest::addRow("secondEntry") << 1 << int(Qt::LeftButton) << 1;
    // Only the left button asks for a camera, so the spy must stay empty here.
    QTest::addRow("rightButtonAsksNothing") << 1 << int(Qt::RightButton) << 0;
}

void TstGkCamListPanel::clickAsksForTheEntry()
{
    QFETCH(int, position);
    QFETCH(int, button);
    QFETCH(int, clicks);
    GkCamListPanel panel;
    // Index 3 at position 0 makes a mix-up of the two numbers visible in the signal.
    panel.addCam("Usb cam", 0, 3);
    panel.addCam("Uvc cam", 2, 1);
    QSignalSpy clicked(&panel, &GkCamListPanel::camClicked);
    QTest::mouseClick(labelAt(panel, position), Qt::MouseButton(button));
    QCOMPARE(clicked.count(), clicks);
    if (clicks > 0) {
        const GKCamList entry = clicked.at(0).at(0).value<GKCamList>();
        const GKCamList expected = panel.getCamList().at(position);
        QCOMPARE(entry.kind, expected.kind);
        QCOMPARE(entry.name, expected.name);
        QCOMPARE(entry.index, expected.index);
    }
}

void TstGkCamListPanel::placeholderIsPlainText()
{
    GkCamListPanel panel;
    panel.addCam(m_table.value("ids_nodevice"), GKCamList::KIND_NODEVICE, 0);
    GkLabel *label = labelAt(panel, 0);
    QCOMPARE(label->text(), m_table.value("ids_nodevice"));
    QSignalSpy clicked(&panel, &GkCamListPanel::camClicked);
    // The hover comes before the click and the style checks, so a placeholder that behaved like a
    // link would have had its chance to change its looks.
    enter(label);
    QTest::mouseClick(label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(label->styleSheet().isEmpty());
    // setCursor() sets this attribute. Asking for the cursor's shape would prove less, because a
    // widget without its own cursor reports its parent's.
    QVERIFY(!label->testAttribute(Qt::WA_SetCursor));
}

void TstGkCamListPanel::linkLooksLikeALink()
{
    GkCamListPanel panel;
    panel.addCam("Usb cam", 0, 0);
    GkLabel *label = labelAt(panel, 0);
    enter(label);
    QVERIFY(label->styleSheet().contains("underline"));
    QCOMPARE(label->cursor().shape(), Qt::PointingHandCursor);
    // Leaving must undo both changes: the underline goes and the cursor is the arrow again.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    QVERIFY(!label->styleSheet().contains("underline"));
    QCOMPARE(label->cursor().shape(), Qt::ArrowCursor);
}

// The coordinator rebuilds the list while it handles a click (a camera opened or vanished): the
// clicked label must outlive its own press and release.
void TstGkCamListPanel::rebuildFromInsideTheClick()
{
    GkCamListPanel panel;
    // The panel has to be on screen, or the later check that the old label is not visible would
    // hold without any rebuild.
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    panel.addCam("Cam A", 0, 0);
    panel.addCam("Cam B", 0, 1);
    QPointer<GkLabel> clickedLabel = labelAt(panel, 1);
    int rebuilds = 0;
    bool aliveInItsClick = false;
    // Connected before the spy, and slots run in the order of connection. The spy therefore reads
    // the entry after the list it came from was cleared, and must still find Cam B in it.
    QMetaObject::Connection rebuild
        = connect(&panel, &GkCamListPanel::camClicked, [&](const GKCamList &) {
              ++rebuilds;
              panel.clearCamList();
              panel.addCam("Cam C", 2, 0);
              aliveInItsClick = !clickedLabel.isNull();
          });
    QSignalSpy clicked(&panel, &GkCamListPanel::camClicked);

    QTest::mouseClick(clickedLabel, Qt::LeftButton);
    // The second click below is to be reported without another rebuild.
    disconnect(rebuild);
    QCOMPARE(rebuilds, 1);
    QVERIFY(aliveInItsClick);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<GKCamList>().name, QStringLiteral("Cam B"));
    QCOMPARE(layoutRows(panel), (QStringList { "-", "Cam C", "-" }));
    // The old label is out of sight at once and gone once the event loop runs.
    QVERIFY(clickedLabel);
    QVERIFY(!clickedLabel->isVisible());
    QTRY_VERIFY(!clickedLabel);
    QTest::mouseClick(labelAt(panel, 0), Qt::LeftButton);
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(1).at(0).value<GKCamList>().name, QStringLiteral("Cam C"));
}

void TstGkCamListPanel::staleIndexIsIgnored()
{
    GkCamListPanel panel;
    panel.addCam("Cam A", 0, 0);
    panel.addCam("Cam B", 0, 1);
    // The plain pointer stays valid here because no event loop runs between the clear and the
    // emission, so the label's deferred deletion has not happened yet.
    GkLabel *old = labelAt(panel, 1);
    panel.clearCamList();
    panel.addCam("Cam C", 0, 0);
    QSignalSpy clicked(&panel, &GkCamListPanel::camClicked);
    // A label removed from the list no longer speaks for it.
    emit old->onCamClicked(1);
    // Called by name and, within one thread, run directly, so the count below needs no wait. The
    // list holds one entry: 1 lies just past its end and -1 before its start.
    QMetaObject::invokeMethod(&panel, "onCamClicked", Q_ARG(int, 1));
    QMetaObject::invokeMethod(&panel, "onCamClicked", Q_ARG(int, -1));
    QCOMPARE(clicked.count(), 0);
}

// Creates the QApplication that widgets need before the tests run.
QTEST_MAIN(TstGkCamListPanel)
#include "tst_gkcamlistpanel.moc"
