// The one way a picture file is written: the Exif tags the standard requires of a JPEG, PNG and
// TIFF beside the measurements' maker note, the calibration as the file's own physical
// resolution (and none claimed without one), the tags of the file the picture came from kept,
// and a write that fails (a read-only place, a name in the way, a file-size limit part of the way
// through) leaving no partial file, the earlier file whole and the reason said. Read back with
// Exiv2 and Qt, and where installed with exiftool, pngcheck and tiffinfo.
#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "gkexiv2manager.h"
#include "gkpicturefile.h"
#include "gkshape.h"
#include "maploader.h"
#include "measureblock.h"
#include "measuresamples.h"
#include "picturefacts.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace picturefacts;

namespace {

// Owns the shapes and deletes them when the scope ends, also when a failed QCOMPARE leaves the
// test early. A request gets only a copy of the pointers, so the holder has to outlive the write.
// Do not copy a holder: both copies would delete the same shapes.
struct Shapes
{
    QList<GkShape *> list;
    ~Shapes() { qDeleteAll(list); }
};

// The same size always gives the same pixels: the one at x 20, y 10 is red 20, green 10, blue 200.
// The default of 200 by 200 is the size the tag checks below expect.
QImage picture(QSize size = QSize(200, 200))
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
    }
    return img;
}

// Hidden entries are listed too, so a leftover temporary file shows even if its name starts with a
// dot. Sorting by name lets two listings be compared directly.
QStringList entries(QString const &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A picture file as a camera or another program leaves it: its own tags, a thumbnail, and an
// older measurement block of this program in the maker note.
void tagLikeACamera(QString const &path, QByteArray const &oldBlock)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    // Has to come first: setExifData() below replaces the whole set, so tags not read here would
    // be lost.
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Image.Make"] = std::string("Acme Optics");
    exif["Exif.Image.Model"] = std::string("Field 3");
    exif["Exif.Image.Artist"] = std::string("A. Someone");
    exif["Exif.Image.Copyright"] = std::string("Lab 7");
    // 300 per inch, since unit 2 means inch in Exif. It differs from the scale the tests ask for,
    // so a resolution wrongly carried over is noticed.
    exif["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2024:05:06 07:08:09");
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 60);
    // Deliberately not the real size of the picture, which is 200 by 200 where this is used; a
    // copied value would stand out.
    exif["Exif.Photo.PixelXDimension"] = uint32_t(4000);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(3000);
    exif["Exif.GPSInfo.GPSVersionID"] = std::string("2 3 0 0");
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    exif["Exif.GPSInfo.GPSProcessingMethod"] = std::string("charset=Ascii GPS");
    // An empty block leaves the file without a maker note. Otherwise the bytes go in as they are,
    // under the type "undefined", which Exif uses for raw data.
    if (!oldBlock.isEmpty()) {
        Exiv2::DataValue note(Exiv2::undefined);
        note.read(reinterpret_cast<Exiv2::byte const *>(oldBlock.constData()),
                  long(oldBlock.size()));
        exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
    }
    if (image->imageType() == 1) { // a JPEG carries a thumbnail
        QByteArray thumb;
        QBuffer buffer(&thumb);
        buffer.open(QIODevice::WriteOnly);
        picture(QSize(40, 30)).save(&buffer, "jpg");
        // Changes the local set of tags, so it has to happen before that set is handed to the
        // image.
        Exiv2::ExifThumb(exif).setJpegThumbnail(
            reinterpret_cast<Exiv2::byte const *>(thumb.constData()), long(thumb.size()));
    }
    image->setExifData(exif);
    // Up to here only the object in memory has changed; this call puts the tags into the file.
    image->writeMetadata();
}

} // namespace

// Each test writes into a temporary folder of its own, which is removed when the test ends, so a
// full listing of that folder shows exactly what the write left there.
class TstGkPictureFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void standardTags_data();
    void standardTags();
    void statesItsScale_data();
    void statesItsScale();
    void keepsTheTagsItHad_data();
    void keepsTheTagsItHad();
    void measurementsBesideAKnownMake();
    void refusedWrites_data();
    void refusedWrites();
    void fileSizeLimitPartWay();

