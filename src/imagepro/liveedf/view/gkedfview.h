// The tab page of a live depth-of-field fusion: the fused picture, measured and saved like any
// picture, and while the fusion runs the camera's live picture in one corner.
#pragma once

#include "auxrecttypes.h"
#include "gkproview.h"

class GkEdfWidget;

class GkEdfView : public GkProView
{
    Q_OBJECT

public:
    // The live picture starts in corner pos; not processing until its owner says so.
    GkEdfView(QWidget *parent, ePOS pos);
    ~GkEdfView() override;

    void setInitSize(int width, int height) override;
    void resetMManager() override;
    GkMeasureManager *getMManager() override;
    QPointF getCenter2Image() const override;
    QString getCanvResInfo() const override;
    bool saveEnabled() const override;
    void setProcessing(bool const &on) override;
    double getScale() const override;
    // A live frame, for the picture-in-picture.
    void present(void *data, int width, int height) override;
    void setScale(double const &scale) override;
    QSize getWidgetSize() const override;
    QSize getCanvasSize() const override;
    bool saveWithFilePath(QString const &path, bool const &withLayer) override;
    void setOffsetY(int const &y) override;
    void setOffsetX(int const &x) override;
    QPoint getOffsetPt() const override;

    // A fused result as the main picture: 24-bit RGB in rows padded to 4 bytes.
    void presentResult(void *data, int width, int height);

    GkEdfWidget *m_pCanvas = nullptr;
};
