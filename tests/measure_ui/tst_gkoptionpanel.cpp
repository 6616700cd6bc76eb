// The column page: one item per results-table column, the fixed columns that cannot be changed,
// clicks that toggle, and flag lists of the wrong size.
#include <QListWidget>
#include <QtTest>

#include "gkoptionpanel.h"
#include "maploader.h"
#include "measurevocabulary.h"

namespace {

QRect itemRect(GkOptionPanel &page, int row)
{
    return page.list()->visualItemRect(page.list()->item(row));
}

constexpr int kType = 2;
constexpr int kName = 3;

} // namespace

class TstGkOptionPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void itemsAreTheColumns();
    void setStates_data();
    void setStates();
    void clicks_data();
    void clicks();

private:
    MapLoader m_table;
};

void TstGkOptionPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkOptionPanel::itemsAreTheColumns()
{
    GkOptionPanel page;
    const QStringList columns = getInfoList(true);
    QCOMPARE(page.list()->count(), columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        QCOMPARE(page.list()->item(i)->text(), columns[i]);
        const bool fixed = i <= kType; // visible, lock, type
        QCOMPARE(bool(page.list()->item(i)->flags() & Qt::ItemIsEnabled), !fixed);
    }
    QCOMPARE(page.getStates(), QVector<bool>(columns.size(), true).toList());
}

void TstGkOptionPanel::setStates_data()
{
    QTest::addColumn<int>("delta"); // flags beyond or short of one per item
    QTest::addColumn<bool>("applied");
    QTest::addRow("onePerItem") << 0 << true;
    QTest::addRow("oneTooMany") << 1 << false;
    QTest::addRow("oneTooFew") << -1 << false;
}

void TstGkOptionPanel::setStates()
{
    QFETCH(int, delta);
    QFETCH(bool, applied);
    GkOptionPanel page;
    const int n = page.list()->count();
    QList<bool> flags;
    for (int i = 0; i < n + delta; ++i) {
        flags << (i % 3 != 0); // unchecks the visible column too, fixed or not
    }
    page.setStates(flags);
    QList<bool> expected = applied ? flags : QVector<bool>(n, true).toList();
    QCOMPARE(page.getStates(), expected);
}

void TstGkOptionPanel::clicks_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("checked");
    QTest::addRow("oneClickToggles") << kName << 1 << false;
    QTest::addRow("twoClicksRestore") << kName << 2 << true;
    QTest::addRow("uncheckedTypeStaysUnchecked") << kType << 1 << false;
}

void TstGkOptionPanel::clicks()
{
    QFETCH(int, row);
    QFETCH(int, clicks);
    GkOptionPanel page;
    page.resize(300, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QList<bool> states = page.getStates();
    states[kType] = false; // the main window may store the fixed column as hidden
    page.setStates(states);
    for (int i = 0; i < clicks; ++i) {
        QTest::mouseClick(
            page.list()->viewport(), Qt::LeftButton, {}, itemRect(page, row).center());
    }
    QTEST(page.getStates()[row], "checked");
    QVERIFY(!page.getStates()[kType]);
}

QTEST_MAIN(TstGkOptionPanel)
#include "tst_gkoptionpanel.moc"
