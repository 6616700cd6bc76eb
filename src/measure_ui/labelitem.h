// The cell editor of a shape's shown labels: "None", "All support", then one entry for every
// label the shape supports, from the highest bit down.
#pragma once

#include <QComboBox>

#include "measuretypes.h"

class LabelItem : public QComboBox
{
    Q_OBJECT

public:
    explicit LabelItem(QWidget *parent = nullptr);

    // The supported labels; the entries are rebuilt when they change.
    void setShapeLabel(tagShapeLabel const &supported);
    // The shown labels; the entry of their highest bit becomes current.
    void setShowLabel(tagShapeLabel const &shown);
    tagShapeLabel shapeLabel() const { return m_support; }
    tagShapeLabel showLabel() const { return m_show; }
    // The width that shows the longest entry of any shape in full, in the current language.
    static int widestWidth();

public slots:
    void onCurrentIndexChanged(int index);

signals:
    void labelStatesDidChange();

private:
    // The supported bits, highest first: entry 2 + k stands for bit k of this list.
    QList<int32_t> supportedBits() const;
    void rebuild();
    void showCurrentEntry();

    tagShapeLabel m_support;
    tagShapeLabel m_show;
};
