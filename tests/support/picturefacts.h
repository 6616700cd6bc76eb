// What a saved picture file states, read back by readers no one here wrote: Exiv2 for its Exif,
// the file's own PNG pHYs and JFIF density fields, and, where they are installed, exiftool,
// pngcheck and tiffinfo, whose warnings tell whether the file holds up elsewhere. A test that
// includes it links Exiv2.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <sstream>

// Exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace picturefacts {

inline QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Exif of a file as Exiv2 reads it; empty when it has none or cannot be read.
inline Exiv2::ExifData exifOf(const QString &path)
{
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        return image->exifData();
    } catch (...) {
        return Exiv2::ExifData();
    }
}

// One part of a PNG or JPEG file as Exiv2 lays out the structure of a whole one: a PNG chunk
// ("IDAT") or a JPEG marker ("SOS"). (Exiv2 0.27 lays out a TIFF once in a process: a second time
// it throws.)
struct Part
{
    qint64 address = -1;
    QString name;
};

inline QList<Part> structureOf(const QString &path)
{
    std::ostringstream out;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->printStructure(out, Exiv2::kpsBasic, 0);
    } catch (...) {
        return {};
    }
    QList<Part> parts;
    for (const QString &line : QString::fromStdString(out.str()).split('\n')) {
        const QStringList fields = line.split('|');
        bool number = false;
        const qint64 address = fields.value(0).trimmed().toLongLong(&number);
        if (fields.size() >= 2 && number) {
            parts.append({ address, fields[1].trimmed().section(' ', -1) });
        }
    }
    return parts;
}

// Where the first part of that name begins; -1 when there is none.
inline qint64 firstPart(const QString &path, const QString &name)
{
    for (const Part &part : structureOf(path)) {
        if (part.name == name) {
            return part.address;
        }
    }
    return -1;
}

// Where a test cuts a whole picture file short, named by what the file holds there:
// "inMeasurements", 100 bytes into the part that holds its Exif (a PNG's eXIf chunk, a JPEG's APP1
// segment, a TIFF's Exif directory); "beforePixels", where its pixel data begins; "share F", at
// that share of its size; "end N", N bytes before its end. -1 when the file has no such place.
inline qint64 cutPoint(const QString &path, const QString &where)
{
    const qint64 size = QFileInfo(path).size();
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QString how = where.section(' ', 0, 0);
    const double value = where.section(' ', 1, 1).toDouble();
    if (how == "share") {
        return qint64(size * value);
    }
    if (how == "end") {
        return size - qint64(value);
    }
    const bool exifPart = how == "inMeasurements";
    if (!exifPart && how != "beforePixels") {
        return -1;
    }
    const qint64 into = exifPart ? 100 : 0;
    if (suffix == "png") {
        const qint64 at = firstPart(path, exifPart ? "eXIf" : "IDAT");
        return at < 0 ? -1 : at + into;
    }
    if (suffix == "jpg" || suffix == "jpeg") {
        const qint64 at = firstPart(path, exifPart ? "APP1" : "SOS");
        return at < 0 ? -1 : at + into;
    }
    // A TIFF's first directory says where its Exif directory and its first strip are.
    const Exiv2::ExifData exif = exifOf(path);
    const auto it
        = exif.findKey(Exiv2::ExifKey(exifPart ? "Exif.Image.ExifTag" : "Exif.Image.StripOffsets"));
    return it == exif.end() ? -1 : qint64(it->toLong(0)) + into;
}

// Cuts a whole picture file short where cutPoint names, after flipping a byte of a PNG's eXIf
// chunk when exifCorrupt (1000 bytes in: inside the maker note, which takes nearly all of it).
// False when the file has no such place.
inline bool cutShort(const QString &path, const QString &where, bool exifCorrupt = false)
{
    const qint64 at = cutPoint(path, where);
    QByteArray bytes = bytesOf(path);
    if (at <= 0 || at > bytes.size()) {
        return false;
    }
    if (exifCorrupt) {
        const qint64 flip = firstPart(path, "eXIf") + 1000;
        if (flip < 1000 || flip >= at) {
            return false;
        }
        bytes[int(flip)] = char(bytes[int(flip)] ^ 0x01);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes.left(int(at))) == at;
}

// One tag's value as Exiv2 shows it to a person ("cm", "sRGB", "2.32"); a null string when the
// file lacks it.
inline QString tag(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? QString() : QString::fromStdString(it->print(&exif)).trimmed();
}

