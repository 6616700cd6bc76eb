// The measurement block as bytes: the layout of every record class against a block put together
// by hand, the sizes, the edge cases of writing, round trips of every storable kind, and a reader
// that ends with an error and no shapes on every damaged, cut or garbled block.
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "gkscalebar.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "maploader.h"
#include "measureblock.h"
#include "measuresamples.h"

namespace {

// Tag A fills bytes 0 to 15 of a block and tag B bytes 16 to 31. The tests below expect different
// answers for the two: a wrong tag A makes the value NotABlock with no error text, while a wrong
// tag B behind a good tag A makes it Damaged.
const QByteArray kTagA = QByteArray::fromHex("0D78F9549A0AC04988881FE8E570874A");
const QByteArray kTagB = QByteArray::fromHex("E102A12ECF6BAE4F90A77208805EADE6");
// Moves the sample points off whole numbers, so that the truncation on writing shows: a coordinate
// of 40 becomes 40.7 or 40.4 and has to be stored as 40. Both parts must stay below 1, or the
// hand-written coordinates in goldenBytes no longer fit.
const QPointF kShift(0.7, 0.4);
// A resolution the reader must leave alone.
const double kUntouched = 77.0;

// The put and get helpers take a byte offset and do not check it; the caller makes sure that the
// field fits into the array. The non-const data() detaches a shared array first, so writing into a
// copy leaves the block it was copied from unchanged.
void put32(QByteArray &b, int at, qint32 v)
{
    qToLittleEndian<qint32>(v, b.data() + at);
}

void putF64(QByteArray &b, int at, double v)
{
    // The double goes through an integer with the same bits, so its bytes can be put in
    // little-endian order on any host. memcpy is the defined way to reinterpret the bits; a
    // pointer cast would break the aliasing rules.
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    qToLittleEndian<quint64>(bits, b.data() + at);
}

void put16(QByteArray &b, int at, quint16 v)
{
    qToLittleEndian<quint16>(v, b.data() + at);
}

// A stored point is eight bytes, x first. Tests that change a single coordinate rely on this: y
// lies 4 bytes after x.
void putPt(QByteArray &b, int at, int x, int y)
{
    put32(b, at, x);
    put32(b, at + 4, y);
}

qint32 get32(QByteArray const &b, int at)
{
    return qFromLittleEndian<qint32>(b.constData() + at);
}

double getF64(QByteArray const &b, int at)
{
    const quint64 bits = qFromLittleEndian<quint64>(b.constData() + at);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Red goes into the lowest byte, the reverse of Qt's own QRgb order. rgb(17, 193, 21) gives
// 0x15C111, which is stored as the bytes 11 C1 15 00.
qint32 rgb(int r, int g, int b)
{
    return r | (g << 8) | (b << 16);
}

// A record of the given length with its header filled as the tables lay it out.
QByteArray record(int length,
                  int cls,
                  QPoint p1,
                  QPoint p2,
                  int width,
                  qint32 color,
                  int subKind,
                  QPoint label,
                  bool text = false)
{
    // Bytes that neither this function nor the caller sets stay zero, and goldenBytes compares
    // them as well, so the writer must leave zeros there. The common part ends at 197, where the
    // fields of the record class start; length has to be at least that.
    QByteArray r(length, '\0');
    put32(r, 0, length);
    put32(r, 4, cls);
    putPt(r, 8, p1.x(), p1.y());
    putPt(r, 16, p2.x(), p2.y());
    put32(r, 24, text ? 0 : 1);
    put32(r, 32, width);
    put32(r, 36, 1);
    put32(r, 40, color);
    // This field is one byte wide, so the label pair after it starts at the odd offset 61. The
    // fields there are unaligned and have to be reached through the endian helpers, not through an
    // int pointer.
    r[60] = char(subKind);
    putPt(r, 61, label.x(), label.y());
    return r;
}

// Tag A, tag B, the digest, the total length and the body header around the records.
QByteArray assemble(double resolution, QList<QByteArray> const &records)
{
    // The body header is 156 bytes and starts at offset 52 of the block, so the first record
    // starts at 208. Body offsets 12 and 20 are therefore the block offsets 64 (resolution) and 72
    // (record count) that other tests read and change.
    QByteArray body(156, '\0');
    put32(body, 0, 1);
    put32(body, 4, -1);
    put32(body, 8, 0);
    putF64(body, 12, resolution);
    put32(body, 20, records.size());
    put32(body, 24, 1);
    for (const QByteArray &r : records) {
        body += r;
    }
    QByteArray length(4, '\0');
    // The stored length covers the block without its first 16 bytes: 16 for tag B, 16 for the
    // digest, 4 for the length itself and then the body. One point record of 201 bytes makes a
    // body of 357, a stored length of 393 and a block of 409 bytes.
    put32(length, 0, 36 + body.size());
    // The digest is taken over the length and the body only. The tags stand outside it, so a
    // changed tag leaves the digest valid.
    const QByteArray tail = length + body;
    return kTagA + kTagB + QCryptographicHash::hash(tail, QCryptographicHash::Md5) + tail;
}

// A changed block made consistent again: its total length and its digest recomputed, so that
// the reader's own checks of the records are what is tested.
QByteArray resealed(QByteArray b)
{
    // Below 52 bytes there is no complete length field to rewrite, so such a short piece is
    // returned as it came.
    if (b.size() >= 52) {
        // The length has to be written before the digest is taken, because the digest starts at
        // byte 48 and covers it. In the other order the result would fail the checksum whenever
        // the length changed.
        put32(b, 48, b.size() - 16);
        b.replace(32, 16, QCryptographicHash::hash(b.mid(48), QCryptographicHash::Md5));
    }
    return b;
}

// Owns the shapes of a list until the test ends.
struct Shapes
{
    QList<GkShape *> list;
    ~Shapes() { qDeleteAll(list); }
};

// Creates one sample for each kind, in the order given, so the records of the encoded block follow
// the order of the argument. The caller owns the shapes and usually hands them to a Shapes object.
QList<GkShape *> samplesOf(QList<eShapeType> const &types)
{
    QList<GkShape *> list;
    for (eShapeType t : types) {
        list << sampleShape(t, kShift);
    }
    return list;
}

QList<eShapeType> storableKinds()
{
    // Walks the enum from 0 up to and including ST_SCALEBAR, which relies on the storable kinds
    // being numbered without gaps and ending there. A kind added inside that range joins the round
    // trip, prefix and mutation tests by itself.
    QList<eShapeType> kinds;
    for (int t = 0; t <= ST_SCALEBAR; ++t) {
        kinds << eShapeType(t);
    }
    return kinds;
}

// The block the damage cases start from: records at 208 (polygon of 4 points, 233 bytes),
// 441 (text "Zelle", 313), 754 (parallel, 297) and 1051 (scale bar, 229); 1280 bytes in all.
QByteArray damageBase()
{
    // The shapes are deleted on return; the encoded bytes do not depend on them any more. The
    // offsets in the comment above follow from 208 + 233 = 441, + 313 = 754, + 297 = 1051 and +
    // 229 = 1280, and the damage tests use them as plain numbers, so a change to this list moves
    // them.
    Shapes s;
    s.list = samplesOf({ ST_POLYGON, ST_TEXT, ST_PARALLEL, ST_SCALEBAR });
    return GkMeasureBlock::encode(s.list, 1000);
}

// A copy of the block with one int32 or one double replaced, resealed.
QByteArray with32(const QByteArray &block, int at, qint32 v)
{
    // The copy keeps the base block intact for the next row. A new value at offset 48 would not
    // survive, since resealing writes the length again; a wrong total length has to be built by
    // hand, as damaged_data does.
    QByteArray b = block;
    put32(b, at, v);
    return resealed(b);
}

QByteArray withF64(const QByteArray &block, int at, double v)
{
    QByteArray b = block;
    putF64(b, at, v);
    return resealed(b);
}

} // namespace

// Checks the writer against blocks laid out by hand, then the reader against blocks from the
// writer, both intact and altered. Qt Test runs the private slots in the order of declaration and
// calls a slot with the suffix _data first to fill the table for its namesake, so the two names
// must stay paired. Each test builds its own shapes; the loaded table is the only member they
// share.
class TstMeasureBlock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void goldenBytes();
    void sizes_data();
    void sizes();
    void pointIsTruncated();
    void coordinateLimits_data();
    void coordinateLimits();
    void nonFiniteResolution_data();
    void nonFiniteResolution();
    void scaleBar_data();
    void scaleBar();
    void unstorableShapesLeftOut();
    void roundTrip_data();
    void roundTrip();
    void notABlock_data();
    void notABlock();
    void damaged_data();
    void damaged();
    void singleFieldDeviations_data();
    void singleFieldDeviations();
    void unknownRecordsSkipped_data();
    void unknownRecordsSkipped();
    void everyPrefix();
    void seededMutations();
    void fuzzCorpus();

private:
    // A member rather than a local of initTestCase, so that the loaded table lives as long as the
    // tests run.
    MapLoader m_table;
};

