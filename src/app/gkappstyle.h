// The application's style: the platform's own (or the one the user asked for), except that the
// tool bars' extension arrows are read from their image files once instead of once per tool bar.
#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

class GkAppStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // On no base style, so that it wraps the style the application would have had.
    GkAppStyle() = default;

    QIcon standardIcon(StandardPixmap standardIcon,
                       const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    // Every tool bar (each side panel's header is one) asks for its extension arrow as it is
    // made, and the base style reads all of the arrow's image files each time. The arrow depends
    // only on the layout direction; the other icons are asked for rarely and are not kept.
    mutable QHash<int, QIcon> m_extensionIcons;
};
