// The simulated libraries' logs of the settings put to them, one line per call.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "geskcam_sim.h"
#include "gesknam_sim.h"

inline QStringList putLog()
{
    const int length = SimUsb_GetLog(nullptr, 0);
    QByteArray text(length + 1, '\0');
    SimUsb_GetLog(text.data(), text.size());
    return QString::fromUtf8(text.constData()).split('\n', Qt::SkipEmptyParts);
}

// The network library's puts, as "id value" each ("7 -40").
inline QStringList netPutLog()
{
    const int length = SimNet_GetLog(nullptr, 0);
    QByteArray text(length + 1, '\0');
    SimNet_GetLog(text.data(), text.size());
    QStringList puts;
    for (const QString &line :
         QString::fromUtf8(text.constData()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("Gesknam_put_Para "))) {
            puts << line.mid(17);
        }
    }
    return puts;
}
