// Measurements in real image files: written into JPEG, PNG and TIFF files without changing their
// pixels and read back, kept when another program adds a tag, ignored in ordinary camera files,
// reported when damaged, refused where they cannot be stored; and burnt into pixels.
#include <QCryptographicHash>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdlib>
#include <limits>

#include "gkexiv2manager.h"
#include "gkscalebar.h"
#include "gkshape.h"
#include "gkshapefactory.h"
#include "maploader.h"
#include "measureblock.h"
#include "measuresamples.h"
#include "picturefacts.h"

// Exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace {

// Put into the resolution before a load, to show whether load wrote to it. No test stores this
// value, so finding it afterwards means the variable was left alone.
const double kUntouched = 77.0;

// Owns its shapes and deletes them at the end of the scope, also when a failed check returns
// early. A shape may be in one Shapes only, and the struct must not be copied, or it would be
// deleted twice. Lists that merely borrow shapes are plain QLists.
struct Shapes
{
    QList<GkShape *> list;
    ~Shapes() { qDeleteAll(list); }
};

// Each channel varies in its own way, so shifted or swapped pixels show up. Red reaches 95 * 2 =
// 190 and green 63 * 3 = 189, both within a byte.
QImage picture()
{
    QImage img(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            img.setPixel(x, y, qRgb(x * 2, y * 3, (x * y) % 256));
        }
    }
    return img;
}

// A file that cannot be opened gives an empty array, the same as an empty file, so comparing bytes
// does not prove that a file exists; saveFailures() checks that separately.
QByteArray bytesOf(QString const &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pixels as a reader decodes them.
QImage pixelsOf(QString const &path)
{
    // QImage compares formats as well as colours, and the readers may choose different formats, so
    // both sides are brought to one.
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Writes a maker note of any content, with other tags of an ordinary camera file, through the
// library directly.
void setMakerNote(QString const &path, QByteArray const &value)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    // Read first, so that the tags already in the file are kept when the whole Exif is set again
    // below.
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Make"] = "Acme Optics";
    exif["Exif.Image.Model"] = "Field 3";
    Exiv2::DataValue note(Exiv2::undefined);
    // The undefined type stores the bytes as they are, zero bytes included. The library copies
    // them here, and add() copies the value, so neither has to outlive the call.
    note.read(reinterpret_cast<Exiv2::byte const *>(value.constData()), long(value.size()));
    exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    image->setExifData(exif);
    image->writeMetadata();
}

QString exifText(QString const &path, char const *key)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    // exifData() returns a reference to the same container each time, which is what allows this
    // iterator to be compared with end(). A missing key gives an empty string.
    const auto it = image->exifData().findKey(Exiv2::ExifKey(key));
    return it == image->exifData().end() ? QString()
                                         : QString::fromStdString(it->toString()).trimmed();
}

// Goes through the enum from 0 to ST_SCALEBAR; the cross lines and the calibration line, which are
// not stored, lie outside that range. rawBlockOperations() relies on the rectangle coming first.
// The caller owns the shapes.
QList<GkShape *> everyStorableKind()
{
    QList<GkShape *> list;
    for (int t = 0; t <= ST_SCALEBAR; ++t) {
        list << sampleShape(eShapeType(t), QPointF(0.7, 0.4));
    }
    return list;
}

// The shapes read back are those written, in order, at whole pixels.
void compareShapes(QList<GkShape *> const &back, QList<GkShape *> const &written)
{
    // Checked first because the loop indexes both lists by the size of one. A failed QCOMPARE
    // leaves only this function; the calling test runs on, though it is marked as failed.
    QCOMPARE(back.size(), written.size());
    for (int i = 0; i < back.size(); ++i) {
        QCOMPARE(back[i]->m_eType, written[i]->m_eType);
        QList<QPointF> expected;
        for (const QPointF &p : written[i]->m_pts) {
            expected << truncated(p);
        }
        QCOMPARE(back[i]->m_pts, expected);
        QCOMPARE(back[i]->m_iWidth, written[i]->m_iWidth);
        // rgb() leaves the alpha out, so only the red, green and blue parts have to survive.
        QCOMPARE(back[i]->m_color.rgb(), written[i]->m_color.rgb());
        QCOMPARE(back[i]->getText(), written[i]->getText());
    }
}

} // namespace

