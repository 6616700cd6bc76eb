#include "gkexiv2manager.h"

#include <QByteArray>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <string>

#include "gkpngchunks.h"
#include "gksafefile.h"
#include "gkshape.h"

// Exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

GkExiv2Manager *GkExiv2Manager::pExiv2 = nullptr;

namespace {

char const *const kMakerNoteKey = "Exif.Photo.MakerNote";

// The maker note's value, from an image whose metadata Exiv2 has read; empty when it has none. A
// note above the size of any block is not copied: when it carries tag A, tooLarge is set.
QByteArray readMakerNote(Exiv2::Image &image, bool &tooLarge)
{
    tooLarge = false;
    Exiv2::ExifData &exif = image.exifData();
    const auto it = exif.findKey(Exiv2::ExifKey(kMakerNoteKey));
    if (it == exif.end()) {
        return QByteArray();
    }
    const long size = it->size();
    if (size <= GkMeasureBlock::kIdSize) {
        return QByteArray();
    }
    if (size > GkMeasureBlock::kMaxValueSize) {
        const Exiv2::Value &v = it->value();
        bool ours = v.count() >= GkMeasureBlock::kIdSize;
        for (int i = 0; ours && i < GkMeasureBlock::kIdSize; ++i) {
            ours = v.toLong(i) == long(GkMeasureBlock::kTagA[i]);
        }
        tooLarge = ours;
        return QByteArray();
    }
    QByteArray value(int(size), '\0');
    const long copied
        = it->copy(reinterpret_cast<Exiv2::byte *>(value.data()), Exiv2::littleEndian);
    value.truncate(int(qBound(0L, copied, size)));
    return value;
}

// The whole content of an Exiv2 image held in memory.
QByteArray contentOf(Exiv2::Image &image)
{
    Exiv2::BasicIo &io = image.io();
    if (io.open() != 0) {
        return QByteArray();
    }
    const size_t size = io.size();
    if (size > size_t(std::numeric_limits<int>::max())) {
        io.close();
        return QByteArray();
    }
    QByteArray out(int(size), '\0');
    const long got = io.read(reinterpret_cast<Exiv2::byte *>(out.data()), long(size));
    io.close();
    return got == long(size) ? out : QByteArray();
}

enum class FileKind { Jpeg, Png, Tiff, Other };

FileKind kindOf(QByteArray const &file)
{
    if (file.startsWith(QByteArray("\xFF\xD8\xFF", 3))) {
        return FileKind::Jpeg;
    }
    if (file.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8))) {
        return FileKind::Png;
    }
    if (file.startsWith(QByteArray("II*\0", 4)) || file.startsWith(QByteArray("MM\0*", 4))) {
        return FileKind::Tiff;
    }
    return FileKind::Other;
}

// A calibration as each format's resolution fields hold it.
struct Scale
{
    bool known = false;
    Exiv2::URational perCentimetre { 1, 1 }; // Exif and TIFF, with ResolutionUnit centimetre
    quint32 perMetre = 0; // PNG pHYs; 0 when it does not fit
    quint16 jfifPerCentimetre = 0; // JFIF density; 0 when it does not fit its 16 bits
};

// A resolution that no field can hold (or none at all) claims no scale.
Scale scaleOf(double pixelsPerMetre)
{
    Scale scale;
    if (!(pixelsPerMetre > 0) || !std::isfinite(pixelsPerMetre)) {
        return scale;
    }
    const double perCentimetre = pixelsPerMetre / 100.0;
    const double limit = double(std::numeric_limits<quint32>::max());
    quint32 denominator = 10000;
    while (denominator > 1 && perCentimetre * denominator > limit) {
        denominator /= 10;
    }
    const double numerator = std::round(perCentimetre * denominator);
    if (numerator < 1 || numerator > limit) {
        return scale;
    }
    const quint32 common = std::gcd(quint32(numerator), denominator);
    scale.known = true;
    scale.perCentimetre = { quint32(numerator) / common, denominator / common };
    if (pixelsPerMetre >= 0.5 && pixelsPerMetre <= double(std::numeric_limits<qint32>::max())) {
        scale.perMetre = quint32(std::lround(pixelsPerMetre));
    }
    const double jfif = std::round(perCentimetre);
    if (jfif >= 1 && jfif <= 65535) {
        scale.jfifPerCentimetre = quint16(jfif);
    }
    return scale;
}