private:
    // Source of the expected reasons in refusedWrites() and fileSizeLimitPartWay(), looked up by
    // key.
    MapLoader m_table;
};

void TstGkPictureFile::initTestCase()
{
    m_table.init("en", GK_SOURCE_DIR "/i18n");
    // Exiv2 stays quiet, as in the application.
    GkExiv2Manager::sharedInstance();
}

// Nine rows, three for each kind of file. The resolution is in pixels per metre, so 1e7 is ten per
// micrometre, and 0.0 stands for a picture without calibration. "withLayer" false means the
// measurements are burnt into the pixels and not stored beside them.
void TstGkPictureFile::standardTags_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("withLayer");
    QTest::addColumn<double>("resolution");
    for (const char *suffix : { "jpg", "png", "tif" }) {
        QTest::addRow("%sLayerCalibrated", suffix) << QString(suffix) << true << 1e7;
        QTest::addRow("%sLayerUncalibrated", suffix) << QString(suffix) << true << 0.0;
        QTest::addRow("%sBurntCalibrated", suffix) << QString(suffix) << false << 1e7;
    }
}

// Writes a picture that came from no other file, so keptExif stays empty and the tags found are
// those of the write itself. It then checks the maker note, the tags needed and unwanted for the
// kind of file, and last what the installed outside tools say.
void TstGkPictureFile::standardTags()
{
    QFETCH(QString, suffix);
    QFETCH(bool, withLayer);
    QFETCH(double, resolution);
    QTemporaryDir dir;
    const QString path = dir.filePath("measured." + suffix);
    Shapes s;
    s.list << sampleShape(ST_RECT) << sampleShape(ST_TEXT) << sampleShape(ST_ANGLE);
    GkPictureFile::Request request;
    request.picture = picture();
    request.pixelsPerMetre = resolution;
    request.shapes = s.list;
    request.withLayer = withLayer;
    const GkPictureFile::Result result = GkPictureFile::write(path, request);
    QCOMPARE(result.outcome, GkPictureFile::Written);
    QVERIFY(result.reason.isEmpty());
    // The picture must be the only entry; a temporary file left over would make the list longer.
    QCOMPARE(entries(dir.path()), QStringList { "measured." + suffix });

    const Exiv2::ExifData exif = exifOf(path);
    // The measurement block is the maker note, byte for byte, and loads back.
    if (withLayer) {
        QCOMPARE(makerNote(exif), GkMeasureBlock::encode(s.list, resolution));
        // Starts at a value no row uses, so an uncalibrated picture loading back as 0.0 can be
        // told from a load that set nothing.
        double back = -1;
        Shapes loaded;
        loaded.list = GkExiv2Manager::sharedInstance()->load(path, back);
        QCOMPARE(loaded.list.size(), 3);
        QCOMPARE(back, resolution);
    } else {
        QVERIFY(makerNote(exif).isEmpty());
    }
    // What the standard requires of the kind of file, where it has Exif.
    QStringList required;
    QStringList forbidden;
    if (suffix == "jpg") {
        required = QStringList { "Exif.Image.XResolution",     "Exif.Image.YResolution",
                                 "Exif.Image.ResolutionUnit",  "Exif.Image.YCbCrPositioning",
                                 "Exif.Photo.ExifVersion",     "Exif.Photo.ComponentsConfiguration",
                                 "Exif.Photo.FlashpixVersion", "Exif.Photo.ColorSpace",
                                 "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension" };
    } else if (suffix == "tif") {
        required = QStringList { "Exif.Image.XResolution",
                                 "Exif.Image.YResolution",
                                 "Exif.Image.ResolutionUnit" };
        // The maker note belongs to the Photo group, so a TIFF with measurements has that group
        // and must fill in its basic tags. A burnt TIFF is not asked for them.
        if (withLayer) {
            required << "Exif.Photo.ExifVersion"
                     << "Exif.Photo.FlashpixVersion"
                     << "Exif.Photo.ColorSpace";
        }
        forbidden
            = QStringList { "Exif.Photo.ComponentsConfiguration", "Exif.Photo.PixelXDimension" };
    } else {
        // No resolution tags are listed for PNG: an uncalibrated one has none, as statesItsScale()
        // checks.
        required = QStringList { "Exif.Photo.ExifVersion",
                                 "Exif.Photo.FlashpixVersion",
                                 "Exif.Photo.ColorSpace",
                                 "Exif.Photo.PixelXDimension" };
        forbidden = QStringList { "Exif.Photo.ComponentsConfiguration" };
    }
    for (const QString &key : required) {
        // tag() gives a null string for a key that is absent, and the key is passed as the message
        // so that a failure names it.
        QVERIFY2(!tag(exif, key.toLatin1().constData()).isNull(), qPrintable(key));
    }
    for (const QString &key : forbidden) {
        QVERIFY2(tag(exif, key.toLatin1().constData()).isNull(), qPrintable(key));
    }
    // Only a burnt TIFF may get past here without the group. For JPEG and PNG the required list
    // has already proved that it exists.
    if (hasGroup(exif, "Photo")) {
        QCOMPARE(tag(exif, "Exif.Photo.ExifVersion"), QString("2.32"));
        QCOMPARE(tag(exif, "Exif.Photo.ColorSpace"), QString("sRGB"));
        // For TIFF the width tag is on the forbidden list above, so there is nothing to compare.
        if (suffix != "tif") {
            QCOMPARE(tag(exif, "Exif.Photo.PixelXDimension"), QString("200"));
            QCOMPARE(tag(exif, "Exif.Photo.PixelYDimension"), QString("200"));
        }
    }
    const Verdict verdict = validate(path);
    // The warnings are joined into the failure message. With none of the tools installed the list
    // is empty and the test passes, which is why the note below is printed.
    QVERIFY2(verdict.warnings.isEmpty(), qPrintable(verdict.warnings.join('\n')));
    if (verdict.ran.isEmpty()) {
        qInfo("no validator installed: exiftool, pngcheck and tiffinfo not run");
    }
}

