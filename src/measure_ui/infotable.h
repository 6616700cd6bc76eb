// A table of cell editors whose single click waits 200 ms, so that a double click never also
// counts as a single one. With headings across the top it is the results table; with headings
// down the side it is the property sheet of the property dialog.
#pragma once

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTableWidget>

class QTimer;

class InfoTable : public QTableWidget
{
    Q_OBJECT

public:
    InfoTable(const QStringList &labels, const bool &horizontal, QWidget *parent = nullptr);

    static constexpr int kClickDelay = 200; // ms

protected:
    // Neither calls the base handler: a click never selects or edits by itself.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

public slots:
    void onSingleClicked();

signals:
    void tableCellSingleClicked(QModelIndex index);
    void tableCellDoubleClicked(QModelIndex index);

private:
    QTimer *m_pClickTimer = nullptr;
    // Persistent, so that rows removed while the timer runs are not reported.
    QPersistentModelIndex m_pressIndex;
    QPoint m_pressPos;
};
