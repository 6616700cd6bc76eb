/*
 * Turns clicks on two actions into start and stop signals for live stitching and live fusion. The
 * signal carries only the mode, not whether it starts or stops, so each flip of a running flag
 * must go with exactly one emission. Engine readiness, the camera and the running flags together
 * decide which actions are enabled.
 */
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

void GkAdvBar::setEngineReady(eAdvMode mode, bool ready)
{
    if (mode == ADV_STITCH) {
        m_bStitchReady = ready;
    } else {
        // Any mode other than ADV_STITCH lands here.
        m_bEdfReady = ready;
    }
    updateActions();
}

void GkAdvBar::enableAdv(bool enable)
{
    m_bEnabled = enable;
    updateActions();
}

void GkAdvBar::reset()
{
    // One branch is enough, since a running mode disables the other action and both flags cannot
    // be set together.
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
    if (!m_bStitchReady && !m_bStitching) {
        return;
    }
    m_bStitching = !m_bStitching;
    // The action itself stays enabled, so that its next click stops the mode.
    updateActions();
    emit process(ADV_STITCH);
}

void GkAdvBar::onEDFActionClicked()
{
    if (!m_bEdfReady && !m_bEdf) {
        return;
    }
    m_bEdf = !m_bEdf;
    updateActions();
    emit process(ADV_EDF);
}

void GkAdvBar::updateActions()
{
    // With a camera and both engines ready, running stitching leaves its own action enabled and
    // disables fusion. Losing the camera disables both but clears no running flag; reset() does
    // that.
    m_pStitchAction->setEnabled(m_bEnabled && m_bStitchReady && !m_bEdf);
    m_pEdfAction->setEnabled(m_bEnabled && m_bEdfReady && !m_bStitching);
}
