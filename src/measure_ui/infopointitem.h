// The cell editor of a point: "(x , y)" with an editable number for each coordinate; the point
// (0, 0) stands for a point the shape lacks and shows as "--".
#pragma once

#include <QPointF>
#include <QWidget>

class InfoBaseItem;
class QLabel;

class InfoPointItem : public QWidget
{
    Q_OBJECT

public:
    explicit InfoPointItem(QWidget *parent = nullptr);

    void setPoint(QPointF const &p);
    QPointF point() const { return m_point; }
    // true: the x editor starts editing, false: the y editor.
    void beginEdit(bool x);

    void setEditable(bool editable);
    void setLocked(bool locked);
    InfoBaseItem *xEditor() const { return m_pX; }
    InfoBaseItem *yEditor() const { return m_pY; }

    // Both coordinates +0 or -0.
    static bool isNullPoint(QPointF const &p) { return p.x() == 0.0 && p.y() == 0.0; }

public slots:
    void onBaseContentChanged();

signals:
    void pointChannged();

private:
    QPointF m_point;
    InfoBaseItem *m_pX = nullptr;
    InfoBaseItem *m_pY = nullptr;
    QLabel *m_pOpen = nullptr;
    QLabel *m_pComma = nullptr;
    QLabel *m_pClose = nullptr;
};
