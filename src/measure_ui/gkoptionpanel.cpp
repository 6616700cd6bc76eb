/*
 * Fills a list with the names from getInfoList(true) and turns its check marks into a list of
 * flags and back. Flags and items are matched by position alone, so setStates and getStates both
 * follow the order of getInfoList(true). A click reaches onItemClicked, which flips the mark, and
 * callers read the result through getStates.
 */
#include "gkoptionpanel.h"

#include <QHBoxLayout>
#include <QListWidget>

#include "maploader.h"
#include "measurevocabulary.h"

GkOptionPanel::GkOptionPanel(QWidget *parent)
    : QWidget(parent)
{
    m_pList = new QListWidget(this);
    m_pList->setAlternatingRowColors(true);
    QStringList fixed;
    // Without g_ml no name counts as fixed, and every item can then be toggled.
    if (g_ml) {
        fixed << g_ml->value("ids_layer0") << g_ml->value("ids_lock") << g_ml->value("ids_type");
    }
    for (const QString &name : getInfoList(true)) {
        auto *item = new QListWidgetItem(name, m_pList);
        item->setCheckState(Qt::Checked);
        if (fixed.contains(name)) {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        } else {
            // Not checkable by the list itself: the page toggles the item on a click, so that a
            // click anywhere on the row counts, and only once.
            item->setFlags(Qt::ItemIsEnabled);
        }
    }
    connect(m_pList, &QListWidget::itemClicked, this, &GkOptionPanel::onItemClicked);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(m_pList);
}

void GkOptionPanel::setStates(QList<bool> const &states)
{
    // The loop below takes its bound from states, and item(i) is null past the end of the list.
    if (states.size() != m_pList->count()) {
        return;
    }
    for (int i = 0; i < states.size(); ++i) {
        m_pList->item(i)->setCheckState(states[i] ? Qt::Checked : Qt::Unchecked);
    }
}

QList<bool> GkOptionPanel::getStates() const
{
    QList<bool> states;
    for (int i = 0; i < m_pList->count(); ++i) {
        states << (m_pList->item(i)->checkState() == Qt::Checked);
    }
    return states;
}

void GkOptionPanel::onItemClicked(QListWidgetItem *item)
{
    // The slot is public, so the flag is tested here too: a fixed item stays as it is whoever
    // calls.
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) {
        return;
    }
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}
