// The label editor: its entries for a supported set, the entry that shows a shown set, the
// shown set that picking an entry gives, and its texts and width in every language.
#include <QSignalSpy>
#include <QtTest>

#include "gkmeasureitem.h"
#include "labelitem.h"
#include "maploader.h"

namespace {

// Gives the editor a supported set of label bits and then a shown set, and checks the way from set
// to entry and back. For the rectangle's 0x103 the entries are 0 for none, 1 for all, and then one
// per bit from the highest down: 2 is 0x100, 3 is 0x2 and 4 is 0x1. Loading sets must stay silent,
// while a change of the index counts as a choice and is reported through labelStatesDidChange.
tagShapeLabel labels(int32_t flags)
{
    tagShapeLabel l;
    l.flags = flags;
    return l;
}

QStringList entries(const QComboBox &box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i) {
        texts << box.itemText(i);
    }
    return texts;
}

constexpr int32_t kRectangle = 0x103; // length & width, area, perimeter
constexpr int32_t kAngle = 0x20;

} // namespace

class TstLabelItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rectangleEntries();
    void shownToEntry_data();
    void shownToEntry();
    void entryToShown_data();
    void entryToShown();
    void newShapeReplacesTheEntries();
    void inEveryLanguage_data();
    void inEveryLanguage();

private:
    MapLoader m_table;
};

void TstLabelItem::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstLabelItem::rectangleEntries()
{
    LabelItem item;
    item.setShapeLabel(labels(kRectangle));
    QCOMPARE(entries(item),
             QStringList({ "None", "All support", "Length & Width", "Area", "Perimeter" }));
}

void TstLabelItem::shownToEntry_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("entry");
    QTest::addRow("none") << 0 << 0;
    QTest::addRow("all") << kRectangle << 1;
    QTest::addRow("area") << 0x2 << 3;
    QTest::addRow("perimeter") << 0x1 << 4;
    // 0x3 lacks 0x100, so it is not the full set of entry 1. Its higher bit, 0x2, decides and
    // gives entry 3.
    QTest::addRow("highestBitCounts") << 0x3 << 3;
    // 0x80 is not in 0x103, so no entry stands for it and the box has no current one.
    QTest::addRow("unsupportedBit") << 0x80 << -1;
}

void TstLabelItem::shownToEntry()
{
    QFETCH(int, shown);
    LabelItem item;
    item.setShapeLabel(labels(kRectangle));
    QSignalSpy reports(&item, &LabelItem::labelStatesDidChange);
    item.setShowLabel(labels(shown));
    QTEST(item.currentIndex(), "entry");
    // Showing a set is no choice of the user, and keeps the set as it was given.
    QCOMPARE(reports.count(), 0);
    // After 0x3 the box reads Area, but both bits are still in the set.
    QCOMPARE(item.showLabel().flags, shown);
}

void TstLabelItem::entryToShown_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("shown");
    QTest::addRow("perimeter") << 4 << 0x1;
    QTest::addRow("lengthAndWidth") << 2 << 0x100;
    QTest::addRow("allSupported") << 1 << kRectangle;
    QTest::addRow("none") << 0 << 0;
}

void TstLabelItem::entryToShown()
{
    QFETCH(int, entry);
    LabelItem item;
    item.setShapeLabel(labels(kRectangle));
    // Selects entry 3, which no data row picks. QComboBox signals nothing when it is set to the
    // index it already has, so each row needs a real change.
    item.setShowLabel(labels(0x2));
    QSignalSpy reports(&item, &LabelItem::labelStatesDidChange);
    item.setCurrentIndex(entry);
    QTEST(item.showLabel().flags, "shown");
    QCOMPARE(reports.count(), 1);
}

void TstLabelItem::newShapeReplacesTheEntries()
{
    LabelItem item;
    item.setShapeLabel(labels(kRectangle));
    item.setShowLabel(labels(kRectangle));
    // Starts after the first shape is loaded. Refilling the box for the second one must not count
    // as a choice.
    QSignalSpy reports(&item, &LabelItem::labelStatesDidChange);
    item.setShapeLabel(labels(kAngle));
    item.setShowLabel(labels(kAngle));
    QCOMPARE(entries(item), QStringList({ "None", "All support", "Angle" }));
    // 0x20 is both the whole supported set and the single entry Angle. The full set takes
    // precedence, so the index is 1 and not 2.
    QCOMPARE(item.currentIndex(), 1);
    QCOMPARE(reports.count(), 0);
}

void TstLabelItem::inEveryLanguage_data()
{
    QTest::addColumn<QString>("code");
    for (const tagLanguage &language : g_langarr) {
        // The code also names the data row, so a failure shows its language.
        QTest::addRow("%s", language.code) << QString::fromLatin1(language.code);
    }
}

void TstLabelItem::inEveryLanguage()
{
    QFETCH(QString, code);
    // Has to come before the editor fills its entries, because their texts are taken in the
    // language loaded at that time.
    m_table.init(code, GK_SOURCE_DIR "/i18n");
    LabelItem item;
    item.setShapeLabel(labels(kRectangle));
    const QStringList shown = entries(item);
    QCOMPARE(shown.mid(0, 2),
             QStringList({ m_table.value("ids_labelnone"), m_table.value("ids_labelall") }));
    // The results table's cell is wide enough for each entry in full.
    GkMeasureItem cell(IT_LABEL);
    for (const QString &text : shown) {
        // A box with a single entry and AdjustToContents asks for the width that this text needs,
        // frame and arrow included.
        QComboBox probe;
        probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
        probe.addItem(text);
        QVERIFY2(cell.minimumWidth() >= probe.sizeHint().width(),
                 qPrintable(QString("%1: %2 < %3")
                                .arg(text)
                                .arg(cell.minimumWidth())
                                .arg(probe.sizeHint().width())));
    }
    // Puts back the English table from initTestCase, on which the texts expected by the other
    // tests rely.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

QTEST_MAIN(TstLabelItem)
#include "tst_labelitem.moc"
