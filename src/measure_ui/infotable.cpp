/*
 * Sorts mouse presses on a table of cell widgets into single and double clicks. A left press
 * stores its position and index and starts a one-shot timer; onSingleClicked() acts on them when
 * it runs out, unless a double click stops it first. A single click selects a new row, or starts
 * editing in a row that is already current.
 */
#include "infotable.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>

#include "gkmeasureitem.h"

InfoTable::InfoTable(const QStringList &labels, const bool &horizontal, QWidget *parent)
    : QTableWidget(parent)
{
    clear();
    const int n = labels.size();
    if (horizontal) {
        setColumnCount(n);
        setHorizontalHeaderLabels(labels);
        horizontalHeader()->setFrameShape(QFrame::NoFrame);
        horizontalHeader()->setHighlightSections(false);
        verticalHeader()->hide();
    } else {
        setRowCount(n);
        setVerticalHeaderLabels(labels);
        verticalHeader()->setFrameShape(QFrame::NoFrame);
        verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
        verticalHeader()->setHighlightSections(false);
        verticalHeader()->setDefaultSectionSize(26);
        horizontalHeader()->setStretchLastSection(true);
        horizontalHeader()->hide();
    }
    setShowGrid(!horizontal);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_pClickTimer = new QTimer(this);
    m_pClickTimer->setSingleShot(true);
    connect(m_pClickTimer, &QTimer::timeout, this, &InfoTable::onSingleClicked);
}

void InfoTable::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->localPos();
    // Rounds to the nearest pixel with halves going up: 10.5 becomes 11 and -0.5 becomes 0.
    m_pressPos = QPoint(int(std::floor(p.x() + 0.5)), int(std::floor(p.y() + 0.5)));
    m_pressIndex = indexAt(m_pressPos);
    if (!m_pressIndex.isValid()) {
        // A press outside the cells cancels a click still waiting and leaves no row current, so
        // the next click on any row selects again.
        m_pClickTimer->stop();
        setCurrentCell(-1, -1);
    } else if (event->button() == Qt::LeftButton) {
        m_pClickTimer->start(kClickDelay);
    }
}

void InfoTable::onSingleClicked()
{
    m_pClickTimer->stop();
    if (!m_pressIndex.isValid()) {
        return;
    }
    const QModelIndex index = m_pressIndex;
    if (index.row() == currentRow()) {
        if (auto *item = qobject_cast<GkMeasureItem *>(cellWidget(index.row(), index.column()))) {
            // The press position and the cell widget's geometry are both in viewport coordinates;
            // the difference is the point within the cell widget.
            item->beginEdit(m_pressPos - item->frameGeometry().topLeft());
        }
    } else {
        setCurrentIndex(index);
    }
    emit tableCellSingleClicked(index);
}

void InfoTable::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first press has started the timer; left running, it would report a single click after
    // the double one.
    m_pClickTimer->stop();
    // The second press of a double click arrives as this event: it names the cell.
    const QPointF p = event->localPos();
    m_pressPos = QPoint(int(std::floor(p.x() + 0.5)), int(std::floor(p.y() + 0.5)));
    m_pressIndex = indexAt(m_pressPos);
    if (!m_pressIndex.isValid()) {
        return;
    }
    const QModelIndex index = m_pressIndex;
    setCurrentIndex(index);
    emit tableCellDoubleClicked(index);
}
