#include "dashedboxstamp.h"

#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QTransform>
#include <QVector>

#include <cmath>
#include <memory>

namespace {

// Qt strokes a thin antialiased line in 1/64 pixel: the box's corners in those units decide
// every pixel, and a box moved by whole pixels paints the same pixels moved. The key is the
// corner's position within its pixel, the box's extent, and the pen's colour.
struct StampKey
{
    int fracX = 0;
    int fracY = 0;
    int width = 0;
    int height = 0;
    QRgb colour = 0;
    bool operator==(StampKey const &o) const
    {
        return fracX == o.fracX && fracY == o.fracY && width == o.width && height == o.height
            && colour == o.colour;
    }
};

uint qHash(StampKey const &k, uint seed = 0)
{
    return ::qHash(k.fracX | (k.fracY << 6), seed) ^ ::qHash(k.width * 65599 + k.height, seed)
        ^ ::qHash(k.colour, seed);
}

// The stroke as the pixels it blends in turn: each pixel takes at most two colours, where two
// sides meet. `first` holds every pixel's first colour, `second` the second one; blending the one
// picture and then the other does what the stroke does, pixel by pixel.
struct Stamp
{
    bool exact = false;
    QImage first;
    QImage second;
    // The parts of `second` that hold anything, one row each.
    QVector<QRect> secondRows;
};

// Room around the box in a stamp: an antialiased line touches the pixel on each side of it.
constexpr int kMargin = 2;
// Larger boxes are stroked: a label box is a few hundred pixels at most.
constexpr int kMaxExtentPx = 2048;
constexpr int kMaxStamps = 4096;

int toFixed(double v)
{
    // As the stroker turns a device coordinate into 1/64 pixel.
    return static_cast<int>(v * 64.);
}

// The size of the stamp of a box: the box at its sub-pixel place, with the margin around it.
QSize stampSize(StampKey const &key)
{
    return QSize(((key.fracX + key.width + 63) >> 6) + 2 * kMargin + 1,
                 ((key.fracY + key.height + 63) >> 6) + 2 * kMargin + 1);
}

std::shared_ptr<Stamp> makeStamp(QPen const &pen, StampKey const &key)
{
    auto stamp = std::make_shared<Stamp>();
    // Sums of 1/64 fractions, exact in floating point: the stroker finds the same key here.
    const double x1 = kMargin + key.fracX / 64.0;
    const double y1 = kMargin + key.fracY / 64.0;
    const double x2 = x1 + key.width / 64.0;
    const double y2 = y1 + key.height / 64.0;
    const QSize size = stampSize(key);
    const auto blank = [&](int count) {
        QImage image(size.width() * count, size.height(), QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        return image;
    };

    const QVector<qreal> dashes = pen.dashPattern();
    int patternLength = 0;
    for (qreal d : dashes) {
        patternLength += static_cast<int>(std::max(1., d * 64.));
    }
    if (patternLength <= 0) {
        return stamp;
    }
    // Five strokes side by side in one picture, whole stamp widths apart (which moves no pixel
    // within its stamp): the box as drawRect strokes it, then each side alone, its dashes
    // carried on from the sides before it as the closed outline carries them (top, right,
    // bottom, left; a side advances the pattern by its length).
    QImage strokes = blank(5);
    {
        QPainter p(&strokes);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(pen);
        p.drawRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)));
        const QPointF corners[4] = { { x1, y1 }, { x2, y1 }, { x2, y2 }, { x1, y2 } };
        const int advances[4] = { key.width, key.height, key.width, key.height };
        int offset = 0;
        for (int k = 0; k < 4; ++k) {
            QPen sidePen(pen);
            sidePen.setCapStyle(Qt::FlatCap);
            sidePen.setDashOffset(offset / 64.0);
            p.setPen(sidePen);
            const QPointF shift((k + 1) * size.width(), 0);
            p.drawLine(corners[k] + shift, corners[(k + 1) % 4] + shift);
            offset = (offset + advances[k]) % patternLength;
        }
    }

    stamp->first = blank(1);
    stamp->second = blank(1);
    const auto over = [](QRgb d, QRgb s) {
        // Source over in premultiplied bytes, rounded as the stroker rounds.
        const uint a = 255 - qAlpha(s);
        uint t = (d & 0xff00ff) * a;
        t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
        uint u = ((d >> 8) & 0xff00ff) * a;
        u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
        return s + ((t & 0xff00ff) | u);
    };
    for (int y = 0; y < size.height(); ++y) {
        const QRgb *w = reinterpret_cast<const QRgb *>(strokes.constScanLine(y));
        QRgb *f = reinterpret_cast<QRgb *>(stamp->first.scanLine(y));
        QRgb *s = reinterpret_cast<QRgb *>(stamp->second.scanLine(y));
        int rowLeft = -1, rowRight = -1;
        for (int x = 0; x < size.width(); ++x) {
            int count = 0;
            QRgb composed = 0;
            for (int k = 1; k <= 4; ++k) {
                const QRgb c = w[k * size.width() + x];
                if (c == 0) {
                    continue;
                }
                composed = over(composed, c);
                if (count == 0) {
                    f[x] = c;
                } else if (count == 1) {
                    s[x] = c;
                    rowLeft = rowLeft < 0 ? x : rowLeft;
                    rowRight = x;
                } else {
                    return stamp; // three sides on one pixel: a box too small to stamp
                }
                ++count;
            }
            // The sides must add up to the box as drawRect drew it, or the stamp is not used.
            if (composed != w[x]) {
                return stamp;
            }
        }
        if (rowLeft >= 0) {
            stamp->secondRows.append(QRect(rowLeft, y, rowRight - rowLeft + 1, 1));
        }
    }
    if (stamp->secondRows.isEmpty()) {
        stamp->second = QImage();
    }
    stamp->exact = true;
    return stamp;
}

