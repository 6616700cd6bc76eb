// The default-pen page: one row per shape type, the list that filling leaves alone, a row change
// that reaches only its own entry, the built-in pens, and lists of the wrong length.
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

#include "gkmeasureitem.h"
#include "gkshapesetpanel.h"
#include "maploader.h"
#include "measurevocabulary.h"
#include "proptreeitem.h"

namespace {

// Gives the page whole pen lists, or changes one row's editor, and then reads the list back
// through props(). The position in a list is the shape type, so tree rows, list entries and
// eShapeType values share one index from 0 to kDefaultPenCount - 1. Pens are compared as short
// texts, which lets one comparison cover a whole list and a failure show the entry that differs.
// Each test builds its own page, so no edit carries over.
tagShapeProperty pen(int type, int width, ePenStyle style, QColor color)
{
    tagShapeProperty p;
    p.type = type;
    p.width = width;
    p.style = style;
    p.color = color;
    return p;
}

// A list unlike the built-in pens; type 7 has a colour outside the editor's list.
QList<tagShapeProperty> userPens(int count)
{
    // Width and style follow from the index, so neighbouring entries differ and a shifted list is
    // noticed: entry 12 gets width 12 % 9 = 3 and style 12 % 5 = 2.
    QList<tagShapeProperty> list;
    for (int i = 0; i < count; ++i) {
        list << pen(
            i, i % 9, static_cast<ePenStyle>(i % 5), i == 7 ? QColor(1, 2, 3) : QColor("black"));
    }
    return list;
}

// Gives width, style number and #rrggbb colour, such as "7 2 #010203" for entry 7 of userPens. The
// type and the colour's alpha are not part of the text.
QString describe(const tagShapeProperty &p)
{
    return QStringLiteral("%1 %2 %3").arg(p.width).arg(int(p.style)).arg(p.color.name());
}

QStringList describe(const QList<tagShapeProperty> &list)
{
    QStringList d;
    for (const tagShapeProperty &p : list) {
        d << describe(p);
    }
    return d;
}

} // namespace

class TstGkShapeSetPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rows();
    void setPropsKeepsTheList_data();
    void setPropsKeepsTheList();
    void rowChangeReachesItsEntry_data();
    void rowChangeReachesItsEntry();
    void defaults();

private:
    MapLoader m_table;
};

void TstGkShapeSetPanel::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkShapeSetPanel::rows()
{
    // A page that was given no list still returns one of full length, and its rows show a red
    // solid pen of width 0 whatever the type's built-in colour is.
    GkShapeSetPanel page;
    QCOMPARE(page.tree()->topLevelItemCount(), kDefaultPenCount);
    for (int type = 0; type < kDefaultPenCount; ++type) {
        QTreeWidgetItem *top = page.tree()->topLevelItem(type);
        QCOMPARE(top->text(0), typeToStringFull(static_cast<eShapeType>(type)));
        QCOMPARE(top->childCount(), 1);
        QVERIFY(top->isExpanded());
        PropTreeItem *row = page.row(type);
        // Stops at a missing row before the calls below dereference it.
        QVERIFY(row);
        QCOMPARE(row->getWidth(), 0);
        QCOMPARE(row->getColor(), QColor("red"));
        QCOMPARE(row->getStyle(), int(PS_SOLID));
    }
    QCOMPARE(page.props().size(), kDefaultPenCount);
}

void TstGkShapeSetPanel::setPropsKeepsTheList_data()
{
    QTest::addColumn<int>("count");
    QTest::addRow("onePerType") << kDefaultPenCount;
    QTest::addRow("shortFilledWithBuiltIns") << 10;
    QTest::addRow("emptyFilledWithBuiltIns") << 0;
    QTest::addRow("longCut") << kDefaultPenCount + 3;
}

void TstGkShapeSetPanel::setPropsKeepsTheList()
{
    QFETCH(int, count);
    GkShapeSetPanel page;
    page.setProps(userPens(count));
    // Pens past kDefaultPenCount are cut off, so the three extra ones of longCut do not come back.
    QList<tagShapeProperty> expected = userPens(std::min(count, kDefaultPenCount));
    // Types the given list does not reach get a built-in pen. With 10 pens given, types 0 to 9
    // keep them and type 10 onwards gets width 0, a solid line and its own default colour. A list
    // that is long enough adds nothing here.
    for (int type = expected.size(); type < kDefaultPenCount; ++type) {
        expected << pen(type, 0, PS_SOLID, getDefColor(static_cast<eShapeType>(type)));
    }
    QCOMPARE(describe(page.props()), describe(expected));
    // Each row shows its entry.
    for (int type = 0; type < kDefaultPenCount; ++type) {
        QCOMPARE(page.row(type)->getWidth(), expected[type].width);
        QCOMPARE(page.row(type)->getStyle(), int(expected[type].style));
    }
}

void TstGkShapeSetPanel::rowChangeReachesItsEntry_data()
{
    // The edited entry starts as "7 2 #010203", and each data row may change one of its three
    // parts.
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("entry");
    QTest::addRow("colourPicked") << "colour"
                                  << "7 2 #ffd700"; // gold
    QTest::addRow("widthKeepsAnOutsideColour") << "width"
                                               << "3 2 #010203";
    QTest::addRow("styleKeepsAnOutsideColour") << "style"
                                               << "7 4 #010203";
}

void TstGkShapeSetPanel::rowChangeReachesItsEntry()
{
    QFETCH(QString, editor);
    GkShapeSetPanel page;
    page.setProps(userPens(kDefaultPenCount));
    PropTreeItem *point = page.row(ST_POINT);
    if (editor == "colour") {
        // Setting the index makes the box signal a change, as a user's pick does. Index 9 is gold
        // in the editor's list.
        static_cast<QComboBox *>(point->colorEditor()->editor())->setCurrentIndex(9);
    } else if (editor == "width") {
        // The colour editor has no entry for (1, 2, 3), so a change of width or style must not
        // write the editor's colour into the list.
        static_cast<QSpinBox *>(point->widthEditor()->editor())->setValue(3);
    } else {
        static_cast<QComboBox *>(point->styleEditor()->editor())->setCurrentIndex(4);
    }
    // The starting list with one entry replaced, so a change that spills into another type fails
    // the comparison too.
    QStringList expected = describe(userPens(kDefaultPenCount));
    QFETCH(QString, entry);
    expected[ST_POINT] = entry;
    QCOMPARE(describe(page.props()), expected);
}

void TstGkShapeSetPanel::defaults()
{
    GkShapeSetPanel page;
    // Loads pens unlike the built-in ones first, so that the click has something to replace.
    page.setProps(userPens(kDefaultPenCount));
    QTest::mouseClick(page.defaultButton(), Qt::LeftButton);
    const QList<tagShapeProperty> list = page.props();
    QCOMPARE(list.size(), kDefaultPenCount);
    for (int type = 0; type < kDefaultPenCount; ++type) {
        const QColor builtIn = getDefColor(static_cast<eShapeType>(type));
        QCOMPARE(describe(list[type]), describe(pen(type, 0, PS_SOLID, builtIn)));
        QCOMPARE(page.row(type)->getColor(), builtIn);
        QCOMPARE(page.row(type)->getWidth(), 0);
        // Filled by getContent with the colour the editor shows, which is checked apart from the
        // colour the row holds.
        QColor shown;
        page.row(type)->colorEditor()->getContent(&shown);
        QCOMPARE(shown, builtIn); // every built-in colour is one of the editor's
    }
}

QTEST_MAIN(TstGkShapeSetPanel)
#include "tst_gkshapesetpanel.moc"
