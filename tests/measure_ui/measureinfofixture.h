// A results table with rows of free lines, and a recorder of its table messages as "code:value".
#pragma once

#include <QObject>
#include <QStringList>

#include "gkmeasureinfo.h"

// Builds a line record whose values follow from its index, so tests can tell rows apart: index 2
// gives "L3", running from (12, 20) to (112, 20). addLines feeds such records to a panel, whose
// messages MessageLog gathers.
inline tagShapeItem lineRecord(int index)
{
    tagShapeItem item;
    item.index = index;
    item.type = ST_ARBLINE;
    item.name = QStringLiteral("L%1").arg(index + 1);
    item.penColor = QColor("red");
    item.shapeLabel.flags = 0x8;
    item.showLabel.flags = 0x8;
    item.startPt = QPointF(10 + index, 20);
    item.endPt = QPointF(110 + index, 20);
    item.length = 100;
    return item;
}

inline void addLines(GkMeasureInfo &panel, int count)
{
    for (int i = 0; i < count; ++i) {
        // The index is the current row count, not i, so a later call numbers on from existing
        // rows.
        panel.addShapeItem(lineRecord(panel.rowCount()));
    }
}

class MessageLog : public QObject
{
public:
    explicit MessageLog(GkMeasureInfo *panel)
    {
        connect(panel, &GkMeasureInfo::postTableMsg, this, [this](eMMsg msg, int value) {
            messages << QStringLiteral("%1:%2").arg(int(msg)).arg(value);
        });
    }
    QStringList messages;
};