void TstMeasureBlock::initTestCase()
{
    // Qt Test calls this once before the other slots. The path is built from the source directory
    // at compile time, so the test does not depend on the working directory; GK_SOURCE_DIR must be
    // a string literal for the two parts to join.
    m_table.init("en", GK_SOURCE_DIR "/i18n");
}

void TstMeasureBlock::goldenBytes()
{
    // A resolution that is neither 0 nor a whole number, so the stored double has a fraction and
    // the scale bar takes its calibrated form.
    const double res = 2500.5;
    Shapes s;
    s.list = samplesOf({ ST_POINT,
                         ST_ANGLE,
                         ST_ARROW,
                         ST_POLYGON,
                         ST_TEXT,
                         ST_VERTICAL,
                         ST_2PTCIRCLE,
                         ST_ARC,
                         ST_ANNULUS,
                         ST_3PTTWOCIRCLES,
                         ST_SCALEBAR,
                         ST_CURVE });
    // Label offsets are 5.9 + type and -7.2, truncated; colours (10 + type, 200 - type, 3 type);
    // pen widths type % 9; every point is moved by (0.7, 0.4) and truncated back.
    QList<QByteArray> r;

    // The second argument is the record class, not the eShapeType. The type shows in the other
    // values: with ST_POINT as 7 the pen is 7 % 9 = 7, the colour (17, 193, 21) and the label 5.9
    // + 7 = 12.9, cut to 12. The label's y of -7.2 becomes -7, since truncation goes towards zero.
    QByteArray point = record(201, 0, { 70, 70 }, { 70, 70 }, 7, rgb(17, 193, 21), 1, { 12, -7 });
    put32(point, 197, 12);
    r << point;

    // An angle has no point count: its three points follow the common part directly, 197 + 3 * 8 =
    // 221 bytes. The first of them also stands in both header points.
    QByteArray angle = record(221, 1, { 40, 120 }, { 40, 120 }, 8, rgb(18, 192, 24), 8, { 13, -7 });
    putPt(angle, 197, 40, 120);
    putPt(angle, 205, 80, 40);
    putPt(angle, 213, 140, 120);
    r << angle;

    // The two ends of the arrow are the header points themselves, so no list of points follows.
    // The number at 197 tells figures of this class apart; unknownRecordsSkipped puts an unknown
    // one there.
    QByteArray arrow = record(225, 3, { 40, 40 }, { 130, 110 }, 6, rgb(16, 194, 18), 2, { 11, -7 });
    put32(arrow, 197, 3);
    put32(arrow, 205, 1);
    r << arrow;

    // Polygon and curve share one form: the count at 197, then eight bytes per point from 201.
    // Four points give 201 + 32 = 233 bytes.
    QByteArray polygon = record(233, 6, { 40, 40 }, { 40, 40 }, 2, rgb(12, 198, 6), 3, { 7, -7 });
    put32(polygon, 197, 4);
    putPt(polygon, 201, 40, 40);
    putPt(polygon, 209, 120, 40);
    putPt(polygon, 217, 100, 110);
    putPt(polygon, 225, 50, 100);
    r << polygon;

    // A text carries its point 0 in the label fields.
    QByteArray text
        = record(313, 7, { 40, 40 }, { 160, 90 }, 4, rgb(32, 178, 66), 0, { 40, 40 }, true);
    put32(text, 289, rgb(32, 178, 66));
    put32(text, 293, 1);
    // The count is in UTF-16 code units and includes the terminator: five letters and one zero
    // make 6. The units start at 301, so the record has 301 + 2 * 6 = 313 bytes.
    put32(text, 297, 6);
    const QString zelle = QStringLiteral("Zelle");
    // Only the five letters are written; the terminator at 311 is the zero that record() left
    // there.
    for (int i = 0; i < zelle.size(); ++i) {
        put16(text, 301 + 2 * i, zelle[i].unicode());
    }
    r << text;

    // The foot of the perpendicular follows its three points.
    QByteArray vertical
        = record(297, 8, { 40, 40 }, { 40, 40 }, 3, rgb(22, 188, 36), 4, { 17, -7 });
    put32(vertical, 197, 2);
    // The count is 4 although the shape has three points, because the computed foot is stored as
    // well. The foot (90, 40) is the third point (90, 110) dropped onto the line through the first
    // two, y = 40. roundTrip checks that the reader gives back three points.
    put32(vertical, 201, 4);
    putPt(vertical, 205, 40, 40);
    putPt(vertical, 213, 140, 40);
    putPt(vertical, 221, 90, 110);
    putPt(vertical, 229, 90, 40);
    put32(vertical, 269, 1);
    put32(vertical, 273, 2);
    put32(vertical, 277, 3);
    put32(vertical, 285, rgb(22, 188, 36));
    r << vertical;

    QByteArray circle = record(269, 10, { 50, 90 }, { 50, 90 }, 6, rgb(25, 185, 45), 7, { 20, -7 });
    put32(circle, 197, 1);
    putPt(circle, 201, 50, 90);
    putPt(circle, 209, 130, 90);
    // The number of points comes after room for three of them, at 225. This circle has two, so the
    // third place at 217 stays zero.
    put32(circle, 225, 2);
    r << circle;

    QByteArray arc = record(269, 11, { 40, 100 }, { 40, 100 }, 3, rgb(31, 179, 63), 2, { 26, -7 });
    put32(arc, 197, 3);
    putPt(arc, 201, 40, 100);
    putPt(arc, 209, 90, 50);
    putPt(arc, 217, 140, 100);
    put32(arc, 225, 3);
    r << arc;

    QByteArray annulus
        = record(269, 12, { 90, 90 }, { 90, 90 }, 0, rgb(28, 182, 54), 7, { 23, -7 });
    put32(annulus, 197, 4);
    putPt(annulus, 201, 90, 90);
    putPt(annulus, 209, 110, 90);
    putPt(annulus, 217, 130, 90);
    put32(annulus, 225, 3);
    r << annulus;

    // The two centres follow the six points.
    QByteArray twoCircles
        = record(269, 13, { 60, 40 }, { 60, 40 }, 2, rgb(30, 180, 60), 4, { 25, -7 });
    put32(twoCircles, 197, 6);
    putPt(twoCircles, 201, 60, 40);
    putPt(twoCircles, 209, 80, 60);
    putPt(twoCircles, 217, 60, 80);
    // The total of six stands between the first three points and the last three, in the same place
    // where the single circles keep their count.
    put32(twoCircles, 225, 6);
    putPt(twoCircles, 229, 140, 120);
    putPt(twoCircles, 237, 160, 140);
    putPt(twoCircles, 245, 140, 160);
    // The centres are worked out from the points: (60, 40), (80, 60) and (60, 80) all lie 20 away
    // from (60, 60), and the second three lie 20 away from (140, 140).
    putPt(twoCircles, 253, 60, 60);
    putPt(twoCircles, 261, 140, 140);
    r << twoCircles;

    QByteArray bar
        = record(229, 15, { 100, 100 }, { 100, 100 }, 5, rgb(33, 177, 69), 0, { 28, -7 });
    put32(bar, 197, 20);
    put32(bar, 201, rgb(33, 177, 69));
    put32(bar, 205, 0xFFFFFF);
    // With a resolution set, the bar's 150 pixels are stored as metres, 150 / 2500.5, and the
    // pixel field after it holds -1. Without one it is the other way round, as the scaleBar test
    // shows.
    putF64(bar, 209, 150 / res);
    put32(bar, 217, -1);
    put32(bar, 221, 3);
    r << bar;

    QByteArray curve = record(233, 16, { 40, 40 }, { 40, 40 }, 8, rgb(27, 183, 51), 2, { 22, -7 });
    put32(curve, 197, 4);
    putPt(curve, 201, 40, 40);
    putPt(curve, 209, 60, 70);
    putPt(curve, 217, 90, 60);
    putPt(curve, 225, 120, 100);
    r << curve;

    const QByteArray expected = assemble(res, r);
    const QByteArray written = GkMeasureBlock::encode(s.list, res);
    // Has to pass before firstDifference runs, since the lambda indexes both arrays up to the
    // expected size.
    QCOMPARE(written.size(), expected.size());
    auto firstDifference = [&](int from) {
        for (int i = from; i < expected.size(); ++i) {
            if (written[i] != expected[i]) {
                return i;
            }
        }
        return -1;
    };
    // The fields first: a difference there changes the digest too.
    QCOMPARE(firstDifference(48), -1);
    // Now from the start, which adds the tags and the digest. A failure here with the line above
    // passing lies in the first 48 bytes.
    QCOMPARE(firstDifference(0), -1);
}

