// The one way a picture reaches the disk, for the views and the cameras alike: encoded in the
// format its name asks for, with the tags that format requires, the physical scale of its
// calibration and its measurements (in the maker note, or burnt into the pixels), then written
// beside its place and renamed over it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

class GkShape;

class GkPictureFile
{
public:
    enum Outcome {
        Failed, // nothing written: the file there is as it was
        Written,
        WrittenWithoutMeasurements, // the picture is written, its measurements could not be
    };

    struct Request
    {
        QImage picture;
        // The calibration in pixels per metre, stated by the file's resolution fields; 0 or less
        // when there is none, and then no scale is claimed.
        double pixelsPerMetre = 0;
        QList<GkShape *> shapes;
        // True: the shapes and the calibration go into the maker note. False: the shapes are
        // burnt into the written pixels (neither the picture nor the shapes given change).
        bool withLayer = true;
        // The Exif of the file the picture was opened from (GkExiv2Manager::exifOf), kept.
        QByteArray keptExif;
    };

    struct Result
    {
        Outcome outcome = Failed;
        // Why nothing was written, a sentence in the user's language; empty otherwise.
        QString reason;
        // The pixels as written: the picture, with the shapes when they were burnt in.
        QImage written;
    };

    // Writes the picture to path at quality 100, in the format the name's suffix names.
    static Result write(QString const &path, Request const &request);
};
