/*
 * Creates both buttons as children of parent and returns them through the two pointers.
 */
#include "cancelokrow.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "maploader.h"

QHBoxLayout *newCancelOkRow(QWidget *parent, QPushButton **cancel, QPushButton **ok)
{
    *cancel = new QPushButton(gkText("ids_cancel"), parent);
    (*cancel)->setObjectName("cancel");
    (*cancel)->setAutoDefault(false);
    *ok = new QPushButton(gkText("ids_ok"), parent);
    (*ok)->setObjectName("ok");
    // The row has no parent yet and belongs to the caller until it is added to a layout.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(*cancel);
    row->addWidget(*ok);
    return row;
}