void TstMeasureBlock::sizes_data()
{
    QTest::addColumn<int>("type"); // -1: no shape
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("recordLength");
    QTest::addRow("noShapeWithResolution") << -1 << 0 << QString() << 0;
    // The lengths follow from the record forms: a text is 301 + 2 * (characters + 1), so 313 for
    // five and 303 for none; a polygon or curve is 201 + 8 * points, so 257 for seven and 361 for
    // twenty.
    QTest::addRow("text5") << int(ST_TEXT) << 2 << QStringLiteral("Probe") << 313;
    QTest::addRow("emptyText") << int(ST_TEXT) << 2 << QString() << 303;
    QTest::addRow("polygon7") << int(ST_POLYGON) << 7 << QString() << 257;
    QTest::addRow("curve20") << int(ST_CURVE) << 20 << QString() << 361;
}

void TstMeasureBlock::sizes()
{
    QFETCH(int, type);
    QFETCH(int, pointCount);
    QFETCH(QString, text);
    QFETCH(int, recordLength);
    Shapes s;
    if (type >= 0) {
        GkShape *shape = GkShapeFactory::createShape(eShapeType(type));
        for (int i = 0; i < pointCount; ++i) {
            // The points step to the right and alternate between y = 20 and y = 50, so
            // neighbouring points are distinct and do not lie on one line.
            shape->setPt(i, QPointF(10 + 3 * i, 20 + (i % 2) * 30));
        }
        shape->setText(text);
        s.list << shape;
    }
    const QByteArray v = GkMeasureBlock::encode(s.list, 2000000);
    // 208 bytes stand before the first record: 52 up to the body and 156 of body header. In the
    // row without a shape this is the whole block, which still has to decode and deliver its
    // resolution.
    QCOMPARE(v.size(), 208 + recordLength);
    QCOMPARE(get32(v, 48), v.size() - 16);
    QCOMPARE(get32(v, 72), s.list.size());
    if (type >= 0) {
        QCOMPARE(get32(v, 208), recordLength);
    }
    if (type == ST_TEXT) {
        // The terminator is the last code unit of the record.
        QCOMPARE(get32(v, 208 + 297), text.size() + 1);
        QCOMPARE(qFromLittleEndian<quint16>(v.constData() + v.size() - 2), quint16(0));
    }
    double res = 0;
    QList<GkShape *> back;
    QCOMPARE(GkMeasureBlock::decode(v, &res, &back, nullptr), GkMeasureBlock::Decoded);
    QCOMPARE(res, 2000000.0);
    QCOMPARE(back.size(), s.list.size());
    qDeleteAll(back);
}

