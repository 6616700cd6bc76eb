/*
 * Turns a list of shapes into one binary value and back. A value starts with two tags, a digest
 * and a length field; then come a body header with the resolution and record count, and one record
 * per shape, made of a common header and a part laid out by kind. encode sizes everything first
 * and fills in the digest last; decode checks tags, length and digest before Reader walks the
 * records. The writing side (recordSize64, recordHeader, writeClassPart) and the offsets in Reader
 * describe the same layout, so they must change together.
 */
#include "measureblock.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "gkscalebar.h"
#include "gkshape.h"
#include "gkshapefactory.h"

namespace {

// Two 16-byte tags come first, then the 16-byte digest at 32 and the 4-byte length at 48, so the
// body starts at 52.
constexpr int kTotalLengthAt = 48;
constexpr int kDigestAt = 32;
constexpr int kDigestSize = 16;
// Offsets inside a record.
constexpr int kPartAt = GkMeasureBlock::kRecordHeaderSize;
// The text part starts at 197 with 92 zero bytes, a colour and one more int: 197 + 92 + 4 + 4 =
// 297 for the unit count, and the first unit follows 4 bytes later.
constexpr int kTextUnitsAt = 297;
constexpr int kTextAt = 301;

// A coordinate as the block holds it: truncated toward zero, limited to the int32 range, and 0
// for a NaN.
qint32 toInt32(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    // The range tests come before the cast because casting a double that an int32 cannot hold is
    // undefined. Both bounds are exact as doubles. -2.7 becomes -2, so a stored shape loses the
    // fractions of its points.
    if (v >= 2147483647.0) {
        return std::numeric_limits<qint32>::max();
    }
    if (v <= -2147483648.0) {
        return std::numeric_limits<qint32>::min();
    }
    return static_cast<qint32>(v);
}

// Red takes the lowest byte: (255, 128, 0) gives 255 + 128 * 256 = 33023. The alpha is not stored.
qint32 colorValue(QColor const &c)
{
    return qint32(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QColor colorFromValue(qint32 v)
{
    const quint32 u = quint32(v);
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), 255);
}

// Appends little-endian fields to a growing block.
class Writer
{
public:
    // Holds a reference, so the array must outlive the writer. encode appends to the same array
    // between writer calls, which works because each call appends at the current end.
    explicit Writer(QByteArray &out)
        : m_out(out)
    { }

    void i32(qint32 v)
    {
        char b[4];
        qToLittleEndian<qint32>(v, b);
        m_out.append(b, 4);
    }
    void f64(double v)
    {
        // Copies the bit pattern, so the double comes back exactly, and fixes the byte order
        // whatever the host uses.
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        char b[8];
        qToLittleEndian<quint64>(bits, b);
        m_out.append(b, 8);
    }
    void u8(quint8 v) { m_out.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian<quint16>(v, b);
        m_out.append(b, 2);
    }
    void zero(int n) { m_out.append(n, '\0'); }
    void pt(QPointF const &p)
    {
        i32(toInt32(p.x()));
        i32(toInt32(p.y()));
    }
    // The first n points of a list, missing ones as zero pairs.
    void pts(QList<QPointF> const &list, int n)
    {
        // value(i) yields (0, 0) past the end, so an unfinished shape still fills its fixed number
        // of slots.
        for (int i = 0; i < n; ++i) {
            pt(list.value(i));
        }
    }

private:
    QByteArray &m_out;
};

// A bounds-checked window onto a value: every read names its offset inside the window and fails
// instead of leaving it.
class View
{
public:
    // Keeps only a pointer into the caller's bytes, as do the windows made by sub, so the value
    // must stay alive and unchanged while they are in use.
    View(char const *data, qint64 size)
        : m_data(data)
        , m_size(size)
    { }

    qint64 size() const { return m_size; }
    // Subtracting on the right avoids the overflow that at + n could cause. In a window of 10
    // bytes, 4 bytes at offset 8 fail since 8 > 6; an n larger than the window makes the right
    // side negative, which no offset can meet.
    bool has(qint64 at, qint64 n) const { return at >= 0 && n >= 0 && at <= m_size - n; }