bool isOurMakerNote(Exiv2::Exifdatum const &datum)
{
    if (datum.key() != kMakerNoteKey || datum.count() < GkMeasureBlock::kIdSize) {
        return false;
    }
    for (int i = 0; i < GkMeasureBlock::kIdSize; ++i) {
        if (datum.toLong(i) != long(GkMeasureBlock::kTagA[i])) {
            return false;
        }
    }
    return true;
}

bool isMakerNoteTag(Exiv2::Exifdatum const &datum)
{
    return datum.key() == kMakerNoteKey || datum.groupName() == "MakerNote"
        || Exiv2::ExifTags::isMakerGroup(datum.groupName());
}

// The tags of IFD0 that describe how a file stores its pixels, or that another block of the
// file holds: a picture encoded anew states its own.
bool isStructureTag(uint16_t tag)
{
    static const uint16_t tags[] = {
        0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109,
        0x010a, 0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011a, 0x011b, 0x011c,
        0x0122, 0x0123, 0x0124, 0x0125, 0x0128, 0x013d, 0x0140, 0x0142, 0x0143, 0x0144,
        0x0145, 0x014a, 0x0152, 0x0153, 0x0154, 0x0155, 0x0156, 0x015b, 0x0200, 0x0201,
        0x0202, 0x0203, 0x0205, 0x0206, 0x0207, 0x0208, 0x0209, 0x0211, 0x0212, 0x0213,
        0x0214, 0x02bc, 0x83bb, 0x8649, 0x8769, 0x8773, 0x8825,
    };
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

// The Exif of one picture that may be written with another: its thumbnail and other images, its
// storage and the tags the new file sets itself are left out.
Exiv2::ExifData keepable(Exiv2::ExifData const &exif)
{
    Exiv2::ExifData kept;
    for (const Exiv2::Exifdatum &datum : exif) {
        const std::string group = datum.groupName();
        const uint16_t tag = datum.tag();
        bool keep = group == "Photo" || group == "Iop" || group == "GPSInfo"
            || (group == "Image" && !isStructureTag(tag)) || isMakerNoteTag(datum);
        if (group == "Photo") {
            keep
                = tag != 0x9101 && tag != 0x9102 && tag != 0xa002 && tag != 0xa003 && tag != 0xa005;
        }
        if (keep) {
            kept.add(datum);
        }
    }
    return kept;
}

Exiv2::DataValue undefinedValue(char const *bytes, long size)
{
    Exiv2::DataValue value(Exiv2::undefined);
    value.read(reinterpret_cast<Exiv2::byte const *>(bytes), size);
    return value;
}

bool hasTag(Exiv2::ExifData &exif, char const *key)
{
    return exif.findKey(Exiv2::ExifKey(key)) != exif.end();
}

void eraseTag(Exiv2::ExifData &exif, char const *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end()) {
        exif.erase(it);
    }
}

// A version tag kept when it holds four digits, as the standard writes them.
void setVersion(Exiv2::ExifData &exif, char const *key, char const *version)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end() && it->count() == 4) {
        bool digits = true;
        for (int i = 0; i < 4; ++i) {
            digits = digits && it->toLong(i) >= '0' && it->toLong(i) <= '9';
        }
        if (digits) {
            return;
        }
    }
    eraseTag(exif, key);
    const Exiv2::DataValue value = undefinedValue(version, 4);
    exif.add(Exiv2::ExifKey(key), &value);
}