// Most tests follow one path: write a picture into the temporary directory, save or plant a maker
// note in it, then load and compare shapes, resolution and status. They share the manager and the
// directory, while files are written anew for each row.
class TstGkExiv2Manager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileRoundTrip_data();
    void fileRoundTrip();
    void otherTagAddedLater_data();
    void otherTagAddedLater();
    void nothingToStore_data();
    void nothingToStore();
    void noMeasurements_data();
    void noMeasurements();
    void damagedBlock_data();
    void damagedBlock();
    void cutShort_data();
    void cutShort();
    void saveFailures_data();
    void saveFailures();
    void burnEveryKind_data();
    void burnEveryKind();
    void burnSkipsHiddenShapes();
    void rawBlockOperations();
    void messageKeys();

private:
    QString pathFor(QString const &name) const { return m_dir.filePath(name); }
    // A fresh picture file of the format, as the canvas writes it before save.
    QString writePicture(QString const &name, char const *format);

    MapLoader m_table;
    // Removes the directory with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
    // The shared instance, borrowed from the manager's class and not deleted here.
    GkExiv2Manager *m_mgr = nullptr;
};

void TstGkExiv2Manager::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
    QVERIFY(m_dir.isValid());
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    // TIFF support in Qt comes from a separate plugin; without it the TIFF rows would fail later
    // with a less clear message.
    QVERIFY(formats.contains("jpg") && formats.contains("png") && formats.contains("tif"));
    m_mgr = GkExiv2Manager::sharedInstance();
    QVERIFY(m_mgr);
    // Each call has to give the same object, and the public static pointer has to refer to it too.
    QCOMPARE(GkExiv2Manager::sharedInstance(), m_mgr);
    QCOMPARE(GkExiv2Manager::pExiv2, m_mgr);
}

QString TstGkExiv2Manager::writePicture(QString const &name, char const *format)
{
    const QString path = pathFor(name);
    // A saveFailures() row that stops early can leave its file read-only, which on some systems
    // prevents it from being removed. The result is ignored because the file usually does not
    // exist yet.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(path);
    // An empty path tells the caller that the picture could not be written.
    if (!picture().save(path, format, 100)) {
        return QString();
    }
    return path;
}

void TstGkExiv2Manager::fileRoundTrip_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("curvePoints"); // a long curve besides every kind, or none
    QTest::addRow("jpeg") << QByteArray("jpg") << 0;
    QTest::addRow("png") << QByteArray("png") << 0;
    QTest::addRow("tiff") << QByteArray("tif") << 0;
    // TIFF keeps Exif in the file's own structure, without the 64 KiB limit of a segment.
    QTest::addRow("tiffLargeBlock") << QByteArray("tif") << 20000;
}

void TstGkExiv2Manager::fileRoundTrip()
{
    QFETCH(QByteArray, format);
    QFETCH(int, curvePoints);
    const QString path = writePicture("roundtrip." + format, format.constData());
    QVERIFY(!path.isEmpty());
    // Taken from the file and not from picture(), because JPEG changes the pixels when it is first
    // written. Only what save does to them afterwards is of interest.
    const QImage before = pixelsOf(path);

    Shapes s;
    s.list = everyStorableKind();
    if (curvePoints > 0) {
        GkShape *curve = GkShapeFactory::createShape(ST_CURVE);
        for (int i = 0; i < curvePoints; ++i) {
            // The points walk along the rows of the 96 x 64 picture and start over after 6144:
            // point 100 is at (4, 1). They are whole numbers, so storing them loses nothing.
            curve->setPt(i, QPointF(i % 96, (i / 96) % 64));
        }
        s.list << curve;
    }
    // Neither is stored.
    QList<GkShape *> saved = s.list;
    // Owns the two shapes that are not stored, while saved only borrows pointers from both lists;
    // otherwise they would be deleted twice.
    Shapes extra;
    extra.list << sampleShape(ST_CROSSHLINE) << sampleShape(ST_CALIBRATION);
    // Placed in the middle, so that skipping it is shown not to disturb the shapes after it or the
    // count.
    saved.insert(3, extra.list[0]);
    saved << extra.list[1];
    QVERIFY(m_mgr->save(path, 2500, saved));
    QCOMPARE(pixelsOf(path), before);

    double res = kUntouched;
    // Starts at a value other than the expected one, so the check passes only if load sets the
    // status. The other tests choose their starting status the same way.
    GkExiv2Manager::LoadStatus status = GkExiv2Manager::LS_NONE;
    Shapes back;
    back.list = m_mgr->load(path, res, &status);
    QCOMPARE(status, GkExiv2Manager::LS_LOADED);
    QCOMPARE(res, 2500.0);
    compareShapes(back.list, s.list);

    // The two-argument form, which callers that show no message use, gives the same.
    res = kUntouched;
    Shapes again;
    again.list = m_mgr->load(path, res);
    QCOMPARE(again.list.size(), s.list.size());
    QCOMPARE(res, 2500.0);
}

