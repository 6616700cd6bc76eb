// The uniform cell editor of the results table, the property sheet and the pen page: one
// concrete editor chosen by the kind, behind one set of setters and getters. A setter or getter
// that does not fit the kind does nothing (a getter leaves its output as it was).
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "measuretypes.h"

class QPoint;

class GkMeasureItem : public QWidget
{
    Q_OBJECT

public:
    GkMeasureItem(eItemType type, QWidget *parent = nullptr);

    eItemType type() const { return m_eType; }
    QWidget *editor() const { return m_pEditor; }
    bool isEditable() const { return m_bEditable; }
    bool isLocked() const { return m_bLocked; }

    void setEditable(bool const &editable);
    // A locked row keeps only its lock button usable.
    void setLock(bool const &lock);

    void setContent(bool const &v);
    void setContent(int const &v);
    void setLabelContent(tagShapeLabel const &supported);
    void setContent(tagShapeLabel const &shown);
    void setContent(QColor const &v);
    void setContent(ePenStyle const &v);
    void setContent(QString const &v);
    void setContent(double const &v);
    void setContent(QPointF const &v);

    void getContent(bool *v) const;
    void getContent(int *v) const;
    void getContent(tagShapeLabel *v) const;
    void getContent(QColor *v) const;
    void getContent(ePenStyle *v) const;
    void getContent(QString *v) const;
    void getContent(double *v) const;
    void getContent(QPointF *v) const;

    // Starts editing a text, number or point cell; p is relative to this widget.
    void beginEdit(QPoint p);

    // The minimum width of a wrapper of the kind.
    static int minimumWidthOf(eItemType type);

signals:
    void contentChanged();

private:
    eItemType m_eType = IT_STRING;
    QWidget *m_pEditor = nullptr;
    bool m_bLocked = false;
    bool m_bEditable = false;
};