// The resolution fields of IFD0. Without a scale, a TIFF says it has no unit and the others the
// standard's default for an unknown resolution, 72 per inch.
void setResolution(Exiv2::ExifData &exif, Scale const &scale, FileKind kind)
{
    if (scale.known) {
        exif["Exif.Image.XResolution"] = scale.perCentimetre;
        exif["Exif.Image.YResolution"] = scale.perCentimetre;
        exif["Exif.Image.ResolutionUnit"] = uint16_t(3);
    } else if (kind == FileKind::Tiff) {
        exif["Exif.Image.XResolution"] = Exiv2::URational(1, 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(1, 1);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(1);
    } else {
        exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
        exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
        exif["Exif.Image.ResolutionUnit"] = uint16_t(2);
    }
}

// The tags the standard requires of a file of that kind, beside those it has.
void setRequiredTags(Exiv2::ExifData &exif, FileKind kind, Scale const &scale, QSize const &size)
{
    if (kind == FileKind::Png) {
        // PNG's own pHYs chunk is its resolution: Exif repeats only a scale that is known.
        eraseTag(exif, "Exif.Image.XResolution");
        eraseTag(exif, "Exif.Image.YResolution");
        eraseTag(exif, "Exif.Image.ResolutionUnit");
        if (scale.known) {
            setResolution(exif, scale, kind);
        }
    } else {
        setResolution(exif, scale, kind);
    }
    if (kind == FileKind::Jpeg) {
        if (!hasTag(exif, "Exif.Image.YCbCrPositioning")) {
            exif["Exif.Image.YCbCrPositioning"] = uint16_t(1); // centred, as the encoder samples
        }
        if (!hasTag(exif, "Exif.Photo.ComponentsConfiguration")) {
            const Exiv2::DataValue ycbcr = undefinedValue("\x01\x02\x03\x00", 4);
            exif.add(Exiv2::ExifKey("Exif.Photo.ComponentsConfiguration"), &ycbcr);
        }
    } else {
        // The tags of compressed data are for JPEG only.
        eraseTag(exif, "Exif.Photo.ComponentsConfiguration");
        eraseTag(exif, "Exif.Photo.CompressedBitsPerPixel");
    }
    bool exifIfd = false;
    bool gps = false;
    for (const Exiv2::Exifdatum &datum : exif) {
        exifIfd = exifIfd || datum.groupName() == "Photo";
        gps = gps || datum.groupName() == "GPSInfo";
    }
    if (gps && !hasTag(exif, "Exif.GPSInfo.GPSVersionID")) {
        exif["Exif.GPSInfo.GPSVersionID"] = std::string("2 3 0 0");
    }
    if (gps && kind == FileKind::Tiff && !hasTag(exif, "Exif.GPSInfo.GPSProcessingMethod")) {
        // A TIFF's GPS directory must say how the position was found; one that does not is
        // left out rather than given a method no one knows.
        for (auto it = exif.begin(); it != exif.end();) {
            it = it->groupName() == "GPSInfo" ? exif.erase(it) : std::next(it);
        }
    }
    // The TIFF's own IFD0 is the file's structure; its Exif IFD, when it has one, and any
    // Exif of a JPEG or PNG carry the version and colour tags.
    if (!exifIfd && kind == FileKind::Tiff) {
        return;
    }
    setVersion(exif, "Exif.Photo.ExifVersion", "0232");
    setVersion(exif, "Exif.Photo.FlashpixVersion", "0100");
    const auto space = exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace"));
    if (space == exif.end() || (space->toLong() != 1 && space->toLong() != 0xffff)) {
        exif["Exif.Photo.ColorSpace"] = uint16_t(1); // sRGB, the pixels' own
    }
    if (kind == FileKind::Tiff) {
        eraseTag(exif, "Exif.Photo.PixelXDimension");
        eraseTag(exif, "Exif.Photo.PixelYDimension");
        eraseTag(exif, "Exif.Iop.InteroperabilityIndex");
    } else {
        exif["Exif.Photo.PixelXDimension"] = uint32_t(qMax(0, size.width()));
        exif["Exif.Photo.PixelYDimension"] = uint32_t(qMax(0, size.height()));
    }
}

quint32 bigEndian32(QByteArray const &bytes, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<uchar const *>(bytes.constData() + at));
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(out.data()));
    return out;
}

