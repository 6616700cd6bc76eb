#include "gkiconcache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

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
    // Every picture of the file, as QIcon::addFile takes them, but read and rendered once for
    // both modes (addFile for each mode would render the SVG again).
    QImageReader reader(path);
    QImage image;
    while (reader.read(&image)) {
        const QPixmap pixmap = QPixmap::fromImage(image);
        icon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
        if (sameWhenDisabled) {
            icon.addPixmap(pixmap, QIcon::Disabled, QIcon::Off);
        }
    }
    if (icon.isNull()) {
        return icon;
    }
    cache()->insert(key, icon);
    return icon;
}
