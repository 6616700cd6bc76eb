/*
 * Puts a plain-text editor and a row of Cancel and OK buttons into a dialog of fixed size. OK goes
 * through onAccept, which decides between accepting and rejecting, and the owner reads the result
 * with getTextString.
 */
#include "texteditdialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "dialogparts.h"
#include "maploader.h"

TextEditDialog::TextEditDialog(QString text, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(gkText("ids_text"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint
                   & ~Qt::WindowMaximizeButtonHint);

    auto *group = new QGroupBox(this);
    m_pTextEdit = new QTextEdit(group);
    m_pTextEdit->setMaximumHeight(80);
    m_pTextEdit->setMinimumWidth(120);
    m_pTextEdit->setLineWrapMode(QTextEdit::NoWrap);
    // Pasted formatting is dropped at once, as only the plain text is ever read back.
    m_pTextEdit->setAcceptRichText(false);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_pTextEdit);

    auto *buttons = newCancelOkRow(this, &m_pCancel, &m_pOk);
    connect(m_pCancel, &QPushButton::released, this, &QDialog::reject);
    connect(m_pOk, &QPushButton::released, this, &TextEditDialog::onAccept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // Both layouts must be filled by now, or the size would be fixed without their contents.
    setFixedSize(sizeHint());

    setTextString(text);
    // A group box that takes no focus itself passes it on to a child, here the editor.
    group->setFocus(Qt::OtherFocusReason);
}

QString TextEditDialog::getTextString() const
{
    return m_pTextEdit->toPlainText();
}

void TextEditDialog::setTextString(QString const &text)
{
    m_pTextEdit->setPlainText(text);
}

void TextEditDialog::onAccept()
{
    // Only a text of length zero is turned away; a single space or line break is accepted.
    if (getTextString().isEmpty()) {
        reject();
    } else {
        accept();
    }
}
