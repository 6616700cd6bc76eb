// Fuzz target of the chunk walk of PNG files cut short or damaged: any bytes, as they come and
// with every chunk's CRC made to agree (so that the walk gets past the first chunk), must give a
// sound part that lies within them and is whole itself, and never a fault the sanitizers see.
#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <zlib.h>

#include "gkpngchunks.h"

namespace {

void check(QByteArray const &file)
{
    const GkPngChunks::Walk walk = GkPngChunks::walk(file);
    const QByteArray part = GkPngChunks::soundPart(file);
    if (!walk.png) {
        if (!part.isEmpty()) {
            std::abort();
        }
        return;
    }
    if (walk.soundSize < GkPngChunks::kSignatureSize || walk.soundSize > file.size()
        || (walk.ended && !walk.stoppedAt.isEmpty())
        || !part.startsWith(file.left(int(walk.soundSize)))) {
        std::abort();
    }
    const GkPngChunks::Walk again = GkPngChunks::walk(part);
    if (!again.ended || again.soundSize != part.size()) {
        std::abort();
    }
}

// The bytes with the CRC of every chunk whose length fits set to agree with its type and data.
QByteArray sealed(QByteArray file)
{
    auto *data = reinterpret_cast<uchar *>(file.data());
    for (qint64 at = GkPngChunks::kSignatureSize; file.size() - at >= GkPngChunks::kFrameSize;) {
        const quint32 length = qFromBigEndian<quint32>(data + at);
        if (length > quint32(file.size() - at - GkPngChunks::kFrameSize)) {
            break;
        }
        const uLong crc = crc32(0L, data + at + 4, uInt(length + 4));
        qToBigEndian(quint32(crc), data + at + 8 + length);
        at += GkPngChunks::kFrameSize + qint64(length);
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    const QByteArray file(reinterpret_cast<char const *>(data), int(size));
    check(file);
    check(sealed(file));
    return 0;
}
