#include "gkadvbar.h"

#include <QAction>

#include "maploader.h"

GkAdvBar::GkAdvBar(QWidget *parent)
    : QToolBar(parent)
{
    setStyleSheet(";");
    setIconSize(QSize(22, 22));
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);

    m_pStitchAction
        = new QAction(QIcon(QStringLiteral(":/images/evf.svg")), gkText("ids_stitch"), this);
    m_pEdfAction = new QAction(QIcon(QStringLiteral(":/images/edf.svg")), gkText("ids_edf"), this);
    connect(m_pStitchAction, &QAction::triggered, this, &GkAdvBar::onEVFActionClicked);
    connect(m_pEdfAction, &QAction::triggered, this, &GkAdvBar::onEDFActionClicked);
    addAction(m_pStitchAction);
    addAction(m_pEdfAction);
    // Nothing can be processed before a camera is open.
    m_pStitchAction->setEnabled(false);
    m_pEdfAction->setEnabled(false);
}

void GkAdvBar::enableAdv(bool enable)
{
    m_pStitchAction->setEnabled(enable && m_bStitchAvailable);
    m_pEdfAction->setEnabled(enable && m_bEdfAvailable);
}

void GkAdvBar::setModeAvailable(eAdvMode mode, bool available)
{
    if (mode == ADV_STITCH) {
        m_bStitchAvailable = available;
        if (!available) {
            m_pStitchAction->setEnabled(false);
        }
    } else if (mode == ADV_EDF) {
        m_bEdfAvailable = available;
        if (!available) {
            m_pEdfAction->setEnabled(false);
        }
    }
}

void GkAdvBar::reset()
{
    if (m_bStitching) {
        m_bStitching = false;
        emit process(ADV_STITCH);
    } else if (m_bEdf) {
        m_bEdf = false;
        emit process(ADV_EDF);
    }
}

void GkAdvBar::onEVFActionClicked()
{
    const bool wasRunning = m_bStitching;
    m_bStitching = !wasRunning;
    // The action itself stays enabled, so that its next click stops the mode.
    m_pEdfAction->setEnabled(wasRunning && m_bEdfAvailable);
    emit process(ADV_STITCH);
}

void GkAdvBar::onEDFActionClicked()
{
    const bool wasRunning = m_bEdf;
    m_bEdf = !wasRunning;
    m_pStitchAction->setEnabled(wasRunning && m_bStitchAvailable);
    emit process(ADV_EDF);
}
