// Saving a canvas's picture: JPEG, PNG and TIFF with the shapes burnt in or stored beside the
// pixels, pictures a painter cannot paint on, the resolution stored, and failed writes that
// must leave the canvas, its shapes and any good file on disk as they were.
#include <QDir>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include "canvasfixture.h"
#include "gkexiv2manager.h"
#include "gkmeasureenv.h"
#include "gkmeasuremanager.h"
#include "gkrect.h"
#include "gkshapefactory.h"

namespace {

// Another view is current, with a resolution of its own: what a layer save must not store.
class OtherViewEnv : public GkMeasureEnv
{
public:
    OtherViewEnv() { install(this); }
    double getResolution() const override { return 5000; }
    int getUnit() const override { return 0; }
    double currentViewScale() const override { return 0; }
    tagShapeProperty defaultPen(int type) const override
    {
        tagShapeProperty pen;
        pen.type = type;
        return pen;
    }
};

// Where the red outline of the shape lies, and a pixel far from it.
const QPoint kOnShape(10, 25);
const QPoint kAway(62, 46);

QImage whitePicture()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

// A red rectangle 5 pixels wide from (10, 10) to (50, 40), added as the user adds one.
GkShape *addRedRect(GkMeasureManager *manager)
{
    auto *shape = new GkRect;
    shape->setPt(0, QPointF(10, 10));
    shape->setPt(1, QPointF(50, 40));
    shape->m_color = Qt::red;
    shape->m_iWidth = 5;
    manager->addShape(shape);
    return shape;
}

bool isRed(QColor const &c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

bool isWhite(QColor const &c)
{
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

QStringList entries(QString const &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray bytesOf(QString const &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstCanvasSave : public QObject
{
    Q_OBJECT

private slots:
    void save_data();
    void save();
    void failedWrite_data();
    void failedWrite();
    void burnIntoAnyPicture_data();
    void burnIntoAnyPicture();
    void measurementsNotStored();
};

void TstCanvasSave::save_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("withLayer");
    for (const char *suffix : { "jpg", "png", "tif" }) {
        QTest::addRow("%sBurnt", suffix) << QString(suffix) << false;
        QTest::addRow("%sLayer", suffix) << QString(suffix) << true;
    }
}

void TstCanvasSave::save()
{
    QFETCH(QString, suffix);
    QFETCH(bool, withLayer);
    OtherViewEnv env;
    QTemporaryDir dir;
    const QString path = dir.filePath("pic." + suffix);
    {
        // A file of that name is replaced.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    TestCanvas canvas;
    canvas.present(whitePicture());
    GkMeasureManager *manager = canvas.getMManager();
    manager->m_dResolution = 2000;
    addRedRect(manager);

    QVERIFY(canvas.saveImage(path, withLayer));
    QCOMPARE(canvas.lastSaveWarning(), nullptr);
    QCOMPARE(entries(dir.path()), QStringList { "pic." + suffix });
    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(64, 48));
    QVERIFY(isWhite(saved.pixelColor(kAway)));
    QCOMPARE(manager->m_undoStack->count(), 0);
    double resolution = 0;
    const QList<GkShape *> stored = GkExiv2Manager::sharedInstance()->load(path, resolution);
    if (withLayer) {
        // The shapes stay editable and go into the file with this view's own resolution.
        QVERIFY(isWhite(saved.pixelColor(kOnShape)));
        QCOMPARE(manager->m_shapeList.size(), 1);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(resolution, 2000.0);
    } else {
        // The shapes are pixels now, in the file and on the canvas.
        QVERIFY(isRed(saved.pixelColor(kOnShape)));
        QVERIFY(isRed(canvas.image().pixelColor(kOnShape)));
        QVERIFY(manager->m_shapeList.isEmpty());
        QVERIFY(stored.isEmpty());
    }
    qDeleteAll(stored);
}

void TstCanvasSave::failedWrite_data()
{
    QTest::addColumn<QString>("name"); // in the temporary folder
    QTest::addColumn<QString>("existing"); // a good file already there, or empty
    QTest::addColumn<QString>("readOnly"); // what is marked read-only: "", "folder" or "file"
    QTest::addColumn<bool>("withLayer");
    QTest::addRow("readOnlyFolder") << "pic.png"
                                    << "pic.png"
                                    << "folder" << false;
    QTest::addRow("readOnlyFolderLayer") << "pic.png"
                                         << "pic.png"
                                         << "folder" << true;
    QTest::addRow("readOnlyFile") << "pic.png"
                                  << "pic.png"
                                  << "file" << false;
    QTest::addRow("unknownSuffix") << "pic.qqq"
                                   << "pic.qqq"
                                   << "" << false;
    QTest::addRow("unknownSuffixLayer") << "pic.qqq"
                                        << "pic.qqq"
                                        << "" << true;
    QTest::addRow("noSuffix") << "pic"
                              << ""
                              << "" << false;
    QTest::addRow("missingFolder") << "gone/pic.png"
                                   << ""
                                   << "" << false;
}

void TstCanvasSave::failedWrite()
{
    QFETCH(QString, name);
    QFETCH(QString, existing);
    QFETCH(QString, readOnly);
    QFETCH(bool, withLayer);
    QTemporaryDir dir;
    QByteArray before;
    if (!existing.isEmpty()) {
        QVERIFY(whitePicture().save(dir.filePath(existing), "png"));
        before = bytesOf(dir.filePath(existing));
    }
    const QStringList listed = entries(dir.path());
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    if (readOnly == "folder") {
        QVERIFY(QFile::setPermissions(dir.path(), readable | QFile::ExeOwner));
    } else if (readOnly == "file") {
        QVERIFY(QFile::setPermissions(dir.filePath(existing), readable));
    }
    TestCanvas canvas;
    canvas.present(whitePicture());
    GkMeasureManager *manager = canvas.getMManager();
    GkShape *shape = addRedRect(manager);
    QVERIFY(shape->m_bFocus);

    const bool saved = canvas.saveImage(dir.filePath(name), withLayer);
    QFile::setPermissions(dir.path(), readable | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!saved);
    QCOMPARE(entries(dir.path()), listed); // no temporary file left behind
    if (!existing.isEmpty()) {
        QCOMPARE(bytesOf(dir.filePath(existing)), before);
    }
    // Nothing changed: the shape is still editable, chosen and undoable, the picture clean.
    QCOMPARE(manager->m_shapeList, QList<GkShape *> { shape });
    QVERIFY(shape->m_bFocus);
    QCOMPARE(manager->m_undoStack->count(), 1);
    QVERIFY(isWhite(canvas.image().pixelColor(kOnShape)));
}

void TstCanvasSave::burnIntoAnyPicture_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QByteArray>("fileType"); // the picture is opened from such a file
    QTest::addRow("palettePng") << QImage::Format_Indexed8 << QByteArray("png");
    QTest::addRow("monoBmp") << QImage::Format_Mono << QByteArray("bmp");
    QTest::addRow("monoPng") << QImage::Format_Mono << QByteArray("png");
    QTest::addRow("grey16Png") << QImage::Format_Grayscale16 << QByteArray("png");
    QTest::addRow("grey8Tiff") << QImage::Format_Grayscale8 << QByteArray("tif");
}

void TstCanvasSave::burnIntoAnyPicture()
{
    QFETCH(QImage::Format, format);
    QFETCH(QByteArray, fileType);
    QTemporaryDir dir;
    const QString source = dir.filePath("source." + fileType);
    QVERIFY(whitePicture().convertToFormat(format).save(source, fileType.constData()));
    const QImage opened(source);
    QCOMPARE(opened.format(), format);
    TestCanvas canvas;
    canvas.present(opened);
    addRedRect(canvas.getMManager());

    const QString path = dir.filePath("burnt.png");
    QVERIFY(canvas.saveImage(path, false));
    const QImage saved(path);
    QVERIFY(isRed(saved.pixelColor(kOnShape)));
    QVERIFY(isWhite(saved.pixelColor(kAway)));
    QVERIFY(isRed(canvas.image().pixelColor(kOnShape)));
    QVERIFY(canvas.getMManager()->m_shapeList.isEmpty());
}

void TstCanvasSave::measurementsNotStored()
{
    // A curve of 20000 points does not fit the Exif segment of a JPEG: the picture is saved, the
    // measurements stay editable and undoable, and the caller is told.
    QTemporaryDir dir;
    TestCanvas canvas;
    canvas.present(whitePicture());
    GkMeasureManager *manager = canvas.getMManager();
    GkShape *curve = GkShapeFactory::createShape(ST_CURVE);
    for (int i = 0; i < 20000; ++i) {
        curve->setPt(i, QPointF(i % 60, i % 40));
    }
    manager->addShape(curve);
    const QString path = dir.filePath("pic.jpg");
    QVERIFY(canvas.saveImage(path, true));
    QCOMPARE(QByteArray(canvas.lastSaveWarning()), QByteArray("ids_measurenotstored"));
    QCOMPARE(QImage(path).size(), QSize(64, 48));
    QCOMPARE(entries(dir.path()), QStringList { "pic.jpg" });
    QCOMPARE(manager->m_shapeList.size(), 1);
    QCOMPARE(manager->m_undoStack->count(), 1);
    // The next save that does everything clears the warning.
    QVERIFY(canvas.saveImage(dir.filePath("pic.png"), false));
    QCOMPARE(canvas.lastSaveWarning(), nullptr);
}

QTEST_MAIN(TstCanvasSave)
#include "tst_canvassave.moc"