    // A failed read leaves v untouched, so callers that ignore the result see the value they set
    // beforehand.
    bool i32(qint64 at, qint32 &v) const
    {
        if (!has(at, 4)) {
            return false;
        }
        v = qFromLittleEndian<qint32>(m_data + at);
        return true;
    }
    bool u16(qint64 at, quint16 &v) const
    {
        if (!has(at, 2)) {
            return false;
        }
        v = qFromLittleEndian<quint16>(m_data + at);
        return true;
    }
    bool f64(qint64 at, double &v) const
    {
        if (!has(at, 8)) {
            return false;
        }
        const quint64 bits = qFromLittleEndian<quint64>(m_data + at);
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    bool pt(qint64 at, QPointF &p) const
    {
        qint32 x = 0, y = 0;
        if (!i32(at, x) || !i32(at + 4, y)) {
            return false;
        }
        p = QPointF(x, y);
        return true;
    }
    bool sub(qint64 at, qint64 n, View &out) const
    {
        if (!has(at, n)) {
            return false;
        }
        out = View(m_data + at, n);
        return true;
    }
    bool equals(qint64 at, void const *bytes, qint64 n) const
    {
        return has(at, n) && std::memcmp(m_data + at, bytes, size_t(n)) == 0;
    }

private:
    char const *m_data = nullptr;
    qint64 m_size = 0;
};

// The record class, sub-kind and figure code of a storable kind.
struct KindCodes
{
    int recordClass;
    int subKind;
    int figure;
};

// Reader maps these codes back, so a change here needs one there. Some kinds share all three
// codes: ST_ARROW and ST_ARBLINE differ by a flag in their part, and the two angles by the record
// length. A kind that has no record gets class -1.
KindCodes kindCodes(eShapeType type)
{
    switch (type) {
    case ST_RECT:
        return { 3, 3, 0 };
    case ST_ELLIPSE:
        return { 3, 5, 2 };
    case ST_HLINE:
        return { 3, 2, 5 };
    case ST_VLINE:
        return { 3, 2, 4 };
    case ST_ARBLINE:
    case ST_ARROW:
        return { 3, 2, 3 };
    case ST_POLYGON:
        return { 6, 3, 0 };
    case ST_CURVE:
        return { 16, 2, 0 };
    case ST_POINT:
        return { 0, 1, 0 };
    case ST_ANGLE:
    case ST_4PTANGLE:
        return { 1, 8, 0 };
    case ST_PARALLEL:
        return { 8, 4, 0 };
    case ST_4PTVERTICAL:
        return { 8, 4, 1 };
    case ST_VERTICAL:
        return { 8, 4, 2 };
    case ST_TWOPARALLELS:
        return { 8, 4, 3 };
    case ST_CIRCLE:
        return { 10, 7, 0 };
    case ST_2PTCIRCLE:
        return { 10, 7, 1 };
    case ST_3PTCIRCLE:
        return { 10, 7, 2 };
    case ST_ANNULUS:
        return { 12, 7, 4 };
    case ST_TWOCIRCLES:
        return { 13, 4, 5 };
    case ST_3PTTWOCIRCLES:
        return { 13, 4, 6 };
    case ST_ARC:
        return { 11, 2, 3 };
    case ST_TEXT:
        return { 7, 0, 0 };
    case ST_SCALEBAR:
        return { 15, 0, 0 };
    case ST_CALIBRATION:
    case ST_CROSSHLINE:
    case ST_CROSSVLINE:
        break;
    }
    return { -1, 0, 0 };
}

bool isStorable(GkShape const *s)
{
    // Leans on the order of eShapeType: a kind numbered above ST_SCALEBAR is not written. Null
    // pointers are dropped here too, so the later steps can dereference without a test.
    return s && int(s->m_eType) >= 0 && int(s->m_eType) <= int(ST_SCALEBAR);
}

int textUnitsOf(GkShape const *s)
{
    // Counts UTF-16 code units plus the closing zero: "ab" gives 3, and a character outside the
    // basic plane counts twice.
    return s->m_eType == ST_TEXT ? s->getText().size() + 1 : 0;
}

// Each size is the 197-byte header plus exactly what writeClassPart emits for the kind; the length
// field and Reader's checks rest on it. A rectangle takes 197 + 3 * 4 + 16 = 225, a polygon of 5
// points 201 + 40 = 241. The sum is 64-bit so that a large count cannot wrap.
qint64 recordSize64(eShapeType type, qint64 pointCount, qint64 textUnits)
{
    switch (type) {
    case ST_RECT:
    case ST_ELLIPSE:
    case ST_HLINE:
    case ST_VLINE:
    case ST_ARBLINE:
    case ST_ARROW:
        return 225;
    case ST_POLYGON:
    case ST_CURVE:
        return 201 + 8 * pointCount;
    case ST_POINT:
        return 201;
    case ST_ANGLE:
        return 221;
    case ST_4PTANGLE:
        return 230;
    case ST_PARALLEL:
    case ST_TWOPARALLELS:
    case ST_VERTICAL:
    case ST_4PTVERTICAL:
        return 297;
    case ST_CIRCLE:
    case ST_2PTCIRCLE:
    case ST_3PTCIRCLE:
    case ST_ANNULUS:
    case ST_TWOCIRCLES:
    case ST_3PTTWOCIRCLES:
    case ST_ARC:
        return 269;
    case ST_TEXT:
        return kTextAt + 2 * textUnits;
    case ST_SCALEBAR:
        return 229;
    case ST_CALIBRATION:
    case ST_CROSSHLINE:
    case ST_CROSSVLINE:
        break;
    }
    return 0;
}

// The class part of one record, after its header.
void writeClassPart(Writer &w, GkShape const *s, double resolution)
{
    const QList<QPointF> &p = s->m_pts;
    const KindCodes codes = kindCodes(s->m_eType);
    switch (codes.recordClass) {
    case 3:
        w.i32(codes.figure);
        w.i32(0);
        // This flag, at offset 205, is the one thing that tells an arrow from a plain line on
        // reading.
        w.i32(s->m_eType == ST_ARROW ? 1 : 0);
        w.zero(16);
        break;
    case 6:
    case 16:
        w.i32(p.size());
        w.pts(p, p.size());
        break;
    case 0:
        w.i32(12);
        break;
    case 1:
        // Three points fill 24 bytes, giving 221 in all. The four-point angle adds one byte and a
        // point, 9 bytes more, and Reader tells the two apart by that length alone.
        w.pts(p, 3);
        if (s->m_eType == ST_4PTANGLE) {
            w.u8(1);
            w.pt(p.value(3));
        }
        break;
    case 8: {
        w.i32(codes.figure);
        const bool two = s->m_eType == ST_TWOPARALLELS;
        // The count includes the stored foot of ST_VERTICAL, hence 4 for its three points.
        w.i32(two ? 8 : 4);
        int written = 0;
        if (s->m_eType == ST_VERTICAL) {
            // The foot of the perpendicular follows the three points.
            w.pts(p, 3);
            w.pt(s->getDistPt(0));
            written = 4;
        } else {
            written = two ? 8 : 4;
            w.pts(p, written);
        }
        // Pads to eight slots so that the fields after them sit at the same offsets for each kind:
        // 4 points written leave 32 zero bytes.
        w.zero(8 * (8 - written));
        w.i32(s->m_eType == ST_PARALLEL ? 0 : 1);
        w.i32(2);
        w.i32(qBound(0, s->m_iWidth, kMaxPenWidth));
        w.zero(4);
        w.i32(colorValue(s->m_color));
        w.zero(8);
        break;
    }
    case 10:
    case 12: {
        const int n = s->m_eType == ST_CIRCLE || s->m_eType == ST_2PTCIRCLE ? 2 : 3;
        w.i32(codes.figure);
        w.pts(p, n);
        // The unused third slot is zeroed, which keeps the tail field at 225 for two-point and
        // three-point kinds alike.
        w.zero(8 * (3 - n));
        const int tail = s->m_eType == ST_CIRCLE ? 0 : (s->m_eType == ST_2PTCIRCLE ? 2 : 3);
        w.i32(tail);
        w.zero(40);
        break;
    }
    case 13:
        // Both layouts resume their points at 229 and end at 269; the four-point form zeroes the
        // slots it has no points for.
        if (s->m_eType == ST_TWOCIRCLES) {
            w.i32(5);
            w.pts(p, 2);
            w.zero(8);
            w.i32(4);
            w.pt(p.value(2));
            w.pt(p.value(3));
            w.zero(24);
        } else {
            w.i32(6);
            w.pts(p, 3);
            w.i32(6);
            w.pt(p.value(3));
            w.pt(p.value(4));
            w.pt(p.value(5));
            w.pt(s->getDistPt(0));
            w.pt(s->getDistPt(1));
        }
        break;
    case 11:
        w.i32(3);
        w.pts(p, 3);
        w.i32(3);
        w.zero(40);
        break;
    case 7: {
        const QString text = s->getText();
        w.zero(92);
        w.i32(colorValue(s->m_color));
        w.i32(1);
        w.i32(text.size() + 1);
        for (QChar c : text) {
            w.u16(c.unicode());
        }
        w.u16(0);
        break;
    }
    case 15: {
        double length = s->getLength();
        // decode refuses a length that is not finite, so 0 is stored rather than spoil the whole
        // block.
        if (!std::isfinite(length)) {
            length = 0;
        }
        w.i32(20);
        w.i32(colorValue(s->m_color));
        w.i32(0xFFFFFF);
        if (resolution != 0) {
            // With a resolution the length is stored in metres, and -1 marks the pixel field as
            // unused: 200 at a resolution of 4000 gives 0.05, which readScaleBar multiplies back
            // to 200. Without one the metres are 0 and the pixel field holds the length.
            const double metres = length / resolution;
            w.f64(std::isfinite(metres) ? metres : 0.0);
            w.i32(-1);
        } else {
            w.f64(0.0);
            w.i32(toInt32(length));
        }
        w.i32(3);
        w.i32(0);
        break;
    }
    default:
        break;
    }
}

// The outcome of reading one record: a shape, nothing (a record of a kind the reader does not
// know, stepped over), or a fault.
enum class RecordResult { Shape, Skip, Fault };

// How far from the picture a stored point may lie: farther ones are no measurement of it, and
// would overflow the whole-pixel rectangles the shapes build.
class Reach
{
public:
    // An invalid size has negative sides, which count as 0. For a picture 800 wide, x may run from
    // -kMaxReach to 800 + kMaxReach.
    explicit Reach(QSize const &picture)
        : m_right(std::max(0, picture.width()) + double(GkMeasureBlock::kMaxReach))
        , m_bottom(std::max(0, picture.height()) + double(GkMeasureBlock::kMaxReach))
    { }

