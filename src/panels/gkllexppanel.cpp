/*
 * Lays out an exposure panel with the low-light box where a target would go. The constructor runs
 * initPanel, which calls initGroupBox here; createTargetControls is not called, and grid rows 2
 * and 3 stay empty.
 */
#include "gkllexppanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

GkLLExpPanel::GkLLExpPanel(QWidget *parent)
    : GkExpPanel()
{
    // Stored before initPanel, during which the header bar is made.
    m_pParent = parent;
    initPanel();
}

void GkLLExpPanel::initGroupBox()
{
    // The grid below uses the controls made here, so these calls come first.
    createCommonControls();
    createLLCBox();

    auto *grid = new QGridLayout;
    grid->addWidget(m_pAutoExpBox, 0, 0, 1, 8, Qt::AlignLeft);
    grid->addWidget(m_pLLCBox, 1, 0, 1, 8, Qt::AlignLeft);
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