// A PNG with its resolution in pHYs (per metre, or without a unit: square pixels, no scale) and
// its Exif in an eXIf chunk, both before the pixels; the Exif that other writers keep in text
// chunks is dropped, so that the file holds one. Empty when the file is not a sound PNG.
QByteArray pngWith(QByteArray const &png, Scale const &scale, QByteArray const &exif)
{
    const int signature = 8;
    QByteArray physical = bigEndian32(scale.perMetre ? scale.perMetre : 1);
    physical += physical;
    physical += char(scale.perMetre ? 1 : 0);
    QByteArray out = png.left(signature);
    bool ended = false;
    for (int at = signature; !ended;) {
        if (at + 12 > png.size()) {
            return QByteArray();
        }
        const quint32 length = bigEndian32(png, at);
        if (length > quint32(png.size() - at - 12)) {
            return QByteArray();
        }
        const QByteArray type = png.mid(at + 4, 4);
        const QByteArray data = png.mid(at + 8, int(length));
        bool keep = type != "eXIf" && type != "pHYs";
        if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            const QByteArray keyword = data.left(data.indexOf('\0'));
            keep = keyword != "Raw profile type exif" && keyword != "Raw profile type APP1";
        }
        if (keep) {
            out += png.mid(at, 12 + int(length));
        }
        if (type == "IHDR") {
            out += GkPngChunks::chunk("pHYs", physical);
            if (!exif.isEmpty()) {
                out += GkPngChunks::chunk("eXIf", exif);
            }
        }
        ended = type == "IEND";
        at += 12 + int(length);
    }
    return out;
}

// The resolution entries of a TIFF's first IFD set in place. Exiv2 leaves the fields that
// describe a TIFF's image as the image writer wrote them, and the writer states no scale but in
// whole pixels per centimetre or by the screen's inch.
void setTiffResolution(QByteArray &tiff, Scale const &scale)
{
    const bool little = tiff.startsWith("II");
    auto *data = reinterpret_cast<uchar *>(tiff.data());
    const auto get16 = [&](quint32 at) {
        return little ? qFromLittleEndian<quint16>(data + at) : qFromBigEndian<quint16>(data + at);
    };
    const auto get32 = [&](quint32 at) {
        return little ? qFromLittleEndian<quint32>(data + at) : qFromBigEndian<quint32>(data + at);
    };
    const auto put16 = [&](quint32 at, quint16 v) {
        little ? qToLittleEndian(v, data + at) : qToBigEndian(v, data + at);
    };
    const auto put32 = [&](quint32 at, quint32 v) {
        little ? qToLittleEndian(v, data + at) : qToBigEndian(v, data + at);
    };
    const quint32 size = quint32(tiff.size());
    if (size < 8) {
        return;
    }
    const quint32 ifd = get32(4);
    if (ifd > size - 2) {
        return;
    }
    const quint32 entries = get16(ifd);
    const Exiv2::URational value = scale.known ? scale.perCentimetre : Exiv2::URational(1, 1);
    for (quint32 i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= size; ++i) {
        const quint32 entry = ifd + 2 + 12 * i;
        const quint16 tag = get16(entry);
        const quint16 type = get16(entry + 2);
        const quint32 count = get32(entry + 4);
        if ((tag == 0x011a || tag == 0x011b) && type == 5 && count == 1) {
            const quint32 at = get32(entry + 8);
            if (at <= size - 8) {
                put32(at, value.first);
                put32(at + 4, value.second);
            }
        } else if (tag == 0x0128 && type == 3 && count == 1) {
            put16(entry + 8, scale.known ? 3 : 1);
        }
    }
}

// The JFIF density of a JPEG that starts with one: per centimetre where it fits, else none
// claimed (the aspect ratio of square pixels), Exif then stating the scale.
void setJfifDensity(QByteArray &jpeg, Scale const &scale)
{
    if (jpeg.size() < 18 || jpeg.mid(2, 2) != QByteArray("\xFF\xE0", 2)
        || jpeg.mid(6, 5) != QByteArray("JFIF\0", 5)) {
        return;
    }
    const quint16 density = scale.jfifPerCentimetre ? scale.jfifPerCentimetre : 1;
    jpeg[13] = char(scale.jfifPerCentimetre ? 2 : 0);
    for (int at : { 14, 16 }) {
        jpeg[at] = char(density >> 8);
        jpeg[at + 1] = char(density & 0xff);
    }
}

QByteArray bytesOf(Exiv2::Blob const &blob)
{
    return QByteArray(reinterpret_cast<char const *>(blob.data()), int(blob.size()));
}

