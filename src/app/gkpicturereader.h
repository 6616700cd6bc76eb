// Reads the picture files the user opens, and tells a whole picture from one whose file holds only
// part of it (cut short by a copy or a transfer that stopped, or corrupt in its pixel data).
#pragma once

#include <QImage>
#include <QString>

class GkPictureReader
{
public:
    enum Outcome {
        Whole = 0, // every pixel was read
        Partial = 1, // the file is damaged: only part of the picture was read, the rest is blank
        Unreadable = 2, // nothing of a picture could be read: no picture is given
        // The file is damaged before its pixels: its header gives the picture's size, and a
        // black picture of that size is given. What else it holds may still be worth showing.
        Blank = 3,
    };

    // A header claiming more pixels than this is refused before anything is decoded.
    static constexpr qint64 kMaxPixels = 400LL * 1000 * 1000;

    // Reads the file into image (a null image when Unreadable). JPEG, PNG, TIFF and BMP files are
    // checked for damage; a PNG or TIFF that the picture library refuses as a whole gives what can
    // be read of it, and a JPEG, PNG or TIFF of which no pixel can be read gives its size.
    static Outcome read(QString const &path, QImage &image);
};
