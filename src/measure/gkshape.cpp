/*
 * Implements the common base of the measuring shapes: storage of points, hit testing, moving,
 * label text and painting. m_pts is the source of truth; updateExternShape and updateDistPts
 * rebuild the derived points after a change, and refreshRegion marks the cached hit region as
 * stale. isMoved rebuilds that region lazily, first as bounds and then exactly. paintShape
 * prepares font and pen, lets the subclass draw through paintShapePrivate and adds the handles.
 * Points are kept in picture coordinates, and the shared m_offset is added only when drawing.
 */
#include "gkshape.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dashedboxstamp.h"
#include "gkmeasureenv.h"
#include "measurevocabulary.h"

// These three are shared by all shapes: the shift applied in painting, and the picture's width and
// height that limit moves, labels and regions.
QPointF GkShape::m_offset;
double GkShape::m_fW = 0;
double GkShape::m_fH = 0;

namespace {

// Without a picture size, regions are still limited to a large picture's extent.
constexpr double kUnknownExtent = 16384;
// The handle of a shape seen from very far away stays a sane size.
constexpr double kMaxHandle = 1 << 20;

QFont labelFont()
{
    // A font sized in pixels reports a point size of -1, so the first fitLabelFont with a usable
    // view scale replaces this size.
    QFont f = QGuiApplication::font();
    f.setPixelSize(20);
    return f;
}

// Scale of the current view, or 0 when there is none (or it is not usable).
double viewScale()
{
    const double s = measureViewScale();
    return std::isfinite(s) && s > 0 ? s : 0.0;
}

// Liang-Barsky: clips the segment a-b to r; false when nothing of it is inside.
bool clipSegment(QPointF &a, QPointF &b, const QRectF &r)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double t0 = 0, t1 = 1;
    // For each edge, p is the speed towards it and q the distance left to it. Clipping
    // (-10,5)-(10,5) to x 0..20, y 0..10 gives p = -20, 20, 0, 0 and q = -10, 30, 5, 5, so t0
    // becomes 0.5, t1 stays 1 and the result is (0,5)-(10,5).
    const double p[4] = { -dx, dx, -dy, dy };
    const double q[4]
        = { a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y() };
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge: dividing would fail, and it is either wholly
        // outside or not limited by this edge.
        if (p[i] == 0) {
            if (q[i] < 0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return false;
        }
    }
    // Both new ends are measured from the old start, which the next line overwrites.
    const QPointF start = a;
    a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    return true;
}

} // namespace