// The file's bytes with the metadata this program writes (see withMetadata); note empty writes
// none and takes out one of ours. Empty when Exiv2 cannot write the file, or the note does not
// read back from it.
QByteArray writeMetadata(QByteArray const &file,
                         double pixelsPerMetre,
                         QByteArray const &note,
                         QByteArray const &kept)
{
    const FileKind kind = kindOf(file);
    if (kind == FileKind::Other) {
        return QByteArray();
    }
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<Exiv2::byte const *>(file.constData()),
                                           long(file.size()));
    if (!image.get() || (image->checkMode(Exiv2::mdExif) & Exiv2::amWrite) == 0) {
        return QByteArray();
    }
    image->readMetadata();
    const QSize size(image->pixelWidth(), image->pixelHeight());
    // The file's own tags first, then those kept from where the picture came from.
    Exiv2::ExifData exif = image->exifData();
    if (!kept.isEmpty()) {
        Exiv2::ExifData source;
        Exiv2::ExifParser::decode(
            source, reinterpret_cast<Exiv2::byte const *>(kept.constData()), uint32_t(kept.size()));
        for (const Exiv2::Exifdatum &datum : keepable(source)) {
            if (exif.findKey(Exiv2::ExifKey(datum.key())) == exif.end()) {
                exif.add(datum);
            }
        }
    }
    // One maker note: a new one replaces whatever the file had, and an old one of ours never
    // outlives the measurements it held.
    for (auto it = exif.begin(); it != exif.end();) {
        const bool drop = isOurMakerNote(*it) || (!note.isEmpty() && isMakerNoteTag(*it));
        it = drop ? exif.erase(it) : std::next(it);
    }
    if (!note.isEmpty()) {
        const Exiv2::DataValue value = undefinedValue(note.constData(), long(note.size()));
        exif.add(Exiv2::ExifKey(kMakerNoteKey), &value);
    }
    const Scale scale = scaleOf(pixelsPerMetre);
    if (kind == FileKind::Tiff || !exif.empty() || scale.known) {
        setRequiredTags(exif, kind, scale, size);
    }

    QByteArray written;
    if (kind == FileKind::Png) {
        QByteArray block;
        if (!exif.empty()) {
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
            block = bytesOf(blob);
        }
        written = pngWith(file, scale, block);
    } else {
        image->setExifData(exif);
        image->writeMetadata();
        written = contentOf(*image);
        if (kind == FileKind::Jpeg) {
            setJfifDensity(written, scale);
        } else {
            setTiffResolution(written, scale);
        }
    }
    if (written.isEmpty() || note.isEmpty()) {
        return written;
    }
    // Exiv2 drops a tag that does not fit a JPEG's Exif segment without a word; what it wrote is
    // read back as load reads it.
    auto check = Exiv2::ImageFactory::open(
        reinterpret_cast<Exiv2::byte const *>(written.constData()), long(written.size()));
    bool tooLarge = false;
    if (!check.get()) {
        return QByteArray();
    }
    check->readMetadata();
    if (readMakerNote(*check, tooLarge) != note) {
        return QByteArray();
    }
    return written;
}

// A file's metadata as Exiv2 reads it. Exiv2 refuses a PNG cut short as a whole, so a PNG it
// refuses is read again from its sound chunks: what a cut within the pixels leaves in front of
// them is kept.
class FileMetadata
{
public:
    explicit FileMetadata(QString const &path)
    {
        if (read([&path] {
                return Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
            })) {
            return;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        const FileKind kind = kindOf(file.peek(8));
        if (kind != FileKind::Png) {
            m_lost = kind != FileKind::Other;
            return;
        }
        // Mapped, so that only the sound part is copied (into a QByteArray, below 2 GiB).
        const qint64 size = file.size();
        uchar *mapped = size < std::numeric_limits<int>::max() ? file.map(0, size) : nullptr;
        const QByteArray bytes = mapped
            ? QByteArray::fromRawData(reinterpret_cast<char const *>(mapped), int(size))
            : QByteArray();
        const GkPngChunks::Walk walk = GkPngChunks::walk(bytes);
        // Metadata may follow a chunk that is not sound in front of the pixels.
        m_lost = !walk.pixelsReached || walk.stoppedAt == "eXIf";
        m_sound = GkPngChunks::soundPart(bytes);
        if (!read([this] {
                return Exiv2::ImageFactory::open(
                    reinterpret_cast<Exiv2::byte const *>(m_sound.constData()),
                    long(m_sound.size()));
            })) {
            m_lost = true;
        }
    }

    // The image with its metadata read; null when none could be read.
    Exiv2::Image *image() const { return m_image.get(); }
    // Some of the metadata of a JPEG, PNG or TIFF could not be read (the file is cut short or
    // corrupt within or before it): what it held may be lost.
    bool lost() const { return m_lost; }

private:
    template<class Open>
    bool read(Open open)
    {
        try {
            Exiv2::Image::AutoPtr image = open();
            if (image.get()) {
                image->readMetadata();
                m_image.reset(image.release());
                return true;
            }
        } catch (Exiv2::AnyError const &) {
            // Not an image Exiv2 reads, or unreadable.
        } catch (std::exception const &) {
        } catch (...) { }
        return false;
    }

    QByteArray m_sound; // read by Exiv2 in place: it outlives the image
    std::unique_ptr<Exiv2::Image> m_image;
    bool m_lost = false;
};

// A file the user marked read-only is not rewritten, even by a user whom the system would let
// (the superuser).
bool mayRewrite(QFileInfo const &info)
{
    const QFile::Permissions write = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return info.isFile() && info.isWritable() && (info.permissions() & write) != 0;
}

} // namespace