void TstGkExiv2Manager::otherTagAddedLater_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addRow("jpeg") << QByteArray("jpg");
    QTest::addRow("png") << QByteArray("png");
    QTest::addRow("tiff") << QByteArray("tif");
}

void TstGkExiv2Manager::otherTagAddedLater()
{
    QFETCH(QByteArray, format);
    const QString tool = QStandardPaths::findExecutable("exiv2");
    if (tool.isEmpty()) {
        QSKIP("the exiv2 command-line tool is not installed");
    }
    const QString path = writePicture("tagged." + format, format.constData());
    Shapes s;
    s.list = everyStorableKind();
    QVERIFY(m_mgr->save(path, 1200, s.list));
    QProcess p;
    // The modify command is a single argument although it contains spaces; QProcess hands each
    // list element over whole, without a shell.
    p.start(tool, { "-Mset Exif.Image.Artist Someone", path });
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // Shows that the tool really rewrote the Exif; without this, the load below would prove
    // nothing about a later change.
    QCOMPARE(exifText(path, "Exif.Image.Artist"), QStringLiteral("Someone"));

    double res = kUntouched;
    GkExiv2Manager::LoadStatus status = GkExiv2Manager::LS_NONE;
    Shapes back;
    back.list = m_mgr->load(path, res, &status);
    QCOMPARE(status, GkExiv2Manager::LS_LOADED);
    QCOMPARE(res, 1200.0);
    compareShapes(back.list, s.list);
}

// None of the rows has a shape that can be stored, so the resolution alone decides whether a tag
// is written.
void TstGkExiv2Manager::nothingToStore_data()
{
    QTest::addColumn<double>("resolution");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<bool>("tagWritten");
    QTest::addRow("emptyWithoutResolution") << 0.0 << QList<int>() << false;
    // NaN differs from every number, so a plain test for a resolution other than zero would take
    // it for a real one.
    QTest::addRow("emptyWithNaNResolution") << std::nan("") << QList<int>() << false;
    QTest::addRow("crossLinesWithoutResolution")
        << 0.0 << QList<int> { ST_CROSSHLINE, ST_CROSSVLINE, ST_CALIBRATION } << false;
    QTest::addRow("emptyWithResolution") << 2000000.0 << QList<int>() << true;
    QTest::addRow("crossLinesWithResolution")
        << 2000000.0 << QList<int> { ST_CROSSHLINE, ST_CROSSVLINE } << true;
}

void TstGkExiv2Manager::nothingToStore()
{
    QFETCH(double, resolution);
    QFETCH(QList<int>, kinds);
    QFETCH(bool, tagWritten);
    const QString path = writePicture("nothing.jpg", "jpg");
    const QByteArray before = bytesOf(path);
    Shapes s;
    for (int k : kinds) {
        s.list << sampleShape(eShapeType(k));
    }
    // Having nothing to store counts as success, not as a failure; the next check shows that the
    // file then keeps its exact bytes.
    QVERIFY(m_mgr->save(path, resolution, s.list));
    QCOMPARE(bytesOf(path) != before, tagWritten);

    double res = kUntouched;
    GkExiv2Manager::LoadStatus status = GkExiv2Manager::LS_DAMAGED;
    const QList<GkShape *> back = m_mgr->load(path, res, &status);
    QVERIFY(back.isEmpty());
    QCOMPARE(status, tagWritten ? GkExiv2Manager::LS_LOADED : GkExiv2Manager::LS_NONE);
    // A block without shapes still brings its resolution back, with LS_LOADED and an empty list.
    QCOMPARE(res, tagWritten ? resolution : kUntouched);
}