void TstMeasureBlock::pointIsTruncated()
{
    Shapes s;
    s.list << GkShapeFactory::createShape(ST_POINT);
    // The two signs tell truncation from rounding down: -3.9 has to become -3, where floor would
    // give -4.
    s.list[0]->setPt(0, QPointF(10.7, -3.9));
    const QByteArray v = GkMeasureBlock::encode(s.list, 0);
    QCOMPARE(get32(v, 208 + 8), 10);
    QCOMPARE(get32(v, 208 + 12), -3);
    Shapes back;
    double res = kUntouched;
    QCOMPARE(GkMeasureBlock::decode(v, &res, &back.list, nullptr), GkMeasureBlock::Decoded);
    QCOMPARE(back.list.size(), 1);
    QCOMPARE(back.list[0]->m_pts, QList<QPointF>({ QPointF(10, -3) }));
    // The zero of an uncalibrated block is handed out too; it replaces the 77 that res started
    // with.
    QCOMPARE(res, 0.0);
}

void TstMeasureBlock::coordinateLimits_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<qint32>("stored");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addRow("fraction") << 12.9 << 12;
    QTest::addRow("negativeFraction") << -12.9 << -12;
    // The largest value that still fits. Converting a double beyond the int range, or NaN, with a
    // plain cast is undefined in C++, so the writer has to clamp the rows below to the nearer
    // limit and turn NaN into 0.
    QTest::addRow("largestInt") << 2147483647.0 << std::numeric_limits<qint32>::max();
    QTest::addRow("huge") << 1e12 << std::numeric_limits<qint32>::max();
    QTest::addRow("hugeNegative") << -1e12 << std::numeric_limits<qint32>::min();
    QTest::addRow("infinity") << inf << std::numeric_limits<qint32>::max();
    QTest::addRow("minusInfinity") << -inf << std::numeric_limits<qint32>::min();
    QTest::addRow("nan") << std::nan("") << 0;
}

void TstMeasureBlock::coordinateLimits()
{
    QFETCH(double, x);
    QFETCH(qint32, stored);
    Shapes s;
    s.list << GkShapeFactory::createShape(ST_ARBLINE);
    // The tested value is once an x and once a y, so both coordinates go through the conversion.
    // The first point's x is at record offset 8 and the second point's y at 20; the label offset
    // at 61 and 65 has to follow the same rule.
    s.list[0]->m_pts = { QPointF(x, 5), QPointF(5, x) };
    s.list[0]->m_labelDiff = QPointF(x, x);
    const QByteArray v = GkMeasureBlock::encode(s.list, 0);
    QCOMPARE(get32(v, 208 + 8), stored);
    QCOMPARE(get32(v, 208 + 20), stored);
    QCOMPARE(get32(v, 208 + 61), stored);
    QCOMPARE(get32(v, 208 + 65), stored);
}

void TstMeasureBlock::nonFiniteResolution_data()
{
    QTest::addColumn<double>("resolution");
    QTest::addRow("nan") << std::nan("");
    QTest::addRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::addRow("minusInfinity") << -std::numeric_limits<double>::infinity();
}

void TstMeasureBlock::nonFiniteResolution()
{
    QFETCH(double, resolution);
    Shapes s;
    s.list << sampleShape(ST_SCALEBAR);
    const QByteArray v = GkMeasureBlock::encode(s.list, resolution);
    // The writer replaces NaN and both infinities by 0 before storing. A non-finite value in the
    // block would make it unreadable: damaged_data expects such a block to be refused.
    QCOMPARE(getF64(v, 52 + 12), 0.0);
    // Written as uncalibrated: the bar keeps its length in pixels.
    QCOMPARE(get32(v, 208 + 217), 150);
    Shapes back;
    double res = kUntouched;
    QCOMPARE(GkMeasureBlock::decode(v, &res, &back.list, nullptr), GkMeasureBlock::Decoded);
    QCOMPARE(res, 0.0);
    QCOMPARE(back.list[0]->getLength(), 150.0);
}

void TstMeasureBlock::scaleBar_data()
{
    QTest::addColumn<double>("resolution");
    QTest::addColumn<double>("metres");
    QTest::addColumn<qint32>("pixels");
    // Exactly one of the two length fields carries the length: 150 pixels with 0 metres, or 150 /
    // 1000000 = 0.00015 metres with -1 pixels.
    QTest::addRow("uncalibrated") << 0.0 << 0.0 << 150;
    QTest::addRow("calibrated") << 1000000.0 << 0.00015 << -1;
}

void TstMeasureBlock::scaleBar()
{
    QFETCH(double, resolution);
    QFETCH(double, metres);
    QFETCH(qint32, pixels);
    Shapes s;
    s.list << sampleShape(ST_SCALEBAR);
    const QByteArray v = GkMeasureBlock::encode(s.list, resolution);
    QCOMPARE(getF64(v, 208 + 209), metres);
    QCOMPARE(get32(v, 208 + 217), pixels);
    Shapes back;
    double res = kUntouched;
    QCOMPARE(GkMeasureBlock::decode(v, &res, &back.list, nullptr), GkMeasureBlock::Decoded);
    QCOMPARE(back.list.size(), 1);
    // Compared with a tolerance, because the calibrated length has been divided by the resolution
    // for storing and must be turned back into pixels, which can lose the last bits.
    QVERIFY(qFuzzyCompare(back.list[0]->getLength(), 150.0));
    QCOMPARE(back.list[0]->m_pts, QList<QPointF>({ QPointF(100, 100) }));
}

void TstMeasureBlock::unstorableShapesLeftOut()
{
    // Cross lines, the calibration line and null entries are filtered once: count, size and
    // records agree.
    Shapes s;
    s.list << sampleShape(ST_CROSSHLINE) << sampleShape(ST_CROSSVLINE)
           << sampleShape(ST_CALIBRATION);
    // The second list holds the same pointers plus null entries. Only s deletes the shapes, so the
    // copy must not be put into a Shapes object.
    QList<GkShape *> withNull = s.list;
    withNull.insert(1, nullptr);
    QByteArray v = GkMeasureBlock::encode(withNull, 5000);
    // Nothing is left to store, yet the block is written in full with its header, so a resolution
    // of 5000 survives without any shape.
    QCOMPARE(v.size(), 208);
    QCOMPARE(get32(v, 72), 0);
    double res = kUntouched;
    QList<GkShape *> back;
    QCOMPARE(GkMeasureBlock::decode(v, &res, &back, nullptr), GkMeasureBlock::Decoded);
    QVERIFY(back.isEmpty());
    QCOMPARE(res, 5000.0);

    s.list << sampleShape(ST_POINT);
    // The one storable shape stands between null entries and behind the filtered ones. A count
    // taken from the list's size instead of the filtered shapes would be far above the expected 1,
    // and the reader would look for records that are not there.
    withNull << nullptr << s.list.last() << nullptr;
    v = GkMeasureBlock::encode(withNull, 5000);
    QCOMPARE(get32(v, 72), 1);
    QCOMPARE(v.size(), 208 + 201);
    QCOMPARE(get32(v, 208 + 4), 0);
}

