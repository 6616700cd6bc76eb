// The settings page that chooses the columns of the results table: one item per column, checked
// when the column is shown. Visibility, lock and type are always shown and cannot be changed.
#pragma once

#include <QList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

class GkOptionPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GkOptionPanel(QWidget *parent = nullptr);

    // One flag per item; a list of another size is ignored.
    void setStates(QList<bool> const &states);
    QList<bool> getStates() const;
    QListWidget *list() const { return m_pList; }

public slots:
    void onItemClicked(QListWidgetItem *item);

private:
    QListWidget *m_pList = nullptr;
};
