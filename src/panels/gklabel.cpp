#include "gklabel.h"

#include <QMouseEvent>

#include "gkcamlist.h"

GkLabel::GkLabel(const QString &text, int kind, int index, QWidget *parent)
    : QLabel(text, parent)
    , m_iKind(kind)
    , m_iIndex(index)
{
    // A camera's name comes from its library's record: what looks like markup is shown as it is.
    setTextFormat(Qt::PlainText);
}

bool GkLabel::isPlaceholder() const
{
    return m_iKind == GKCamList::KIND_NODEVICE;
}

void GkLabel::mousePressEvent(QMouseEvent *event)
{
    if (isPlaceholder() || event->button() != Qt::LeftButton) {
        return;
    }
    // A receiver may rebuild the list from here; the list defers deleting this label.
    emit onCamClicked(m_iIndex);
}

void GkLabel::enterEvent(QEvent *)
{
    if (isPlaceholder()) {
        return;
    }
    setStyleSheet("QLabel{color:rgb(0, 100, 255); text-decoration: underline}");
    setCursor(Qt::PointingHandCursor);
}

void GkLabel::leaveEvent(QEvent *)
{
    if (isPlaceholder()) {
        return;
    }
    setStyleSheet("color:rgb(38, 38, 38);");
    setCursor(Qt::ArrowCursor);
}
