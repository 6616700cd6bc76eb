// A button of the message box, carrying the bit that the box answers when it is clicked.
#pragma once

#include <QPushButton>

class GkMessageButton : public QPushButton
{
    Q_OBJECT

public:
    GkMessageButton(unsigned int flag, QWidget *parent = nullptr);

    unsigned int m_uFlag = 0;
};