// A rational tag as a number; -1 when the file lacks it.
inline double number(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? -1.0 : double(it->toFloat());
}

inline bool hasGroup(const Exiv2::ExifData &exif, const std::string &group)
{
    for (const Exiv2::Exifdatum &datum : exif) {
        if (datum.groupName() == group) {
            return true;
        }
    }
    return false;
}

// The maker note's bytes; empty when there is none.
inline QByteArray makerNote(const Exiv2::ExifData &exif)
{
    const auto it = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
    if (it == exif.end()) {
        return QByteArray();
    }
    QByteArray value(int(it->size()), '\0');
    it->copy(reinterpret_cast<Exiv2::byte *>(value.data()), Exiv2::littleEndian);
    return value;
}

// A resolution field: its unit as the format numbers it (PNG: 0 none, 1 metre; JFIF: 0 none, 1
// inch, 2 centimetre), -1 when the file has no such field, and its two values.
struct Density
{
    int unit = -1;
    quint32 x = 0;
    quint32 y = 0;
};

// The pHYs chunk of a PNG.
inline Density pngPhysical(const QByteArray &png)
{
    Density d;
    for (int at = 8; at + 12 <= png.size();) {
        const auto *p = reinterpret_cast<const uchar *>(png.constData() + at);
        const quint32 length = qFromBigEndian<quint32>(p);
        if (png.mid(at + 4, 4) == "pHYs" && length == 9 && at + 21 <= png.size()) {
            d.x = qFromBigEndian<quint32>(p + 8);
            d.y = qFromBigEndian<quint32>(p + 12);
            d.unit = p[16];
            return d;
        }
        if (png.mid(at + 4, 4) == "IDAT" || length > quint32(png.size())) {
            break;
        }
        at += 12 + int(length);
    }
    return d;
}

// The density of a JPEG's JFIF segment.
inline Density jfifDensity(const QByteArray &jpeg)
{
    Density d;
    if (jpeg.size() >= 18 && jpeg.mid(2, 2) == QByteArray("\xFF\xE0", 2)
        && jpeg.mid(6, 5) == QByteArray("JFIF\0", 5)) {
        const auto *p = reinterpret_cast<const uchar *>(jpeg.constData());
        d.unit = p[13];
        d.x = qFromBigEndian<quint16>(p + 14);
        d.y = qFromBigEndian<quint16>(p + 16);
    }
    return d;
}

// What the validators installed here say of a file: the tools that ran and every warning or
// error they gave, less exiftool's word that it does not know the maker note's layout (the
// measurements are this program's own).
struct Verdict
{
    QStringList ran;
    QStringList warnings;
};

inline Verdict validate(const QString &path)
{
    Verdict verdict;
    const auto run = [&verdict](const QString &name, const QStringList &args, QString *out) {
        const QString tool = QStandardPaths::findExecutable(name);
        if (tool.isEmpty()) {
            return false;
        }
        QProcess p;
        p.start(tool, args);
        if (!p.waitForFinished(120000)) {
            verdict.warnings << name + ": did not finish";
            return false;
        }
        verdict.ran << name;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        const QString errors = QString::fromUtf8(p.readAllStandardError()).trimmed();
        if (p.exitCode() != 0 || !errors.isEmpty()) {
            verdict.warnings << name + ": " + errors + " (exit " + QString::number(p.exitCode())
                    + ")";
        }
        return true;
    };
    QString out;
    if (run("exiftool", { "-validate", "-warning", "-error", "-a", "-s", path }, &out)) {
        for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
            const QString name = line.section(':', 0, 0).trimmed();
            const QString text = line.section(':', 1).trimmed();
            if ((name == "Warning" || name == "Error")
                && text != QLatin1String("[minor] Unrecognized MakerNotes")) {
                verdict.warnings << "exiftool: " + text;
            }
        }
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == "png" && run("pngcheck", { path }, &out) && !out.startsWith("OK:")) {
        verdict.warnings << "pngcheck: " + out.trimmed();
    }
    if ((suffix == "tif" || suffix == "tiff") && run("tiffinfo", { path }, &out)) {
        // libtiff says what it cannot read on the error stream, taken above.
    }
    return verdict;
}

} // namespace picturefacts

#pragma GCC diagnostic pop
