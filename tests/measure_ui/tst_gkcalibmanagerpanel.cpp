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

const QList<Calibration> kStored
    = { { "4X", 3937.007874, 6 }, { "10X", 1e7, 2 }, { "40X", 4e7, 2 } };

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
        const QPoint at = table->visualItemRect(table->item(row, 0)).center();
        if (twice) {
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        }
    }

    QStringList names() const
    {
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

class TstGkCalibManagerPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rows();
    void clickEnablesEditAndDelete();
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
    QCOMPARE(f.rows(), QStringList({ "4X 3937.01", "10X 10000000.00", "40X 40000000.00" }));
    QCOMPARE(f.table->item(1, 1)->textAlignment(), int(Qt::AlignCenter));
    QCOMPARE(f.table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(f.table->verticalHeader()->isHidden());
    // The last row is chosen, but nothing is current until the user clicks.
    QCOMPARE(f.table->selectedItems().size(), 2);
    QCOMPARE(f.table->selectedItems().first()->row(), 2);
    QVERIFY(f.clear->isEnabled());
    QVERIFY(!f.edit->isEnabled());
    QVERIFY(!f.remove->isEnabled());
    QCOMPARE(f.names(), QStringList({ "4X", "10X", "40X" }));

    // Edit and delete without a current row do nothing.
    MessageWatch messages;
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

void TstGkCalibManagerPanel::remove_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row");
    QTest::addColumn<unsigned>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("clearEnabled");

    QTest::addRow("confirmed") << 3 << 1 << unsigned(MSG_OK) << QStringList { "4X", "40X" } << true;
    QTest::addRow("cancelled") << 3 << 1 << unsigned(MSG_CANCEL)
                               << QStringList { "4X", "10X", "40X" } << true;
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
    QCOMPARE(f.clear->isEnabled(), left > 0);
}

void TstGkCalibManagerPanel::edit_data()
{
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("shown");

    QTest::addRow("buttonAccepted") << false << true << "10X 500.00";
    QTest::addRow("doubleClickAccepted") << true << true << "10X 500.00";
    QTest::addRow("cancelled") << false << false << "10X 10000000.00";
}

void TstGkCalibManagerPanel::edit()
{
    QFETCH(bool, doubleClick);
    QFETCH(bool, accept);
    QFETCH(QString, shown);
    Fixture f;
    f.click(1);
    ModalWatch editor([accept](QWidget *window) {
        QVERIFY(qobject_cast<GkCalibEditDlg *>(window));
        window->findChild<QLineEdit *>("resolution")->setText("500");
        window->findChild<QPushButton *>(accept ? "ok" : "cancel")->click();
    });
    if (doubleClick) {
        f.click(1, true);
    } else {
        f.edit->click();
    }
    QCOMPARE(editor.seen, 1);
    QCOMPARE(f.rows().at(1), shown);
    QCOMPARE(f.panel.calibrations().at(1).resolution, accept ? 500.0 : 1e7);
    QCOMPARE(f.panel.calibrations().at(1).unit, 2);
    QCOMPARE(f.names(), QStringList({ "4X", "10X", "40X" }));
}

QTEST_MAIN(TstGkCalibManagerPanel)
#include "tst_gkcalibmanagerpanel.moc"
