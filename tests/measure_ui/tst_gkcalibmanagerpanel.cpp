// The calibrations page: the rows it shows, and edit, delete and clear on its own copy.
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "gkcalibeditdlg.h"
#include "gkcalibmanagerpanel.h"
#include "maploader.h"
#include "modalwatch.h"

namespace {

// Three entries give a first, a middle and a last row, so an action on the wrong row shows up in
// the names that remain.
const QList<Calibration> kStored
    = { { "4X", 3937.007874, 6 }, { "10X", 1e7, 2 }, { "40X", 4e7, 2 } };

// Holds a shown panel together with its table and buttons, found by object name. The panel is a
// member and owns these widgets, so the pointers are valid as long as the fixture lives.
struct Fixture
{
    explicit Fixture(QList<Calibration> const &list = kStored)
    {
        table = panel.findChild<QTableWidget *>("table");
        edit = panel.findChild<QPushButton *>("edit");
        remove = panel.findChild<QPushButton *>("delete");
        clear = panel.findChild<QPushButton *>("clear");
        panel.setCalibrations(list);
        panel.show();
    }

    void click(int row, bool twice = false)
    {
        // visualItemRect gives viewport coordinates, so the mouse events go to the viewport and
        // not to the table, whose origin differs by the header.
        const QPoint at = table->visualItemRect(table->item(row, 0)).center();
        if (twice) {
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        }
    }

    QStringList names() const
    {
        // Reads the panel's own list, while rows() reads the table cells. Tests compare both to
        // see that data and display stay in step.
        QStringList list;
        for (const Calibration &c : panel.calibrations()) {
            list << c.magnification;
        }
        return list;
    }

    QStringList rows() const
    {
        QStringList list;
        for (int row = 0; row < table->rowCount(); ++row) {
            list << table->item(row, 0)->text() + " " + table->item(row, 1)->text();
        }
        return list;
    }

    GkCalibManagerPanel panel;
    QTableWidget *table = nullptr;
    QPushButton *edit = nullptr;
    QPushButton *remove = nullptr;
    QPushButton *clear = nullptr;
};

} // namespace

// Each test makes a fresh Fixture, acts through clicks, keys or direct calls, and then checks the
// panel's list, the table and the enabled buttons. Edit and delete open modal windows, so a
// ModalWatch or MessageWatch must be set up before the click that opens one.
class TstGkCalibManagerPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rows();
    void clickEnablesEditAndDelete();
    void buttonsFollowTheChosenRow_data();
    void buttonsFollowTheChosenRow();
    void remove_data();
    void remove();
    void clear_data();
    void clear();
    void edit_data();
    void edit();

private:
    MapLoader m_table;
};

void TstGkCalibManagerPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkCalibManagerPanel::rows()
{
    Fixture f;
    QCOMPARE(f.table->horizontalHeaderItem(0)->text(), QString("Name"));
    QCOMPARE(f.table->horizontalHeaderItem(1)->text(), QString("Resolution"));
    // The resolution is shown with two decimals: 3937.007874 becomes "3937.01" and 1e7 becomes
    // "10000000.00", not the exponent form.
    QCOMPARE(f.rows(), QStringList({ "4X 3937.01", "10X 10000000.00", "40X 40000000.00" }));
    QCOMPARE(f.table->item(1, 1)->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(f.table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(f.table->verticalHeader()->isHidden());
    // The last row is chosen, and edit and delete are there for it.
    QCOMPARE(f.table->selectedItems().size(), 2);
    // The two selected items are the two cells of one row, here the last of three.
    QCOMPARE(f.table->selectedItems().first()->row(), 2);
    QVERIFY(f.clear->isEnabled());
    QVERIFY(f.edit->isEnabled());
    QVERIFY(f.remove->isEnabled());
    QCOMPARE(f.names(), QStringList({ "4X", "10X", "40X" }));

    // Edit and delete without a chosen row do nothing.
    f.table->clearSelection();
    QVERIFY(!f.edit->isEnabled());
    QVERIFY(!f.remove->isEnabled());
    MessageWatch messages;
    // Called directly because the disabled buttons would swallow a click; the methods themselves
    // must cope with having no chosen row.
    f.panel.onDeleteBtnClicked();
    f.panel.editCalibration();
    QCOMPARE(messages.seen, 0);
    QCOMPARE(f.names().size(), 3);

    f.panel.setCalibrations({});
    QCOMPARE(f.table->rowCount(), 0);
    QVERIFY(!f.clear->isEnabled());
    QVERIFY(f.panel.calibrations().isEmpty());
}

void TstGkCalibManagerPanel::clickEnablesEditAndDelete()
{
    Fixture f;
    f.click(1);
    QCOMPARE(f.table->currentRow(), 1);
    QVERIFY(f.edit->isEnabled());
    QVERIFY(f.remove->isEnabled());
}

void TstGkCalibManagerPanel::buttonsFollowTheChosenRow_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("chosen"); // the row shown chosen, -1 for none
    QTest::addRow("listGiven") << "" << 2;
    QTest::addRow("clicked") << "click 0" << 0;
    // The list starts with row 2 chosen, so one step up lands on row 1.
    QTest::addRow("keyUp") << "up" << 1;
    QTest::addRow("choiceCleared") << "clear" << -1;
    QTest::addRow("rowDeleted") << "delete" << 1; // the row before it takes its place
    // A new list chooses its last row again: two entries remain, so that is row 1.
    QTest::addRow("listReplaced") << "replace" << 1;
}

void TstGkCalibManagerPanel::buttonsFollowTheChosenRow()
{
    QFETCH(QString, step);
    QFETCH(int, chosen);
    Fixture f;
    if (step.startsWith("click")) {
        f.click(step.section(' ', 1).toInt());
    } else if (step == "up") {
        f.table->setFocus();
        QTest::keyClick(f.table, Qt::Key_Up);
    } else if (step == "clear") {
        f.table->clearSelection();
    } else if (step == "delete") {
        // The watch lives only in this block, so it is gone before the editor watch further down
        // is created.
        MessageWatch confirm(MSG_OK);
        f.remove->click();
        QCOMPARE(f.names(), QStringList({ "4X", "10X" }));
    } else if (step == "replace") {
        f.panel.setCalibrations(kStored.mid(0, 2));
    }
    QList<int> shown;
    // The selection is read and not currentRow, because clearSelection leaves the current row
    // where it was.
    for (const QModelIndex &row : f.table->selectionModel()->selectedRows()) {
        shown << row.row();
    }
    QCOMPARE(shown, chosen < 0 ? QList<int>() : QList<int>({ chosen }));
    QCOMPARE(f.edit->isEnabled(), chosen >= 0);
    QCOMPARE(f.remove->isEnabled(), chosen >= 0);
    if (chosen < 0) {
        return;
    }
    // And they act on that row.
    ModalWatch editor([](QWidget *window) {
        window->findChild<QLineEdit *>("resolution")->setText("500");
        window->findChild<QPushButton *>("ok")->click();
    });
    f.edit->click();
    QCOMPARE(editor.seen, 1);
    // Reading the list at the chosen row proves that the edit reached the row shown as chosen and
    // not another one.
    QCOMPARE(f.panel.calibrations().at(chosen).resolution, 500.0);
}

void TstGkCalibManagerPanel::remove_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");
    // The answer travels as unsigned, the type its column is declared with, hence the casts in the
    // rows.
    QTest::addColumn<unsigned>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("clearEnabled");

    QTest::addRow("confirmed") << 3 << 1 << unsigned(MSG_OK) << QStringList { "4X", "40X" } << true;
    QTest::addRow("cancelled") << 3 << 1 << unsigned(MSG_CANCEL)
                               << QStringList { "4X", "10X", "40X" } << true;
    // With one entry, deleting it empties the list, and clear has nothing left to act on.
    QTest::addRow("lastOneDisablesClear") << 1 << 0 << unsigned(MSG_OK) << QStringList {} << false;
}

