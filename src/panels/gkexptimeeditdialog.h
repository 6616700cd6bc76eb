// The dialog in which the user types an exact exposure time as hours, minutes, seconds and
// milliseconds. It accepts only a time within the range it was given and stays open, with a
// message, until the time fits.
#pragma once

#include <QDialog>
#include <QString>

class QAbstractSpinBox;
class QDoubleSpinBox;
class QGridLayout;
class QSpinBox;

class GkExpTimeEditDialog : public QDialog
{
    Q_OBJECT

public:
    // The three times are microseconds, or milliseconds with inMilliseconds. Bounds given the
    // wrong way round are taken as the range between them.
    GkExpTimeEditDialog(
        long current, long minimum, long maximum, bool inMilliseconds, QWidget *parent = nullptr);

    // The text of a time on the range line, in the unit of the constructor's arguments; negative
    // times read as 0.
    QString getExactTime(long long time) const;
    // The OK button: accepts a time in range, else shows the range and stays open.
    void onAccepted();

    // The entered time, in the unit of the arguments, after OK; read it only after acceptance.
    long long m_llExpTime = 0;

private:
    long long toMicroseconds(long long time) const;
    // The boxes set to the current time; the box that gets the focus.
    QAbstractSpinBox *showTime(long current);
    QGridLayout *layOutFields();

    QString m_strMin;
    QString m_strMax;
    long long m_llMin = 0;
    long long m_llMax = 0;
    bool m_bExpTimeInMs = false;
    QSpinBox *m_pHourBox = nullptr;
    QSpinBox *m_pMinuteBox = nullptr;
    QSpinBox *m_pSecondBox = nullptr;
    QDoubleSpinBox *m_pMsBox = nullptr;
};
