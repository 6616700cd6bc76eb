/*
 * Lays out the exposure controls with a target row and adapts two labels to the camera's units.
 * Times are brought to microseconds before the base class formats them; gain is formatted here.
 */
#include "gknexppanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <climits>

GkNExpPanel::GkNExpPanel(QWidget *parent)
    : GkExpPanel()
{
    m_pParent = parent;
    initPanel();
}

void GkNExpPanel::setExpTimeLabel(long long time)
{
    if (m_bExpTimeInMs) {
        // Above LLONG_MAX / 1000 the product would overflow, so it stops at LLONG_MAX. A time of
        // 20 ms passes on as 20000.
        time = time > LLONG_MAX / 1000 ? LLONG_MAX : time * 1000;
    }
    GkExpPanel::setExpTimeLabel(time);
}

void GkNExpPanel::setGainLabel(long long value)
{
    // 150 reads 1.5. The 2 is a minimum width that even "1.0" exceeds, so no padding appears.
    m_pGainLabel->setText(QString("%1").arg(static_cast<double>(value) / 100.0, 2, 'f', 1));
}

void GkNExpPanel::initGroupBox()
{
    // Both calls must precede the grid, which places the controls they make.
    createCommonControls();
    createTargetControls();

    auto *grid = new QGridLayout;
    grid->addWidget(m_pAutoExpBox, 0, 0, 1, 8, Qt::AlignLeft);
    grid->addWidget(m_pTgtCaption, 2, 0, Qt::AlignLeft);
    grid->addWidget(m_pTgtLabel, 2, 7, Qt::AlignRight);
    grid->addWidget(m_sliders.target, 3, 0, 1, 8);
    grid->addWidget(m_pExpTimeCaption, 4, 0, Qt::AlignLeft);
    grid->addWidget(m_pExpTimeButton, 4, 7, Qt::AlignRight);
    grid->addWidget(m_sliders.time, 5, 0, 1, 8);
    grid->addWidget(m_pGainCaption, 6, 0, Qt::AlignLeft);
    grid->addWidget(m_pGainLabel, 6, 7, Qt::AlignRight);
    grid->addWidget(m_sliders.gain, 7, 0, 1, 8);

    auto *layout = new QVBoxLayout;
    layout->addLayout(grid);
    layout->addWidget(m_pDefButton);

    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}
