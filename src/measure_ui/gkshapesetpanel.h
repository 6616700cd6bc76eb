// The settings page of the default pen of every shape type 0 to 24: one row of pen editors per
// type, and a button that brings back the built-in pens. The page keeps its own copy of the
// list, which always holds one entry per type; the main window takes it when the options are
// accepted.
#pragma once

#include <QList>
#include <QWidget>

#include "measuretypes.h"

class PropTreeItem;
class QPushButton;
class QTreeWidget;

class GkShapeSetPanel : public QWidget
{
    Q_OBJECT

public:
    explicit GkShapeSetPanel(QWidget *parent = nullptr);

    // Entry i is the pen of type i; missing entries get the built-in pen, extra ones are dropped.
    void setProps(QList<tagShapeProperty> const &props);
    QList<tagShapeProperty> props() const { return m_props; }
    void initTree();

    QTreeWidget *tree() const { return m_pTree; }
    QPushButton *defaultButton() const { return m_pDefault; }
    PropTreeItem *row(int type) const;

    // The built-in pen of a type: width 0, solid, the type's default colour.
    static tagShapeProperty defaultProp(int type);

public slots:
    void onTreeItemChanged();
    void onDefBtnClicked();

private:
    void fillRow(int type, tagShapeProperty const &p);

    QTreeWidget *m_pTree = nullptr;
    QPushButton *m_pDefault = nullptr;
    QList<tagShapeProperty> m_props;
};
