// The cell editor of a pen style: five line samples, the entry index being the style code.
#pragma once

#include <QComboBox>

#include "measuretypes.h"

class PenStyleItem : public QComboBox
{
    Q_OBJECT

public:
    PenStyleItem(ePenStyle style, QWidget *parent = nullptr);

signals:
    void penStyleDidChange();
};