    bool within(QList<QPointF> const &pts) const
    {
        for (const QPointF &p : pts) {
            if (p.x() < -kLeft || p.x() > m_right || p.y() < -kLeft || p.y() > m_bottom) {
                return false;
            }
        }
        return true;
    }
    // A label offset moves the labels from a point that is within reach.
    bool offsetWithin(QPointF const &d) const
    {
        return std::fabs(d.x()) <= m_right && std::fabs(d.y()) <= m_bottom;
    }
    bool lengthWithin(double length) const
    {
        return std::fabs(length) <= std::max(m_right, m_bottom);
    }

private:
    static constexpr double kLeft = GkMeasureBlock::kMaxReach;
    double m_right = 0;
    double m_bottom = 0;
};

// Builds at most one shape per call of next. m_p1 and m_p2 pass the two header points to the
// branches whose kinds keep no points in their part. m_shape owns the shape under construction and
// is null again whenever next returns.
class Reader
{
public:
    Reader(View const &body, double resolution, QSize const &picture)
        : m_body(body)
        , m_resolution(resolution)
        , m_reach(picture)
    { }

    // Reads the record at pos and moves pos past it.
    RecordResult next(qint64 &pos, GkShape **made, QString &error)
    {
        *made = nullptr;
        qint32 length = 0;
        // Needs the whole fixed header, not just the length field, so that the header reads below
        // cannot fail.
        if (!m_body.i32(pos, length) || !m_body.has(pos, kPartAt)) {
            error = QStringLiteral("the header is cut short");
            return RecordResult::Fault;
        }
        // A length below the header size, zero and negative ones included, could stall the walk or
        // send it backwards.
        if (length < kPartAt || !m_body.has(pos, length)) {
            error = QStringLiteral("its length %1 does not fit the block").arg(length);
            return RecordResult::Fault;
        }
        View rec(nullptr, 0);
        m_body.sub(pos, length, rec);
        // pos moves on before the part is looked at, so a record of an unknown kind is stepped
        // over by its length.
        pos += length;

        qint32 cls = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0, color = 0, lx = 0, ly = 0;
        rec.i32(4, cls);
        rec.i32(8, x1);
        rec.i32(12, y1);
        rec.i32(16, x2);
        rec.i32(20, y2);
        rec.i32(32, width);
        rec.i32(40, color);
        rec.i32(61, lx);
        rec.i32(65, ly);
        m_p1 = QPointF(x1, y1);
        m_p2 = QPointF(x2, y2);

        const RecordResult r = readPart(rec, cls, error);
        if (r != RecordResult::Shape) {
            delete m_shape;
            m_shape = nullptr;
            return r;
        }
        const QPointF label(lx, ly);
        // Tested on the finished shape, because setPt may have moved the points it was given.
        if (!m_reach.within(m_shape->m_pts) || !m_reach.offsetWithin(label)) {
            delete m_shape;
            m_shape = nullptr;
            error = QStringLiteral("a point lies far outside the picture");
            return RecordResult::Fault;
        }
        m_shape->m_labelDiff = label;
        // readText has already set a text's colour from its own part.
        if (m_shape->m_eType != ST_TEXT) {
            m_shape->m_color = colorFromValue(color);
        }
        // A pen width out of range keeps the kind's default pen width, as a default pen out of
        // range in the settings does; the shape itself is sound.
        if (width >= 0 && width <= kMaxPenWidth) {
            m_shape->m_iWidth = width;
        }
        *made = m_shape;
        m_shape = nullptr;
        return RecordResult::Shape;
    }

private:
    bool expectLength(View const &rec, qint64 expected, QString &error)
    {
        if (rec.size() != expected) {
            error = QStringLiteral("its length %1 does not match its kind").arg(rec.size());
            return false;
        }
        return true;
    }