bool isFinitePoint(QPointF const &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

GkShape::GkShape(eShapeType type)
    : m_eType(type)
    , m_font(labelFont())
{
    const tagShapeProperty pen = measureDefaultPen(type);
    m_iWidth = pen.width;
    m_eStyle = pen.style;
    m_color = pen.color;
}

// Takes over the geometry and the state of the hit region. The points saved by backupPts and the
// caches for label texts, metrics and layouts are not taken over; the caches fill again on demand.
GkShape::GkShape(GkShape const *other)
    : m_eType(other->m_eType)
    , m_font(other->m_font)
    , m_labelDiff(other->m_labelDiff)
    , m_region(other->m_region)
    , m_hitBounds(other->m_hitBounds)
    , m_bRegionBuilt(other->m_bRegionBuilt)
    , m_name(other->m_name)
    , m_eStyle(other->m_eStyle)
    , m_bDirty(other->m_bDirty)
    , m_bVisible(other->m_bVisible)
    , m_bLock(other->m_bLock)
    , m_bFocus(other->m_bFocus)
    , m_iWidth(other->m_iWidth)
    , m_pts(other->m_pts)
    , m_distPts(other->m_distPts)
    , m_externPts(other->m_externPts)
    , m_resizeRects(other->m_resizeRects)
    , m_shapeLabel(other->m_shapeLabel)
    , m_showLabel(other->m_showLabel)
    , m_color(other->m_color)
{ }

GkShape::~GkShape() = default;

// Hit testing in two stages, cheap bounds first and the exact region second. A changed shape is
// tested against its new outline only once m_bDirty is set, as refreshRegion does.
bool GkShape::isMoved(QPointF const &p)
{
    if (!m_bVisible || m_bLock || !isFinitePoint(p)) {
        return false;
    }
    if (m_bDirty) {
        // Only the bounds are taken now; the region itself is built when a point first falls
        // inside them, so that a hover over many new shapes builds only those it comes near.
        m_hitBounds = hitBounds(5);
        m_region = QRegion();
        m_bRegionBuilt = false;
        m_bDirty = false;
    }
    // This shortcut is correct only while the bounds enclose the whole region; a subclass that
    // extends getUpdateRegion beyond its points has to extend outlineBounds or getDrawRect too.
    if (!m_hitBounds.contains(p)) {
        return false;
    }
    if (!m_bRegionBuilt) {
        m_region = getUpdateRegion(5);
        m_bRegionBuilt = true;
    }
    return m_region.contains(p.toPoint());
}

bool GkShape::isResized(QPointF const &p) const
{
    if (!m_bVisible || m_bLock) {
        return false;
    }
    // Uses the handles left by the last getResizeRects call, which painting a focused shape makes;
    // they are not recomputed here.
    for (const QRectF &r : m_resizeRects) {
        if (r.contains(p)) {
            return true;
        }
    }
    return false;
}

void GkShape::moveDiff(QPointF const &d)
{
    if (!isFinitePoint(d)) {
        return;
    }
    // The shape stays inside the picture: the move stops at its edges.
    const QPointF shift = adjustDiff(d, getInsets(m_pts));
    for (QPointF &p : m_pts) {
        p += shift;
    }
    // Derived points come before the label: a label root may depend on them, as in GkParallel, and
    // adjustLabel needs the label's final place.
    updateExternShape();
    updateDistPts();
    adjustLabel();
}

void GkShape::setPt(int i, QPointF const &p)
{
    // An index equal to the count appends, which is how a shape grows while it is drawn. Anything
    // beyond is ignored, so no gaps can arise.
    if (i < 0 || i > m_pts.size()) {
        return;
    }
    if (i == m_pts.size()) {
        m_pts.append(p);
    } else {
        m_pts[i] = p;
    }
}

QRectF GkShape::getDrawRect() const
{
    return getInsets(m_pts);
}

QList<QRectF> GkShape::getResizeRects()
{
    m_resizeRects.clear();
    for (const QPointF &p : m_pts) {
        // Handle i belongs to point i here; a subclass with other handles defines its own order.
        m_resizeRects.append(handleRect(p));
    }
    return m_resizeRects;
}

QRect GkShape::getLabelUpdateRect() const
{
    return QRect(0, 0, 0, 0);
}

QPointF GkShape::getLabelRoot() const
{
    return QPointF(0, 0);
}

QPointF GkShape::getDistPt(int i) const
{
    return i >= 0 && i < m_distPts.size() ? m_distPts.at(i) : QPointF(0, 0);
}

// In this group of getters -1 means that the shape has no such quantity. Subclasses override the
// ones they measure and also return -1 while points are missing.
double GkShape::getLength() const
{
    return -1;
}

double GkShape::getWidth() const
{
    return -1;
}

QPointF GkShape::getCenterPt() const
{
    return getDrawRect().center();
}

QString GkShape::getText() const
{
    return QString();
}

void GkShape::setText(QString const &) { }

void GkShape::updateExternShape() { }

void GkShape::updateDistPts() { }

double GkShape::getAngle() const
{
    return -1;
}

double GkShape::getLongAxis() const
{
    return -1;
}

double GkShape::getShortAxis() const
{
    return -1;
}

double GkShape::getDiameter() const
{
    return -1;
}

double GkShape::getDiameter2() const
{
    return -1;
}

double GkShape::getPerimeter() const
{
    return -1;
}

double GkShape::getArea() const
{
    return -1;
}

double GkShape::getLength2() const
{
    return -1;
}

double GkShape::getDistance() const
{
    return -1;
}

QPointF GkShape::getStartPt() const
{
    return QPointF(0, 0);
}

QPointF GkShape::getEndPt() const
{
    return QPointF(0, 0);
}

QPointF GkShape::getPosition() const
{
    return QPointF(0, 0);
}

QPointF GkShape::getPt(int i) const
{
    return i >= 0 && i < m_pts.size() ? m_pts.at(i) : QPointF(0, 0);
}

QPointF GkShape::getExternPt(int i) const
{
    return i >= 0 && i < m_externPts.size() ? m_externPts.at(i) : QPointF(0, 0);
}

void GkShape::popBackPt()
{
    if (!m_pts.isEmpty()) {
        m_pts.removeLast();
    }
}

void GkShape::backupPts()
{
    // The label shift is saved together with the points, since moveDiff can change both.
    m_backupPts = m_pts;
    m_backupLabelDiff = m_labelDiff;
}

// Maps each point p to o + s * p: with s = 2 and o = (10, 0), the point (5, 5) becomes (20, 10).
// Derived points are recomputed instead of mapped, and m_labelDiff keeps its value.
void GkShape::setScaleAndOffset(double const &s, QPointF const &o)
{
    for (QPointF &p : m_pts) {
        p = o + s * p;
    }
    updateExternShape();
    updateDistPts();
    refreshRegion();
}

QRectF GkShape::handleRect(QPointF const &p) const
{
    int half = 4;
    const double scale = viewScale();
    if (scale > 0) {
        // The handle is about 8 screen pixels wide: at scale 2 half is 2, at scale 0.5 it is 8.
        // The cap is applied before the cast so that a tiny scale cannot exceed the range of int.
        half = static_cast<int>(std::min(8.0 / scale, kMaxHandle)) / 2;
    }
    return QRectF(p.x() - half, p.y() - half, 2.0 * half, 2.0 * half);
}

int GkShape::getResizeHandleIndex(QPointF const &p) const
{
    // Where handles overlap the lowest index wins. As in isResized, the rectangles are those of
    // the last getResizeRects call.
    for (int i = 0; i < m_resizeRects.size(); ++i) {
        if (m_resizeRects.at(i).contains(p)) {
            return i;
        }
    }
    return -1;
}

bool GkShape::isLabelMoved(QPointF const &p) const
{
    if (!m_bVisible || m_bLock || !isFinitePoint(p)) {
        return false;
    }
    const QRect r = getLabelUpdateRect();
    const QRectF rf(r);
    // Frame and point are compared by whole pixels: with the left edge at 10, a point at x = 10.7
    // counts as on the frame and one at 11.2 does not. long long leaves room for coordinates far
    // outside int.
    const auto trunc = [](double v) { return static_cast<long long>(v); };
    // Points on the frame itself do not grab the label.
    if (trunc(p.y()) == trunc(rf.y() + rf.height()) || trunc(p.x()) == trunc(rf.x() + rf.width())
        || trunc(p.x()) == trunc(rf.x()) || trunc(p.y()) == trunc(rf.y())) {
        return false;
    }
    return rf.contains(p);
}

// Shifts the label back into the picture through m_labelDiff; the shape itself does not move. In a
// picture 500 wide, a label from 450 to 530 moves left by 30.
void GkShape::adjustLabel()
{
    const QRect r = getLabelUpdateRect();
    // A rectangle without width and height is the sign for "no label" throughout this class.
    if (r.width() == 0 && r.height() == 0) {
        return;
    }
    double ax = 0, ay = 0;
    const double right = double(r.x()) + r.width();
    const double bottom = double(r.y()) + r.height();
    // The right and bottom edges are tested first, so a label larger than the picture ends up
    // aligned to them.
    if (right > m_fW) {
        ax = m_fW - right;
    } else if (r.x() < 0) {
        ax = -r.x();
    }
    if (bottom > m_fH) {
        ay = m_fH - bottom;
    } else if (r.y() < 0) {
        ay = -r.y();
    }
    m_labelDiff += QPointF(ax, ay);
}

void GkShape::hFlip(QPointF &p) const
{
    // Mirrored about the middle of the pixel columns: the first column and the last swap.
    p.setX(m_fW - 1 - p.x());
}

void GkShape::vFlip(QPointF &p) const
{
    p.setY(m_fH - 1 - p.y());
}

void GkShape::hFlip()
{
    // Only the points are mirrored. Derived points follow from them, and m_labelDiff is kept, so
    // the label stays on the same side of its root.
    for (QPointF &p : m_pts) {
        hFlip(p);
    }
    updateExternShape();
    updateDistPts();
    refreshRegion();
}

void GkShape::vFlip()
{
    for (QPointF &p : m_pts) {
        vFlip(p);
    }
    updateExternShape();
    updateDistPts();
    refreshRegion();
}

void GkShape::refreshRegion()
{
    // Only a focused, visible and unlocked shape is marked; the others keep their cached region.
    // The rebuilding itself waits for the next isMoved.
    if (m_bFocus && !m_bLock && m_bVisible) {
        m_bDirty = true;
    }
}

QString GkShape::getLabelName(eLabel label) const
{
    // Without a name getLabelText leaves out the " = " as well, so these shapes show just the
    // value and its unit.
    if (m_eType == ST_SCALEBAR || m_eType == ST_CALIBRATION) {
        return QString();
    }
    switch (label) {
    case LB_PERIMETER:
        return QStringLiteral("P");
    case LB_AREA:
        return QStringLiteral("A");
    case LB_LONGAXIS:
        return QStringLiteral("a");
    case LB_SHORTAXIS:
        return QStringLiteral("b");
    case LB_LENGTH:
        return QStringLiteral("L");
    case LB_DISTANCE:
        return QStringLiteral("D");
    case LB_DIAMETER:
        return QStringLiteral("d");
    case LB_WIDTH:
        return QStringLiteral("W");
    default:
        return QString();
    }
}

// Lengths are scaled by the ratio, areas by its square and angles not at all: at 0.5 a length of
// 10 becomes 5 and an area of 100 becomes 25. Index 2 selects the second length or diameter.
void GkShape::labelQuantity(eLabel label, int index, double &a, double &b) const
{
    const double r = pixel2UnitRatio();
    a = 0;
    // Only the position uses b, but getLabelText compares it in every case, so it needs a defined
    // value.
    b = 0;
    switch (label) {
    case LB_PERIMETER:
        a = getPerimeter() * r;
        break;
    case LB_AREA:
        a = getArea() * r * r;
        break;
    case LB_LONGAXIS:
        a = getLongAxis() * r;
        break;
    case LB_SHORTAXIS:
        a = getShortAxis() * r;
        break;
    case LB_LENGTH:
        a = (index == 2 ? getLength2() : getLength()) * r;
        break;
    case LB_POSITION: {
        const QPointF p = getPosition();
        a = p.x() * r;
        b = p.y() * r;
        break;
    }
    case LB_ANGLE:
        a = getAngle();
        break;
    case LB_DISTANCE:
        a = getDistance() * r;
        break;
    case LB_DIAMETER:
        a = (index == 2 ? getDiameter2() : getDiameter()) * r;
        break;
    case LB_WIDTH:
        a = getWidth() * r;
        break;
    default:
        break;
    }
}

QString GkShape::labelValueOf(eLabel label, double a, double b)
{
    const auto num = [](double v) { return QString::number(v, 'f', 2); };
    switch (label) {
    case LB_POSITION:
        return QLatin1Char('(') + num(a) + QLatin1Char(',') + num(b) + QLatin1Char(')');
    case LB_ANGLE:
        return num(a) + QString(QChar(0x00B0));
    case LB_PERIMETER:
    case LB_AREA:
    case LB_LONGAXIS:
    case LB_SHORTAXIS:
    case LB_LENGTH:
    case LB_DISTANCE:
    case LB_DIAMETER:
    case LB_WIDTH:
        return num(a);
    default:
        return QString();
    }
}

QString GkShape::getLabelValue(eLabel label, int index) const
{
    double a, b;
    labelQuantity(label, index, a, b);
    return labelValueOf(label, a, b);
}

// Keeps one finished text for each pair of label and index, and builds it again only when a value
// or the unit has changed. A length of 3 with index 2 and the unit string mm reads " L2 = 3.00 mm
// ".
QString GkShape::getLabelText(eLabel label, int index) const
{
    double a, b;
    labelQuantity(label, index, a, b);
    QString unit = getUnitStr(static_cast<eUnit>(getUnit()));
    // The same bits give the same digits (-0 and 0 do not).
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    LabelText *kept = nullptr;
    for (LabelText &t : m_labelTexts) {
        if (t.label == label && t.index == index) {
            if (same(t.a, a) && same(t.b, b) && t.unit == unit) {
                return t.text;
            }
            kept = &t;
            break;
        }
    }
    if (!kept) {
        m_labelTexts.append(LabelText { label, index, 0, 0, QString(), QString() });
        // The pointer is taken after the append, which may move the list's elements.
        kept = &m_labelTexts.last();
    }
    kept->a = a;
    kept->b = b;
    // Stored before the square sign is added below, so that the next call compares it with the
    // plain unit string.
    kept->unit = unit;

    QString name = getLabelName(label);
    if (!name.isEmpty() && index > 0) {
        name += QString::number(index);
    }
    if (label == LB_AREA) {
        unit += QChar(0x00B2);
    }
    QString text = QStringLiteral(" ") + name;
    if (!name.isEmpty()) {
        text += QStringLiteral(" = ");
    }
    text += labelValueOf(label, a, b);
    if (label != LB_ANGLE) {
        text += QLatin1Char(' ') + unit;
    }
    kept->text = text + QLatin1Char(' ');
    return kept->text;
}

// Measuring text is costly, so each line number keeps its last result until the text or the font
// changes. Lines beyond 15 share the last slot, which stays correct because the text is compared
// too.
QRectF GkShape::getLabelRect(QString const &text, int line) const
{
    const int slot = std::clamp(line, 0, 15);
    if (m_labelMetrics.size() <= slot) {
        m_labelMetrics.resize(slot + 1);
    }
    LabelMetrics &m = m_labelMetrics[slot];
    if (m.text != text || m.font != m_font || m.font.pointSizeF() != m_font.pointSizeF()) {
        const QFontMetricsF fm(m_font);
        m.text = text;
        m.font = m_font;
        m.width = fm.horizontalAdvance(text);
        m.height = 1.2 * fm.height();
    }
    const double w = m.width;
    const double h = m.height;
    const QPointF root = getLabelRoot();
    return QRectF(
        root.x() + m_labelDiff.x() - w / 2, root.y() + m_labelDiff.y() - h * (line + 1), w, h);
}

QRectF GkShape::regionBounds(int pad) const
{
    // The margin keeps hit bands at the picture's edge whole. Pad 5 gives 12, so a picture of 100
    // x 80 yields a rectangle of 124 x 104 starting at (-12, -12).
    const double margin = 2.0 * pad + 2.0;
    const double w = m_fW > 0 ? m_fW : kUnknownExtent;
    const double h = m_fH > 0 ? m_fH : kUnknownExtent;
    return QRectF(-margin, -margin, w + 2 * margin, h + 2 * margin);
}

QRect GkShape::boundedAlignedRect(QRectF const &r, int pad) const
{
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width())
        || !std::isfinite(r.height())) {
        return QRect();
    }
    // Clipping is done in double, before the conversion, so that the whole-pixel result cannot
    // overflow.
    const QRectF clipped = r.normalized().intersected(regionBounds(pad));
    if (clipped.isEmpty()) {
        return QRect();
    }
    return clipped.toAlignedRect();
}

