// The dialog that edits a multi-line text: the text of a new text box, and the text cell of the
// results table and the property sheet. It is never accepted with an empty text.
#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTextEdit;

class TextEditDialog : public QDialog
{
    Q_OBJECT

public:
    TextEditDialog(QString text, QWidget *parent = nullptr);

    QString getTextString() const;
    void setTextString(QString const &text);
    QTextEdit *textEdit() const { return m_pTextEdit; }
    QPushButton *okButton() const { return m_pOk; }
    QPushButton *cancelButton() const { return m_pCancel; }

public slots:
    void onAccept();

private:
    QTextEdit *m_pTextEdit = nullptr;
    QPushButton *m_pOk = nullptr;
    QPushButton *m_pCancel = nullptr;
};
