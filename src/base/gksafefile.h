// Writing a whole file so that no reader ever finds it half written: the bytes go into a new file
// beside the target, reach the disk, and only then take the target's name.
#pragma once

#include <QByteArray>
#include <QString>

class GkSafeFile
{
public:
    // Creates or replaces the file at path with bytes; a link is followed and the file it names
    // replaced, keeping that file's permissions. False when the file could not be written: the
    // file there is as it was, no other file is left, and reason (if given) says why in the
    // user's language.
    static bool write(QString const &path, QByteArray const &bytes, QString *reason);
    // Whether write could create or replace the file at path; false with the reason when not. A
    // file or folder marked read-only is not written, even by a user whom the system would let
    // (the superuser).
    static bool writable(QString const &path, QString *reason);
    // The user's text for a system error number (errno) met while writing a file.
    static QString reasonOf(int error);
};