    void make(eShapeType type) { m_shape = GkShapeFactory::createShape(type); }

    // Sets the pairs at the offsets as points 0, 1, 2, ... of the shape made.
    void setPairs(View const &rec, std::initializer_list<int> offsets)
    {
        // Goes through setPt in ascending order, since shapes such as GkTwoParallels place a point
        // by the ones before it and derive further points from them.
        int i = 0;
        for (int at : offsets) {
            QPointF p;
            rec.pt(at, p);
            m_shape->setPt(i++, p);
        }
    }
    void setRun(View const &rec, int at, int count)
    {
        for (int i = 0; i < count; ++i) {
            QPointF p;
            rec.pt(at + 8 * i, p);
            m_shape->setPt(i, p);
        }
    }

    RecordResult readPart(View const &rec, qint32 cls, QString &error)
    {
        qint32 figure = 0;
        // May fail on a record that is only a header; figure then stays 0, and each branch that
        // uses it also checks the length.
        rec.i32(kPartAt, figure);
        switch (cls) {
        case 0:
            if (!expectLength(rec, 201, error)) {
                return RecordResult::Fault;
            }
            make(ST_POINT);
            m_shape->setPt(0, m_p1);
            return RecordResult::Shape;
        case 1:
            if (rec.size() == 221) {
                make(ST_ANGLE);
                setPairs(rec, { 197, 205, 213 });
            } else if (rec.size() == 230) {
                make(ST_4PTANGLE);
                setPairs(rec, { 197, 205, 213, 222 });
            } else {
                // Called for its message only: neither size matched, so it is sure to fail.
                expectLength(rec, 230, error);
                return RecordResult::Fault;
            }
            return RecordResult::Shape;
        case 3: {
            if (!expectLength(rec, 225, error)) {
                return RecordResult::Fault;
            }
            qint32 arrow = 0;
            rec.i32(205, arrow);
            switch (figure) {
            case 0:
                make(ST_RECT);
                break;
            case 2:
                make(ST_ELLIPSE);
                break;
            case 3:
                make(arrow == 1 ? ST_ARROW : ST_ARBLINE);
                break;
            case 4:
                make(ST_VLINE);
                break;
            case 5:
                make(ST_HLINE);
                break;
            default:
                // A figure not known here is skipped, not refused, so the other records of the
                // block can still load.
                return RecordResult::Skip;
            }
            m_shape->setPt(0, m_p1);
            m_shape->setPt(1, m_p2);
            return RecordResult::Shape;
        }
        case 6:
        case 16: {
            const qint32 n = figure;
            // Widened before multiplying: a count of 300000000 needs 2400000000 bytes, more than
            // an int32 holds.
            if (n < 0 || rec.size() != 201 + 8 * qint64(n)) {
                error = QStringLiteral("its point count %1 does not fit").arg(n);
                return RecordResult::Fault;
            }
            make(cls == 6 ? ST_POLYGON : ST_CURVE);
            setRun(rec, 201, n);
            return RecordResult::Shape;
        }
        case 7:
            return readText(rec, error);
        case 8:
            return readParallels(rec, figure, error);
        case 10:
        case 11:
        case 12:
        case 13:
            if (!expectLength(rec, 269, error)) {
                return RecordResult::Fault;
            }
            return readCircles(rec, cls, figure);
        case 15:
            return readScaleBar(rec, error);
        default:
            return RecordResult::Skip;
        }
    }

