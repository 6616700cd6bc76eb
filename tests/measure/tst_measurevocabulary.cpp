// The measurement vocabulary: kind names and prefixes, units and their ratios, default colours,
// column lists, the field texts and the CSV line.
#include <QtTest>

#include "maploader.h"
#include "measurevocabulary.h"

// Checks the measurement vocabulary by calling its free functions and comparing their results with
// literal tables. Qt Test pairs a slot with the _data slot of the same name: the _data slot fills
// rows, then the test slot runs once per row and reads the current one with QFETCH. The English
// table must be loaded before any of this, because the expected display texts are English. No test
// leaves state for the next one, so rows can be added or moved freely.
class TstMeasureVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void kinds_data();
    void kinds();
    void units_data();
    void units();
    void columnLists();
    void cellEditorOfColumn_data();
    void cellEditorOfColumn();
    void fieldTexts_data();
    void fieldTexts();
    void csvLine_data();
    void csvLine();

private:
    // Held as a member because Qt Test runs all slots on one object, so the table loaded once
    // stays alive until the last test.
    MapLoader m_table;
};

void TstMeasureVocabulary::initTestCase()
{
    // The path is built by joining adjacent string literals, so GK_SOURCE_DIR has to expand to a
    // quoted literal and not to a bare path or a variable.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstMeasureVocabulary::kinds_data()
{
    // Kinds are stored as plain ints, which pins the numeric codes: inserting or reordering an
    // eShapeType value shifts the codes and fails the rows after it. It also lets the table hold
    // -1 and 27, just outside the known codes 0 to 26.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("colour"); // empty: invalid

    QTest::addRow("rect") << 0 << "Rectangle"
                          << "Rectangle"
                          << "R"
                          << "blue";
    QTest::addRow("ellipse") << 1 << "Ellipse"
                             << "Ellipse"
                             << "E"
                             << "darkred";
    QTest::addRow("polygon") << 2 << "Polygon"
                             << "Polygon"
                             << "Py"
                             << "darkgreen";
    // Variants of one kind share the short name and prefix and differ in the full name: codes 3, 4
    // and 5 all give "Line" and "L". Neither of those two texts can therefore identify a kind.
    QTest::addRow("hline") << 3 << "Line"
                           << "Horizontal Line"
                           << "L"
                           << "pink";
    QTest::addRow("vline") << 4 << "Line"
                           << "Vertical Line"
                           << "L"
                           << "deeppink";
    QTest::addRow("arbline") << 5 << "Line"
                             << "Line"
                             << "L"
                             << "red";
    QTest::addRow("arrow") << 6 << "Arrow"
                           << "Arrow"
                           << "Ao"
                           << "brown";
    QTest::addRow("point") << 7 << "Point"
                           << "Point"
                           << "Pt"
                           << "green";
    QTest::addRow("angle3") << 8 << "Angle"
                            << "Three-Point Angle"
                            << "A"
                            << "yellow";
    QTest::addRow("angle4") << 9 << "Angle"
                            << "Four-Point Angle"
                            << "A"
                            << "gold";
    QTest::addRow("parallel") << 10 << "Parallel"
                              << "Parallel"
                              << "P"
                              << "orangered";
    QTest::addRow("twoParallels") << 11 << "Two Parallels"
                                  << "Two Parallels"
                                  << "P"
                                  << "lightblue";
    QTest::addRow("vertical3") << 12 << "Perpendicular"
                               << "Three-Point Perpendicular"
                               << "V"
                               << "orangered";
    QTest::addRow("vertical4") << 13 << "Perpendicular"
                               << "Four-Point Perpendicular"
                               << "V"
                               << "lightblue";
    QTest::addRow("circle") << 14 << "Circle"
                            << "Circle"
                            << "C"
                            << "green";
    QTest::addRow("circle2") << 15 << "Circle"
                             << "Two-Point Circle"
                             << "C"
                             << "lime";
    QTest::addRow("circle3") << 16 << "Circle"
                             << "Three-Point Circle"
                             << "C"
                             << "forestgreen";
    QTest::addRow("curve") << 17 << "Curve"
                           << "Curve"
                           << "Cv"
                           << "black";
    QTest::addRow("annulus") << 18 << "Annulus"
                             << "Annulus"
                             << "An"
                             << "purple";
    QTest::addRow("twoCircles") << 19 << "Two Circles"
                                << "Two Circles"
                                << "Tc"
                                << "darkblue";
    QTest::addRow("twoCircles3") << 20 << "Two Circles"
                                 << "Three-Point Two Circles"
                                 << "Tc"
                                 << "mediumblue";
    QTest::addRow("arc") << 21 << "Arc"
                         << "Arc"
                         << "Ar"
                         << "purple";
    QTest::addRow("text") << 22 << "Text"
                          << "Text"
                          << "T"
                          << "red";
    // Has names but no prefix, so an empty prefix does not mean that the code is unknown.
    QTest::addRow("scaleBar") << 23 << "Scale Bar"
                              << "Scale Bar"
                              << ""
                              << "red";
    // The reverse of the cross lines below: here the short name is empty and only the full name is
    // set.
    QTest::addRow("calibrationLine") << 24 << ""
                                     << "Calibration"
                                     << ""
                                     << "red";
    // The two cross lines keep the short name and prefix of a line, but have no full name and no
    // valid default colour.
    QTest::addRow("crossH") << 25 << "Line"
                            << ""
                            << "L"
                            << "";
    QTest::addRow("crossV") << 26 << "Line"
                            << ""
                            << "L"
                            << "";
    // Codes on either side of the range must give empty texts and an invalid colour. A new kind
    // with code 27 has to replace the aboveRange row and move it up by one.
    QTest::addRow("belowRange") << -1 << ""
                                << ""
                                << ""
                                << "";
    QTest::addRow("aboveRange") << 27 << ""
                                << ""
                                << ""
                                << "";
}

void TstMeasureVocabulary::kinds()
{
    QFETCH(int, type);
    QFETCH(QString, shortName);
    QFETCH(QString, fullName);
    QFETCH(QString, prefix);
    QFETCH(QString, colour);
    const auto t = static_cast<eShapeType>(type);
    QCOMPARE(typeToString(t), shortName);
    QCOMPARE(typeToStringFull(t), fullName);
    QCOMPARE(typeToShortString(t), prefix);
    // An empty colour cell asks for an invalid QColor, as for crossH or code -1. The other cells
    // are standard colour names that QColor parses itself, so the table needs no RGB values.
    if (colour.isEmpty()) {
        QVERIFY(!getDefColor(t).isValid());
    } else {
        QCOMPARE(getDefColor(t), QColor(colour));
    }
}

void TstMeasureVocabulary::units_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("text");
    // The ratio is the size of one pixel in the given unit. At 1,000,000 pixels per metre a pixel
    // is 1 µm, hence 1000 nm, 0.001 mm and 1e-6 m; in inches it is 1e-6 / 0.0254 = 3.937e-05.
    QTest::addColumn<double>("ratio"); // at 1,000,000 pixels per metre

    QTest::addRow("pixel") << 0 << "px" << 1.0;
    QTest::addRow("nm") << 1 << "nm" << 1000.0;
    // The micro sign is not ASCII, so it is decoded explicitly as UTF-8, which also means this
    // source has to stay saved in UTF-8.
    QTest::addRow("um") << 2 << QString::fromUtf8("µm") << 1.0;
    QTest::addRow("mm") << 3 << "mm" << 1e-3;
    QTest::addRow("cm") << 4 << "cm" << 1e-4;
    QTest::addRow("m") << 5 << "m" << 1e-6;
    QTest::addRow("inch") << 6 << "inch" << 3.937007874015748e-05;
    // Codes outside 0 to 6, above or below, fall back to pixels: text "px" and ratio 1.
    QTest::addRow("unknownCode") << 7 << "px" << 1.0;
    QTest::addRow("negativeCode") << -2 << "px" << 1.0;
}

