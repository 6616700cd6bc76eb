#include "gkiconcache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>

namespace {

QHash<QString, QIcon> *cache()
{
    // Emptied with the application, before the pictures' platform goes.
    static QHash<QString, QIcon> *icons = [] {
        qAddPostRoutine([] { cache()->clear(); });
        return new QHash<QString, QIcon>;
    }();
    return icons;
}

} // namespace

QIcon GkIconCache::icon(const QString &path, bool sameWhenDisabled)
{
    const QString key = (sameWhenDisabled ? QLatin1Char('d') : QLatin1Char('n')) + path;
    const auto found = cache()->constFind(key);
    if (found != cache()->constEnd()) {
        return *found;
    }
    QIcon icon;
    // Only what was found is kept: a file that appears later is read then.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return icon;
    }
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    if (sameWhenDisabled) {
        icon.addFile(path, QSize(), QIcon::Disabled, QIcon::Off);
    }
    cache()->insert(key, icon);
    return icon;
}