void TstGkExiv2Manager::noMeasurements_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("note"); // the maker note set, or none
    QTest::addColumn<bool>("setNote");
    // The first 16 bytes of a maker note tell whether it belongs to this program; the rows below
    // use them whole and cut short.
    const QByteArray tagA(reinterpret_cast<char const *>(GkExiv2Manager::guidMakerNote), 16);
    QTest::addRow("noTag") << QByteArray("jpg") << QByteArray() << false;
    QTest::addRow("foreignMakerNote")
        << QByteArray("jpg")
        << QByteArray::fromHex("41434D450001020304050607") + QByteArray(300, '\x42') << true;
    QTest::addRow("foreignMakerNoteInTiff") << QByteArray("tif") << QByteArray(64, '\x07') << true;
    // The tag with nothing after it counts as no measurements. Compare the headerOnly row of
    // damagedBlock_data(), where 40 bytes are enough for the note to be reported as damaged.
    QTest::addRow("sixteenByteNote") << QByteArray("jpg") << tagA << true;
    // Shorter than the tag itself, so the length has to be checked before 16 bytes are compared.
    QTest::addRow("shortNote") << QByteArray("png") << tagA.left(5) << true;
    QTest::addRow("notAnImage") << QByteArray("txt") << QByteArray() << false;
    QTest::addRow("missingFile") << QByteArray() << QByteArray() << false;
}

void TstGkExiv2Manager::noMeasurements()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, note);
    QFETCH(bool, setNote);
    QString path = pathFor("plain." + format);
    if (format == "txt") {
        // Declared in this inner block so that the file is closed, and its text written out,
        // before load opens it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all\n");
    } else if (format.isEmpty()) {
        // Even the directory does not exist. Load has to report this as LS_NONE, just like a
        // picture without measurements.
        path = pathFor("no/such/file.jpg");
    } else {
        path = writePicture("plain." + format, format.constData());
    }
    if (setNote) {
        setMakerNote(path, note);
    }
    double res = kUntouched;
    GkExiv2Manager::LoadStatus status = GkExiv2Manager::LS_DAMAGED;
    const QList<GkShape *> back = m_mgr->load(path, res, &status);
    QVERIFY(back.isEmpty());
    QCOMPARE(res, kUntouched);
    QCOMPARE(status, GkExiv2Manager::LS_NONE);
}

void TstGkExiv2Manager::damagedBlock_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("note");
    Shapes s;
    s.list = everyStorableKind();
    const QByteArray good = GkMeasureBlock::encode(s.list, 900);
    QByteArray flipped = good;
    // Flips one bit, which is certain to change the byte. Offset 700 lies beyond 208, where the
    // first record starts, and the stored checksum stays that of the intact block.
    flipped[700] = char(flipped[700] ^ 0x10);
    // A count that the records do not fill, with the checksum made to agree.
    QByteArray count = good;
    char thousand[4];
    qToLittleEndian<qint32>(1000, thousand);
    // The count is a little-endian 32-bit number at offset 72.
    count.replace(72, 4, QByteArray(thousand, 4));
    // Has to follow the change of the count: the checksum then agrees with the altered block, and
    // only the check of the count against the records can find the damage.
    count.replace(32, 16, GkMeasureBlock::digest(count));
    QTest::addRow("checksumWrong") << QByteArray("jpg") << flipped;
    QTest::addRow("countBeyondRecords") << QByteArray("png") << count;
    QTest::addRow("cutShort") << QByteArray("jpg") << good.left(good.size() / 2);
    // The checksum takes the 16 bytes from offset 32, so 40 bytes end in the middle of it.
    QTest::addRow("headerOnly") << QByteArray("tif") << good.left(40);
    // Larger than any block this program writes: not copied out at all.
    QTest::addRow("oversized") << QByteArray("tif")
                               << good.left(16) + QByteArray(17 * 1024 * 1024, '\0');
}