QRegion GkShape::boundedEllipse(QRectF const &r, int pad) const
{
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width())
        || !std::isfinite(r.height()) || r.width() <= 0 || r.height() <= 0) {
        return QRegion();
    }
    const QRectF bounds = regionBounds(pad);
    if (bounds.contains(r)) {
        return QRegion(r.toRect(), QRegion::Ellipse);
    }
    // Reaching beyond the picture (a huge or far-away shape): only the rows inside it are built,
    // one span per row from the ellipse's equation.
    const double cx = r.center().x(), cy = r.center().y();
    const double rx = r.width() / 2, ry = r.height() / 2;
    const int top = static_cast<int>(std::floor(std::max(r.top(), bounds.top())));
    const int bottom = static_cast<int>(std::ceil(std::min(r.bottom(), bounds.bottom())));
    QVector<QRect> rows;
    for (int y = top; y < bottom; ++y) {
        // Each row is sampled at its middle. With centre 0 and both radii 10, row 5 has dy = 0.55
        // and half of about 8.35, which gives the span from -9 to 9.
        const double dy = (y + 0.5 - cy) / ry;
        if (std::fabs(dy) > 1) {
            continue;
        }
        const double half = rx * std::sqrt(1 - dy * dy);
        const double left = std::max(std::floor(cx - half), bounds.left());
        const double right = std::min(std::ceil(cx + half), bounds.right());
        if (right > left) {
            rows.append(QRect(static_cast<int>(left), y, static_cast<int>(right - left), 1));
        }
    }
    QRegion region;
    // setRects requires rectangles sorted from top to bottom without overlap; one span for each
    // rising y meets that.
    region.setRects(rows.constData(), rows.size());
    return region;
}

