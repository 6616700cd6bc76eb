// Every shape-type code makes a shape of its own class with the code's default pen; codes outside
// the table make nothing.
#include <QtTest>

#include <typeinfo>

#include "gkshape.h"
#include "gkshapefactory.h"
#include "maploader.h"
#include "testenv.h"

class TstGkShapeFactory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCode_data();
    void everyCode();
    void unknownCodes_data();
    void unknownCodes();

private:
    MapLoader m_table;
    TestEnv m_env;
};

void TstGkShapeFactory::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstGkShapeFactory::everyCode_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("className");
    const char *classes[] = {
        "GkRect",          "GkEllipse",      "GkPolygon",  "GkHLine",       "GkVLine",
        "GkArbLine",       "GkArrow",        "GkPoint",    "GkAngle",       "Gk4PtAngle",
        "GkParallel",      "GkTwoParallels", "GkVertical", "Gk4PtVertical", "GkCircle",
        "Gk2PtCircle",     "Gk3PtCircle",    "GkCurve",    "GkAnnulus",     "GkTwoCircles",
        "Gk3PtTwoCircles", "GkArc",          "GkText",     "GkScaleBar",    "GkCalibrationShape",
        "GkCrossHLine",    "GkCrossVLine"
    };
    for (int code = 0; code < 27; ++code) {
        QTest::addRow("%s", classes[code]) << code << QByteArray(classes[code]);
    }
}

void TstGkShapeFactory::everyCode()
{
    QFETCH(int, code);
    QFETCH(QByteArray, className);
    // The cross lines, which no tool draws and no pen list holds, take the free line's pen.
    const int penCode = code == ST_CROSSHLINE || code == ST_CROSSVLINE ? int(ST_ARBLINE) : code;
    tagShapeProperty pen;
    pen.type = penCode;
    pen.width = 3;
    pen.style = PS_DOT;
    pen.color = QColor(10, 20, code);
    m_env.pens[penCode] = pen;
    QScopedPointer<GkShape> s(GkShapeFactory::createShape(static_cast<eShapeType>(code)));
    QVERIFY(s);
    // The name as the compiler writes a class of the global namespace.
    QCOMPARE(QByteArray(typeid(*s).name()), QByteArray::number(className.size()) + className);
    QCOMPARE(int(s->m_eType), code);
    QCOMPARE(s->m_color, pen.color);
    QCOMPARE(s->m_iWidth, 3);
    QCOMPARE(s->m_eStyle, PS_DOT);
    // Nothing placed, named or added yet.
    QVERIFY(s->m_pts.isEmpty());
    QVERIFY(s->m_name.isEmpty());
}

void TstGkShapeFactory::unknownCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addRow("minusOne") << -1;
    QTest::addRow("pastTheEnd") << 27;
    QTest::addRow("large") << 100000;
}

void TstGkShapeFactory::unknownCodes()
{
    QFETCH(int, code);
    QVERIFY(!GkShapeFactory::createShape(static_cast<eShapeType>(code)));
}

QTEST_MAIN(TstGkShapeFactory)
#include "tst_gkshapefactory.moc"
