/*
 * Keeps the given flag and sets a minimum width of 80.
 */
#include "gkmessagebutton.h"

GkMessageButton::GkMessageButton(unsigned int flag, QWidget *parent)
    : QPushButton(parent)
    , m_uFlag(flag)
{
    setMinimumWidth(80);
}
