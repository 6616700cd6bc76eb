#include "gkexiv2manager.h"

#include <QByteArray>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSize>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "gkshape.h"

// Exiv2 0.27 still hands out std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

GkExiv2Manager *GkExiv2Manager::pExiv2 = nullptr;

namespace {

char const *const kMakerNoteKey = "Exif.Photo.MakerNote";

// The maker note's value, read with Exiv2; empty when the file has none. A note above the size
// of any block is not copied: when it carries tag A, tooLarge is set.
QByteArray readMakerNote(Exiv2::Image &image, bool &tooLarge)
{
    tooLarge = false;
    image.readMetadata();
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

// A file's bytes with the maker note set to value as the only Exif tag, checked by reading the
// tag back; empty when Exiv2 cannot write it (a format without Exif, a JPEG whose segment would
// overflow, where Exiv2 would drop the tag) or throws.
QByteArray withMakerNote(QByteArray const &file, QByteArray const &value)
{
    try {
        auto image = Exiv2::ImageFactory::open(
            reinterpret_cast<Exiv2::byte const *>(file.constData()), long(file.size()));
        if (!image.get() || (image->checkMode(Exiv2::mdExif) & Exiv2::amWrite) == 0) {
            return QByteArray();
        }
        Exiv2::ExifData exif;
        auto datum = Exiv2::Value::create(Exiv2::undefined);
        datum->read(reinterpret_cast<Exiv2::byte const *>(value.constData()),
                    long(value.size()),
                    Exiv2::littleEndian);
        exif.add(Exiv2::ExifKey(kMakerNoteKey), datum.get());
        image->setExifData(exif);
        image->writeMetadata();
        const QByteArray written = contentOf(*image);
        if (written.isEmpty()) {
            return QByteArray();
        }
        auto check = Exiv2::ImageFactory::open(
            reinterpret_cast<Exiv2::byte const *>(written.constData()), long(written.size()));
        bool tooLarge = false;
        if (!check.get() || readMakerNote(*check, tooLarge) != value) {
            return QByteArray();
        }
        return written;
    } catch (Exiv2::AnyError const &e) {
        qWarning() << "measurements not stored:" << e.what();
    } catch (std::exception const &e) {
        qWarning() << "measurements not stored:" << e.what();
    } catch (...) {
        qWarning() << "measurements not stored: unknown error";
    }
    return QByteArray();
}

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
    const QByteArray written = withMakerNote(file, value);
    if (written.isEmpty()) {
        return false;
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (out.write(written) != written.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QList<GkShape *> GkExiv2Manager::load(QString const &path, double &resolution)
{
    return load(path, resolution, nullptr);
}

QList<GkShape *> GkExiv2Manager::load(QString const &path, double &resolution, LoadStatus *status)
{
    if (status) {
        *status = LS_NONE;
    }
    QByteArray value;
    bool tooLarge = false;
    QSize picture;
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        if (!image.get()) {
            return {};
        }
        value = readMakerNote(*image, tooLarge);
        picture = QSize(image->pixelWidth(), image->pixelHeight());
    } catch (Exiv2::AnyError const &) {
        // Not an image Exiv2 reads, or unreadable: it simply has no measurements.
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
