#include "gkaction.h"

#include <QActionGroup>
#include <QMenu>

#include "iconproxystyle.h"

GkAction::GkAction(eActType type, QWidget *parent)
    : QAction(parent)
    , m_eType(type)
{ }

GkAction::GkAction(eActType type,
                   const QList<eActType> &codes,
                   const QList<QIcon> &icons,
                   QWidget *parent)
    : QAction(parent)
    , m_eType(type)
{
    m_pMenu = new QMenu;
    // The style goes with the menu; a widget does not own the style it is given.
    auto *style = new IconProxyStyle;
    style->setParent(m_pMenu);
    m_pMenu->setStyle(style);

    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < codes.size(); ++i) {
        auto *variant = new GkAction(codes[i], nullptr);
        variant->setParent(group);
        variant->setCheckable(true);
        if (i < icons.size()) {
            variant->setIcon(icons[i]);
        }
        variant->setChecked(codes[i] == m_eType);
        group->addAction(variant);
    }
    m_pMenu->addActions(group->actions());
    connect(group, &QActionGroup::triggered, this, &GkAction::onTriggered);
    setMenu(m_pMenu);
}

GkAction::~GkAction()
{
    delete m_pMenu;
}

void GkAction::onTriggered(QAction *action)
{
    auto *variant = qobject_cast<GkAction *>(action);
    if (!variant) {
        return;
    }
    m_eType = variant->type();
    setChecked(true);
    // The tool group of the bar hears this as a click on the tool, now with the variant's code.
    emit triggered(false);
}
