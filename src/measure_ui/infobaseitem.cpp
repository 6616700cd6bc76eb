#include "infobaseitem.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>

#include <cmath>

#include "texteditdialog.h"

namespace {

const QString kNoValue = QStringLiteral("--");

} // namespace

InfoBaseItem::InfoBaseItem(eItemType type, QWidget *parent)
    : QLabel(parent)
    , m_eType(type)
{
    setAlignment(Qt::AlignCenter);
    // Names and texts are the user's own, shown as typed: "<h1>" is no heading.
    setTextFormat(Qt::PlainText);
    m_pEdit = new QLineEdit(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pEdit);
    m_pEdit->setReadOnly(true);
    m_pEdit->hide();
    connect(m_pEdit, &QLineEdit::editingFinished, this, &InfoBaseItem::onEditingFinish);
    showValue();
}

void InfoBaseItem::setString(QString const &s)
{
    m_strText = s;
    showValue();
}

void InfoBaseItem::setNumber(double const &d)
{
    m_dNumber = d;
    showValue();
}

void InfoBaseItem::setEditable(bool editable)
{
    m_bEditable = editable;
    // A missing text reads "--" only where it cannot be typed.
    showValue();
}

void InfoBaseItem::setLocked(bool locked)
{
    m_bLocked = locked;
}

void InfoBaseItem::showValue()
{
    if (m_eType == IT_NUMBER) {
        setText(m_dNumber < 0 ? kNoValue : QStringLiteral("%1").arg(m_dNumber, 0, 'f', 2));
    } else {
        setText(m_strText.isNull() && !m_bEditable ? kNoValue : m_strText);
    }
}

void InfoBaseItem::setEditState(bool edit)
{
    if (!edit && m_bEditing) {
        // Ending an edit always closes the line editor, even if the cell was locked meanwhile.
        m_bEditing = false;
        m_pEdit->setReadOnly(true);
        m_pEdit->hide();
        if (!m_bEditable || m_bLocked) {
            return;
        }
        const QString typed = m_pEdit->text();
        if (typed == text()) {
            return;
        }
        if (m_eType == IT_NUMBER) {
            bool ok = false;
            const double d = typed.toDouble(&ok);
            // Not-a-number and infinity convert, but are no length anyone measured.
            if (ok && std::isfinite(d)) {
                setNumber(d);
            }
        } else {
            setString(typed);
        }
        emit contentDidChange();
        return;
    }
    if (!edit || !m_bEditable || m_bLocked) {
        return;
    }
    if (m_eType == IT_TEXT) {
        // The cell can go while the dialog runs (its row removed when the table is refilled for
        // another tab, or a camera goes away), and the dialog, its child, with it: the dialog
        // lives on the heap, and neither is touched afterwards unless both are still there.
        QPointer<InfoBaseItem> self(this);
        QPointer<TextEditDialog> dialog = new TextEditDialog(text(), this);
        const int answer = dialog->exec();
        if (!self || !dialog) {
            return;
        }
        const QString typed = dialog->getTextString();
        delete dialog.data();
        if (answer == QDialog::Accepted && typed != text()) {
            setString(typed);
            emit contentDidChange();
        }
        return;
    }
    m_bEditing = true;
    m_pEdit->setReadOnly(false);
    m_pEdit->setText(text());
    m_pEdit->show();
    m_pEdit->selectAll();
    m_pEdit->setFocus(Qt::OtherFocusReason);
}

void InfoBaseItem::onEditingFinish()
{
    setEditState(false);
}
