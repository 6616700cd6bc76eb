#include "gkpicturefile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPointF>

#include <cmath>
#include <limits>

#include "gkexiv2manager.h"
#include "gksafefile.h"
#include "gkshape.h"
#include "maploader.h"
#include "measureblock.h"

namespace {

// A copy of the picture that shapes can be painted on in their colours. A painter cannot paint
// on a palette picture at all and paints only grey or black and white on grey, 1-bit and alpha
// pictures, so those become RGB (with alpha when the picture has it); 16-bit grey keeps its
// depth as 16-bit RGB.
QImage paintableCopy(QImage const &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return image.copy();
    case QImage::Format_Grayscale16:
        return image.convertToFormat(QImage::Format_RGBX64);
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_RGB32);
    }
}

// The shapes painted on a copy of the picture. Burning clears their focus frames and moves the
// shared paint offset: both are put back, as the canvas they belong to shows them.
QImage burnt(QImage const &picture, QList<GkShape *> const &shapes)
{
    QList<bool> focus;
    for (GkShape *shape : shapes) {
        focus.append(shape && shape->m_bFocus);
    }
    const QPointF offset = GkShape::m_offset;
    QImage copy = paintableCopy(picture);
    GkExiv2Manager::sharedInstance()->burn(shapes, copy);
    GkShape::m_offset = offset;
    for (int i = 0; i < shapes.size(); ++i) {
        if (shapes[i]) {
            shapes[i]->m_bFocus = focus[i];
        }
    }
    return copy;
}

QString suffixOf(QString const &path)
{
    QFileInfo target(path);
    if (target.isSymLink()) {
        target = QFileInfo(target.symLinkTarget()); // the file the link names is replaced
    }
    return target.suffix().toLower();
}

} // namespace

GkPictureFile::Result GkPictureFile::write(QString const &path, Request const &request)
{
    Result result;
    // A place that cannot be written is known before the picture is encoded.
    if (!GkSafeFile::writable(path, &result.reason)) {
        return result;
    }
    QImage picture = request.picture;
    if (!request.withLayer && !request.shapes.isEmpty()) {
        picture = burnt(picture, request.shapes);
    }
    // The encoders' own resolution fields (BMP's, say) state the calibration too; JPEG, PNG and
    // TIFF get theirs from the metadata below.
    const double perMetre = request.pixelsPerMetre;
    QImage encodable = picture;
    if (perMetre >= 1 && perMetre <= double(std::numeric_limits<int>::max())) {
        encodable.setDotsPerMeterX(int(std::lround(perMetre)));
        encodable.setDotsPerMeterY(int(std::lround(perMetre)));
    }
    const QByteArray format = suffixOf(path).toLatin1();
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(100);
        if (format.isEmpty() || picture.isNull() || !writer.write(encodable)) {
            result.reason = gkText("ids_savewhy_format");
            return result;
        }
    }

    const bool wanted = request.withLayer
        && (!GkMeasureBlock::storable(request.shapes).isEmpty() || perMetre > 0);
    const QByteArray note
        = wanted ? GkMeasureBlock::encode(request.shapes, perMetre) : QByteArray();
    bool stored = false;
    QByteArray bytes = GkExiv2Manager::sharedInstance()->withMetadata(
        encoded, perMetre, note, request.keptExif, &stored);
    if (bytes.isEmpty()) {
        bytes = encoded; // a format without Exif
    }
    if (!GkSafeFile::write(path, bytes, &result.reason)) {
        return result;
    }
    result.outcome = wanted && !stored ? WrittenWithoutMeasurements : Written;
    result.written = picture;
    return result;
}