    RecordResult readText(View const &rec, QString &error)
    {
        qint32 m = 0, color = 0;
        if (!rec.i32(kTextUnitsAt, m) || !rec.i32(289, color)) {
            error = QStringLiteral("its text is cut short");
            return RecordResult::Fault;
        }
        // At least the terminator is needed. The text "ab" has m = 3 and a record of 301 + 6 = 307
        // bytes.
        if (m < 1 || rec.size() != kTextAt + 2 * qint64(m)) {
            error = QStringLiteral("its text of %1 code units does not fit its record").arg(m);
            return RecordResult::Fault;
        }
        QString text;
        bool ended = false;
        for (qint32 i = 0; i < m; ++i) {
            quint16 u = 0;
            rec.u16(kTextAt + 2 * qint64(i), u);
            // The text ends at the first zero unit, and units after it are ignored.
            if (u == 0) {
                ended = true;
                break;
            }
            text.append(QChar(u));
        }
        if (!ended) {
            error = QStringLiteral("its text has no terminator");
            return RecordResult::Fault;
        }
        make(ST_TEXT);
        m_shape->setPt(0, m_p1);
        m_shape->setPt(1, m_p2);
        m_shape->setText(text);
        m_shape->m_color = colorFromValue(color);
        return RecordResult::Shape;
    }

