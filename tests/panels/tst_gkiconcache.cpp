// The panels' icon cache: a cached icon looks like one made from its file, in every state it is
// drawn in; a missing file gives no icon and is read once it is there.
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "gkiconcache.h"

namespace {

QImage look(const QIcon &icon, QIcon::Mode mode)
{
    return icon.pixmap(QSize(24, 24), mode).toImage();
}

} // namespace

class TstGkIconCache : public QObject
{
    Q_OBJECT

private slots:
    void sameLookAsTheFile_data();
    void sameLookAsTheFile();
    void missingFileReadOnceThere();
};

void TstGkIconCache::sameLookAsTheFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("sameWhenDisabled");
    // SVG pictures under a png name, as the panels' resources hold them
    QTest::addRow("panelIcon") << ":/images/camera.png" << true;
    QTest::addRow("collapse") << ":/images/collapse.png" << false;
    QTest::addRow("recordStart") << ":/images/record_start.png" << false;
}

void TstGkIconCache::sameLookAsTheFile()
{
    QFETCH(QString, path);
    QFETCH(bool, sameWhenDisabled);
    QIcon fresh;
    fresh.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    if (sameWhenDisabled) {
        fresh.addFile(path, QSize(), QIcon::Disabled, QIcon::Off);
    }
    QVERIFY(!fresh.isNull());
    // The second call is served from the cache.
    for (int round = 0; round < 2; ++round) {
        const QIcon cached = GkIconCache::icon(path, sameWhenDisabled);
        for (QIcon::Mode mode : { QIcon::Normal, QIcon::Disabled, QIcon::Active }) {
            QCOMPARE(look(cached, mode), look(fresh, mode));
        }
    }
    // The other variant is an icon of its own: disabled, one is greyed and the other is not.
    const QIcon other = GkIconCache::icon(path, !sameWhenDisabled);
    QVERIFY(look(other, QIcon::Disabled) != look(fresh, QIcon::Disabled));
    QCOMPARE(look(other, QIcon::Normal), look(fresh, QIcon::Normal));
}

void TstGkIconCache::missingFileReadOnceThere()
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath("later.png");
    QVERIFY(GkIconCache::icon(path).isNull());
    QVERIFY(GkIconCache::icon(QString()).isNull());
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    const QIcon icon = GkIconCache::icon(path);
    QVERIFY(!icon.isNull());
    QCOMPARE(look(icon, QIcon::Normal).pixelColor(8, 8), QColor(Qt::red));
}

QTEST_MAIN(TstGkIconCache)
#include "tst_gkiconcache.moc"
