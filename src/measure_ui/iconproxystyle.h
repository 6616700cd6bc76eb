// The style of a tool's drop-down of variants: each entry is its icon alone, on a highlight when
// it is under the pointer or checked.
#pragma once

#include <QProxyStyle>

class IconProxyStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // On no base style, so that it wraps the application's style.
    IconProxyStyle() = default;

    void drawControl(ControlElement element,
                     const QStyleOption *option,
                     QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric,
                    const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type,
                           const QStyleOption *option,
                           const QSize &size,
                           const QWidget *widget) const override;

    void drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
};
