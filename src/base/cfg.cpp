/*
 * Reads and writes single integers in the application's settings store, limiting what is read to a
 * given range, and offers a blocking sleep. Both directions build the store from the same two
 * names and the same group conversion, so a written value is found again.
 */
#include "cfg.h"

#include <QSettings>
#include <QString>

#include <chrono>
#include <thread>

#include "buildinfo.h"
#include "stparam.h"

namespace {

QString groupName(const char *group)
{
    return group ? QString::fromLocal8Bit(group) : QString();
}

} // namespace

void cfgWrite(const char *group, const char *key, long long value)
{
    QSettings settings(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                       QString::fromLocal8Bit(get__APP_NAME()));
    settings.beginGroup(groupName(group));
    settings.setValue(QString::fromLocal8Bit(key), QVariant(value));
    settings.endGroup();
}

long long cfgRead(const char *group, const char *key, long long def, long long min, long long max)
{
    QSettings settings(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                       QString::fromLocal8Bit(get__APP_NAME()));
    settings.beginGroup(groupName(group));
    // toLongLong yields 0 for a text that is not a number, which is then limited like any value.
    const long long value = settings.value(QString::fromLocal8Bit(key), QVariant(def)).toLongLong();
    settings.endGroup();
    // The default is limited as well: with a range of 0 to 500, a stored or default 900 gives 500.
    if (value > max) {
        return max;
    }
    return value < min ? min : value;
}

long long cfgRead(const char *group, const char *key, const stParam *param)
{
    return cfgRead(group, key, param->value, param->min, param->max);
}

void delay(unsigned long milliseconds)
{
    // Blocks the calling thread; 5 milliseconds become 5000 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(milliseconds * 1000ULL));
}
