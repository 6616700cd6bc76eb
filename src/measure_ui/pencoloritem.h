// The cell editor of a pen colour: a list of 21 named colours, each shown as a swatch. It gives
// back the named colour of its current entry, so a colour outside the list reads as the first
// entry (red) until the owner keeps the original itself.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QStringList>

class PenColorItem : public QComboBox
{
    Q_OBJECT

public:
    PenColorItem(QColor color, QWidget *parent = nullptr);

    // Current entry = getColorFromQColor(color).
    void setPenColor(QColor const &color);
    // The named colour of the current entry.
    QColor penColor() const;

    // The first entry with the same red, green and blue (alpha is not compared), 0 when none.
    static int getColorFromQColor(QColor const &color);
    static bool compareColors(QColor const &a, QColor const &b);
    static QStringList colorNames();

signals:
    void penColorDidChange();

private:
    QStringList m_names = colorNames();
};