void TstGkExiv2Manager::damagedBlock()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, note);
    const QString path = writePicture("damaged." + format, format.constData());
    setMakerNote(path, note);
    double res = kUntouched;
    GkExiv2Manager::LoadStatus status = GkExiv2Manager::LS_NONE;
    const QList<GkShape *> back = m_mgr->load(path, res, &status);
    // Nothing is expected back, so a plain list without an owner is enough.
    QVERIFY(back.isEmpty());
    QCOMPARE(res, kUntouched);
    QCOMPARE(status, GkExiv2Manager::LS_DAMAGED);
    // The two-argument form stays quiet about it and gives nothing either.
    QVERIFY(m_mgr->load(path, res).isEmpty());
    QCOMPARE(res, kUntouched);
}

void TstGkExiv2Manager::cutShort_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("cut"); // where, as picturefacts::cutPoint names it
    QTest::addColumn<bool>("noteCorrupt"); // a byte of the Exif flipped besides
    QTest::addColumn<int>("status");
    const int loaded = GkExiv2Manager::LS_LOADED;
    const int unreadable = GkExiv2Manager::LS_UNREADABLE;
    for (const char *format : { "png", "jpg", "tif" }) {
        const QByteArray f(format);
        // Where the cut leaves the measurements whole, they are expected to load in full, however
        // much of the picture is lost.
        QTest::addRow("%sBeforeItsPixels", format) << f << "beforePixels" << false << loaded;
        // The shares where the 3.7 MB PNG was cut.
        QTest::addRow("%sInItsPixels", format) << f << "share 0.405" << false << loaded;
        QTest::addRow("%sNearItsEnd", format) << f << "share 0.973" << false << loaded;
        QTest::addRow("%sJustBeforeItsEnd", format) << f << "end 16" << false << loaded;
    }
    // A cut through the measurements themselves gives LS_UNREADABLE, which is distinct from
    // LS_DAMAGED: that one means the note was read but its content failed the checks.
    QTest::addRow("pngInItsMeasurements")
        << QByteArray("png") << "inMeasurements" << false << unreadable;
    QTest::addRow("jpgInItsMeasurements")
        << QByteArray("jpg") << "inMeasurements" << false << unreadable;
    // The chunk that holds them fails its CRC in a file cut short: it is not read, nor anything
    // after it. In a whole file, the block's own checksum tells.
    QTest::addRow("pngNoteCorruptAndCut")
        << QByteArray("png") << "share 0.405" << true << unreadable;
    QTest::addRow("pngNoteCorrupt")
        << QByteArray("png") << "end 0" << true << int(GkExiv2Manager::LS_DAMAGED);
}

void TstGkExiv2Manager::cutShort()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, cut);
    QFETCH(bool, noteCorrupt);
    QFETCH(int, status);
    // A picture large enough to spread its pixels over many chunks, fine enough that they fill
    // the file evenly.
    QImage image(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb((x * 255) / 640, (x * y) % 256, (y * 255) / 480));
        }
    }
    const QString path = pathFor("cut." + format);
    QVERIFY(image.save(path, format.constData(), 100));
    Shapes s;
    s.list = everyStorableKind();
    // The measurements go in before the file is cut, because the cut points are meant for the
    // finished file.
    QVERIFY(m_mgr->save(path, 2e6, s.list));
    QVERIFY2(picturefacts::cutShort(path, cut, noteCorrupt), qPrintable(cut));

    double res = kUntouched;
    GkExiv2Manager::LoadStatus got = GkExiv2Manager::LS_NONE;
    Shapes back;
    back.list = m_mgr->load(path, res, &got);
    QCOMPARE(int(got), status);
    if (status == GkExiv2Manager::LS_LOADED) {
        QCOMPARE(res, 2e6);
        compareShapes(back.list, s.list);
    } else {
        QCOMPARE(res, kUntouched);
        QVERIFY(back.list.isEmpty());
    }
    // What a new file of the picture keeps of it: the Exif that could be read, the maker note
    // among it.
    const QByteArray kept = m_mgr->exifOf(path);
    Exiv2::ExifData exif;
    // exifOf() returns the Exif as raw bytes, so they are decoded into a separate container to
    // look for the maker note.
    Exiv2::ExifParser::decode(
        exif, reinterpret_cast<Exiv2::byte const *>(kept.constData()), uint32_t(kept.size()));
    // LS_DAMAGED counts as read: the Exif around the note was intact, so the note is kept even
    // though its block fails the check.
    const bool read = status == GkExiv2Manager::LS_LOADED || status == GkExiv2Manager::LS_DAMAGED;
    QCOMPARE(!picturefacts::makerNote(exif).isEmpty(), read);
}

