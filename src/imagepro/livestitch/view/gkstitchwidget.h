// The canvas of a live-stitching run: while the run goes, the visible part of the growing mosaic
// read at screen scale from the blending engine, the live frame on top at its registered place,
// outlined in the colour of its registration quality, with a bar of its focus value and, while
// the mosaic grows, a busy text; track mode keeps the current frame in the middle. When the run
// ends the stitched area is copied out and shown, measured and saved like a still picture.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

#include "gkwidget.h"
#include "imageprostitch.h"

class CGkProcessor;

class GkStitchWidget : public GkWidget
{
    Q_OBJECT

public:
    explicit GkStitchWidget(QWidget *parent = nullptr);
    ~GkStitchWidget() override;

    // One report of the engine.
    void present(const GkStitchReport &report);
    // A live frame: 24-bit RGB, rows padded to 4 bytes.
    void present(void *data, int width, int height);
    // Reads the visible rectangle of the mosaic again when forced, when a change is pending or in
    // track mode.
    void updateRoiImage(bool force);
    void calcRoiRect(int const &frameX,
                     int const &frameY,
                     int const &frameWidth,
                     int const &frameHeight);

    void setScale(double const &scale) override;
    void setInitSize(int width, int height) override;
    void setXOffset(int x) override;
    void setYOffset(int y) override;
    void setTrack(bool const &on);
    // Ends the run: stops the engine, lets the blending queue drain, and copies the stitched
    // area (clipped to the mosaic) into the canvas's picture. The engine is forgotten, not freed.
    void endStitch();

    void installProcessor(CGkProcessor *engine) { m_pEngine = engine; }
    CGkProcessor *processor() const { return m_pEngine; }
    bool isStitching() const { return m_bStitching; }
    bool isTracking() const { return m_bTrack; }
    QColor outlineColor() const { return m_outline; }
    float focusValue() const { return m_fFocus; }
    QRect visibleRect() const;
    QImage const &viewImage() const { return m_viewImage; }
    QImage const &liveImage() const { return m_liveImage; }
    QImage const &image() const { return m_image; }
    QPoint framePos() const { return QPoint(m_nFrameX, m_nFrameY); }
    // How many times the mosaic has been read for the view.
    int reads() const { return m_nReads; }
    // How many reports the canvas took.
    int reportCount() const { return m_nReports; }
    // The last end of a run could not make its picture and said so.
    bool endFailed() const { return m_bEndFailed; }
    // The stitched area the last end copied, in the mosaic's coordinates of that moment.
    QRect cropRect() const { return m_crop; }

    // Set while the engine enlarges the mosaic, through setExpanding.
    bool m_bExpanding = false;

public slots:
    // The engine began (true) or ended enlarging the mosaic: the canvas shows that it is busy.
    void setExpanding(bool expanding);

signals:
    void canvasSizeChanged(double scale);
    void trackModeChanged(bool on);
    void changeVerScrollValue(int value);
    void changeHorScrollValue(int value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointF imagePoint(QMouseEvent *event);
    void setCanvasSize(int width, int height);

    QImage m_liveImage;
    int m_nFrameX = 0;
    int m_nFrameY = 0;
    int m_nFrameWidth = -1;
    int m_nFrameHeight = -1;
    QImage m_viewImage;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nRight = -1;
    int m_nBottom = -1;
    bool m_bTrack = false;
    bool m_bRefresh = false;
    bool m_bStitching = false;
    QColor m_outline { 0, 255, 0 };
    float m_fFocus = 0;
    CGkProcessor *m_pEngine = nullptr;
    QFont m_font;
    int m_nReads = 0;
    int m_nReports = 0;
    bool m_bEndFailed = false;
    QRect m_crop;
};
