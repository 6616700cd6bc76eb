// The cell editor of a text, a long text or a number: a label that shows the value and, while
// the user edits it, a line editor over it (a long text opens the text dialog instead).
#pragma once

#include <QLabel>
#include <QString>

#include "measuretypes.h"

class QLineEdit;

class InfoBaseItem : public QLabel
{
    Q_OBJECT

public:
    // The kind is IT_STRING, IT_TEXT or IT_NUMBER.
    InfoBaseItem(eItemType type, QWidget *parent = nullptr);

    void setString(QString const &s);
    void setNumber(double const &d);
    // true starts editing, false ends it and takes what was typed; nothing while the editor is
    // not editable or is locked.
    void setEditState(bool edit);

    void setEditable(bool editable);
    void setLocked(bool locked);
    bool isEditable() const { return m_bEditable; }
    bool isLocked() const { return m_bLocked; }
    QString string() const { return m_strText; }
    double number() const { return m_dNumber; }
    QLineEdit *lineEdit() const { return m_pEdit; }

public slots:
    void onEditingFinish();

signals:
    void contentDidChange();

private:
    void showValue();

    eItemType m_eType = IT_STRING;
    bool m_bEditable = false;
    bool m_bLocked = false;
    bool m_bEditing = false;
    QLineEdit *m_pEdit = nullptr;
    QString m_strText;
    double m_dNumber = -1;
};
