/*
 * Shows one pen editor per shape type and keeps the matching records in m_props. The type is the
 * index everywhere: of the top-level item, of the record and of the argument to row(). Edits flow
 * from a row through onTreeItemChanged into m_props, while setProps and the default button write
 * both the rows and the list. Rows and list must therefore change together and keep the same
 * length.
 */
#include "gkshapesetpanel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gkmeasureenv.h"
#include "maploader.h"
#include "measurevocabulary.h"
#include "proptreeitem.h"

namespace {

// A record as the page writes it: the pen, every other field zero or empty.
tagShapeProperty penRecord(int width, ePenStyle style, QColor const &color)
{
    tagShapeProperty p;
    p.width = width;
    p.style = style;
    p.color = color;
    return p;
}

} // namespace

GkShapeSetPanel::GkShapeSetPanel(QWidget *parent)
    : QWidget(parent)
{
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(gkText("IDD_PROP.set"), this));
    top->addStretch(1);
    m_pDefault = new QPushButton(gkText("ids_default"), this);
    top->addWidget(m_pDefault);
    connect(m_pDefault, &QPushButton::clicked, this, &GkShapeSetPanel::onDefBtnClicked);

    m_pTree = new QTreeWidget(this);
    initTree();

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addLayout(top);
    layout->addWidget(m_pTree);
}

void GkShapeSetPanel::initTree()
{
    // Rows and m_props are emptied and refilled together, so an index stays valid for both. The
    // red pens set here stay until setProps or onDefBtnClicked replaces them.
    m_pTree->clear();
    m_pTree->setColumnCount(1);
    m_pTree->header()->hide();
    m_pTree->setSelectionMode(QAbstractItemView::NoSelection);
    m_props.clear();
    const QColor red(QStringLiteral("red"));
    for (int type = 0; type < kDefaultPenCount; ++type) {
        auto *top = new QTreeWidgetItem(m_pTree);
        top->setText(0, typeToStringFull(static_cast<eShapeType>(type)));
        auto *child = new QTreeWidgetItem(top);
        auto *row = new PropTreeItem(0, red, PS_SOLID, m_pTree);
        m_pTree->setItemWidget(child, 0, row);
        connect(row, &PropTreeItem::treeItemChanged, this, &GkShapeSetPanel::onTreeItemChanged);
        m_props << penRecord(0, PS_SOLID, red);
    }
    // The editors sit on the child items and would be hidden under collapsed parents.
    m_pTree->expandAll();
}

PropTreeItem *GkShapeSetPanel::row(int type) const
{
    // topLevelItem gives null for a type outside the tree, so such a type yields null here instead
    // of a crash.
    QTreeWidgetItem *top = m_pTree->topLevelItem(type);
    if (!top || top->childCount() < 1) {
        return nullptr;
    }
    return qobject_cast<PropTreeItem *>(m_pTree->itemWidget(top->child(0), 0));
}

tagShapeProperty GkShapeSetPanel::defaultProp(int type)
{
    return penRecord(0, PS_SOLID, getDefColor(static_cast<eShapeType>(type)));
}

void GkShapeSetPanel::fillRow(int type, tagShapeProperty const &p)
{
    if (PropTreeItem *r = row(type)) {
        // setPen reports nothing, so filling the rows leaves the list as it is.
        r->setPen(p.width, p.color, p.style);
    }
}

void GkShapeSetPanel::setProps(QList<tagShapeProperty> const &props)
{
    // Cutting comes first, then fitting, then padding. A list of 3 pens keeps entries 0 to 2,
    // fitted, and gets defaultProp from entry 3 on.
    m_props = props.mid(0, kDefaultPenCount);
    // A pen out of range (settings edited by hand) shows, and is kept, as the pen the shapes
    // draw with instead.
    for (int type = 0; type < m_props.size(); ++type) {
        const tagShapeProperty fitted = penInRange(m_props[type], type);
        // Only the three pen fields are replaced; the other fields of the given record are kept.
        m_props[type].width = fitted.width;
        m_props[type].style = fitted.style;
        m_props[type].color = fitted.color;
    }
    for (int type = m_props.size(); type < kDefaultPenCount; ++type) {
        m_props << defaultProp(type);
    }
    for (int type = 0; type < kDefaultPenCount; ++type) {
        fillRow(type, m_props[type]);
    }
}

void GkShapeSetPanel::onTreeItemChanged()
{
    // sender() is set only while a signal is being delivered, so a direct call changes nothing.
    auto *changed = qobject_cast<PropTreeItem *>(sender());
    if (!changed) {
        return;
    }
    for (int type = 0; type < kDefaultPenCount; ++type) {
        // A row does not tell its type, so it is found by comparing pointers.
        if (row(type) == changed) {
            // The whole record is replaced, so fields other than the pen that came in through
            // setProps are reset for this type.
            m_props[type] = penRecord(changed->getWidth(),
                                      static_cast<ePenStyle>(changed->getStyle()),
                                      changed->getColor());
            return;
        }
    }
}

void GkShapeSetPanel::onDefBtnClicked()
{
    // The list is short until the loop ends. This works because setPen reports nothing: a signal
    // from fillRow would make onTreeItemChanged write to an entry not yet added.
    m_props.clear();
    for (int type = 0; type < kDefaultPenCount; ++type) {
        const tagShapeProperty p = defaultProp(type);
        fillRow(type, p);
        m_props << p;
    }
}