void TstGkCalibManagerPanel::remove()
{
    QFETCH(int, count);
    QFETCH(int, row);
    QFETCH(unsigned, answer);
    QFETCH(QStringList, left);
    QFETCH(bool, clearEnabled);
    Fixture f(kStored.mid(0, count));
    f.click(row);
    MessageWatch messages(answer);
    f.remove->click();
    // The question is asked once whatever the answer is; the answer only decides what is left.
    QCOMPARE(messages.texts, QStringList { m_table.value("ids_deleteitem") });
    QCOMPARE(f.names(), left);
    QCOMPARE(f.table->rowCount(), left.size());
    QCOMPARE(f.clear->isEnabled(), clearEnabled);
}

void TstGkCalibManagerPanel::clear_data()
{
    QTest::addColumn<unsigned>("answer");
    QTest::addColumn<int>("left");

    QTest::addRow("confirmed") << unsigned(MSG_OK) << 0;
    QTest::addRow("cancelled") << unsigned(MSG_CANCEL) << 3;
}

void TstGkCalibManagerPanel::clear()
{
    QFETCH(unsigned, answer);
    QFETCH(int, left);
    Fixture f;
    MessageWatch messages(answer);
    f.clear->click();
    QCOMPARE(messages.texts, QStringList { m_table.value("ids_deleteallitem") });
    QCOMPARE(f.panel.calibrations().size(), left);
    QCOMPARE(f.table->rowCount(), left);
    // Clear stays enabled only while rows remain: off after a confirmed clear, on after a
    // cancelled one.
    QCOMPARE(f.clear->isEnabled(), left > 0);
}

void TstGkCalibManagerPanel::edit_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("shown");

    QTest::addRow("buttonAccepted") << false << true << "10X 500.00";
    QTest::addRow("doubleClickAccepted") << true << true << "10X 500.00";
    // The dialog gets 500 typed in here as well, so this row proves that cancelling drops a
    // changed field.
    QTest::addRow("cancelled") << false << false << "10X 10000000.00";
}

void TstGkCalibManagerPanel::edit()
{
    QFETCH(bool, doubleClick);
    QFETCH(bool, accept);
    QFETCH(QString, shown);
    Fixture f;
    f.click(1);
    // This runs while the click below is still waiting for the dialog. A failing QVERIFY leaves
    // only the lambda, not the test.
    ModalWatch editor([accept](QWidget *window) {
        QVERIFY(qobject_cast<GkCalibEditDlg *>(window));
        window->findChild<QLineEdit *>("resolution")->setText("500");
        window->findChild<QPushButton *>(accept ? "ok" : "cancel")->click();
    });
    if (doubleClick) {
        // A double click on the row must open the same editor as the button.
        f.click(1, true);
    } else {
        f.edit->click();
    }
    QCOMPARE(editor.seen, 1);
    QCOMPARE(f.rows().at(1), shown);
    QCOMPARE(f.panel.calibrations().at(1).resolution, accept ? 500.0 : 1e7);
    // Only the resolution was typed, so the unit has to survive the trip through the dialog, and
    // the names and their order with it.
    QCOMPARE(f.panel.calibrations().at(1).unit, 2);
    QCOMPARE(f.names(), QStringList({ "4X", "10X", "40X" }));
}

QTEST_MAIN(TstGkCalibManagerPanel)
#include "tst_gkcalibmanagerpanel.moc"
