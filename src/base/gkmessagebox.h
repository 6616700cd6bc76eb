// The application's only message box: a text and a row of buttons chosen by a bit set; the answer
// is the bit of the button pressed, or 64 (cancel) when the box is closed without one.
#pragma once

#include <QDialog>

class QHBoxLayout;

// Button bits; only the low eight bits of a set count.
enum eMsgButton : unsigned int {
    MSG_NO = 1,
    MSG_YES = 2,
    MSG_PROMPT_NO = 4,
    MSG_PROMPT_YES = 8,
    MSG_CONTINUE = 16,
    MSG_RESELECT = 32,
    MSG_CANCEL = 64,
    MSG_OK = 128,
};

class GkMessageBox : public QDialog
{
    Q_OBJECT

public:
    // The text may hold rich-text markup: outside text (a file or camera name) placed in it must
    // be escaped by the caller (QString::toHtmlEscaped), so that it shows as written.
    GkMessageBox(QWidget *parent, QString text, unsigned int buttons, unsigned int defaultButton);

    unsigned int display();

private slots:
    void messageBtnClicked();

private:
    QHBoxLayout *m_pBtnLayout = nullptr;
    unsigned int m_uResult = MSG_CANCEL;
    unsigned int m_uDefault = 0;
};
