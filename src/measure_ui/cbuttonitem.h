// The two-state cell buttons: a flat button that flips its state on a click. VisibleItem and
// LockItem only add their icons, so the three share this file.
#pragma once

#include <QPushButton>

class CButtonItem : public QPushButton
{
    Q_OBJECT

public:
    CButtonItem(bool selected, QWidget *parent = nullptr);

    virtual void setSelected(bool const &selected);
    bool isSelected() const { return m_bSelected; }

public slots:
    void onClicked();

signals:
    void buttonStateDidChange();

private:
    bool m_bSelected = false;
};

// Shown or hidden: an open or a struck-through eye.
class VisibleItem : public CButtonItem
{
    Q_OBJECT

public:
    VisibleItem(bool selected, QWidget *parent = nullptr);

    void setSelected(bool const &selected) override;
};

// Locked or not: a closed or an open padlock.
class LockItem : public CButtonItem
{
    Q_OBJECT

public:
    LockItem(bool selected, QWidget *parent = nullptr);

    void setSelected(bool const &selected) override;
};
