/*
 * Ties a slider to the label that shows its value. The labels are made without a parent, so each
 * row needs either addTo or keepUnplaced after construction.
 */
#include "gksliderrow.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>

GkSliderRow::GkSliderRow(const QString &captionText,
                         const QString &valueText,
                         QSlider *rowSlider,
                         QObject *parent)
    : QObject(parent)
    , caption(new QLabel(captionText))
    , value(new QLabel(valueText))
    , slider(rowSlider)
{
    connect(slider, &QSlider::valueChanged, this, [this](int position) {
        emit valueChanged(position);
        setLabel(position);
    });
}

int GkSliderRow::addTo(QGridLayout *grid, int gridRow)
{
    grid->addWidget(caption, gridRow, 0, Qt::AlignLeft);
    grid->addWidget(value, gridRow, 7, Qt::AlignRight);
    grid->addWidget(slider, gridRow + 1, 0, 1, 8);
    // The next free row, so calls can be chained: a row placed at 2 has its slider on 3 and
    // returns 4.
    return gridRow + 2;
}

void GkSliderRow::keepUnplaced(QWidget *owner)
{
    for (QWidget *widget : { static_cast<QWidget *>(caption),
                             static_cast<QWidget *>(value),
                             static_cast<QWidget *>(slider) }) {
        widget->setParent(owner);
        // The explicit hide keeps the widget out of sight when its owner is shown later.
        widget->hide();
    }
}

void GkSliderRow::setLabel(int position)
{
    value->setText(QString::number(position));
}
