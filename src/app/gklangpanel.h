// The language page of the options dialog: one radio button per language the application ships.
// A new choice takes effect at the next start, since the language table is read only once.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QRadioButton;

class GkLangPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GkLangPanel(QWidget *parent = nullptr);

    // Selects the language of exactly this code; an unknown code changes nothing.
    void setLanguage(const QString &code);
    // The code of the selected language, empty when none is selected.
    QString getLanguage() const;

    QLabel *label() const { return m_pLabel; }
    QList<QRadioButton *> buttons() const { return m_buttons; }

private:
    QLabel *m_pLabel = nullptr;
    QList<QRadioButton *> m_buttons; // in the order of the language table
};