void TstMeasureBlock::roundTrip_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    for (eShapeType t : storableKinds()) {
        // typeid of the dereferenced pointer gives the class of the created object, which names
        // the row. The temporary pointer deletes the shape at the end of this statement, after the
        // name has been copied into the string.
        QString name = QString::fromLatin1(
            typeid(*QScopedPointer<GkShape>(GkShapeFactory::createShape(t))).name());
        // GCC and Clang put the length of the name in front of it; the digits are removed to leave
        // a readable row name.
        name.remove(QRegularExpression("^[0-9]+"));
        QTest::addRow("%s", qPrintable(name)) << int(t) << QStringLiteral("Zelle");
    }
    QTest::addRow("textNonAscii") << int(
        ST_TEXT) << QString::fromUtf8("Zellkern \xC2\xB5m \xC3\x98 2 \xE2\x80\x93 ok");
    // A character outside the basic plane takes two UTF-16 code units, so the stored count is
    // larger than the number of visible characters. A reader or writer that counts characters
    // would cut this text short.
    QTest::addRow("textOutsideBasicPlane")
        << int(ST_TEXT) << QString::fromUtf8("\xF0\x9F\x94\xAC Probe \xF0\x9F\x94\xAC");
    QTest::addRow("emptyText") << int(ST_TEXT) << QString();
}

void TstMeasureBlock::roundTrip()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    Shapes s;
    GkShape *shape = sampleShape(eShapeType(type), kShift);
    // Set for the other kinds as well, where the text is not part of what is compared.
    shape->setText(text);
    // Not stored: a shape comes back visible and unlocked.
    shape->m_bVisible = false;
    shape->m_bLock = true;
    s.list << shape;
    const QByteArray v = GkMeasureBlock::encode(s.list, 1234.5);

    Shapes back;
    double res = kUntouched;
    QString error;
    QCOMPARE(GkMeasureBlock::decode(v, &res, &back.list, &error), GkMeasureBlock::Decoded);
    QVERIFY(error.isEmpty());
    QCOMPARE(res, 1234.5);
    QCOMPARE(back.list.size(), 1);
    GkShape *b = back.list[0];
    QCOMPARE(int(b->m_eType), type);
    // The block holds whole numbers only, so the points are compared with the truncated originals:
    // 40.7 comes back as 40.
    QList<QPointF> expected;
    for (const QPointF &p : shape->m_pts) {
        expected << truncated(p);
    }
    if (type == ST_VERTICAL) {
        // Guards the case in which the block has four points for three of the shape. The
        // comparison below then proves that the stored foot was not added to the points.
        QCOMPARE(expected.size(), 3);
    }
    QCOMPARE(b->m_pts, expected);
    // The expected colour is rebuilt from red, green and blue, because the stored value has no
    // alpha; the shape read back is opaque.
    QCOMPARE(b->m_color,
             QColor(shape->m_color.red(), shape->m_color.green(), shape->m_color.blue()));
    QCOMPARE(b->m_iWidth, shape->m_iWidth);
    if (type == ST_TEXT) {
        // For a text the label fields hold its first point, so the label offset cannot come back
        // from them and is left out of the comparison.
        QCOMPARE(b->getText(), text);
    } else {
        QCOMPARE(b->m_labelDiff, truncated(shape->m_labelDiff));
    }
    if (type == ST_SCALEBAR) {
        QVERIFY(qFuzzyCompare(b->getLength(), 150.0));
    }
    QVERIFY(b->m_bVisible);
    QVERIFY(!b->m_bLock);
    const QScopedPointer<GkShape> fresh(GkShapeFactory::createShape(eShapeType(type)));
    // The line style is not taken from the saved shape: a loaded one has the style that the
    // factory gives its kind.
    QCOMPARE(b->m_eStyle, fresh->m_eStyle);
}

void TstMeasureBlock::notABlock_data()
{
    QTest::addColumn<QByteArray>("value");
    QByteArray changed = damageBase();
    // One bit of tag A is enough. The digest does not cover the tags, so the rest of this block is
    // still consistent and the identifier alone decides.
    changed[0] = char(changed[0] ^ 0x80);
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("fifteenBytesOfTagA") << kTagA.left(15);
    // Sixteen bytes, the identifier without anything behind it, still count as no block. One byte
    // more turns the answer into Damaged, as everyPrefix shows.
    QTest::addRow("tagAOnly") << kTagA;
    QTest::addRow("foreignMakerNote") << QByteArray::fromHex("46696E6465720002000000"
                                                             "49492A0008000000")
            + QByteArray(200, '\x11');
    QTest::addRow("otherIdentifier") << changed;
}

void TstMeasureBlock::notABlock()
{
    QFETCH(QByteArray, value);
    // A value that is not a block is no failure: the caller gets neither a message nor a changed
    // resolution.
    double res = kUntouched;
    QList<GkShape *> shapes;
    QString error;
    QCOMPARE(GkMeasureBlock::decode(value, &res, &shapes, &error), GkMeasureBlock::NotABlock);
    QCOMPARE(res, kUntouched);
    QVERIFY(shapes.isEmpty());
    QVERIFY(error.isEmpty());
}

