// The cell editor of a pen width, 0 to 8 pixels.
#pragma once

#include <QSpinBox>

class PenWidthItem : public QSpinBox
{
    Q_OBJECT

public:
    PenWidthItem(int width, QWidget *parent = nullptr);

signals:
    void penWidthDidChange();
};