GkExiv2Manager::GkExiv2Manager()
{
    // Failures are answered through the results; Exiv2's own warnings would only repeat them.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
}

GkExiv2Manager *GkExiv2Manager::sharedInstance()
{
    if (!pExiv2) {
        pExiv2 = new GkExiv2Manager;
    }
    return pExiv2;
}

bool GkExiv2Manager::save(QString const &path, double const &resolution, QList<GkShape *> shapes)
{
    if (GkMeasureBlock::storable(shapes).isEmpty() && !(resolution > 0)) {
        return true;
    }
    const QByteArray value = GkMeasureBlock::encode(shapes, resolution);
    const QFileInfo info(path);
    if (value.isEmpty() || !mayRewrite(info)) {
        return false;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray file = in.readAll();
    in.close();
    if (file.isEmpty()) {
        return false;
    }
    // The new content is made and checked in memory first, and replaces the file in one step,
    // so that a failure leaves the file as the image writer left it.
    bool stored = false;
    const QByteArray written = withMetadata(file, resolution, value, QByteArray(), &stored);
    return stored && GkSafeFile::write(path, written, nullptr);
}

QByteArray GkExiv2Manager::withMetadata(QByteArray const &file,
                                        double pixelsPerMetre,
                                        QByteArray const &note,
                                        QByteArray const &kept,
                                        bool *noteStored)
{
    if (noteStored) {
        *noteStored = false;
    }
    try {
        if (!note.isEmpty()) {
            const QByteArray written = writeMetadata(file, pixelsPerMetre, note, kept);
            if (!written.isEmpty()) {
                if (noteStored) {
                    *noteStored = true;
                }
                return written;
            }
        }
        return writeMetadata(file, pixelsPerMetre, QByteArray(), kept);
    } catch (Exiv2::AnyError const &e) {
        qWarning() << "picture metadata not written:" << e.what();
    } catch (std::exception const &e) {
        qWarning() << "picture metadata not written:" << e.what();
    } catch (...) {
        qWarning() << "picture metadata not written: unknown error";
    }
    return QByteArray();
}

QByteArray GkExiv2Manager::exifOf(QString const &path)
{
    const FileMetadata file(path);
    if (!file.image()) {
        return QByteArray(); // not an image Exiv2 reads, or unreadable: no tags to keep
    }
    try {
        const Exiv2::ExifData kept = keepable(file.image()->exifData());
        if (kept.empty()) {
            return QByteArray();
        }
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, kept);
        return bytesOf(blob);
    } catch (Exiv2::AnyError const &) {
    } catch (std::exception const &) {
    } catch (...) { }
    return QByteArray();
}

QList<GkShape *> GkExiv2Manager::load(QString const &path, double &resolution)
{
    return load(path, resolution, nullptr);
}

