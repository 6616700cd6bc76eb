/*
 * Draws the histogram curves with a low and a high marker and lets the user drag the markers.
 * setHistogram stores scaled copies of the bins, setHistogramChannel picks which curves and which
 * pair paintEvent shows, and the mouse handlers edit that same pair through dragTo. Painting, hit
 * test and dragging share one scale, level * width / 255, and must change together. levelChanged
 * goes out after a drag step and on choosing the merged view, but not from setLevel, so levels
 * shown that way are not echoed.
 */
#include "gkhistwidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace {

// From 3 on, channel and array numbers part: channel 3 is arrays 0 to 2 together, channel 4 is
// array 3.
constexpr int kChannelRgb = 3;
constexpr int kChannelGrey = 4;
constexpr int kGrabPixels = 3;
constexpr unsigned short kTopLevel = 255;

// Scales the bins of consecutive arrays by their common peak; an empty histogram stays flat
// instead of dividing by zero.
void normalise(float (*hist)[256], int arrays)
{
    double peak = 0.0;
    for (int a = 0; a < arrays; ++a) {
        for (int i = 0; i < 256; ++i) {
            peak = std::max(peak, double(hist[a][i]));
        }
    }
    if (std::fabs(peak) < double(FLT_MIN)) {
        peak = double(FLT_MIN);
    }
    // With a common peak of 400, a bin of 100 becomes 0.25 and the peak itself 1.
    for (int a = 0; a < arrays; ++a) {
        for (int i = 0; i < 256; ++i) {
            hist[a][i] = float(double(hist[a][i]) / peak);
        }
    }
}

} // namespace

GkHistWidget::GkHistWidget(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    // The cursor changes over a marker before any button is pressed.
    setMouseTracking(true);
}

void GkHistWidget::setHistogram(const float (*hist)[256])
{
    if (!hist) {
        return;
    }
    for (int a = 0; a < 4; ++a) {
        for (int i = 0; i < 256; ++i) {
            // A count is finite and not negative; anything else would poison the common scale
            // or draw outside the curve area.
            const float value = hist[a][i];
            m_fHist[a][i] = (std::isfinite(value) && value > 0.0f) ? value : 0.0f;
        }
    }
    normalise(m_fHist, 3);
    normalise(m_fHist + 3, 1);
    update();
}

void GkHistWidget::setHistogramChannel(unsigned char channel)
{
    // There is no pair and no array for anything beyond grey.
    if (channel > kChannelGrey) {
        return;
    }
    m_ucChannel = channel;
    if (channel == kChannelRgb) {
        // Finds the range that covers all three pairs, starting from the opposite ends so that the
        // first pair sets both. Pairs 10-200, 20-250 and 5-180 become 5-250 in each; the separate
        // values are gone when a single colour is shown again.
        unsigned short low = kTopLevel;
        unsigned short high = 0;
        for (int a = 0; a < 3; ++a) {
            low = std::min(low, m_usLevel[a][LOW]);
            high = std::max(high, m_usLevel[a][HIGH]);
        }
        for (int a = 0; a < 3; ++a) {
            m_usLevel[a][LOW] = low;
            m_usLevel[a][HIGH] = high;
        }
        // The pairs may just have changed without a drag, so the receivers are told.
        emitLevels();
    }
    update();
}

void GkHistWidget::setLevel(const unsigned short *low, const unsigned short *high)
{
    // Levels are bin numbers: anything above the last bin would put a marker outside the widget
    // and out of the mouse's reach.
    for (int a = 0; a < 4; ++a) {
        // A null array leaves its half of the pairs as it was.
        if (low) {
            m_usLevel[a][LOW] = std::min(low[a], kTopLevel);
        }
        if (high) {
            m_usLevel[a][HIGH] = std::min(high[a], kTopLevel);
        }
    }
    update();
}

unsigned short GkHistWidget::lowLevel(int array) const
{
    return (array >= 0 && array < 4) ? m_usLevel[array][LOW] : 0;
}

unsigned short GkHistWidget::highLevel(int array) const
{
    return (array >= 0 && array < 4) ? m_usLevel[array][HIGH] : 0;
}

// Gives the scaled height from 0 to 1, not the count that was passed in; a position out of range
// reads as 0.
float GkHistWidget::bin(int array, int index) const
{
    if (array < 0 || array >= 4 || index < 0 || index >= 256) {
        return 0.0f;
    }
    return m_fHist[array][index];
}

int GkHistWidget::shownPair() const
{
    if (m_ucChannel == kChannelGrey) {
        return 3;
    }
    if (m_ucChannel == kChannelRgb) {
        return 2;
    }
    return m_ucChannel;
}

bool GkHistWidget::nearLevel(int x, int level) const
{
    // At width 510, level 100 stands at pixel 200: 198 to 202 grab it, 197 and 203 do not.
    return std::fabs(double(level) * width() / 255.0 - x) < kGrabPixels;
}

void GkHistWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    const QFontMetrics metrics = fontMetrics();
    const int f = metrics.height();
    // One text line below the axis is kept for the numbers; the curves fill what is above.
    const int base = h - f;
    painter.fillRect(rect(), Qt::white);

    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(0, base, w, base);
    for (const int value : { 0, 50, 100, 150, 200, 255 }) {
        const int x = value * w / 255;
        painter.drawLine(x, base, x, h - (2 * f) / 3);
        const QString number = QString::number(value);
        const int textWidth = metrics.horizontalAdvance(number);
        int left = x - textWidth / 2;
        if (value == 0) {
            left = 0;
        } else if (value == 255) {
            left = w - textWidth;
        }
        painter.drawText(QRect(left, base, textWidth, f), Qt::AlignCenter, number);
    }

    static const QColor colours[4] = { QColor(255, 0, 0, 100),
                                       QColor(0, 255, 0, 100),
                                       QColor(0, 0, 255, 100),
                                       QColor(192, 192, 192, 100) };
    auto drawCurve = [&](int array) {
        QPolygonF curve;
        curve.reserve(258);
        for (int i = 0; i < 256; ++i) {
            curve << QPointF(double(i) * w / 255.0, (1.0 - m_fHist[array][i]) * base);
        }
        // Two corners on the axis close the outline, so the area under the curve is filled; with
        // the 256 bins they make the 258 points reserved.
        curve << QPointF(w, base) << QPointF(0, base);
        painter.setPen(colours[array]);
        painter.setBrush(QBrush(colours[array], Qt::SolidPattern));
        painter.drawPolygon(curve, Qt::OddEvenFill);
    };
    if (m_ucChannel == kChannelRgb) {
        drawCurve(0);
        drawCurve(1);
        drawCurve(2);
    } else if (m_ucChannel == kChannelGrey) {
        drawCurve(3);
    } else if (m_ucChannel < 3) {
        drawCurve(m_ucChannel);
    }

    const int pair = shownPair();
    auto drawMarker = [&](int which, const QColor &colour) {
        const double x = double(m_usLevel[pair][which]) * w / 255.0;
        painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(QPointF(x, 0), QPointF(x, h - f / 2.0));
        const QString number = QString::number(m_usLevel[pair][which]);
        const int textWidth = metrics.horizontalAdvance(number);
        const double top = (h - f) / 2.0;
        // Both numbers stand on the inner side of their lines, which keeps them in the widget at
        // levels 0 and 255.
        if (which == LOW) {
            painter.drawText(
                QRectF(x + 2, top, textWidth, f), Qt::AlignLeft | Qt::AlignVCenter, number);
        } else {
            painter.drawText(QRectF(x - 2 - textWidth, top, textWidth, f),
                             Qt::AlignRight | Qt::AlignVCenter,
                             number);
        }
    };
    drawMarker(LOW, QColor(255, 0, 255));
    drawMarker(HIGH, QColor(0, 255, 255));
}

void GkHistWidget::mousePressEvent(QMouseEvent *event)
{
    // Without a width there is no position to turn into a level.
    if (event->button() != Qt::LeftButton || width() <= 0) {
        return;
    }
    const int x = qRound(event->localPos().x());
    const int pair = shownPair();
    // When both markers are in reach the low one wins, so that a closed range can be opened.
    if (nearLevel(x, m_usLevel[pair][LOW])) {
        m_bDragLow = true;
        m_bDragHigh = false;
    } else if (nearLevel(x, m_usLevel[pair][HIGH])) {
        m_bDragLow = false;
        m_bDragHigh = true;
    }
}

void GkHistWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int w = width();
    const int x = qRound(event->localPos().x());
    // Outside the widget the marker stays at its last level, but the drag goes on when the mouse
    // returns.
    if (w <= 0 || x < 0 || x > w) {
        return;
    }
    const int pair = shownPair();
    if (nearLevel(x, m_usLevel[pair][LOW]) || nearLevel(x, m_usLevel[pair][HIGH])) {
        setCursor(Qt::SizeHorCursor);
    } else {
        setCursor(Qt::ArrowCursor);
    }
    // Low is tried before high: a high marker dragged below the low one becomes the low marker and
    // is followed from the next move on.
    if (m_bDragLow) {
        dragTo(x, LOW);
    }
    // A low marker just dragged past the high one is now the high marker and takes the same
    // position once more.
    if (m_bDragHigh) {
        dragTo(x, HIGH);
    }
    QWidget::mouseMoveEvent(event);
}

void GkHistWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_bDragLow = false;
    m_bDragHigh = false;
}

// Needs a width above 0, which mouseMoveEvent has checked. At width 510, x 300 gives level 150;
// fractions are cut off. If the pair was 100-150 and the low marker goes to 180, the swap makes it
// 150-180 and hands the drag to the high marker, so a drag leaves low at or below high.
void GkHistWidget::dragTo(int x, int which)
{
    const int pair = shownPair();
    unsigned short *levels = m_usLevel[pair];
    levels[which] = static_cast<unsigned short>(std::clamp(x * 255 / width(), 0, 255));
    if (levels[LOW] > levels[HIGH]) {
        std::swap(levels[LOW], levels[HIGH]);
        std::swap(m_bDragLow, m_bDragHigh);
    }
    // In the merged view the three colour pairs move together.
    if (m_ucChannel == kChannelRgb) {
        for (int a = 0; a < 3; ++a) {
            m_usLevel[a][LOW] = levels[LOW];
            m_usLevel[a][HIGH] = levels[HIGH];
        }
    }
    update();
    emitLevels();
}

void GkHistWidget::emitLevels()
{
    // Copies, as the signal hands out writable pointers: a receiver that writes to them does not
    // change the widget's levels. All four pairs go out, the ones not shown included.
    ushort low[4];
    ushort high[4];
    for (int a = 0; a < 4; ++a) {
        low[a] = m_usLevel[a][LOW];
        high[a] = m_usLevel[a][HIGH];
    }
    emit levelChanged(low, high);
}
