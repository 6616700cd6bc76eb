// The title button of a side panel's header: icon and title side by side. It stays disabled, so
// that a click on it reaches only the header, which toggles the panel.
#pragma once

#include <QIcon>
#include <QToolButton>

class GkToolButton : public QToolButton
{
    Q_OBJECT

public:
    GkToolButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

    // True shows no icon (dock-bar mode centres the bare title), false restores the icon given at
    // construction.
    void hideIcon(bool hide);

private:
    QIcon m_icon;
};