void TstGkExiv2Manager::saveFailures_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("curvePoints");
    QTest::addColumn<bool>("readOnly");
    QTest::addRow("readOnlyFile") << QByteArray("jpg") << 4 << true;
    // Qt can write the picture, but Exiv2 does not write metadata into BMP files.
    QTest::addRow("bmp") << QByteArray("bmp") << 4 << false;
    // 160 kB of points: more than the 64 KiB Exif segment of a JPEG holds; Exiv2 keeps Exif of
    // a PNG to the same size.
    QTest::addRow("jpegBlockTooLarge") << QByteArray("jpg") << 20000 << false;
    QTest::addRow("pngBlockTooLarge") << QByteArray("png") << 20000 << false;
    QTest::addRow("notAnImage") << QByteArray("txt") << 4 << false;
    QTest::addRow("missingFile") << QByteArray() << 4 << false;
}

void TstGkExiv2Manager::saveFailures()
{
    QFETCH(QByteArray, format);
    QFETCH(int, curvePoints);
    QFETCH(bool, readOnly);
    QString path;
    if (format == "txt") {
        path = pathFor("notes.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture at all\n");
    } else if (format.isEmpty()) {
        // The directory exists and only the file is missing, so a save that created files would
        // succeed here and be noticed.
        path = pathFor("missing.jpg");
    } else {
        path = writePicture("refused." + format, format.constData());
        QVERIFY(!path.isEmpty());
    }
    if (readOnly) {
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    // Empty for the missing file, before and after.
    const QByteArray before = bytesOf(path);
    Shapes s;
    s.list << GkShapeFactory::createShape(ST_CURVE);
    for (int i = 0; i < curvePoints; ++i) {
        s.list[0]->setPt(i, QPointF(i % 90, i % 60));
    }
    QVERIFY(!m_mgr->save(path, 1000, s.list));
    // A refused save must leave the file byte for byte as it was, also when the block turns out to
    // be too large.
    QCOMPARE(bytesOf(path), before);
    // Catches a file newly created for the missing path, which the comparison of bytes would miss
    // if that file were empty.
    QCOMPARE(QFileInfo::exists(path), !format.isEmpty());
    // Several rows use the same file name, so the file is made writable again for the next one.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void TstGkExiv2Manager::burnEveryKind_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("painted");
    for (int t = 0; t <= ST_CROSSVLINE; ++t) {
        const QScopedPointer<GkShape> s(GkShapeFactory::createShape(eShapeType(t)));
        QString name = QString::fromLatin1(typeid(*s).name());
        // GCC puts the length of the name in front of it, as in 7GkShape; removing the digits
        // leaves a readable row name.
        name.remove(QRegularExpression("^[0-9]+"));
        // The calibration line is the one kind that burn must leave out of the picture.
        QTest::addRow("%s", qPrintable(name)) << t << (t != ST_CALIBRATION);
    }
}

void TstGkExiv2Manager::burnEveryKind()
{
    QFETCH(int, type);
    QFETCH(bool, painted);
    Shapes s;
    s.list << sampleShape(eShapeType(type));
    GkShape *shape = s.list[0];
    // Set so that two things show: burn clears the focus, and no focus frame reaches the pixels.
    shape->m_bFocus = true;
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);

    // The shape as it paints itself at image coordinates, without its focus frame.
    QImage expected = blank;
    {
        const QScopedPointer<GkShape> twin(sampleShape(eShapeType(type)));
        twin->m_bFocus = false;
        // The offset is static and applies to every shape, so it is zeroed before the expected
        // picture is painted and set to another value only afterwards.
        GkShape::m_offset = QPointF(0, 0);
        QPainter painter(&expected);
        // Has to match what burn uses, since the two pictures are compared pixel by pixel.
        painter.setRenderHint(QPainter::Antialiasing, true);
        twin->paintShape(painter);
    }

    // The canvas's painting offset does not apply to the picture.
    GkShape::m_offset = QPointF(37, 23);
    // QImage shares its data until one copy is painted on, so blank stays white for the comparison
    // below.
    QImage img = blank;
    m_mgr->burn(s.list, img);
    QVERIFY(!shape->m_bFocus);
    QCOMPARE(img != blank, painted);
    if (painted) {
        QCOMPARE(img, expected);
    }
}

