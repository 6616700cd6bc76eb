// The live picture-in-picture of the fusion view: the last live frame scaled to the widget, which
// the user drags into any corner of the canvas it lies on.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "auxrecttypes.h"

class GkAdditionWidget : public QWidget
{
    Q_OBJECT

public:
    GkAdditionWidget(QWidget *parent, ePOS pos);
    ~GkAdditionWidget() override;

    // Copies a live frame (24-bit RGB, rows padded to 4 bytes); a frame of another size first
    // makes a new grey picture. A frame without pixels or with no size is ignored.
    void present(void *data, int width, int height);
    // A new grey picture of that size.
    void initSize(int width, int height);

    QImage const &picture() const { return m_image; }
    QSize pictureSize() const { return m_size; }
    // The corner under the mouse during a drag, POS_NONE over none.
    ePOS corner() const { return m_ePos; }

signals:
    // The mouse is over a corner of the parent during a drag: its rectangle, in the parent.
    void regionWillChange(QRect rect);
    // Released over that corner.
    void regionDidChange(ePOS position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ePOS m_ePos = POS_NONE;
    QImage m_image;
    QSize m_size { -1, -1 };
};