// The two scales fall on either side of a limit: 1e7 per metre is 100000 per centimetre, more than
// 16 bits can hold, while 123456.7 is 1234.567 and fits. The uncalibrated rows come with and
// without measurements because a JPEG states its Exif resolution differently in the two cases.
void TstGkPictureFile::statesItsScale_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<double>("resolution"); // pixels per metre
    QTest::addColumn<bool>("withLayer");
    for (const char *suffix : { "jpg", "png", "tif" }) {
        QTest::addRow("%sTenPerMicrometre", suffix) << QString(suffix) << 1e7 << true;
        // 1234.567 per centimetre: within what JFIF's 16 bits hold, and not a whole number.
        QTest::addRow("%sFitsJfif", suffix) << QString(suffix) << 123456.7 << false;
        QTest::addRow("%sUncalibrated", suffix) << QString(suffix) << 0.0 << false;
        QTest::addRow("%sUncalibratedLayer", suffix) << QString(suffix) << 0.0 << true;
    }
}

// Looks for the same scale in up to three places: the Exif tags, the format's own header field and
// what Qt reports after loading. They must agree, or programs reading different fields would
// measure the same picture differently.
void TstGkPictureFile::statesItsScale()
{
    QFETCH(QString, suffix);
    QFETCH(double, resolution);
    QFETCH(bool, withLayer);
    QTemporaryDir dir;
    const QString path = dir.filePath("scale." + suffix);
    Shapes s;
    s.list << sampleShape(ST_ARBLINE);
    GkPictureFile::Request request;
    request.picture = picture();
    request.pixelsPerMetre = resolution;
    request.shapes = s.list;
    request.withLayer = withLayer;
    QCOMPARE(GkPictureFile::write(path, request).outcome, GkPictureFile::Written);
    const QByteArray bytes = bytesOf(path);
    const Exiv2::ExifData exif = exifOf(path);
    const QImage read(path);
    QCOMPARE(read.size(), QSize(200, 200));
    const double perCentimetre = resolution / 100;

    if (resolution > 0) {
        // Exif (and TIFF's own IFD0) in pixels per centimetre, to a part in a million.
        QCOMPARE(tag(exif, "Exif.Image.ResolutionUnit"), QString("cm"));
        // Exif stores a fraction, so a tiny rounding error is allowed: for 1234.567 per centimetre
        // about 0.0012.
        QVERIFY(std::fabs(number(exif, "Exif.Image.XResolution") - perCentimetre)
                <= perCentimetre * 1e-6);
        QVERIFY(std::fabs(number(exif, "Exif.Image.YResolution") - perCentimetre)
                <= perCentimetre * 1e-6);
    }
    if (suffix == "png") {
        const Density d = pngPhysical(bytes);
        if (resolution > 0) {
            // Unit 1 in a PNG means per metre, and the field holds whole numbers: 123456.7 is
            // stored as 123457.
            QCOMPARE(d.unit, 1);
            QCOMPARE(d.x, quint32(std::lround(resolution)));
            QCOMPARE(d.y, d.x);
            QCOMPARE(read.dotsPerMeterX(), int(std::lround(resolution)));
        } else {
            // Square pixels, no unit: no scale at all.
            QCOMPARE(d.unit, 0);
            QCOMPARE(d.x, d.y);
            // Holds with and without measurements: an uncalibrated PNG makes no claim in Exif
            // either.
            QVERIFY(tag(exif, "Exif.Image.XResolution").isNull());
        }
    } else if (suffix == "tif") {
        if (resolution > 0) {
            // Qt works the value out again from the centimetre figure, so it may be off by one
            // after rounding.
            QVERIFY(std::abs(read.dotsPerMeterX() - int(std::lround(resolution))) <= 1);
        } else {
            // Unit "none" with a value of 1 gives only the shape of a pixel, not its size.
            QCOMPARE(tag(exif, "Exif.Image.ResolutionUnit"), QString("none"));
            QCOMPARE(number(exif, "Exif.Image.XResolution"), 1.0);
        }
    } else {
        const Density d = jfifDensity(bytes);
        // 1234.567 takes this branch. 100000 goes to the other one although the picture is
        // calibrated, and its scale is then found only in Exif, checked further up.
        if (resolution > 0 && perCentimetre <= 65535) {
            QCOMPARE(d.unit, 2);
            QCOMPARE(d.x, quint32(std::lround(perCentimetre)));
            // Whole numbers per centimetre are coarse: 1234.567 becomes 1235, which reads back as
            // 123500 per metre against 123457, a difference of 43. Half a step is 50.
            QVERIFY(std::abs(read.dotsPerMeterX() - int(std::lround(resolution))) <= 50);
        } else {
            // Too fine for JFIF's 16 bits, or unknown: JFIF claims no unit, Exif says the rest.
            QCOMPARE(d.unit, 0);
            QCOMPARE(d.x, 1u);
            QCOMPARE(d.y, 1u);
        }
        // The other branch also takes calibrated pictures too fine for JFIF, so the calibration
        // has to be asked again here.
        if (!(resolution > 0) && withLayer) {
            // Exif must have a resolution: the standard's for an unknown one.
            QCOMPARE(tag(exif, "Exif.Image.ResolutionUnit"), QString("inch"));
            QCOMPARE(number(exif, "Exif.Image.XResolution"), 72.0);
        }
    }
    const Verdict verdict = validate(path);
    QVERIFY2(verdict.warnings.isEmpty(), qPrintable(verdict.warnings.join('\n')));
}