void TstMeasureVocabulary::units()
{
    QFETCH(int, unit);
    QFETCH(QString, text);
    QFETCH(double, ratio);
    QCOMPARE(getUnitStr(static_cast<eUnit>(unit)), text);
    // qFuzzyCompare scales its tolerance with the operands, so 1e-6 is held as tightly as 1000. It
    // suits this table because no expected ratio is zero, where a relative comparison breaks down.
    QVERIFY(qFuzzyCompare(px2UnitRatio(1e6, static_cast<eUnit>(unit)), ratio));
    // Pixels ignore the resolution.
    QCOMPARE(px2UnitRatio(123.0, UNIT_PIXEL), 1.0);
}

void TstMeasureVocabulary::columnLists()
{
    // With false the list holds the fixed keys, such as "LineWidth"; with true it holds the
    // display texts of the loaded table.
    const QStringList english = getInfoList(false);
    QCOMPARE(english.size(), 19);
    QCOMPARE(english.first(), QString("Visible"));
    // mid(16) takes everything from index 16 on, so together with the size of 19 this fixes these
    // three keys as the last ones.
    QCOMPARE(english.mid(16), (QStringList { "LineWidth", "LineColor", "LineStyle" }));
    // Every settings key differs from the others, the perimeter's included.
    QCOMPARE(QSet<QString>(english.begin(), english.end()).size(), 19);
    const QStringList translated = getInfoList(true);
    QCOMPARE(translated.size(), 19);
    QCOMPARE(translated.mid(0, 4), (QStringList { "Visible", "Lock", "Type", "Name" }));
    // Checks a position in the middle of the list, so a column inserted or dropped before the
    // perimeter is noticed even if the first four stay right.
    QCOMPARE(translated.at(10), QString("Perimeter"));
    // The translated and untranslated lists must agree in length, or an index into one would not
    // fit the other.
    QCOMPARE(getMeasureList(true).size(), 12);
    QCOMPARE(getMeasureList(false).size(), 12);
    const QStringList header = getExportHeader(true);
    QCOMPARE(header.size(), 14);
    QCOMPARE(header.mid(0, 3), (QStringList { "Type", "Name", "Label" }));
    QCOMPARE(getExportHeader(false).mid(0, 2), (QStringList { "Type", "Name" }));
}