void TstMeasureBlock::damaged_data()
{
    QTest::addColumn<QByteArray>("value");
    const QByteArray base = damageBase();
    // Checks the offsets used below at their source. If the record sizes change, this fails here
    // and the rows are not added with offsets that point into the wrong fields.
    QCOMPARE(base.size(), 1280);
    // The lambdas hide the helpers of the same name and supply the base block; the leading ::
    // reaches the helpers themselves.
    const auto with32 = [&base](int at, qint32 v) { return ::with32(base, at, v); };
    const auto withF64 = [&base](int at, double v) { return ::withF64(base, at, v); };
    QByteArray flipped = base;
    // Byte 600 lies within the text record, 441 to 753. The block is deliberately not resealed, so
    // the digest no longer fits.
    flipped[600] = char(flipped[600] ^ 1);
    QByteArray layout = base;
    // Byte 20 is in tag B. Resealing later does not repair it, as only the length and the digest
    // are rewritten.
    layout[20] = char(layout[20] ^ 1);
    QByteArray length = base;
    // The right value is 1280 - 16 = 1264, and 1268 is stored. The digest is then renewed by hand,
    // since resealed() would put the right length back; only the length is wrong in the end.
    put32(length, 48, base.size() - 12);
    length.replace(32, 16, QCryptographicHash::hash(length.mid(48), QCryptographicHash::Md5));
    QByteArray noTerminator = base;
    // 441 + 301 + 10 is the sixth code unit, the last one of the text record. With a letter there
    // the text has no zero within its stored count.
    put16(noTerminator, 441 + 301 + 10, 'x');
    const double inf = std::numeric_limits<double>::infinity();

    QTest::addRow("shorterThanHeader") << resealed(base.left(150));
    QTest::addRow("headerWithoutRecords") << resealed(base.left(208));
    QTest::addRow("checksumWrong") << flipped;
    QTest::addRow("layoutTagWrong") << resealed(layout);
    QTest::addRow("totalLengthWrong") << length;
    QTest::addRow("resolutionNaN") << withF64(52 + 12, std::nan(""));
    QTest::addRow("resolutionInfinite") << withF64(52 + 12, inf);
    QTest::addRow("countBeyondBytes") << with32(72, 0x7FFFFFFF);
    QTest::addRow("countAboveRecords") << with32(72, 5);
    QTest::addRow("recordLengthBelowHeader") << with32(208, 100);
    QTest::addRow("recordLengthNegative") << with32(208, -233);
    QTest::addRow("recordLengthPastEnd") << with32(208, 100000);
    QTest::addRow("recordLengthNotItsKind") << with32(1051, 225);
    QTest::addRow("pointCountTooLarge") << with32(208 + 197, 0x7FFFFFFF);
    QTest::addRow("pointCountNegative") << with32(208 + 197, -5);
    // Just one point beyond the record: five points need 201 + 40 = 241 bytes and the polygon has
    // 233. The extreme counts above could be caught by a rough limit, this one only by an exact
    // comparison with the length.
    QTest::addRow("pointCountOneTooMany") << with32(208 + 197, 5);
    QTest::addRow("textWithoutTerminator") << resealed(noTerminator);
    QTest::addRow("textLongerThanRecord") << with32(441 + 297, 1000);
    QTest::addRow("textUnitsZero") << with32(441 + 297, 0);
    QTest::addRow("parallelCountBeyondKind") << with32(754 + 201, 5);
    QTest::addRow("parallelCountNegative") << with32(754 + 201, -1);
    QTest::addRow("scaleBarLengthInfinite") << withF64(1051 + 209, inf);
    QTest::addRow("scaleBarLengthNaN") << withF64(1051 + 209, std::nan(""));
    // Resealed, so the total length and the digest include the eight bytes. The refusal has to
    // come from finding them after the four counted records.
    QTest::addRow("bytesAfterLastRecord") << resealed(base + QByteArray(8, '\0'));
}

void TstMeasureBlock::damaged()
{
    QFETCH(QByteArray, value);
    double res = kUntouched;
    QList<GkShape *> shapes;
    QString error;
    // Damage is all or nothing: even where sound records precede the bad one, no shapes are handed
    // out, the resolution stays as it was and the error text is filled.
    QCOMPARE(GkMeasureBlock::decode(value, &res, &shapes, &error), GkMeasureBlock::Damaged);
    QVERIFY(shapes.isEmpty());
    QCOMPARE(res, kUntouched);
    QVERIFY(!error.isEmpty());
}

void TstMeasureBlock::singleFieldDeviations_data()
{
    // One field of the base block changed (and the block resealed, unless the change is to the
    // seal itself): either the block still loads, every record with it, or it is refused whole.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<int>>("widths"); // of the shapes read back, in order
    const QByteArray base = damageBase();
    const auto with32 = [&base](int at, qint32 v) { return ::with32(base, at, v); };
    const auto withF64 = [&base](int at, double v) { return ::withF64(base, at, v); };
    QByteArray checksum = base;
    checksum[600] = char(checksum[600] ^ 1);
    QByteArray tagA = base;
    tagA[3] = char(tagA[3] ^ 1);
    QByteArray layout = base;
    layout[20] = char(layout[20] ^ 1);
    const int loaded = GkMeasureBlock::Decoded;
    const int refused = GkMeasureBlock::Damaged;
    // An invalid size stands for an unknown picture; the reader then measures the reach without
    // adding any picture size.
    const QSize none;
    const qint32 reach = GkMeasureBlock::kMaxReach;
    // The sample pens: polygon 2, text 4, parallel 1, scale bar 5; a kind's default is 0.
    const QList<int> all = { 2, 4, 1, 5 };

    // A pen width out of range keeps the kind's default; the record and the others load.
    QTest::addRow("penWidthNine") << with32(208 + 32, 9) << none << loaded
                                  << QList<int> { 0, 4, 1, 5 };
    // The bad width sits in the last record here, so the three before it are seen to keep theirs.
    QTest::addRow("penWidthNegative")
        << with32(1051 + 32, -1) << none << loaded << QList<int> { 2, 4, 1, 0 };
    QTest::addRow("penWidthHuge") << with32(754 + 32, 0x7FFFFFFF) << none << loaded
                                  << QList<int> { 2, 4, 0, 5 };
    QTest::addRow("penWidthEdge") << with32(208 + 32, 8) << none << loaded
                                  << QList<int> { 8, 4, 1, 5 };
    // A count below 1: the resolution and no shapes, whatever follows.
    QTest::addRow("countZero") << with32(72, 0) << none << loaded << QList<int> {};
    // Four records still follow, but with a count below 1 they are not looked at and do not count
    // as surplus bytes.
    QTest::addRow("countNegative") << with32(72, -1) << none << loaded << QList<int> {};
    QTest::addRow("countLowest") << with32(72, std::numeric_limits<qint32>::min()) << none << loaded
                                 << QList<int> {};
    // Points within reach of the picture load; beyond it the block is damaged.
    QTest::addRow("pointAtTheReach") << with32(208 + 201, reach) << none << loaded << all;
    // Record offset 201 is the x of the polygon's first point. Together with the row before it
    // this fixes the limit exactly: reach is accepted and reach + 1 refused.
    QTest::addRow("pointBeyondTheReach")
        << with32(208 + 201, reach + 1) << none << refused << QList<int> {};
    // The picture's width is added to the reach on the far side: with 1000 pixels the limit moves
    // to reach + 1000, and the next row goes one beyond.
    QTest::addRow("pointWithinReachOfAWidePicture")
        << with32(208 + 201, reach + 1000) << QSize(1000, 50) << loaded << all;
    QTest::addRow("pointBeyondReachOfAWidePicture")
        << with32(208 + 201, reach + 1001) << QSize(1000, 50) << refused << QList<int> {};
    // The picture's size gives no extra room on the negative side, where the limit stays at
    // -reach. Offset 205 is the y of the first point, so this row checks the second coordinate as
    // well.
    QTest::addRow("pointFarLeft") << with32(208 + 205, -reach - 1) << QSize(1000, 50) << refused
                                  << QList<int> {};
    QTest::addRow("pointNearTheIntLimit")
        << with32(754 + 205, 0x7FFFFF00) << none << refused << QList<int> {};
    // The lowest int has no positive counterpart, so a check that negates the value or takes its
    // absolute value in int would overflow on it.
    QTest::addRow("textCornerAtTheIntMinimum")
        << with32(441 + 12, std::numeric_limits<qint32>::min()) << none << refused << QList<int> {};
    QTest::addRow("labelOffsetFar")
        << with32(208 + 61, 0x7FFFFFF0) << none << refused << QList<int> {};
    // Unlike the infinite length in damaged_data, 1e30 is a finite number, so a test for
    // finiteness alone would let it pass.
    QTest::addRow("scaleBarLongerThanTheReach")
        << withF64(1051 + 209, 1e30) << none << refused << QList<int> {};
    // What stays damaged.
    QTest::addRow("lengthNotAddingUp") << with32(208, 232) << none << refused << QList<int> {};
    QTest::addRow("checksumWrong") << checksum << none << refused << QList<int> {};
    QTest::addRow("layoutTagWrong") << resealed(layout) << none << refused << QList<int> {};
    QTest::addRow("identifierWrong")
        << tagA << none << int(GkMeasureBlock::NotABlock) << QList<int> {};
}

