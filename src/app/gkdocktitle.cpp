/*
 * A title strip whose button only emits hideDock and closes nothing itself; closing the dock goes
 * through the separate slot onClickClose.
 */
#include "gkdocktitle.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QPushButton>

GkDockTitle::GkDockTitle(GkDockTitle::eDockType type, QWidget *parent)
    : QWidget(parent)
    , m_eType(type)
{
    setStyleSheet(";");
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *hideButton = new QPushButton(this);
    hideButton->setMinimumSize(20, 20);
    hideButton->setIcon(QIcon(QStringLiteral(":/images/hide.png")));
    hideButton->setStyleSheet("border: 0px");
    layout->addWidget(hideButton, 0, Qt::AlignRight);
    connect(hideButton, &QPushButton::clicked, this, &GkDockTitle::hideDock);
}

QSize GkDockTitle::minimumSizeHint() const
{
    return QSize(250, 20);
}

QSize GkDockTitle::sizeHint() const
{
    return minimumSizeHint();
}

void GkDockTitle::onClickClose()
{
    // Works only while the dock is the direct parent. Under any other parent the cast gives null
    // and nothing closes, yet the signal is still sent.
    if (auto *dock = qobject_cast<QDockWidget *>(parentWidget())) {
        dock->close();
    }
    emit closeDock(m_eType);
}
