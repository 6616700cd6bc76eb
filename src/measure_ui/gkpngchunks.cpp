/*
 * Checks a PNG chunk by chunk and rebuilds a complete PNG from the part that passes. walk does the
 * checking, and soundPart cuts the bytes at the soundSize it reports, closing them with an IEND
 * from chunk where needed. crcOf serves both reading and writing, so both cover the same bytes:
 * the type and the data, not the length.
 */
#include "gkpngchunks.h"

#include <QtEndian>

#include <cstring>

#include <zlib.h>

namespace {

const char kSignature[GkPngChunks::kSignatureSize]
    = { '\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n' };

// The format allows no chunk longer than this.
const quint32 kMaxLength = 0x7fffffffu;

quint32 crcOf(char const *bytes, quint32 size)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<Bytef const *>(bytes), uInt(size)));
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

GkPngChunks::Walk GkPngChunks::walk(QByteArray const &file)
{
    Walk w;
    const qint64 size = file.size();
    char const *data = file.constData();
    if (size < kSignatureSize || std::memcmp(data, kSignature, kSignatureSize) != 0) {
        return w;
    }
    w.png = true;
    w.soundSize = kSignatureSize;
    // Every length is checked against what is left before it is used.
    for (qint64 at = kSignatureSize; size - at >= 8;) {
        const quint32 length = qFromBigEndian<quint32>(data + at);
        const QByteArray type(data + at + 4, 4);
        // Set before the checks, since a chunk that fails them returns at once.
        w.pixelsReached = w.pixelsReached || type == "IDAT";
        // The order of the tests matters: the CRC is read only once the length is known to fit.
        // With 8 to 11 bytes left, size - at - kFrameSize is negative, so even a length of 0 is
        // refused.
        const bool named
            = isLetter(type[0]) && isLetter(type[1]) && isLetter(type[2]) && isLetter(type[3]);
        // Not a chunk, cut within its data or CRC, or corrupt.
        if (!named || length > kMaxLength || qint64(length) > size - at - kFrameSize
            || crcOf(data + at + 4, length + 4)
                != qFromBigEndian<quint32>(data + at + 8 + length)) {
            w.stoppedAt = type;
            return w;
        }
        // An IHDR with 13 data bytes moves at from 8 to 33. soundSize thus always falls between
        // two chunks, where soundPart can append another.
        at += kFrameSize + qint64(length);
        w.soundSize = at;
        if (type == "IEND") {
            w.ended = true;
            return w;
        }
    }
    return w; // cut within a chunk's length or type
}

QByteArray GkPngChunks::soundPart(QByteArray const &file)
{
    const Walk w = walk(file);
    if (!w.png) {
        return QByteArray();
    }
    // When the walk ended, this cut also drops any bytes after IEND.
    QByteArray out(file.constData(), int(w.soundSize));
    if (!w.ended) {
        out += chunk("IEND", QByteArray());
    }
    return out;
}

QByteArray GkPngChunks::chunk(QByteArray const &type, QByteArray const &data)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), reinterpret_cast<uchar *>(out.data()));
    out += type;
    out += data;
    QByteArray crc(4, '\0');
    // Skips the 4 length bytes at the front. For an empty IEND the CRC covers just the 4 type
    // bytes, and the whole chunk takes 12.
    qToBigEndian(crcOf(out.constData() + 4, quint32(type.size() + data.size())),
                 reinterpret_cast<uchar *>(crc.data()));
    return out + crc;
}