void TstMeasureVocabulary::cellEditorOfColumn_data()
{
    // These are display names, spelled with a space as in "Line Width", and not the settings keys
    // such as "LineWidth".
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addRow("visible") << "Visible" << int(IT_VISIBLE);
    QTest::addRow("lock") << "Lock" << int(IT_LOCK);
    QTest::addRow("label") << "Label" << int(IT_LABEL);
    QTest::addRow("lineWidth") << "Line Width" << int(IT_PENWIDTH);
    QTest::addRow("lineColor") << "Line Color" << int(IT_PENCOLOR);
    QTest::addRow("lineStyle") << "Line Style" << int(IT_PENSTYLE);
    QTest::addRow("text") << "Text" << int(IT_TEXT);
    QTest::addRow("type") << "Type" << int(IT_STRING);
    QTest::addRow("name") << "Name" << int(IT_STRING);
    QTest::addRow("centre") << "Center" << int(IT_POINT);
    QTest::addRow("start") << "Start" << int(IT_POINT);
    QTest::addRow("end") << "End" << int(IT_POINT);
    QTest::addRow("area") << "Area" << int(IT_NUMBER);
    // A name that matches no special column gets the number editor, the same answer as for "Area".
    // A new text or point column therefore needs its own case in itemType().
    QTest::addRow("unknown") << "Something else" << int(IT_NUMBER);
}

void TstMeasureVocabulary::cellEditorOfColumn()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QCOMPARE(int(itemType(name)), type);
}

void TstMeasureVocabulary::fieldTexts_data()
{
    // The field column already holds the result: the conversion functions run here while the rows
    // are built, and fieldTexts() only compares.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // The point (0,0) stands for "no point" and gives an empty field, also when a coordinate is
    // -0.0. A coordinate of 0.01 is enough to count as a point.
    QTest::addRow("pointZero") << point2String(QPointF(0, 0)) << "";
    QTest::addRow("pointNegativeZero") << point2String(QPointF(-0.0, 0)) << "";
    QTest::addRow("pointNearZero") << point2String(QPointF(0, 0.01)) << "\"(0.00,0.01)\"";
    // Two decimals, rounded: 12.345 becomes 12.35. The quotes belong to the field, since the comma
    // between the coordinates would otherwise split it into two CSV columns.
    QTest::addRow("pointRounded") << point2String(QPointF(12.345, -3.5)) << "\"(12.35,-3.50)\"";
    // A negative number means "missing" and gives an empty field, even at -0.001, which would
    // otherwise print as -0.00. Zero is a real value and prints as 0.00.
    QTest::addRow("missingNumber") << double2String(-0.001) << "";
    QTest::addRow("zero") << double2String(0) << "0.00";
    QTest::addRow("number") << double2String(12.5) << "12.50";
    QTest::addRow("nullText") << string2String(QString()) << "";
}

