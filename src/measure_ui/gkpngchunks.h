// The chunk list of a PNG file as far as it is sound, for files cut short or damaged: each
// chunk's length is checked against the bytes there are and its CRC against its type and data,
// and the walk stops at the first chunk that fails, so that what comes before it can still be
// read (the measurements and the calibration a cut file keeps in front of its pixels).
#pragma once

#include <QByteArray>

class GkPngChunks
{
public:
    static constexpr int kSignatureSize = 8;
    // The length, type and CRC around a chunk's data.
    static constexpr int kFrameSize = 12;

    struct Walk
    {
        // The file begins with the PNG signature; nothing else is set otherwise.
        bool png = false;
        // A sound IEND chunk was reached: every chunk of the file is whole.
        bool ended = false;
        // The bytes of the signature and of the sound chunks before the stop (IEND included).
        qint64 soundSize = 0;
        // The type of the first chunk that is not sound, when its type is in the file; empty
        // when the walk ended or the file stops within a chunk's length or type.
        QByteArray stoppedAt;
        // An IDAT chunk was reached, sound or not: every chunk before the pixels is sound.
        bool pixelsReached = false;
    };

    static Walk walk(QByteArray const &file);
    // The sound chunks as a PNG of their own: the signature, the chunks before the stop and an
    // IEND chunk when the walk reached none. Empty when the file does not begin with the
    // signature.
    static QByteArray soundPart(QByteArray const &file);
    // One chunk as the file holds it: length, type, data and CRC.
    static QByteArray chunk(QByteArray const &type, QByteArray const &data);
};
