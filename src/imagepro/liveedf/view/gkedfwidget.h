// The canvas of the fusion view: the fused picture with its measurement shapes, and the live
// picture-in-picture held in a layout in one of its corners; while the live picture is dragged,
// the corner it would go to is highlighted.
#pragma once

#include <QRect>

#include "auxrecttypes.h"
#include "gkpresentwidget.h"

class QHBoxLayout;
class GkAdditionWidget;

class GkEdfWidget : public GkPresentWidget
{
    Q_OBJECT

public:
    GkEdfWidget(QWidget *parent, ePOS pos);
    ~GkEdfWidget() override;

    // Moves the live picture into a corner: 1 top-left, 3 top-right, 8 bottom-right, any other
    // bottom-left.
    void setAdditionPos(const ePOS &pos);
    // A live frame (24-bit RGB, rows padded to 4 bytes): the live picture keeps its width and
    // takes the frame's aspect. A frame without pixels or with no size is ignored.
    void presentAddtionWidget(void *data, int width, int height);
    // Fusion running: the live picture is shown; stopped: it is hidden. Either way nothing is left
    // to undo.
    void setProcessing(const bool &on);

    GkAdditionWidget *additionWidget() const { return m_pAddition; }
    QRect targetRect() const { return m_targetRect; }

public slots:
    void onAdditionRegionWillChange(QRect rect);
    void onAdditionRegionDidChange(ePOS position);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_pLayout = nullptr;
    QRect m_targetRect; // null while no corner is highlighted
    GkAdditionWidget *m_pAddition = nullptr;
};