// "from" is the format of the tagged source and "to" that of the written file, so tags are also
// carried between formats. In the two burnt rows no new block replaces the old maker note, so it
// has to be dropped on purpose.
void TstGkPictureFile::keepsTheTagsItHad_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("withLayer");
    QTest::addRow("jpgToJpg") << "jpg"
                              << "jpg" << true;
    QTest::addRow("jpgToPng") << "jpg"
                              << "png" << true;
    QTest::addRow("jpgToTif") << "jpg"
                              << "tif" << true;
    QTest::addRow("tifToJpg") << "tif"
                              << "jpg" << true;
    QTest::addRow("pngToPng") << "png"
                              << "png" << true;
    QTest::addRow("jpgBurntToJpg") << "jpg"
                                   << "jpg" << false;
    QTest::addRow("tifBurntToTif") << "tif"
                                   << "tif" << false;
}

// Builds a source file full of foreign tags, loads its pixels and its Exif separately, and hands
// both to the write. Facts about the camera and the shot must survive; facts about the old pixels
// and the old measurements must not.
void TstGkPictureFile::keepsTheTagsItHad()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, withLayer);
    QTemporaryDir dir;
    const QString source = dir.filePath("camera." + from);
    QVERIFY(picture().save(source, nullptr, 95));
    Shapes old;
    old.list << sampleShape(ST_CIRCLE);
    // One circle at 5e5, against two shapes at 2e6 in the new request: if the old block survived,
    // both the count and the bytes would give it away.
    tagLikeACamera(source, GkMeasureBlock::encode(old.list, 5e5));

    Shapes s;
    s.list << sampleShape(ST_RECT) << sampleShape(ST_POINT);
    GkPictureFile::Request request;
    request.picture = QImage(source);
    request.pixelsPerMetre = 2e6;
    request.shapes = s.list;
    request.withLayer = withLayer;
    // The manager's exifOf() supplies what the write is to carry over, while the free exifOf()
    // further down reads the finished file.
    request.keptExif = GkExiv2Manager::sharedInstance()->exifOf(source);
    // With nothing to keep, the checks below would fail for a reason that has nothing to do with
    // the write.
    QVERIFY(!request.keptExif.isEmpty());
    const QString path = dir.filePath("measured." + to);
    QCOMPARE(GkPictureFile::write(path, request).outcome, GkPictureFile::Written);

    const Exiv2::ExifData exif = exifOf(path);
    QCOMPARE(tag(exif, "Exif.Image.Make"), QString("Acme Optics"));
    QCOMPARE(tag(exif, "Exif.Image.Model"), QString("Field 3"));
    QCOMPARE(tag(exif, "Exif.Image.Artist"), QString("A. Someone"));
    QCOMPARE(tag(exif, "Exif.Image.Copyright"), QString("Lab 7"));
    QCOMPARE(tag(exif, "Exif.Photo.DateTimeOriginal"), QString("2024:05:06 07:08:09"));
    // tag() gives the text Exiv2 prints for a value, not the stored one: the fraction 1/60 comes
    // with its unit, and the "N" below reads "North".
    QCOMPARE(tag(exif, "Exif.Photo.ExposureTime"), QString("1/60 s"));
    QCOMPARE(tag(exif, "Exif.GPSInfo.GPSLatitudeRef"), QString("North"));
    // What belonged to the old file's pixels is the new file's own: its resolution, its size, no
    // thumbnail of the old pixels.
    QCOMPARE(number(exif, "Exif.Image.XResolution"), 2e4);
    QCOMPARE(tag(exif, "Exif.Image.ResolutionUnit"), QString("cm"));
    QVERIFY(!hasGroup(exif, "Thumbnail"));
    // The source claimed 4000, so 200 shows that the tag was written afresh. TIFF goes without it.
    if (to != "tif") {
        QCOMPARE(tag(exif, "Exif.Photo.PixelXDimension"), QString("200"));
    }
    // One maker note: the new measurements, or none when they were burnt in; the old block
    // never comes back.
    double back = -1;
    Shapes loaded;
    loaded.list = GkExiv2Manager::sharedInstance()->load(path, back);
    if (withLayer) {
        QCOMPARE(makerNote(exif), GkMeasureBlock::encode(s.list, 2e6));
        QCOMPARE(loaded.list.size(), 2);
    } else {
        QVERIFY(makerNote(exif).isEmpty());
        QVERIFY(loaded.list.isEmpty());
        // Without a block load() leaves the variable alone, so it still has its starting value.
        QCOMPARE(back, -1.0);
    }
    const Verdict verdict = validate(path);
    QVERIFY2(verdict.warnings.isEmpty(), qPrintable(verdict.warnings.join('\n')));
}

