// Fuzz target of the reader of measurement blocks: any bytes, as they come and with their length
// and checksum made to agree (so that the records themselves are reached), must give either
// shapes or an error with none, and never a fault the sanitizers see, neither in the reader nor in
// the shapes it makes when they are first measured.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFont>
#include <QGuiApplication>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "gkshape.h"
#include "measureblock.h"

namespace {

void check(QByteArray const &value)
{
    const double untouched = -12345.0;
    double resolution = untouched;
    QList<GkShape *> shapes;
    QString error;
    const GkMeasureBlock::Status status
        = GkMeasureBlock::decode(value, &resolution, &shapes, &error);
    if (status != GkMeasureBlock::Decoded && (!shapes.isEmpty() || resolution != untouched)) {
        // A reader that fails must leave nothing behind.
        std::abort();
    }
    // What a canvas first asks of a loaded shape, with the points the reader let through.
    for (GkShape *s : qAsConst(shapes)) {
        tagShapeItem item;
        s->getInfo(0, &item);
        s->getUpdateRegion(5);
        s->getResizeRects();
    }
    qDeleteAll(shapes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The shapes copy the application font for their labels. An application font without an
    // application object is enough for that, and spares loading a platform and its fonts.
    QGuiApplication::setFont(QFont(QStringLiteral("Sans")));
    // A small picture keeps the regions the shapes build small, so that the time goes to the
    // reader.
    GkShape::m_fW = 256;
    GkShape::m_fH = 256;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    const QByteArray value(reinterpret_cast<char const *>(data), int(size));
    check(value);
    if (value.size() >= 52) {
        QByteArray sealed = value;
        char length[4];
        qToLittleEndian<qint32>(sealed.size() - 16, length);
        sealed.replace(48, 4, QByteArray(length, 4));
        sealed.replace(32, 16, GkMeasureBlock::digest(sealed));
        check(sealed);
    }
    return 0;
}
