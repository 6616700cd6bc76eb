/*
 * Builds a fixed-size dialog with a text and the requested buttons, runs it modally and returns
 * the bit of the button pressed. The constructor creates one button for each known bit in the
 * request and connects them all to the same slot. That slot stores the sender's flag and closes
 * the dialog, after which display() returns the stored flag.
 */
#include "gkmessagebox.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "buildinfo.h"
#include "gkmessagebutton.h"
#include "maploader.h"

namespace {

// Button order in the row, and the text key of each bit.
struct ButtonKind
{
    unsigned int bit;
    const char *key;
};
// The table order is the order from left to right, whatever the bit values: MSG_NO | MSG_YES shows
// Yes before No.
const ButtonKind kButtons[] = {
    { MSG_YES, "ids_yes" },
    { MSG_NO, "ids_no" },
    { MSG_PROMPT_YES, "IDD_PROMTSAVE.yes" },
    { MSG_PROMPT_NO, "IDD_PROMTSAVE.no" },
    { MSG_CONTINUE, "IDD_SFT.con" },
    { MSG_CANCEL, "ids_cancel" },
    { MSG_OK, "ids_ok" },
    { MSG_RESELECT, "IDD_SFT.res" },
};

QString textOf(const char *key)
{
    return g_ml ? g_ml->value(key) : QString();
}

} // namespace

GkMessageBox::GkMessageBox(QWidget *parent,
                           QString text,
                           unsigned int buttons,
                           unsigned int defaultButton)
    : QDialog(parent)
    , m_uDefault(defaultButton)
{
    setWindowTitle(QString::fromLocal8Bit(get__APP_NAME()));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);

    auto *label = new QLabel(text, this);
    label->setMinimumWidth(300);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    label->setContentsMargins(4, 0, 4, 4);
    label->setIndent(2);
    auto *textRow = new QHBoxLayout;
    textRow->addWidget(label);

    m_pBtnLayout = new QHBoxLayout;
    m_pBtnLayout->setContentsMargins(0, 0, 0, 0);
    m_pBtnLayout->addStretch(1);
    for (const ButtonKind &kind : kButtons) {
        if (!(buttons & kind.bit)) {
            continue;
        }
        auto *button = new GkMessageButton(kind.bit, this);
        // Push buttons in a dialog are auto-default unless told otherwise, so it is switched off
        // for the rest. A default that is not among the buttons leaves none.
        button->setAutoDefault(kind.bit == m_uDefault);
        button->setText(textOf(kind.key));
        connect(button, &QPushButton::clicked, this, &GkMessageBox::messageBtnClicked);
        m_pBtnLayout->addWidget(button);
    }

    auto *line = new QFrame(this);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setContentsMargins(4, 4, 4, 4);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 4);
    layout->setSpacing(4);
    layout->addLayout(textRow);
    layout->addStretch(1);
    layout->addWidget(line);
    layout->addLayout(m_pBtnLayout);
    // Comes last, because the size hint counts only what is already in the layout.
    setFixedSize(sizeHint());
}

unsigned int GkMessageBox::display()
{
    // Closing the box without a button answers cancel, whatever buttons it has.
    m_uResult = MSG_CANCEL;
    exec();
    return m_uResult;
}

void GkMessageBox::messageBtnClicked()
{
    if (auto *button = qobject_cast<GkMessageButton *>(sender())) {
        // Stored before accept(), which ends the exec() that display() is waiting in.
        m_uResult = button->m_uFlag;
    }
    accept();
}