void TstGkPictureFile::measurementsBesideAKnownMake()
{
    // Exiv2 takes the maker note of a make it knows for that maker's layout: the measurements of
    // a picture from such a camera, its make kept, still come back.
    QTemporaryDir dir;
    const QString source = dir.filePath("dslr.jpg");
    QVERIFY(picture().save(source, nullptr, 95));
    {
        // The inner scope ends the life of this image object before the file is opened again for
        // its pixels and tags.
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(source).toStdString());
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        exif["Exif.Image.Make"] = std::string("Canon");
        exif["Exif.Image.Model"] = std::string("Canon EOS 5D");
        exif["Exif.Photo.DateTimeOriginal"] = std::string("2024:05:06 07:08:09");
        image->setExifData(exif);
        image->writeMetadata();
    }
    Shapes s;
    s.list << sampleShape(ST_RECT);
    GkPictureFile::Request request;
    request.picture = QImage(source);
    request.pixelsPerMetre = 1e6;
    request.shapes = s.list;
    // withLayer is left at its default, and the shape that comes back below shows that the default
    // stores the measurements.
    request.keptExif = GkExiv2Manager::sharedInstance()->exifOf(source);
    const QString path = dir.filePath("measured.jpg");
    QCOMPARE(GkPictureFile::write(path, request).outcome, GkPictureFile::Written);
    double back = -1;
    Shapes loaded;
    loaded.list = GkExiv2Manager::sharedInstance()->load(path, back);
    // Goes through load() and does not compare the raw bytes of the note as the other tests do.
    QCOMPARE(loaded.list.size(), 1);
    QCOMPARE(back, 1e6);
    const Exiv2::ExifData exif = exifOf(path);
    QCOMPARE(tag(exif, "Exif.Image.Make"), QString("Canon"));
    QCOMPARE(tag(exif, "Exif.Image.Model"), QString("Canon EOS 5D"));
    QCOMPARE(tag(exif, "Exif.Photo.DateTimeOriginal"), QString("2024:05:06 07:08:09"));
}

