// The simulated USB library's log of the settings put to it, one line per call.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "geskcam_sim.h"

inline QStringList putLog()
{
    const int length = SimUsb_GetLog(nullptr, 0);
    QByteArray text(length + 1, '\0');
    SimUsb_GetLog(text.data(), text.size());
    return QString::fromUtf8(text.constData()).split('\n', Qt::SkipEmptyParts);
}
