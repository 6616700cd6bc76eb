// A text field of the main window's status bar: hidden while its text is empty, and it reports
// double clicks.
#pragma once

#include <QLabel>

class GkStatusBarItem : public QLabel
{
    Q_OBJECT

public:
    explicit GkStatusBarItem(QString text, QWidget *parent = nullptr);
    void setContent(QString const &text);

signals:
    void itemDoubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
