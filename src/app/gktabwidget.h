// The central tab widget: one view per tab, closed only when the view allows it; a double click
// on the tab bar closes the tab under the pointer.
#pragma once

#include <QTabWidget>

class GkTabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit GkTabWidget(QWidget *parent = nullptr);

    // True when the view refused to close and its tab stays; false when it was closed or the page
    // is not a view.
    bool closeWidgetAt(int index);
    // Asks about every unsaved picture, from the first tab to the last, and only when none was
    // cancelled closes every view; true when they were closed. A cancel closes nothing.
    bool closeWidget();
    // Marks the current tab as unsaved ("*" at the end) or saved.
    void setToSave(const bool &unsaved);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void removeView(int index);
    // Makes an unsaved picture's tab current and gives its view the tab's name, for the question
    // that follows.
    void prepareQuestion(int index);
};