QRegion GkShape::ringRegion(QRectF const &box, int pad) const
{
    const QRectF outer = alignedOutwards(box.adjusted(-pad, -pad, pad, pad));
    const QRectF inner = outer.adjusted(2 * pad, 2 * pad, -2 * pad, -2 * pad);
    QRegion ring = boundedEllipse(outer, pad);
    // A box no more than about 2 x pad across leaves no hole, so a small ellipse is hit over its
    // whole area.
    if (inner.width() > 0 && inner.height() > 0) {
        ring -= boundedEllipse(inner, pad);
    }
    return ring;
}

QRegion GkShape::lineRegion(QPointF const &p1, QPointF const &p2, int pad) const
{
    if (!isFinitePoint(p1) || !isFinitePoint(p2)) {
        return QRegion();
    }
    QPointF a = p1, b = p2;
    // Only the part of the segment near the picture matters: the rest would cost time and memory
    // and may lie beyond what whole pixels can hold.
    if (!clipSegment(a, b, regionBounds(pad).adjusted(-pad, -pad, pad, pad))) {
        return QRegion();
    }
    const QPointF e = a.x() < b.x() ? a : b;
    const QPointF h = a.x() < b.x() ? b : a;
    // An axis-parallel segment gives a plain rectangle. This branch also catches a segment of no
    // length, which would otherwise divide by zero below.
    if (std::fabs(e.x() - h.x()) < 1e-6 || std::fabs(e.y() - h.y()) < 1e-6) {
        const QRectF r(QPointF(std::min(e.x(), h.x()) - pad, std::min(e.y(), h.y()) - pad),
                       QPointF(std::max(e.x(), h.x()) + pad, std::max(e.y(), h.y()) + pad));
        return QRegion(boundedAlignedRect(r, pad));
    }
    const double dx = h.x() - e.x(), dy = h.y() - e.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    // Two vectors of length pad, one along the segment and one at right angles to it. For
    // (0,0)-(30,40) with pad 5 they are (3, 4) and (-4, 3), so the band begins with the corners
    // (-7, -1) and (1, -7).
    const QPointF along(pad * dx / length, pad * dy / length);
    const QPointF across(-pad * dy / length, pad * dx / length);
    QPolygonF band;
    band << e - along + across << e - along - across << h + along - across << h + along + across;
    return QRegion(band.toPolygon(), Qt::OddEvenFill);
}