    RecordResult readParallels(View const &rec, qint32 figure, QString &error)
    {
        if (!expectLength(rec, 297, error)) {
            return RecordResult::Fault;
        }
        eShapeType type = ST_PARALLEL;
        int most = 4;
        switch (figure) {
        case 0:
            type = ST_PARALLEL;
            break;
        case 1:
            type = ST_4PTVERTICAL;
            break;
        case 2:
            type = ST_VERTICAL;
            break;
        case 3:
            type = ST_TWOPARALLELS;
            most = 8;
            break;
        default:
            return RecordResult::Skip;
        }
        qint32 count = 0;
        rec.i32(201, count);
        // Checked before setRun, which does not test its reads: eight points from 205 end at 269,
        // within the 297 bytes.
        if (count < 0 || count > most) {
            error = QStringLiteral("its point count %1 is beyond its kind").arg(count);
            return RecordResult::Fault;
        }
        // The foot stored after the three points of a perpendicular follows from them.
        const int used = type == ST_VERTICAL ? qMax(0, count - 1) : count;
        make(type);
        setRun(rec, 205, used);
        return RecordResult::Shape;
    }

    RecordResult readCircles(View const &rec, qint32 cls, qint32 figure)
    {
        switch (cls) {
        case 10:
            if (figure == 0 || figure == 1) {
                make(figure == 0 ? ST_CIRCLE : ST_2PTCIRCLE);
                setRun(rec, 201, 2);
            } else if (figure == 2) {
                make(ST_3PTCIRCLE);
                setRun(rec, 201, 3);
            } else {
                return RecordResult::Skip;
            }
            return RecordResult::Shape;
        case 11:
        case 12:
            make(cls == 11 ? ST_ARC : ST_ANNULUS);
            setRun(rec, 201, 3);
            return RecordResult::Shape;
        default:
            if (figure == 6) {
                make(ST_3PTTWOCIRCLES);
                setPairs(rec, { 201, 209, 217, 229, 237, 245 });
            } else if (figure == 5) {
                make(ST_TWOCIRCLES);
                setPairs(rec, { 201, 209, 229, 237 });
            } else {
                return RecordResult::Skip;
            }
            return RecordResult::Shape;
        }
    }

    RecordResult readScaleBar(View const &rec, QString &error)
    {
        if (!expectLength(rec, 229, error)) {
            return RecordResult::Fault;
        }
        double metres = 0;
        qint32 pixels = 0;
        rec.f64(209, metres);
        rec.i32(217, pixels);
        // A pixel length above 0 wins over the metres; 0 or less falls back to metres times the
        // block's resolution.
        const double length = pixels > 0 ? double(pixels) : metres * m_resolution;
        if (!std::isfinite(metres) || !std::isfinite(length)) {
            error = QStringLiteral("its length is not a number");
            return RecordResult::Fault;
        }
        if (!m_reach.lengthWithin(length)) {
            error = QStringLiteral("its length reaches far outside the picture");
            return RecordResult::Fault;
        }
        auto *bar = new GkScaleBar;
        bar->m_length = length;
        m_shape = bar;
        m_shape->setPt(0, m_p1);
        return RecordResult::Shape;
    }

