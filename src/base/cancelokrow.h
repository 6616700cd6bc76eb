// The row of Cancel and OK buttons every dialog of the application ends with, from the options
// and trigger dialogs to the measurement dialogs.
#pragma once

class QHBoxLayout;
class QPushButton;
class QWidget;

// Cancel and then OK, right-aligned after a stretch; Cancel is not an auto-default button. The
// caller connects them, since the dialogs answer on different signals.
QHBoxLayout *newCancelOkRow(QWidget *parent, QPushButton **cancel, QPushButton **ok);
