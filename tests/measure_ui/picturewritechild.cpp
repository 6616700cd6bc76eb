// Writes one picture through the program's picture writer as a process whose files may not grow
// beyond a limit, the way a full disk stops a write part of the way through. Arguments: the limit
// in bytes and the path. Prints the reason of a failure; exits 0 when the picture was written, 1
// when it was not, 2 when used wrongly.
#include <QCoreApplication>
#include <QImage>
#include <QTextStream>

#include <csignal>

#include <sys/resource.h>

#include "gkpicturefile.h"
#include "maploader.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool ok = false;
    const qulonglong limit = args.value(1).toULongLong(&ok);
    if (args.size() != 3 || !ok) {
        return 2;
    }
    MapLoader table;
    table.init("en", GK_SOURCE_DIR "/i18n");
    // Past the limit a write fails with EFBIG instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit fileSize = {};
    getrlimit(RLIMIT_FSIZE, &fileSize);
    fileSize.rlim_cur = rlim_t(limit);
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        return 2;
    }
    QImage picture(1200, 900, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *row = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x) {
            row[x] = uchar((x * 7 + y * 13) ^ (x * y));
        }
    }
    GkPictureFile::Request request;
    request.picture = picture;
    request.pixelsPerMetre = 1e7;
    const GkPictureFile::Result result = GkPictureFile::write(args[2], request);
    QTextStream(stdout) << result.reason << '\n';
    return result.outcome == GkPictureFile::Failed ? 1 : 0;
}
