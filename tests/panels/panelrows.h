// Finds the controls of a side panel as the user sees them (by their text and their place in the
// panel's grid) and drives them with the mouse and the keyboard.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

// The one child of the panel of type T that shows the text; null when none or several do.
template<class T>
T *childWithText(QWidget *panel, const QString &text)
{
    T *found = nullptr;
    for (T *child : panel->findChildren<T *>()) {
        if (child->text() == text) {
            if (found) {
                return nullptr;
            }
            found = child;
        }
    }
    return found;
}

// A slider row of a grid: the caption in column 0, its value label in column 7 and, on the next
// grid row, its slider. Empty when the caption is not in a grid.
struct SliderRow
{
    int gridRow = -1;
    QLabel *value = nullptr;
    QSlider *slider = nullptr;
};

inline SliderRow sliderRowOf(QWidget *panel, const QString &caption)
{
    SliderRow row;
    QLabel *label = childWithText<QLabel>(panel, caption);
    if (!label || !label->parentWidget()) {
        return row;
    }
    for (QGridLayout *grid : label->parentWidget()->findChildren<QGridLayout *>()) {
        const int index = grid->indexOf(label);
        if (index < 0) {
            continue;
        }
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(index, &row.gridRow, &column, &rowSpan, &columnSpan);
        if (QLayoutItem *item = grid->itemAtPosition(row.gridRow, 7)) {
            row.value = qobject_cast<QLabel *>(item->widget());
        }
        if (QLayoutItem *item = grid->itemAtPosition(row.gridRow + 1, 0)) {
            row.slider = qobject_cast<QSlider *>(item->widget());
        }
    }
    return row;
}

// Presses and releases the mouse on the slider's handle, as a user starting a drag.
inline void pressAndReleaseHandle(QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    option.upsideDown = slider->orientation() == Qt::Horizontal
        ? slider->invertedAppearance() != (option.direction == Qt::RightToLeft)
        : !slider->invertedAppearance();
    if (slider->orientation() == Qt::Horizontal) {
        option.state |= QStyle::State_Horizontal;
    }
    const QRect handle = slider->style()->subControlRect(
        QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
}

// Shows the panel on screen so that clicks reach its controls where the user sees them.
inline bool showPanel(QWidget *panel)
{
    panel->resize(
        320, panel->hasHeightForWidth() ? panel->heightForWidth(320) : panel->sizeHint().height());
    panel->show();
    return QTest::qWaitForWindowExposed(panel);
}

// A user's click on a button: it must be shown and enabled to take it. A radio or check box
// takes clicks only on its indicator and text, which start at its left edge.
inline void clickButton(QAbstractButton *button)
{
    QPoint at = button->rect().center();
    if (qobject_cast<QRadioButton *>(button)) {
        at.setX(button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) / 2 + 1);
    } else if (qobject_cast<QCheckBox *>(button)) {
        at.setX(button->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 1);
    }
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}