QPen GkShape::getPen() const
{
    QPen pen(m_color);
    double width = m_iWidth;
    const double scale = viewScale();
    // Width 0 means one screen pixel: at scale 4 the pen is 0.25 wide. Without a view scale it
    // stays 0, which Qt draws as a one-pixel cosmetic pen.
    if (m_iWidth == 0 && scale > 0) {
        width = 1.0 / scale;
    }
    pen.setWidthF(width);
    switch (m_eStyle) {
    case PS_DASH:
        pen.setStyle(Qt::DashLine);
        break;
    case PS_DOT:
        pen.setStyle(Qt::DotLine);
        break;
    case PS_DASHDOT:
        pen.setStyle(Qt::DashDotLine);
        break;
    case PS_DASHDOTDOT:
        pen.setStyle(Qt::DashDotDotLine);
        break;
    default:
        pen.setStyle(Qt::SolidLine);
        break;
    }
    return pen;
}

void GkShape::paintShape(QPainter &painter)
{
    if (!m_bVisible) {
        return;
    }
    // Comes first, since the label rectangles used during painting are measured in m_font.
    fitLabelFont();
    // Setting a font resolves it anew and makes the next text reload its font engine; the
    // shapes of one paint share one label font.
    if (painter.font() != m_font) {
        painter.setFont(m_font);
    }
    // The painter's state is put back by hand: what a shape changes is its pen, its brush and
    // antialiasing, and a saved state costs a copy of all of it for every shape.
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setPen(getPen());
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A subclass may change pen, brush and antialiasing freely; any other painter state it touches
    // it has to restore itself.
    paintShapePrivate(painter);
    // The handles are drawn with the caller's setting, not the one chosen for the outline.
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    if (m_bFocus && !m_bLock) {
        paintHandles(painter);
    }
    painter.setPen(pen);
    painter.setBrush(brush);
}

