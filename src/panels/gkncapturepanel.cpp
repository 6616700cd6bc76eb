/*
 * Extends the capture panel with a box for the snapshot resolution. The button row and preview box
 * come from the base class; the snapshot box is made, filled and selected here, and a change of
 * its index leaves as curSnapResIndexChanged.
 */
#include "gkncapturepanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "maploader.h"

GkNCapturePanel::GkNCapturePanel(QWidget *parent)
    : GkCapturePanel()
{
    m_pParent = parent;
    initPanel();
}

void GkNCapturePanel::enableUI(int code, bool on)
{
    if (code == SnapBox) {
        m_pSnapBox->setEnabled(on);
    } else {
        GkCapturePanel::enableUI(code, on);
    }
}

void GkNCapturePanel::clearComBox()
{
    // Clearing a filled box emits currentIndexChanged with -1, and the first item added afterwards
    // selects itself and emits 0. For the snapshot box both reach curSnapResIndexChanged, so its
    // receivers must expect them.
    m_pPreviewBox->clear();
    m_pSnapBox->clear();
}

void GkNCapturePanel::appendSnapRes(const QString &text)
{
    m_pSnapBox->addItem(text);
}

void GkNCapturePanel::setSnapBoxIndex(long long index)
{
    setComboIndex(m_pSnapBox, index);
}

void GkNCapturePanel::initGroupBox()
{
    QHBoxLayout *buttonRow = createButtonRow();
    createPreviewBox();
    m_pSnapBox = new QComboBox;
    m_pSnapBox->setObjectName(QStringLiteral("snapBox"));
    // The (int) signature picks the index signal by name at run time; a misspelt name would still
    // compile.
    connect(
        m_pSnapBox, SIGNAL(currentIndexChanged(int)), this, SIGNAL(curSnapResIndexChanged(int)));

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(
        new QLabel(gkText("IDD_CAMERAPREVIEW.live")), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_pPreviewBox, 0, 1, 1, 5);
    grid->addWidget(new QLabel(gkText("ids_snap") + ":"), 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_pSnapBox, 1, 1, 1, 5);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    layout->addLayout(buttonRow);
    layout->addLayout(grid);

    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(layout);
}
