/*
 * Shows a point as two number editors between punctuation labels, with m_point as the value that
 * counts. setPoint() writes m_point and both editors; a typed coordinate comes back through
 * onBaseContentChanged(), which either takes the new pair and emits pointChannged() or restores
 * the old one.
 */
#include "infopointitem.h"

#include <QHBoxLayout>
#include <QLabel>

#include "infobaseitem.h"

InfoPointItem::InfoPointItem(QWidget *parent)
    : QWidget(parent)
{
    m_pOpen = new QLabel(QStringLiteral("("), this);
    m_pOpen->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pX = new InfoBaseItem(IT_NUMBER, this);
    m_pComma = new QLabel(QStringLiteral(","), this);
    m_pComma->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pY = new InfoBaseItem(IT_NUMBER, this);
    m_pClose = new QLabel(QStringLiteral(")"), this);
    m_pClose->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(5, 0, 5, 0);
    layout->addWidget(m_pOpen, 1);
    layout->addWidget(m_pX, 4);
    layout->addWidget(m_pComma, 0);
    layout->addWidget(m_pY, 4);
    layout->addWidget(m_pClose, 1);

    connect(m_pX, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    connect(m_pY, &InfoBaseItem::contentDidChange, this, &InfoPointItem::onBaseContentChanged);
    // The default point is (0, 0), so a new cell starts as "--".
    setPoint(m_point);
}

void InfoPointItem::setPoint(QPointF const &p)
{
    m_point = p;
    const bool none = isNullPoint(p);
    m_pOpen->setVisible(!none);
    m_pComma->setVisible(!none);
    m_pClose->setVisible(!none);
    // With y and the punctuation hidden, the x editor alone remains; its -1 is negative and reads
    // "--", so the cell shows that mark once.
    m_pY->setVisible(!none);
    m_pX->setNumber(none ? -1 : p.x());
    m_pY->setNumber(none ? -1 : p.y());
}

void InfoPointItem::beginEdit(bool x)
{
    (x ? m_pX : m_pY)->setEditState(true);
}

void InfoPointItem::setEditable(bool editable)
{
    m_pX->setEditable(editable);
    m_pY->setEditable(editable);
}

void InfoPointItem::setLocked(bool locked)
{
    m_pX->setLocked(locked);
    m_pY->setLocked(locked);
}

void InfoPointItem::onBaseContentChanged()
{
    // The coordinate that was not edited still holds its old number. For (3, 0), typing 0 for x
    // gives (0, 0), and the cell returns to (3, 0).
    const QPointF p(m_pX->number(), m_pY->number());
    if (isNullPoint(p)) {
        // (0, 0) stands for no point: it is not taken, and the cell shows the point it holds
        // again rather than a value that was dropped.
        setPoint(m_point);
        return;
    }
    // setNumber() emits no change signal, so writing the editors here does not call this slot
    // again.
    setPoint(p);
    emit pointChannged();
}
