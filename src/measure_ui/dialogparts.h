// Pieces the measurement dialogs and the tool bar build alike: the unit box and the row of
// Cancel and OK buttons.
#pragma once

#include <QString>

class QComboBox;
class QHBoxLayout;
class QPushButton;
class QWidget;

// A unit box that is chosen from and never typed in: an optional first entry for pixels, then
// nanometre to inch, each its name and its abbreviation in parentheses, with or without a blank
// before the parenthesis.
QComboBox *newUnitBox(QWidget *parent, QString const &pixelEntry, bool blankBeforeParenthesis);

// Cancel and then OK, right-aligned after a stretch; Cancel is not an auto-default button. The
// caller connects them, since the dialogs answer on different signals.
QHBoxLayout *newCancelOkRow(QWidget *parent, QPushButton **cancel, QPushButton **ok);