bool stampable(QPainter &painter, QPen const &pen)
{
    if (!painter.testRenderHint(QPainter::Antialiasing) || pen.widthF() != 0
        || pen.style() != Qt::DashLine || pen.dashOffset() != 0
        || pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || painter.opacity() != 1.0) {
        return false;
    }
    // Only the raster engine on 32-bit pictures blends a stamp as it blends a stroke.
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image) {
        return false;
    }
    const QImage::Format format = static_cast<const QImage *>(engine->paintDevice())->format();
    return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
}

} // namespace

bool drawDashedBox(QPainter &painter, QRectF const &rect)
{
    const QPen &pen = painter.pen();
    const QTransform &device = painter.deviceTransform();
    // A whole-pixel translation keeps the stamp's place whole: the picture is blended unscaled.
    if (!stampable(painter, pen) || device.type() > QTransform::TxTranslate
        || device.dx() != std::floor(device.dx()) || device.dy() != std::floor(device.dy())) {
        painter.drawRect(rect);
        return false;
    }
    // The corners as the stroker takes them: mapped to the device, in 1/64 pixel.
    const QPointF topLeft = device.map(QPointF(rect.x(), rect.y()));
    const QPointF bottomRight
        = device.map(QPointF(rect.x() + rect.width(), rect.y() + rect.height()));
    const QPaintDevice *target = painter.paintEngine()->paintDevice();
    const double limit = kMaxExtentPx * 8;
    if (!(topLeft.x() >= kMargin + 1 && topLeft.y() >= kMargin + 1 && bottomRight.x() < limit
          && bottomRight.y() < limit)) {
        painter.drawRect(rect);
        return false;
    }
    const int left = toFixed(topLeft.x()), top = toFixed(topLeft.y());
    const int right = toFixed(bottomRight.x()), bottom = toFixed(bottomRight.y());
    const StampKey key { left & 63, top & 63, right - left, bottom - top, pen.color().rgba() };
    // Boxes narrower than two pixels have sides that share pixels beyond the corners.
    if (key.width < 128 || key.height < 128 || key.width > kMaxExtentPx * 64
        || key.height > kMaxExtentPx * 64) {
        painter.drawRect(rect);
        return false;
    }
    // Where the stamp lands in whole device pixels; it must lie inside the picture and the clip
    // (the stroker skips pixels outside either, and lines beyond the picture are cut first).
    const QPoint at((left >> 6) - kMargin, (top >> 6) - kMargin);
    const QRect covered(at, stampSize(key));
    const QRect inside
        = QRect(0, 0, target->width(), target->height())
              .intersected(QRect(0, 0, painter.device()->width(), painter.device()->height()))
              .adjusted(2, 2, -2, -2);
    if (!inside.contains(covered)) {
        painter.drawRect(rect);
        return false;
    }
    if (painter.hasClipping()) {
        const QRectF clip = device.mapRect(painter.clipBoundingRect());
        if (!clip.contains(QRectF(covered))) {
            painter.drawRect(rect);
            return false;
        }
    }

    // Kept per thread: shapes are also burnt into pictures away from the GUI thread.
    // A stamp costs several strokes to make: it is made when its box comes a second time, so a
    // box painted once is stroked once (an empty entry marks a box seen).
    thread_local QHash<StampKey, std::shared_ptr<Stamp>> stamps;
    auto found = stamps.find(key);
    if (found == stamps.end()) {
        if (stamps.size() >= kMaxStamps) {
            stamps.clear();
        }
        stamps.insert(key, nullptr);
        painter.drawRect(rect);
        return false;
    }
    if (!*found) {
        *found = makeStamp(pen, key);
    }
    const Stamp *stamp = found->get();
    if (!stamp->exact) {
        painter.drawRect(rect);
        return false;
    }
    // In logical coordinates the device translation takes back off; whole device pixels stay
    // whole, so each stamp pixel lands on the pixel the stroke would blend.
    const QPointF origin(at.x() - device.dx(), at.y() - device.dy());
    painter.drawImage(origin, stamp->first);
    for (const QRect &row : stamp->secondRows) {
        painter.drawImage(origin + QPointF(row.topLeft()), stamp->second, QRectF(row));
    }
    return true;
}