// An empty "setup" means the name alone is the obstacle. The folder "gone" is never made, and 300
// letters plus ".png" exceed the 255 that common file systems allow for a name. The format is
// taken from the suffix, so an unknown one and a missing one share a reason.
void TstGkPictureFile::refusedWrites_data()
{
    QTest::addColumn<QString>("name"); // in the temporary folder
    QTest::addColumn<QString>("setup"); // what stands in the way
    QTest::addColumn<QString>("reason"); // the key of what the user is told
    QTest::addRow("readOnlyFolder") << "pic.png"
                                    << "readOnlyFolder"
                                    << "ids_savewhy_readonlyfolder";
    QTest::addRow("readOnlyFile") << "pic.png"
                                  << "readOnlyFile"
                                  << "ids_savewhy_readonlyfile";
    QTest::addRow("missingFolder") << "gone/pic.png"
                                   << ""
                                   << "ids_savewhy_nofolder";
    QTest::addRow("folderInTheWay") << "pic.png"
                                    << "folder"
                                    << "ids_savewhy_notafile";
    QTest::addRow("nameTooLong") << QString(300, QLatin1Char('x')) + ".png"
                                 << ""
                                 << "ids_savewhy_nametoolong";
    QTest::addRow("unknownFormat") << "pic.qqq"
                                   << ""
                                   << "ids_savewhy_format";
    QTest::addRow("noSuffix") << "pic"
                              << ""
                              << "ids_savewhy_format";
}

