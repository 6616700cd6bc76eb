// The measurement block: the byte layout in which a saved image carries its shapes and its
// spatial resolution (the value of its Exif maker note). Pure encoding and decoding, with no file
// access, so that the reader can be tested and fuzzed on its own.
//
// Layout (little-endian, no padding): tag A, tag B, the MD5 of everything from the total length
// on, the total length (36 + body length), then the body: a 156-byte header with the resolution
// and the record count, and one record per shape, each a 197-byte header and a part of its class.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include "measuretypes.h"

class GkShape;

class GkMeasureBlock
{
public:
    // What decode found in a value.
    enum Status {
        // Not a block of this program (too short or another identifier): nothing to report.
        NotABlock = 0,
        // A sound block: shapes and resolution set.
        Decoded = 1,
        // A block of this program that fails a check: no shapes, the resolution untouched.
        Damaged = 2,
    };

    static constexpr int kIdSize = 16;
    // Tag A, tag B, the digest and the total length.
    static constexpr int kPrefixSize = 52;
    static constexpr int kBodyHeaderSize = 156;
    static constexpr int kRecordHeaderSize = 197;
    // A value beyond this is not read: no block this program writes comes near it.
    static constexpr int kMaxValueSize = 16 * 1024 * 1024;
    // How far outside the picture a stored point, label offset or scale-bar length may reach, in
    // pixels; a block with one farther away is damaged.
    static constexpr int kMaxReach = 1 << 24;

    // Tag A, the identifier a reader recognises a block by, and tag B, the layout version.
    static constexpr unsigned char kTagA[kIdSize]
        = { 0x0D, 0x78, 0xF9, 0x54, 0x9A, 0x0A, 0xC0, 0x49,
            0x88, 0x88, 0x1F, 0xE8, 0xE5, 0x70, 0x87, 0x4A };
    static constexpr unsigned char kTagB[kIdSize]
        = { 0xE1, 0x02, 0xA1, 0x2E, 0xCF, 0x6B, 0xAE, 0x4F,
            0x90, 0xA7, 0x72, 0x08, 0x80, 0x5E, 0xAD, 0xE6 };

    // The shapes a block holds, in list order: null entries, the calibration line, the cross
    // lines and codes outside the storable kinds (0 to 23) are left out.
    static QList<GkShape *> storable(QList<GkShape *> const &shapes);
    // The body length for a list already filtered by storable; -1 when it would not fit an int.
    static qint64 bodySize(QList<GkShape *> const &storableShapes);
    // The record length of a storable kind with n points and, for a text, m UTF-16 code units
    // including the terminator.
    static int recordSize(eShapeType type, int pointCount, int textUnits);

    // The whole value of the tag for the storable shapes of the list and a resolution in pixels
    // per metre (one that is not finite is written as 0). Empty when the block would be too
    // large to describe.
    static QByteArray encode(QList<GkShape *> const &shapes, double resolution);
    // Reads a value. With Decoded, shapes receives new shapes owned by the caller and resolution
    // the stored resolution; otherwise neither is touched, and with Damaged, error (when given)
    // says what is wrong. A pen width out of range keeps the kind's default; a record count below
    // 1 gives the resolution and no shapes. The picture size, when known, is where the points
    // are measured from (kMaxReach); without it the picture counts as 0 x 0.
    static Status decode(QByteArray const &value,
                         double *resolution,
                         QList<GkShape *> *shapes,
                         QString *error,
                         QSize const &picture = QSize());

    // The MD5 a value carries: over its bytes from offset 48 to the end.
    static QByteArray digest(QByteArray const &value);
    // One 197-byte record header. The label offset of a text record is its point 0.
    static QByteArray recordHeader(eShapeType type,
                                   QList<QPointF> const &pts,
                                   QColor const &color,
                                   QPointF const &labelDiff,
                                   int width,
                                   int textUnits);
};