QList<GkShape *> GkExiv2Manager::load(QString const &path, double &resolution, LoadStatus *status)
{
    const FileMetadata file(path);
    // A file without measurements says nothing, unless a damage may have taken them.
    const LoadStatus none = file.lost() ? LS_UNREADABLE : LS_NONE;
    if (status) {
        *status = none;
    }
    if (!file.image()) {
        return {};
    }
    QByteArray value;
    bool tooLarge = false;
    QSize picture;
    try {
        value = readMakerNote(*file.image(), tooLarge);
        picture = QSize(file.image()->pixelWidth(), file.image()->pixelHeight());
    } catch (Exiv2::AnyError const &) {
        return {};
    } catch (std::exception const &) {
        return {};
    } catch (...) {
        return {};
    }
    if (tooLarge) {
        if (status) {
            *status = LS_DAMAGED;
        }
        qWarning() << "measurements of" << path << "not loaded: the maker note is too large";
        return {};
    }
    if (value.size() <= GkMeasureBlock::kIdSize
        || std::memcmp(value.constData(), guidMakerNote, GkMeasureBlock::kIdSize) != 0) {
        return {};
    }
    Exiv2Info exiv2Info;
    exiv2Info.data = value.constData() + GkMeasureBlock::kIdSize;
    exiv2Info.size = value.size() - GkMeasureBlock::kIdSize;
    return extractShapesFromExiv2Info(exiv2Info, resolution, status, picture);
}

QList<GkShape *> GkExiv2Manager::extractShapesFromExiv2Info(Exiv2Info const &info,
                                                            double &resolution,
                                                            LoadStatus *status,
                                                            QSize const &picture)
{
    if (status) {
        *status = LS_NONE;
    }
    if (!info.data || info.size <= 0) {
        return {};
    }
    QByteArray value(reinterpret_cast<char const *>(guidMakerNote), GkMeasureBlock::kIdSize);
    value.append(info.data, info.size);
    QList<GkShape *> shapes;
    QString error;
    switch (GkMeasureBlock::decode(value, &resolution, &shapes, &error, picture)) {
    case GkMeasureBlock::Decoded:
        if (status) {
            *status = LS_LOADED;
        }
        break;
    case GkMeasureBlock::Damaged:
        if (status) {
            *status = LS_DAMAGED;
        }
        qWarning() << "measurements not loaded:" << error;
        break;
    case GkMeasureBlock::NotABlock:
        break;
    }
    return shapes;
}

void GkExiv2Manager::burn(QList<GkShape *> shapes, QImage &image)
{
    QPainter painter(&image);
    if (!painter.isActive()) {
        return;
    }
    // HighQualityAntialiasing is ignored by Qt 5.15; Antialiasing is what it stood for.
    painter.setRenderHint(QPainter::Antialiasing, true);
    GkShape::m_offset = QPointF(0, 0);
    for (GkShape *s : shapes) {
        if (!s) {
            continue;
        }
        s->m_bFocus = false;
        const int type = int(s->m_eType);
        if (type >= 0 && type <= int(ST_CROSSVLINE) && type != int(ST_CALIBRATION)) {
            s->paintShape(painter);
        }
    }
}

void GkExiv2Manager::getMeasureData(void **data,
                                    int &size,
                                    QList<GkShape *> const &shapes,
                                    double resolution)
{
    *data = nullptr;
    size = 0;
    const QByteArray value = GkMeasureBlock::encode(shapes, resolution);
    if (value.isEmpty()) {
        return;
    }
    const int n = value.size() - GkMeasureBlock::kIdSize;
    void *block = std::malloc(size_t(n));
    if (!block) {
        return;
    }
    std::memcpy(block, value.constData() + GkMeasureBlock::kIdSize, size_t(n));
    *data = block;
    size = n;
}

int GkExiv2Manager::getMeasureSize(QList<GkShape *> const &shapes)
{
    return int(GkMeasureBlock::bodySize(GkMeasureBlock::storable(shapes)));
}

void GkExiv2Manager::setObjHeader(char **cursor,
                                  eShapeType type,
                                  QList<QPointF> const &pts,
                                  QColor const &color,
                                  QPointF const &labelDiff,
                                  int width,
                                  int textUnits)
{
    const QByteArray header
        = GkMeasureBlock::recordHeader(type, pts, color, labelDiff, width, textUnits);
    std::memcpy(*cursor, header.constData(), size_t(header.size()));
    *cursor += header.size();
}

#pragma GCC diagnostic pop