// Paints the handles regardless of focus, lock and visibility, so the caller decides when they
// appear.
void GkShape::paintFocusRect(QPainter &painter)
{
    painter.save();
    paintHandles(painter);
    painter.restore();
}

void GkShape::paintHandles(QPainter &painter)
{
    static const QPen solid = [] {
        QPen pen(Qt::blue);
        pen.setWidth(0);
        pen.setStyle(Qt::SolidLine);
        return pen;
    }();
    static const QPen dashed = [] {
        QPen pen(solid);
        pen.setStyle(Qt::DashLine);
        return pen;
    }();
    painter.setPen(solid);
    painter.setBrush(Qt::NoBrush);
    // The handles in one call: the painter sets up its pen once for all of them.
    QVarLengthArray<QRectF, 16> handles;
    // This call also refreshes m_resizeRects, so that later hit tests match the handles on screen.
    for (const QRectF &r : getResizeRects()) {
        handles.append(r.translated(m_offset));
    }
    painter.drawRects(handles.constData(), handles.size());
    const QRect label = getLabelUpdateRect();
    if (!(label.width() == 0 && label.height() == 0)) {
        painter.setPen(dashed);
        drawDashedBox(painter, QRectF(label).translated(m_offset));
    }
}

void GkShape::getInfo(int const &index, tagShapeItem *item) const
{
    if (!item) {
        return;
    }
    const double r = pixel2UnitRatio();
    // A quantity too large for a double (from points far outside any picture) is reported missing
    // rather than infinite.
    const auto scaled = [](double v, double factor) {
        const double s = v * factor;
        return std::isfinite(s) ? s : -1.0;
    };
    const auto scaledPoint = [](QPointF p, double factor) {
        const QPointF s = p * factor;
        return isFinitePoint(s) ? s : QPointF(0, 0);
    };
    item->index = index;
    item->type = m_eType;
    item->name = m_name;
    item->visible = m_bVisible;
    item->lock = m_bLock;
    item->penWidth = m_iWidth;
    item->penStyle = m_eStyle;
    item->penColor = m_color;
    item->shapeLabel = m_shapeLabel;
    item->showLabel = m_showLabel;
    item->text = getText();
    item->startPt = scaledPoint(getStartPt(), r);
    item->endPt = scaledPoint(getEndPt(), r);
    item->centerPt = scaledPoint(getCenterPt(), r);
    item->width = scaled(getWidth(), r);
    item->length = scaled(getLength(), r);
    item->angle = scaled(getAngle(), 1.0);
    item->distance = scaled(getDistance(), r);
    item->diameter = scaled(getDiameter(), r);
    item->perimeter = scaled(getPerimeter(), r);
    // Area takes the squared ratio, whereas the angle above is passed with factor 1.
    item->area = scaled(getArea(), r * r);
}

double GkShape::getResolution() const
{
    return measureResolution();
}

int GkShape::getUnit() const
{
    return measureUnit();
}

double GkShape::pixel2UnitRatio() const
{
    const double resolution = getResolution();
    // Without a resolution the values stay in pixels.
    return resolution > 0 ? px2UnitRatio(resolution, static_cast<eUnit>(getUnit())) : 1.0;
}

QString GkShape::appendUnit(QString const &text) const
{
    return text + QLatin1Char(' ') + getUnitStr(static_cast<eUnit>(getUnit()));
}

QRectF GkShape::getInsets(QList<QPointF> const &pts) const
{
    // No points give an empty box at the origin, and one point gives a box without size at that
    // point.
    if (pts.isEmpty()) {
        return QRectF(0, 0, 0, 0);
    }
    double minX = pts.first().x(), maxX = minX, minY = pts.first().y(), maxY = minY;
    for (const QPointF &p : pts) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
}

