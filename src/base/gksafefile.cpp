/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target. write()
 * asks writable() first, so that most refusals get their reason before anything is created, then
 * creates, fills, flushes, sets permissions, closes and renames, in that order. A failure after
 * creation goes through one lambda that removes the temporary file. The helpers report through
 * errno, which reasonOf turns into text, so it must be read before another call can change it.
 */
#include "gksafefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "maploader.h"

namespace {

const QFile::Permissions kAnyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

// The file a path names: a link's target, which is what gets replaced.
QFileInfo resolved(QString const &path)
{
    QFileInfo target(path);
    // Without this step the rename would put a regular file in place of the link itself.
    if (target.isSymLink()) {
        target = QFileInfo(target.symLinkTarget());
    }
    return target;
}

// Returns false so that callers can set the reason and leave in one statement.
bool fail(QString *reason, QString const &text)
{
    if (reason) {
        *reason = text;
    }
    return false;
}

// A new file beside the target, hidden, named after it; its descriptor, or -1 with errno set.
// A name near the system's limit gets a short temporary name, so that only the target's own
// length can make the write fail.
int createBeside(QFileInfo const &target, QByteArray *name)
{
    // The target's own folder is used because a rename cannot cross file systems.
    const QString folder = target.absolutePath() + QLatin1Char('/');
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The low 24 bits in hex, padded to six digits: 0x2af gives 0002af, and photo.tif then
        // gets the temporary name .photo.0002af.tif.
        const QString tag = QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16)
                                .rightJustified(6, QLatin1Char('0'));
        QString full
            = folder + QLatin1Char('.') + target.completeBaseName() + QLatin1Char('.') + tag;
        if (!target.suffix().isEmpty()) {
            full += QLatin1Char('.') + target.suffix();
        }
        for (const QString &candidate : { full, folder + QLatin1String(".gk") + tag }) {
            *name = QFile::encodeName(candidate);
            // O_EXCL makes an existing file of that name an error instead of opening it for
            // writing.
            const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                return fd;
            }
            // Only a name that is too long leads on to the short candidate.
            if (errno != ENAMETOOLONG) {
                break;
            }
        }
        // A name already taken is tried again with a new tag, up to 16 times; other errors end the
        // search with errno intact.
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool writeAll(int fd, QByteArray const &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than offered: if 600 of 1000 are taken, the next round
        // starts at 600 and offers 400.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // A return of 0 does not set errno, so one is supplied for the message.
                errno = EIO;
            }
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

QString GkSafeFile::reasonOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return gkText("ids_savewhy_diskfull");
    case EFBIG:
        return gkText("ids_savewhy_toolarge");
    case EROFS:
        return gkText("ids_savewhy_readonlydisk");
    case EACCES:
    case EPERM:
        return gkText("ids_savewhy_permission");
    case ENOENT:
    case ENOTDIR:
        return gkText("ids_savewhy_nofolder");
    case ENAMETOOLONG:
        return gkText("ids_savewhy_nametoolong");
    case EISDIR:
        return gkText("ids_savewhy_notafile");
    default:
        return fillPlaceholders(
            gkText("ids_savewhy_system"), "%s", { QString::fromLocal8Bit(std::strerror(error)) });
    }
}

bool GkSafeFile::writable(QString const &path, QString *reason)
{
    // A path ending in a slash names a folder, not a file.
    if (QFileInfo(path).fileName().isEmpty()) {
        return fail(reason, reasonOf(EISDIR));
    }
    const QFileInfo target = resolved(path);
    if (target.exists()) {
        if (!target.isFile()) {
            return fail(reason, reasonOf(EISDIR));
        }
        if ((target.permissions() & kAnyWrite) == 0) {
            return fail(reason, gkText("ids_savewhy_readonlyfile"));
        }
        if (::access(QFile::encodeName(target.absoluteFilePath()).constData(), W_OK) != 0) {
            return fail(reason, reasonOf(errno));
        }
    }
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir()) {
        return fail(reason, reasonOf(ENOENT));
    }
    // The folder has to be writable even for an existing file, since a new entry is created in it
    // and renamed.
    if ((folder.permissions() & kAnyWrite) == 0) {
        return fail(reason, gkText("ids_savewhy_readonlyfolder"));
    }
    if (::access(QFile::encodeName(folder.absoluteFilePath()).constData(), W_OK | X_OK) != 0) {
        return fail(reason, reasonOf(errno));
    }
    return true;
}

bool GkSafeFile::write(QString const &path, QByteArray const &bytes, QString *reason)
{
    if (!writable(path, reason)) {
        return false;
    }
    const QFileInfo target = resolved(path);
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    QByteArray temporary;
    int fd = createBeside(target, &temporary);
    if (fd < 0) {
        return fail(reason, reasonOf(errno));
    }
    const auto abandon = [&](int error) {
        // fd is -1 once closed, so the descriptor is not closed twice. The error arrives by value,
        // before close and unlink can overwrite errno.
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temporary.constData());
        return fail(reason, reasonOf(error));
    };
    // Flushed before the rename: after a crash the name holds the old file or the whole new one.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        return abandon(errno);
    }
    struct stat old = {};
    // For a new file stat fails and the creation mode stays. Otherwise the mask drops the file
    // type bits: 0100644 becomes 0644.
    if (::stat(targetName.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
        return abandon(errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    // Some file systems report a write error only at close, so it is checked before the old file
    // is replaced.
    if (closed != 0) {
        return abandon(errno);
    }
    if (::rename(temporary.constData(), targetName.constData()) != 0) {
        return abandon(errno);
    }
    // The new name reaches the disk with its folder.
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened does not make the result false, because the rename has
    // already taken place.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
