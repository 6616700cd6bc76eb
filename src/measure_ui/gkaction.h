// A tool of the measurement tool bar. A tool with variants carries a drop-down of them; the
// variant last picked becomes the code the tool reports from then on.
#pragma once

#include <QAction>
#include <QIcon>
#include <QList>

#include "eacttype.h"

class QMenu;

class GkAction : public QAction
{
    Q_OBJECT

public:
    GkAction(eActType type, QWidget *parent);
    // codes and icons run in parallel, one icon per variant.
    GkAction(eActType type,
             const QList<eActType> &codes,
             const QList<QIcon> &icons,
             QWidget *parent);
    ~GkAction() override;

    eActType type() const { return m_eType; }

public slots:
    void onTriggered(QAction *action);

private:
    eActType m_eType = ACT_SELECT;
    // An action does not own its menu.
    QMenu *m_pMenu = nullptr;
};
