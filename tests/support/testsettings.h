// Gives a test its own settings store in a temporary folder, so that no test reads or writes the
// user's settings.
#pragma once

#include <QTemporaryDir>

class TemporarySettings
{
public:
    TemporarySettings();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