void TstMeasureBlock::singleFieldDeviations()
{
    QFETCH(QByteArray, value);
    QFETCH(QSize, picture);
    QFETCH(int, status);
    QFETCH(QList<int>, widths);
    Shapes back;
    double res = kUntouched;
    QString error;
    QCOMPARE(int(GkMeasureBlock::decode(value, &res, &back.list, &error, picture)), status);
    QList<int> got;
    for (GkShape const *shape : back.list) {
        got << shape->m_iWidth;
    }
    // Comparing the whole list also checks the number and the order of the shapes, which makes the
    // access to entries 0 and 3 below valid.
    QCOMPARE(got, widths);
    if (status == GkMeasureBlock::Decoded) {
        QCOMPARE(res, 1000.0);
        QVERIFY(error.isEmpty());
        if (!widths.isEmpty()) {
            QCOMPARE(int(back.list[0]->m_eType), int(ST_POLYGON));
            QCOMPARE(int(back.list[3]->m_eType), int(ST_SCALEBAR));
        }
    } else {
        QCOMPARE(res, kUntouched);
        // Only a damaged block has an error text. With NotABlock, as with Decoded, it stays empty.
        QCOMPARE(error.isEmpty(), status == GkMeasureBlock::NotABlock);
    }
}

void TstMeasureBlock::unknownRecordsSkipped_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QList<int>>("types");
    const QByteArray base = damageBase();
    // A record of a class the reader does not know, put after the polygon.
    QByteArray unknown(205, '\x5A');
    // Length and class are all that the reader needs to pass over the record. The rest is filler,
    // and the pen width of 1000 shows that the fields of an unknown class are not judged.
    put32(unknown, 0, 205);
    put32(unknown, 4, 99);
    put32(unknown, 32, 1000);
    QByteArray inserted = base;
    inserted.insert(441, unknown);
    // The count has to include the unknown record. Left at 4, the reader would stop before the
    // scale bar and find bytes over.
    put32(inserted, 72, 5);
    QTest::addRow("unknownClass") << resealed(inserted)
                                  << QList<int> { ST_POLYGON, ST_TEXT, ST_PARALLEL, ST_SCALEBAR };

    Shapes s;
    // One record for each class with a figure number, and a point at the end. The point comes back
    // only if the reader steps over the skipped record by its exact length.
    s.list = samplesOf({ ST_ARROW, ST_TWOPARALLELS, ST_CIRCLE, ST_TWOCIRCLES, ST_POINT });
    const QByteArray kinds = GkMeasureBlock::encode(s.list, 0);
    // Records at 208 (arrow, 225), 433 (two parallels, 297), 730 (circle, 269), 999 (two
    // circles, 269) and 1268 (point).
    const struct
    {
        const char *name;
        int at;
        qint32 figure;
        QList<int> left;
    } figures[] = {
        { "unknownLineFigure",
          208 + 197,
          7,
          { ST_TWOPARALLELS, ST_CIRCLE, ST_TWOCIRCLES, ST_POINT } },
        { "unknownParallelFigure", 433 + 197, 9, { ST_ARROW, ST_CIRCLE, ST_TWOCIRCLES, ST_POINT } },
        { "unknownCircleFigure",
          730 + 197,
          3,
          { ST_ARROW, ST_TWOPARALLELS, ST_TWOCIRCLES, ST_POINT } },
        { "unknownTwoCirclesFigure",
          999 + 197,
          0,
          { ST_ARROW, ST_TWOPARALLELS, ST_CIRCLE, ST_POINT } },
    };
    for (const auto &f : figures) {
        QByteArray b = kinds;
        // Only the figure number at record offset 197 changes, not the length, so the record stays
        // well formed. An unknown figure costs its own shape and nothing else.
        put32(b, f.at, f.figure);
        QTest::addRow("%s", f.name) << resealed(b) << f.left;
    }
}

void TstMeasureBlock::unknownRecordsSkipped()
{
    QFETCH(QByteArray, value);
    QFETCH(QList<int>, types);
    Shapes back;
    double res = kUntouched;
    QCOMPARE(GkMeasureBlock::decode(value, &res, &back.list, nullptr), GkMeasureBlock::Decoded);
    QList<int> got;
    for (GkShape *s : back.list) {
        got << int(s->m_eType);
    }
    QCOMPARE(got, types);
}

void TstMeasureBlock::everyPrefix()
{
    Shapes s;
    // One shape of every storable kind, so the cuts fall into each form of record and on each
    // boundary between them.
    s.list = samplesOf(storableKinds());
    const QByteArray full = GkMeasureBlock::encode(s.list, 1000);
    for (int n = 0; n <= full.size(); ++n) {
        const QByteArray cut = full.left(n);
        // The plain cut tests the checks of length and digest. The resealed one passes both and
        // has to be refused for its missing records, even where it ends exactly between two of
        // them. Below 52 bytes the two are the same.
        for (const QByteArray &v : { cut, resealed(cut) }) {
            double res = kUntouched;
            QList<GkShape *> shapes;
            const GkMeasureBlock::Status st = GkMeasureBlock::decode(v, &res, &shapes, nullptr);
            // Up to 16 bytes there is at most the bare identifier. From 17 bytes on the value
            // claims to be a block and is damaged until its last byte is there.
            const GkMeasureBlock::Status expected = n <= 16 ? GkMeasureBlock::NotABlock
                : n < full.size()                           ? GkMeasureBlock::Damaged
                                                            : GkMeasureBlock::Decoded;
            if (st != expected) {
                QFAIL(qPrintable(QString("prefix of %1 bytes: status %2").arg(n).arg(int(st))));
            }
            if (st == GkMeasureBlock::Decoded) {
                QCOMPARE(shapes.size(), s.list.size());
                qDeleteAll(shapes);
            } else {
                QVERIFY(shapes.isEmpty());
                QCOMPARE(res, kUntouched);
            }
        }
    }
}