void TstGkExiv2Manager::burnSkipsHiddenShapes()
{
    Shapes s;
    s.list << sampleShape(ST_RECT) << sampleShape(ST_CIRCLE);
    for (GkShape *shape : s.list) {
        shape->m_bVisible = false;
        // Hidden shapes are not painted, yet they have to lose their focus as well.
        shape->m_bFocus = true;
    }
    QList<GkShape *> withNull = s.list;
    // A null entry between two shapes must be passed over without stopping the loop, so the focus
    // of the shape behind it is checked too.
    withNull.insert(1, nullptr);
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QImage blank = img;
    m_mgr->burn(withNull, img);
    QCOMPARE(img, blank);
    QVERIFY(!s.list[0]->m_bFocus && !s.list[1]->m_bFocus);
}

void TstGkExiv2Manager::rawBlockOperations()
{
    Shapes s;
    s.list = everyStorableKind();
    // Added last and not stored, which is why one shape fewer comes back below.
    s.list << sampleShape(ST_CROSSHLINE);
    const QByteArray value = GkMeasureBlock::encode(s.list, 640);

    void *data = nullptr;
    int size = -1;
    // Allocates the buffer and leaves it to the caller, who releases it with std::free, not
    // delete.
    m_mgr->getMeasureData(&data, size, s.list, 640);
    QVERIFY(data);
    QCOMPARE(size, m_mgr->getMeasureSize(s.list) + 36);
    // The buffer is the encoded block without its first 16 bytes, the tag.
    QCOMPARE(QByteArray(static_cast<char const *>(data), size), value.mid(16));

    // The info load hands on: the bytes after tag A.
    Exiv2Info info;
    // Only points into the buffer, so the buffer must not be freed until the shapes have been
    // extracted.
    info.data = static_cast<char const *>(data);
    info.size = size;
    double res = kUntouched;
    Shapes back;
    back.list = m_mgr->extractShapesFromExiv2Info(info, res);
    QCOMPARE(back.list.size(), s.list.size() - 1);
    QCOMPARE(res, 640.0);
    std::free(data);
    res = kUntouched;
    // An info without data gives no shapes and leaves the resolution alone.
    QVERIFY(m_mgr->extractShapesFromExiv2Info(Exiv2Info(), res).isEmpty());
    QCOMPARE(res, kUntouched);

    // One record header, as the block holds it for the first shape.
    char header[GkMeasureBlock::kRecordHeaderSize + 8] = {};
    char *cursor = header;
    GkShape const *rect = s.list[0];
    // Writes at the cursor and moves it on by what it wrote; the next check therefore confirms the
    // header size. The eight spare bytes of the buffer leave room beyond that size.
    m_mgr->setObjHeader(
        &cursor, ST_RECT, rect->m_pts, rect->m_color, rect->m_labelDiff, rect->m_iWidth, 0);
    QCOMPARE(int(cursor - header), GkMeasureBlock::kRecordHeaderSize);
    // Offset 208 counts from the start of the whole block, tag included; in the buffer from
    // getMeasureData() the same record would start at 192.
    QCOMPARE(QByteArray(header, GkMeasureBlock::kRecordHeaderSize),
             value.mid(208, GkMeasureBlock::kRecordHeaderSize));
}

void TstGkExiv2Manager::messageKeys()
{
    // Both keys must have a text in the English table that initTestCase() loaded.
    QVERIFY(!m_table.value(GkExiv2Manager::kDamagedKey).isEmpty());
    QVERIFY(!m_table.value(GkExiv2Manager::kNotStoredKey).isEmpty());
}

#pragma GCC diagnostic pop

QTEST_MAIN(TstGkExiv2Manager)
#include "tst_gkexiv2manager.moc"