void TstMeasureVocabulary::fieldTexts()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    QCOMPARE(field, expected);
    // The comparison above cannot tell null from empty, because Qt treats the two strings as
    // equal. This line demands a non-null result for a null input.
    QVERIFY(!string2String(QString()).isNull());
}

void TstMeasureVocabulary::csvLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");

    // The 13 fields are type, name, text, centre, start, end, one blank, perimeter, area, length,
    // two blanks and width. The blanks belong to quantities that csvLine() leaves at their
    // defaults.
    QTest::addRow("ordinary") << "R1"
                              << ""
                              << "Rectangle,R1,,\"(60.00,35.00)\",\"(10.00,10.00)\",\"(110.00,60."
                                 "00)\",,300.00,5000.00,100.00,,,50.00";
    // A comma in the name forces quotes around that field, while the plain R1 above stays bare.
    // The literal is merely split over source lines; the expected text has no break in it.
    QTest::addRow("commaInName") << "R1, left"
                                 << ""
                                 << "Rectangle,\"R1, "
                                    "left\",,\"(60.00,35.00)\",\"(10.00,10.00)\",\"(110.00,60.00)"
                                    "\",,300.00,5000.00,100.00,,,50.00";
    // Quotes inside a field are doubled and the field is wrapped in quotes, so say "hi" is written
    // as "say ""hi""".
    QTest::addRow("quoteInText") << "R1"
                                 << "say \"hi\""
                                 << "Rectangle,R1,\"say "
                                    "\"\"hi\"\"\",\"(60.00,35.00)\",\"(10.00,10.00)\",\"(110.00,60."
                                    "00)\",,300.00,5000.00,100.00,,,50.00";
    // The line break is kept as it is inside the quotes, so one record covers two physical lines
    // and a reader must not split the output at newlines.
    QTest::addRow("lineBreakInText") << "R1"
                                     << "two\nlines"
                                     << "Rectangle,R1,\"two\nlines\",\"(60.00,35.00)\",\"(10.00,10."
                                        "00)\",\"(110.00,60.00)\",,300.00,5000.00,100.00,,,50.00";
}

void TstMeasureVocabulary::csvLine()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, line);
    // The item is filled by hand with the figures of the box (10,10)-(110,60): perimeter 2 * (100
    // + 50) = 300 and area 100 * 50 = 5000. No shape object takes part, so only the formatting is
    // under test.
    tagShapeItem item;
    item.type = ST_RECT;
    item.name = name;
    item.text = text;
    item.centerPt = QPointF(60, 35);
    item.startPt = QPointF(10, 10);
    item.endPt = QPointF(110, 60);
    item.perimeter = 300;
    item.area = 5000;
    item.length = 100;
    item.width = 50;
    QCOMPARE(formatShapeItem(item), line);

    // A shape without quantities or points still gives 13 fields.
    tagShapeItem empty;
    empty.type = ST_POINT;
    QCOMPARE(formatShapeItem(empty), QString("Point,,,,,,,,,,,,"));
    // Twelve commas separate 13 fields. Trailing empty fields have to be written too, or the
    // columns of a sparse row would no longer line up with those of a full one.
    QCOMPARE(formatShapeItem(empty).count(','), 12);
}

// Supplies main(), which creates the application object and runs the slots. The moc include has to
// follow the class, because Q_OBJECT is used in a .cpp file and the generated code needs the full
// class definition.
QTEST_MAIN(TstMeasureVocabulary)
#include "tst_measurevocabulary.moc"