void GkShape::setPenStyle(QPainter &painter, Qt::PenStyle style)
{
    QPen pen = painter.pen();
    pen.setStyle(style);
    painter.setPen(pen);
}

void GkShape::drawDashedLine(QPainter &painter, QPointF const &a, QPointF const &b) const
{
    painter.save();
    setPenStyle(painter, Qt::DashLine);
    painter.drawLine(shifted(a), shifted(b));
    painter.restore();
}

QPointF GkShape::adjustDiff(QPointF const &d, QRectF const &r) const
{
    double dx = d.x(), dy = d.y();
    // Cuts the move at the edge: in a picture 100 wide, a box ending at 90 asked to move by 20
    // moves by 10, and one starting at 5 asked to move by -8 moves by -5.
    if (r.right() + dx > m_fW) {
        dx = m_fW - r.right();
    } else if (r.left() + dx < 0) {
        dx = -r.left();
    }
    if (r.bottom() + dy > m_fH) {
        dy = m_fH - r.bottom();
    } else if (r.top() + dy < 0) {
        dy = -r.top();
    }
    return QPointF(dx, dy);
}

bool GkShape::straightBandContains(QPointF const &p, bool horizontal) const
{
    if (!m_bVisible || m_bLock || m_pts.size() < 2) {
        return false;
    }
    const QPointF a = m_pts[0], b = m_pts[1];
    // The band reaches 4 to either side of a straight line: (10,20)-(50,20) accepts y from 16 to
    // 24. Normalizing below allows for ends given in reverse order.
    const QRectF band = horizontal ? QRectF(QPointF(a.x(), a.y() - 4), QPointF(b.x(), b.y() + 4))
                                   : QRectF(QPointF(a.x() - 4, a.y()), QPointF(b.x() + 4, b.y()));
    return band.normalized().contains(p);
}

QRegion GkShape::unitedRegions(QVector<QRegion> regions)
{
    if (regions.isEmpty()) {
        return QRegion();
    }
    // Merges in pairs, for example 5 regions to 3, 2 and 1, so a region takes part in few unions
    // instead of one growing region being copied for each addition. An odd last one moves on
    // unchanged.
    while (regions.size() > 1) {
        QVector<QRegion> merged;
        merged.reserve((regions.size() + 1) / 2);
        for (int i = 0; i + 1 < regions.size(); i += 2) {
            merged.append(regions[i].united(regions[i + 1]));
        }
        if (regions.size() % 2) {
            merged.append(regions.last());
        }
        regions.swap(merged);
    }
    return regions.first();
}

QRectF GkShape::alignedOutwards(QRectF const &r)
{
    const QRectF n = r.normalized();
    // The result stays in double, so rounding works for coordinates beyond int as well: 1.2 to 3.1
    // becomes 1 to 4.
    return QRectF(QPointF(std::floor(n.left()), std::floor(n.top())),
                  QPointF(std::ceil(n.right()), std::ceil(n.bottom())));
}

QRect GkShape::limitedAlignedRect(QRectF const &r)
{
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width())
        || !std::isfinite(r.height())) {
        return QRect();
    }
    // With edges held within 2^28, the width and height are at most 2^29 and fit into int.
    static constexpr double kLimit = 1 << 28;
    const QRectF n = r.normalized();
    const auto limited = [](double v) { return std::clamp(v, -kLimit, kLimit); };
    const int left = static_cast<int>(std::floor(limited(n.left())));
    const int top = static_cast<int>(std::floor(limited(n.top())));
    const int right = static_cast<int>(std::ceil(limited(n.right())));
    const int bottom = static_cast<int>(std::ceil(limited(n.bottom())));
    return QRect(left, top, right - left, bottom - top);
}

QRect GkShape::labelLinesRect(QList<LabelLine> const &lines) const
{
    QRect united(0, 0, 0, 0);
    bool first = true;
    for (int n = 0; n < lines.size(); ++n) {
        const QRect r
            = limitedAlignedRect(getLabelRect(getLabelText(lines[n].label, lines[n].index), n));
        united = first ? r : united.united(r);
        first = false;
    }
    return united;
}

void GkShape::paintLabelLines(QPainter &painter, QList<LabelLine> const &lines) const
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::red));
    for (int n = 0; n < lines.size(); ++n) {
        const QString text = getLabelText(lines[n].label, lines[n].index);
        drawLabelText(painter, getLabelRect(text, n).translated(m_offset), text, n);
    }
}