// Prepares the obstacle, notes the listing and the old bytes, tries the write and compares. A
// refusal must give the right reason and leave the folder exactly as it was.
void TstGkPictureFile::refusedWrites()
{
    QFETCH(QString, name);
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // Stays empty in rows without an earlier file, and the comparison of bytes at the end is then
    // skipped.
    QByteArray before;
    if (setup == "readOnlyFolder" || setup == "readOnlyFile") {
        QVERIFY(picture(QSize(20, 10)).save(path, "png"));
        before = bytesOf(path);
    } else if (setup == "folder") {
        QVERIFY(QDir(dir.path()).mkdir(name));
    }
    // Taken after the setup, so the file or folder put in the way is part of what must still be
    // there.
    const QStringList listed = entries(dir.path());
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    if (setup == "readOnlyFolder") {
        // The owner keeps the execute bit, without which the files inside could not be reached;
        // only creating or removing entries is blocked. The picture itself stays writable, and the
        // write must still be refused.
        QVERIFY(QFile::setPermissions(dir.path(), readable | QFile::ExeOwner));
    } else if (setup == "readOnlyFile") {
        // The folder stays writable here. On POSIX systems a rename over a read-only file then
        // succeeds, so the refusal depends on the file's own permissions being looked at.
        QVERIFY(QFile::setPermissions(path, readable));
    }
    GkPictureFile::Request request;
    request.picture = picture();
    request.pixelsPerMetre = 1e6;
    const GkPictureFile::Result result = GkPictureFile::write(path, request);
    // Restored before the first check, because a failed QCOMPARE returns at once and the temporary
    // folder could not be cleared while read-only. The results are ignored: in some rows the path
    // does not exist.
    QFile::setPermissions(dir.path(), readable | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(path, readable | QFile::WriteOwner);
    QCOMPARE(result.outcome, GkPictureFile::Failed);
    QCOMPARE(result.reason, m_table.value(reason.toLatin1().constData()));
    QCOMPARE(entries(dir.path()), listed); // no temporary file left behind
    if (!before.isEmpty()) {
        QCOMPARE(bytesOf(path), before);
    }
}

void TstGkPictureFile::fileSizeLimitPartWay()
{
    // A child process whose files may not grow beyond 256 KiB writes a 3 MB picture over a good
    // file: the write fails part of the way through, as on a full disk.
    QTemporaryDir dir;
    const QString path = dir.filePath("pic.png");
    QVERIFY(picture(QSize(40, 30)).save(path, "png"));
    const QByteArray before = bytesOf(path);
    QProcess child;
    // The arguments are the limit in bytes and the target path. The child answers with its exit
    // code, 0 for written and 1 for failed, and prints the reason.
    child.start(GK_PICTURE_WRITE_CHILD, { QString::number(256 * 1024), path });
    QVERIFY(child.waitForFinished(120000));
    // On Linux, going past a process's file-size limit raises a signal that by default kills it. A
    // normal exit shows that the failure came back as an error that could be reported.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    // The child prints a line, so the line end is trimmed before comparing it with the table's
    // text.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
             m_table.value("ids_savewhy_toolarge"));
    QCOMPARE(entries(dir.path()), QStringList { "pic.png" });
    QCOMPARE(bytesOf(path), before);

    // Without the limit the same child writes it whole.
    child.start(GK_PICTURE_WRITE_CHILD, { QString::number(1024 * 1024 * 1024), path });
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitCode(), 0);
    // The earlier file was 40 by 30, so this size proves that it was replaced by the child's
    // picture.
    QCOMPARE(QImage(path).size(), QSize(1200, 900));
    QCOMPARE(entries(dir.path()), QStringList { "pic.png" });
}

#pragma GCC diagnostic pop

// Generates the main() that runs the slots; refusedWrites_data() and the other _data slots are
// found by name, so renaming a test means renaming its table too.
QTEST_MAIN(TstGkPictureFile)
#include "tst_gkpicturefile.moc"
