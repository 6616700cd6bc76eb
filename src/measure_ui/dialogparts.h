// Pieces the measurement dialogs and the tool bar build alike: the unit box, and the row of
// Cancel and OK buttons that every dialog shares.
#pragma once

#include <QString>

#include "cancelokrow.h"

class QComboBox;
class QWidget;

// A unit box that is chosen from and never typed in: an optional first entry for pixels, then
// nanometre to inch, each its name and its abbreviation in parentheses, with or without a blank
// before the parenthesis.
QComboBox *newUnitBox(QWidget *parent, QString const &pixelEntry, bool blankBeforeParenthesis);