void GkShape::drawLabelText(QPainter &painter,
                            QRectF const &rect,
                            QString const &text,
                            int line) const
{
    const int slot = std::clamp(line, 0, 15);
    if (m_labelLayouts.size() <= slot) {
        m_labelLayouts.resize(slot + 1);
    }
    LabelLayout &l = m_labelLayouts[slot];
    const QFont &font = painter.font();
    // The layout is built for the painter's font, so that font is compared rather than m_font.
    if (!l.layout || l.text != text || l.font != font || l.font.pointSizeF() != font.pointSizeF()) {
        // One line from the left at the top, as drawText lays out a text that does not wrap.
        auto layout = std::make_shared<QTextLayout>(text, font);
        // Keeps the shaped glyphs between draws, which is what makes holding on to the layout
        // worthwhile.
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine first = layout->createLine();
        if (first.isValid()) {
            first.setPosition(QPointF(0, 0));
        }
        layout->endLayout();
        l.text = text;
        l.font = font;
        l.layout = layout;
        l.height = first.isValid() ? first.ascent() + first.descent() : 0;
    }
    // drawText centres the line's height in the rectangle.
    l.layout->draw(&painter, QPointF(rect.x(), rect.y() + (rect.height() - l.height) / 2));
}

QRectF GkShape::outlineBounds() const
{
    // Starting from inverted limits means that left stays greater than right exactly when no
    // finite point was added.
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    const auto add = [&](QPointF const &p) {
        // A point that is not finite adds nothing, as it adds nothing to the region.
        if (isFinitePoint(p)) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
    };
    for (const QList<QPointF> *pts : { &m_pts, &m_distPts, &m_externPts }) {
        for (const QPointF &p : *pts) {
            add(p);
        }
    }
    // The drawn box counts too, as it can reach beyond the points, like the plus sign of GkPoint.
    const QRectF draw = getDrawRect();
    add(draw.topLeft());
    add(draw.bottomRight());
    if (left > right) {
        return QRectF();
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Unlike QRectF::united, this counts a rectangle without size by its position: the point (5, 5)
// and a box from 10 to 20 give 5 to 20. A rectangle with a corner that is not finite is left out.
QRectF GkShape::spanOf(QRectF const &a, QRectF const &b)
{
    if (!isFinitePoint(a.topLeft()) || !isFinitePoint(a.bottomRight())) {
        return b;
    }
    if (!isFinitePoint(b.topLeft()) || !isFinitePoint(b.bottomRight())) {
        return a;
    }
    const QRectF na = a.normalized(), nb = b.normalized();
    return QRectF(QPointF(std::min(na.left(), nb.left()), std::min(na.top(), nb.top())),
                  QPointF(std::max(na.right(), nb.right()), std::max(na.bottom(), nb.bottom())));
}

QRectF GkShape::arcBounds(QRectF const &ellipse, double startDeg, double spanDeg)
{
    // The angles are in degrees as QPainterPath takes them, anticlockwise from three o'clock; a
    // negative span runs clockwise.
    if (!std::isfinite(startDeg) || !std::isfinite(spanDeg) || !isFinitePoint(ellipse.topLeft())
        || !isFinitePoint(ellipse.bottomRight())) {
        return QRectF();
    }
    // The very path drawArc strokes: Qt draws an arc as cubic curves whose ends stand off the
    // true circle by up to about 0.05 % of its radius, many pixels on a large circle.
    const QRectF e = ellipse.normalized();
    QPainterPath path;
    path.arcMoveTo(e, startDeg);
    path.arcTo(e, startDeg, spanDeg);
    return path.boundingRect();
}

QRectF GkShape::hitBounds(int pad) const
{
    // A band's corners lie pad along and pad across from an end: up to 1.5 pad away on an axis,
    // and a pixel more once it is turned into whole pixels.
    const double grow = 1.5 * pad + 2.0;
    return outlineBounds().adjusted(-grow, -grow, grow, grow);
}

void GkShape::fitLabelFont()
{
    const double scale = viewScale();
    if (scale > 0) {
        // The labels keep their size on screen at every zoom.
        const double size = std::clamp(20.0 / scale, 0.5, 4000.0);
        // An unchanged font is left alone, so the metrics and layouts cached for it stay valid.
        if (m_font.pointSizeF() != size) {
            m_font.setPointSizeF(size);
        }
    }
}

// Encloses all that paintShape draws, in picture coordinates without m_offset. It is not const
// because it may adjust the label font.
QRectF GkShape::paintBounds()
{
    // The labels are measured in the font they are about to be painted in.
    fitLabelFont();
    const double scale = viewScale();
    const double devicePixel = scale > 0 ? 1.0 / scale : 1.0;
    // Half the pen, the antialiased edge, and the handles drawn around every point.
    const double pen = std::max<double>(m_iWidth, devicePixel);
    const double handle = handleRect(QPointF(0, 0)).width() / 2 + devicePixel;
    // A thick pen's joins and caps reach out by its width.
    const double grow = std::max(pen + 3 * devicePixel, handle) + 2 * devicePixel;
    QRectF r = outlineBounds().adjusted(-grow, -grow, grow, grow);
    const QRect label = getLabelUpdateRect();
    if (!(label.width() == 0 && label.height() == 0)) {
        // Glyphs may stand out of their advance by a few device pixels.
        const double g = 4 * devicePixel + 1;
        r = spanOf(r, QRectF(label).adjusted(-g, -g, g, g));
    }
    return r;
}