void TstMeasureBlock::seededMutations()
{
    Shapes s;
    s.list = samplesOf(storableKinds());
    const QByteArray base = GkMeasureBlock::encode(s.list, 1000);
    // The offsets of the counts and lengths a reader follows.
    QList<int> fields = { 48, 52 + 12, 52 + 16, 72 };
    // Steps from record to record by the stored lengths, which works because the base comes from
    // the writer and each length is above zero.
    for (int at = 208; at < base.size(); at += get32(base, at)) {
        for (int off : { 0, 4, 32, 197, 201, 209, 217, 297 }) {
            // Short records end before the larger offsets, which then fall into the next record.
            // That is harmless here; only offsets past the end of the block must be kept out.
            if (at + off + 4 <= base.size()) {
                fields << at + off;
            }
        }
    }
    const qint32 extremes[] = { 0,
                                -1,
                                1,
                                std::numeric_limits<qint32>::min(),
                                std::numeric_limits<qint32>::max(),
                                197,
                                196,
                                0x10000,
                                -197 };
    // The fixed seed gives the same 4000 blocks on every run, so a failure can be repeated. An
    // added or removed draw changes the blocks that come after it.
    QRandomGenerator rng(20240611);
    int decoded = 0, damaged = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray v = base;
        const int steps = 1 + int(rng.bounded(3));
        // More than 52 bytes must be left for each step, because the ranges drawn below subtract
        // up to 52 from the size and have to stay above zero.
        for (int k = 0; k < steps && v.size() > 52; ++k) {
            switch (rng.bounded(5)) {
            case 0: // flip bytes
                for (int f = 0, n = 1 + int(rng.bounded(4)); f < n; ++f) {
                    // No step touches a byte before 48, so tag A stays whole and the result can be
                    // Decoded or Damaged but never NotABlock.
                    const int at = 48 + int(rng.bounded(v.size() - 48));
                    v[at] = char(v[at] ^ (1 << rng.bounded(8)));
                }
                break;
            case 1: { // an extreme value in a field the reader follows
                const int at = fields[int(rng.bounded(fields.size()))];
                // An earlier step may have shortened the block so that the field is gone; the step
                // then changes nothing. After an insertion the offset may also hit other bytes
                // than the named field, which is just as good here.
                if (at + 4 <= v.size()) {
                    put32(v, at, extremes[rng.bounded(int(sizeof extremes / sizeof *extremes))]);
                }
                break;
            }
            case 2: { // an extreme value anywhere
                // The draw ends at size - 53, so the highest offset is size - 5 and the four bytes
                // fit.
                const int at = 48 + int(rng.bounded(v.size() - 52));
                put32(v, at, extremes[rng.bounded(int(sizeof extremes / sizeof *extremes))]);
                break;
            }
            case 3: // truncate
                // At least 17 bytes remain, the identifier and one more, and at least one byte is
                // cut off.
                v.truncate(17 + int(rng.bounded(v.size() - 17)));
                break;
            default: { // duplicate a run of bytes
                const int at = 52 + int(rng.bounded(v.size() - 52));
                // The run is at most 400 bytes and ends within the block. That is longer than the
                // records of these samples, so whole records can be doubled.
                const int n = 1 + int(rng.bounded(qMin(400, v.size() - at)));
                v.insert(at, v.mid(at, n));
                break;
            }
            }
        }
        // Most are made consistent again, so that the records themselves are read.
        if (rng.bounded(4) != 0) {
            // About three in four blocks are resealed. The others mostly fail at the digest, which
            // keeps that path in the test.
            v = resealed(v);
        }
        double res = kUntouched;
        QList<GkShape *> shapes;
        QString error;
        const GkMeasureBlock::Status st = GkMeasureBlock::decode(v, &res, &shapes, &error);
        if (st == GkMeasureBlock::Decoded) {
            ++decoded;
            // Whatever a mutated block decodes to has to be usable: a finite resolution, kinds
            // within the storable range and pen widths within the limit.
            QVERIFY(std::isfinite(res));
            for (GkShape const *shape : shapes) {
                QVERIFY(int(shape->m_eType) >= 0 && int(shape->m_eType) <= int(ST_SCALEBAR));
                QVERIFY(shape->m_iWidth >= 0 && shape->m_iWidth <= kMaxPenWidth);
            }
            qDeleteAll(shapes);
        } else {
            QCOMPARE(st, GkMeasureBlock::Damaged);
            ++damaged;
            QVERIFY(shapes.isEmpty());
            QCOMPARE(res, kUntouched);
            QVERIFY(!error.isEmpty());
        }
    }
    // Both outcomes occur, or the mutations never reached the records.
    QVERIFY(decoded > 100);
    QVERIFY(damaged > 100);
}

void TstMeasureBlock::fuzzCorpus()
{
    // The seeds of the fuzz target are blocks this program writes; with GK_WRITE_FUZZ_CORPUS set
    // they are written anew.
    struct Seed
    {
        const char *name;
        QList<eShapeType> kinds;
        double resolution;
    };
    const Seed seeds[] = {
        { "calibrated_empty", {}, 2000000 },
        { "lines", { ST_RECT, ST_ELLIPSE, ST_HLINE, ST_VLINE, ST_ARBLINE, ST_ARROW }, 0 },
        { "outlines", { ST_POLYGON, ST_CURVE, ST_POINT }, 1500 },
        { "angles", { ST_ANGLE, ST_4PTANGLE }, 0 },
        { "parallels", { ST_PARALLEL, ST_TWOPARALLELS, ST_VERTICAL, ST_4PTVERTICAL }, 0 },
        { "circles", { ST_CIRCLE, ST_2PTCIRCLE, ST_3PTCIRCLE, ST_ANNULUS }, 800 },
        { "twocircles_arc", { ST_TWOCIRCLES, ST_3PTTWOCIRCLES, ST_ARC }, 0 },
        { "text_scalebar", { ST_TEXT, ST_SCALEBAR }, 1000000 },
        { "all_kinds", storableKinds(), 2500 },
    };
    const bool write = qEnvironmentVariableIsSet("GK_WRITE_FUZZ_CORPUS");
    for (const Seed &seed : seeds) {
        const QString path = QString(GK_SOURCE_DIR "/fuzz/corpus/%1.blk").arg(seed.name);
        // Writing is off by default, so a normal run tests the stored files as they are and does
        // not change the source tree.
        if (write) {
            Shapes s;
            s.list = samplesOf(seed.kinds);
            // The file object is local to this block: its destructor flushes and closes the file
            // before it is opened again for reading. Opening for writing replaces the old content
            // but does not create a missing directory.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(GkMeasureBlock::encode(s.list, seed.resolution));
        }
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        Shapes back;
        double res = kUntouched;
        // Read back in both modes. In a normal run this also shows that blocks stored earlier
        // still load; a change of the format that breaks them fails here.
        QCOMPARE(GkMeasureBlock::decode(f.readAll(), &res, &back.list, nullptr),
                 GkMeasureBlock::Decoded);
        QCOMPARE(back.list.size(), seed.kinds.size());
        QCOMPARE(res, seed.resolution);
    }
}

// Supplies main(), which creates the application object and runs the slots. The class with
// Q_OBJECT is declared in this source file, so the moc output has to be included after it.
QTEST_MAIN(TstMeasureBlock)
#include "tst_measureblock.moc"
