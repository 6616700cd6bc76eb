/*
 * Points user-scope QSettings opened from now on at the temporary folder, process-wide.
 */
#include "testsettings.h"

#include <QSettings>

TemporarySettings::TemporarySettings()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
}
