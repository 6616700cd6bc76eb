#include "gkctrlpanel.h"

#include <QVBoxLayout>

GkCtrlPanel::GkCtrlPanel(QWidget *parent)
    : QWidget(parent)
    , m_pLayout(new QVBoxLayout(this))
{
    qRegisterMetaType<eErrors>("eErrors");
    qRegisterMetaType<eWarnings>("eWarnings");
    qRegisterMetaType<eAdvMode>("eAdvMode");
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);
    m_pLayout->addStretch(1);
    // The USB library's hot-plug callback emits on the library's thread: the automatic
    // connection queues it to the GUI thread.
    connect(this, &GkCtrlPanel::eventHotPlug, this, &GkCtrlPanel::onEventHotPlug);
}

void GkCtrlPanel::getTriggerTimeString(QString &, QString &) const { }

void GkCtrlPanel::notifyEvent(unsigned int, unsigned int) { }

void GkCtrlPanel::onQuickSaveImage() { }

void GkCtrlPanel::onProcess(eAdvMode) { }

void GkCtrlPanel::onEventHotPlug(QString) { }

int GkCtrlPanel::openCameraType() const
{
    return -1;
}

void GkCtrlPanel::enablePanels(bool enable)
{
    setEnabled(enable);
}

void GkCtrlPanel::reLayoutPanels() { }

void GkCtrlPanel::switchNavBar() { }

void GkCtrlPanel::closeView(int) { }
