// One slider row of a side panel: its caption, the label that shows its value and the slider,
// placed in the panel's grid the way every slider panel lays them out.
#pragma once

#include <QObject>
#include <QString>

class QGridLayout;
class QLabel;
class QSlider;
class QWidget;

class GkSliderRow : public QObject
{
    Q_OBJECT

public:
    // Takes the slider as the panel made it (range, height, its press signals); the labels are
    // made here. A move of the slider is announced by valueChanged, then shown on the label.
    GkSliderRow(const QString &caption, const QString &value, QSlider *slider, QObject *parent);

    // The caption and the value on grid row gridRow (columns 0 and 7), the slider under them
    // across eight columns; the grid row after the slider's.
    int addTo(QGridLayout *grid, int gridRow);
    // A row the variant does not show: out of sight, its slider still following the setters.
    void keepUnplaced(QWidget *owner);
    void setLabel(int value);

    QLabel *const caption;
    QLabel *const value;
    QSlider *const slider;

signals:
    void valueChanged(int value);
};
