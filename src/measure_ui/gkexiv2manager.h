// Measurements that travel with a saved image: the shapes and the resolution written into the
// image file's Exif maker note and read back, or the shapes burnt into the pixels. The bytes are
// laid out by GkMeasureBlock; Exiv2 only moves them in and out of the file.
#pragma once

#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include "measureblock.h"
#include "measuretypes.h"

class GkShape;
class QColor;
class QImage;

// The bytes of a maker note after its first 16: a view that load hands to extraction.
struct Exiv2Info
{
    char const *data = nullptr; // null when there is nothing to read
    qint32 size = 0;
};

class GkExiv2Manager
{
public:
    // What load found in a file.
    enum LoadStatus {
        LS_NONE = 0, // no measurements of this program: no message
        LS_LOADED = 1, // its measurements were read
        LS_DAMAGED = 2, // its measurements are damaged and were not read: tell the user
        // None were found, but the file is cut short or corrupt within or before its metadata:
        // any it held are lost.
        LS_UNREADABLE = 3,
    };

    // The texts a caller shows when load reports LS_DAMAGED and when save answers false.
    static constexpr char const *kDamagedKey = "ids_measuredamaged";
    static constexpr char const *kNotStoredKey = "ids_measurenotstored";

    // The two identifiers at the start of a measurement block.
    static constexpr auto &guidMakerNote = GkMeasureBlock::kTagA;
    static constexpr auto &guidlayerdllV5 = GkMeasureBlock::kTagB;

    // The one instance, made on first use and never deleted.
    static GkExiv2Manager *sharedInstance();
    static GkExiv2Manager *pExiv2;

    // Stores the shapes and the resolution (pixels per metre) in an existing JPEG, PNG or TIFF
    // file, with the file's resolution fields and the tags the standard requires (withMetadata).
    // True when they are stored, or when there is nothing to store (no storable shape and no
    // resolution above 0: the file is not touched). False when they could not be stored; the
    // file is then left as it was.
    bool save(QString const &path, double const &resolution, QList<GkShape *> shapes);
    // A picture file's bytes (JPEG, PNG or TIFF) with the metadata this program writes: the Exif
    // tags the standard requires of that kind of file, the tags of kept (exifOf the file the
    // picture came from) and those the file has, its physical resolution from pixelsPerMetre in
    // the format's own fields (none claimed when it is not above 0), and note (a measurement
    // block, or empty: none, and one of this program the file or kept had is left out) as the
    // maker note. noteStored tells whether the note was written and reads back; a note that
    // does not fit leaves the rest written without it. Empty when Exiv2 cannot write the file
    // (another format).
    QByteArray withMetadata(QByteArray const &file,
                            double pixelsPerMetre,
                            QByteArray const &note,
                            QByteArray const &kept,
                            bool *noteStored);
    // The Exif of a picture file that another file of the same picture keeps: without its
    // thumbnail, the tags of its storage and those the new file states itself. Empty when it
    // has none.
    QByteArray exifOf(QString const &path);
    // The shapes stored in a file, new and owned by the caller; resolution is written only when
    // a sound block was found. Files without one give no shapes and no status to report, unless
    // the damage of a JPEG, PNG or TIFF may have taken them (LS_UNREADABLE). A PNG cut short
    // gives what its sound chunks hold.
    QList<GkShape *> load(QString const &path, double &resolution);
    QList<GkShape *> load(QString const &path, double &resolution, LoadStatus *status);
    // Paints the shapes at their image coordinates, without focus frames (they are cleared);
    // the calibration line is never painted.
    void burn(QList<GkShape *> shapes, QImage &image);

    // The tag's value without tag A, in one block from std::malloc that the caller frees with
    // std::free; null and 0 when the shapes do not fit a block.
    void getMeasureData(void **data, int &size, QList<GkShape *> const &shapes, double resolution);
    // The body length of the block for the shapes.
    int getMeasureSize(QList<GkShape *> const &shapes);
    // Writes one 197-byte record header at the cursor and moves it past the header; textUnits
    // is the text's length + 1 for a text, 0 otherwise.
    void setObjHeader(char **cursor,
                      eShapeType type,
                      QList<QPointF> const &pts,
                      QColor const &color,
                      QPointF const &labelDiff,
                      int width,
                      int textUnits);
    // The shapes of a maker note's bytes after tag A; sets the resolution for a sound block. The
    // picture size, when known, bounds how far away a stored point may lie.
    QList<GkShape *> extractShapesFromExiv2Info(Exiv2Info const &info,
                                                double &resolution,
                                                LoadStatus *status = nullptr,
                                                QSize const &picture = QSize());

private:
    GkExiv2Manager();
};