    View m_body;
    double m_resolution = 0;
    Reach m_reach;
    QPointF m_p1;
    QPointF m_p2;
    GkShape *m_shape = nullptr;
};

GkMeasureBlock::Status damaged(QString *error, QString const &why)
{
    if (error) {
        *error = why;
    }
    return GkMeasureBlock::Damaged;
}

} // namespace

// The result points to the same shapes and keeps their order; nothing is copied or taken over.
QList<GkShape *> GkMeasureBlock::storable(QList<GkShape *> const &shapes)
{
    QList<GkShape *> kept;
    for (GkShape *s : shapes) {
        if (isStorable(s)) {
            kept.append(s);
        }
    }
    return kept;
}

int GkMeasureBlock::recordSize(eShapeType type, int pointCount, int textUnits)
{
    const qint64 n = recordSize64(type, pointCount, textUnits);
    return n <= std::numeric_limits<int>::max() ? int(n) : -1;
}

qint64 GkMeasureBlock::bodySize(QList<GkShape *> const &storableShapes)
{
    qint64 total = kBodyHeaderSize;
    for (GkShape const *s : storableShapes) {
        total += recordSize64(s->m_eType, s->m_pts.size(), textUnitsOf(s));
        // Checked after each record, with room left for the prefix, so that the whole value still
        // fits an int.
        if (total > std::numeric_limits<int>::max() - kPrefixSize) {
            return -1;
        }
    }
    return total;
}

QByteArray GkMeasureBlock::recordHeader(eShapeType type,
                                        QList<QPointF> const &pts,
                                        QColor const &color,
                                        QPointF const &labelDiff,
                                        int width,
                                        int textUnits)
{
    const KindCodes codes = kindCodes(type);
    // Only the rectangle, ellipse, line and text records name a second point in their header.
    const bool secondPoint = codes.recordClass == 3 || type == ST_TEXT;
    QByteArray out;
    out.reserve(kRecordHeaderSize);
    // The fields add up to 197 bytes, and Reader takes them by fixed offsets: class at 4, points
    // at 8 and 16, width at 32, colour at 40, label offset at 61.
    Writer w(out);
    w.i32(recordSize(type, pts.size(), textUnits));
    w.i32(codes.recordClass);
    w.pt(pts.value(0));
    w.pt(secondPoint ? pts.value(1) : pts.value(0));
    w.i32(type == ST_TEXT ? 0 : 1);
    w.i32(0);
    // Clamped to the range Reader accepts, so a written width is not dropped on reading.
    w.i32(qBound(0, width, kMaxPenWidth));
    w.i32(1);
    w.i32(colorValue(color));
    w.i32(0);
    w.zero(12);
    w.u8(quint8(codes.subKind));
    w.pt(labelDiff);
    w.zero(128);
    return out;
}

QByteArray GkMeasureBlock::digest(QByteArray const &value)
{
    if (value.size() < kTotalLengthAt) {
        return QByteArray();
    }
    // Covers the bytes from the length field to the end. The digest's own 16 bytes lie before
    // that, so it can be computed while they are still zero and checked later over the finished
    // value. fromRawData lets the hash read in place without a copy.
    return QCryptographicHash::hash(
        QByteArray::fromRawData(value.constData() + kTotalLengthAt, value.size() - kTotalLengthAt),
        QCryptographicHash::Md5);
}

QByteArray GkMeasureBlock::encode(QList<GkShape *> const &shapes, double resolution)
{
    const QList<GkShape *> list = storable(shapes);
    const qint64 body = bodySize(list);
    // Too large to store: the caller gets an empty array, not a cut-off block.
    if (body < 0) {
        return QByteArray();
    }
    // decode refuses a resolution that is not finite; 0 also makes writeClassPart store scale bars
    // in pixels.
    const double res = std::isfinite(resolution) ? resolution : 0.0;

    QByteArray out;
    out.reserve(int(kPrefixSize + body));
    out.append(reinterpret_cast<char const *>(kTagA), kIdSize);
    out.append(reinterpret_cast<char const *>(kTagB), kIdSize);
    out.append(kDigestSize, '\0');
    Writer w(out);
    // Counts from behind the first tag: the second tag's 16 bytes, the digest's 16 and this
    // field's 4 make 36. Without shapes the body is 156 bytes, the field 192 and the value 208.
    w.i32(qint32(36 + body));
    w.i32(1);
    w.i32(-1);
    w.i32(0);
    w.f64(res);
    w.i32(list.size());
    w.i32(1);
    w.zero(128);
    for (GkShape const *s : list) {
        // A text carries its point 0 where the other kinds carry their label offset.
        const QPointF label = s->m_eType == ST_TEXT ? s->m_pts.value(0) : s->m_labelDiff;
        out.append(
            recordHeader(s->m_eType, s->m_pts, s->m_color, label, s->m_iWidth, textUnitsOf(s)));
        writeClassPart(w, s, res);
    }
    Q_ASSERT(out.size() == kPrefixSize + body);
    // Comes last, since the digest covers the records; it replaces an equal number of bytes, so no
    // offset shifts.
    out.replace(kDigestAt, kDigestSize, digest(out));
    return out;
}

GkMeasureBlock::Status GkMeasureBlock::decode(QByteArray const &value,
                                              double *resolution,
                                              QList<GkShape *> *shapes,
                                              QString *error,
                                              QSize const &picture)
{
    const View all(value.constData(), value.size());
    // Without the first tag the value is some other data rather than a damaged block, and the
    // error text stays untouched. From here on each mismatch is Damaged.
    if (value.size() <= kIdSize || !all.equals(0, kTagA, kIdSize)) {
        return NotABlock;
    }
    if (value.size() > kMaxValueSize) {
        return damaged(error, QStringLiteral("the block is too large"));
    }
    if (value.size() < kPrefixSize + kBodyHeaderSize) {
        return damaged(error, QStringLiteral("the block is shorter than its header"));
    }
    if (!all.equals(kIdSize, kTagB, kIdSize)) {
        return damaged(error, QStringLiteral("the block has an unknown layout"));
    }
    qint32 total = 0;
    all.i32(kTotalLengthAt, total);
    if (total != value.size() - kIdSize) {
        return damaged(error, QStringLiteral("the block's length field does not match"));
    }
    // The size checks above make sure the digest has its 16 bytes and is not the empty result for
    // a short value.
    if (!all.equals(kDigestAt, digest(value).constData(), kDigestSize)) {
        return damaged(error, QStringLiteral("the block's checksum does not match"));
    }

    View body(nullptr, 0);
    all.sub(kPrefixSize, value.size() - kPrefixSize, body);
    double res = 0;
    qint32 count = 0;
    body.f64(12, res);
    body.i32(20, count);
    if (!std::isfinite(res)) {
        return damaged(error, QStringLiteral("the resolution is not a number"));
    }
    // A block without records carries only its resolution, whatever follows the header.
    if (count < 1) {
        if (resolution) {
            *resolution = res;
        }
        if (shapes) {
            shapes->clear();
        }
        return Decoded;
    }
    // Bounds the count by the smallest possible record: 400 bytes after the body header have room
    // for two records of 197, so a count of 3 is refused.
    if (count > (body.size() - kBodyHeaderSize) / kRecordHeaderSize) {
        return damaged(error, QStringLiteral("the record count %1 does not fit").arg(count));
    }

    QList<GkShape *> made;
    Reader reader(body, res, picture);
    qint64 pos = kBodyHeaderSize;
    for (qint32 i = 0; i < count; ++i) {
        GkShape *s = nullptr;
        QString why;
        const RecordResult r = reader.next(pos, &s, why);
        if (r == RecordResult::Fault) {
            // One fault rejects the whole block: the shapes made so far are freed, and the
            // caller's resolution and list stay as they were.
            qDeleteAll(made);
            return damaged(error, QStringLiteral("record %1: %2").arg(i).arg(why));
        }
        // A skipped record leaves s null, so the list may hold fewer shapes than the count says.
        if (s) {
            made.append(s);
        }
    }
    if (pos != body.size()) {
        qDeleteAll(made);
        return damaged(error, QStringLiteral("the block holds bytes after its last record"));
    }
    if (resolution) {
        *resolution = res;
    }
    // The caller owns the shapes from here. The list is replaced, and pointers it held before are
    // not deleted.
    if (shapes) {
        *shapes = made;
    } else {
        qDeleteAll(made);
    }
    return Decoded;
}
