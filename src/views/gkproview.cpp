#include "gkproview.h"

GkProView::GkProView(QWidget *parent)
    : GkView(parent)
{ }

GkProView::~GkProView() = default;

bool GkProView::saveEnabled() const
{
    return !m_bSaved;
}

void GkProView::setProcessing(bool const &processing)
{
    GkView::setProcessing(processing);
}

void GkProView::present(void *, int, int) { }

int GkProView::type() const
{
    return 2;
}

bool GkProView::beforeClose()
{
    return promptToSave();
}
