// The chunk walk of PNG files cut short or damaged: where a real file's sound part ends at every
// kind of cut, by the chunk list pngcheck reads from the whole file, and that pngcheck takes that
// part as a file of its own; and hostile chunk lists (lengths past the end or beyond any chunk,
// wrong CRCs, names that are no names, many empty chunks), whose lengths are never trusted.
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>

#include <zlib.h>

#include "gkexiv2manager.h"
#include "gkpngchunks.h"
#include "measureblock.h"
#include "measuresamples.h"

namespace {

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

// A chunk as a writer would make it, its CRC off by crcOff.
QByteArray chunkOf(QByteArray const &type, QByteArray const &data, quint32 crcOff = 0)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), reinterpret_cast<uchar *>(out.data()));
    const QByteArray body = type + data;
    const quint32 crc
        = quint32(crc32(0L, reinterpret_cast<Bytef const *>(body.constData()), uInt(body.size())))
        + crcOff;
    QByteArray sum(4, '\0');
    qToBigEndian(crc, reinterpret_cast<uchar *>(sum.data()));
    return out + body + sum;
}

// A chunk frame whose length field says what it likes.
QByteArray claimedLength(quint32 length, QByteArray const &type)
{
    QByteArray out(4, '\0');
    qToBigEndian(length, reinterpret_cast<uchar *>(out.data()));
    return out + type + QByteArray(16, 'x');
}

QByteArray header()
{
    return chunkOf("IHDR", QByteArray::fromHex("00000010000000100802000000"));
}

// The picture this test cuts: Qt writes its pixels in chunks of 8 KiB.
QByteArray realPng()
{
    QImage image(300, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, qRgb((x * 7) % 256, (x * y) % 256, (y * 3) % 256));
        }
    }
    image.setDotsPerMeterX(5000);
    image.setDotsPerMeterY(5000);
    image.setText("Comment", "a comment before the pixels");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeFile(QString const &path, QByteArray const &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct Listed
{
    QByteArray type;
    qint64 at = 0; // where its length field is
    qint64 end = 0; // past its CRC
};

// The chunks of a whole file as pngcheck lists them; empty when it is not installed.
QList<Listed> pngcheckChunks(QString const &path)
{
    const QString tool = QStandardPaths::findExecutable("pngcheck");
    if (tool.isEmpty()) {
        return {};
    }
    QProcess p;
    p.start(tool, { "-v", path });
    if (!p.waitForFinished(60000)) {
        return {};
    }
    QList<Listed> chunks;
    static const QRegularExpression line(
        QStringLiteral("chunk (\\w{4}) at offset 0x([0-9a-f]+), length (\\d+)"));
    auto it = line.globalMatch(QString::fromLatin1(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const auto m = it.next();
        Listed c;
        c.type = m.captured(1).toLatin1();
        // pngcheck gives where the chunk's type is, after its length.
        c.at = m.captured(2).toLongLong(nullptr, 16) - 4;
        c.end = c.at + 12 + m.captured(3).toLongLong();
        chunks << c;
    }
    return chunks;
}

// pngcheck's verdict on a file: empty when it is sound.
QString pngcheckComplaint(QString const &path)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable("pngcheck"), { path });
    if (!p.waitForFinished(60000)) {
        return QStringLiteral("did not finish");
    }
    const QString out = QString::fromLatin1(p.readAllStandardOutput()).trimmed();
    return p.exitCode() == 0 && out.startsWith("OK:") ? QString() : out;
}

} // namespace

class TstGkPngChunks : public QObject
{
    Q_OBJECT

private slots:
    void realFileCut_data();
    void realFileCut();
    void hostileChunkLists_data();
    void hostileChunkLists();
    void manyEmptyChunks();
    void chunkAsWritten();
    void fuzzCorpus();
};

void TstGkPngChunks::realFileCut_data()
{
    QTest::addColumn<QString>("cut"); // the chunk the cut falls in, and where in it
    QTest::addRow("inTheSignature") << "signature 5";
    QTest::addRow("inTheHeaderLength") << "IHDR 2";
    QTest::addRow("inTheHeaderData") << "IHDR 10";
    QTest::addRow("inTheHeaderCrc") << "IHDR 19";
    QTest::addRow("atTheFirstPixels") << "IDAT 0";
    QTest::addRow("inTheFirstPixelType") << "IDAT 6";
    QTest::addRow("inTheFirstPixels") << "IDAT 500";
    QTest::addRow("inTheSecondPixels") << "IDAT# 1 3000";
    QTest::addRow("inAPixelCrc") << "IDAT# 2 -2";
    QTest::addRow("atTheEnd") << "IEND 0";
    QTest::addRow("inTheEnd") << "IEND 9";
    QTest::addRow("whole") << "IEND 12";
}

void TstGkPngChunks::realFileCut()
{
    QFETCH(QString, cut);
    QTemporaryDir dir;
    const QByteArray whole = realPng();
    const QString wholePath = dir.filePath("whole.png");
    QVERIFY(writeFile(wholePath, whole));
    const QList<Listed> chunks = pngcheckChunks(wholePath);
    if (chunks.isEmpty()) {
        QSKIP("pngcheck is not installed");
    }
    QVERIFY(chunks.size() > 5);
    QCOMPARE(chunks.last().end, qint64(whole.size()));
    // Where the cut falls: a chunk by its type (the n-th of its type after '#'), and an offset
    // from its start; negative offsets count from its end.
    const QStringList words = cut.split(' ');
    qint64 at = 0;
    if (words[0] == "signature") {
        at = words[1].toLongLong();
    } else {
        const bool nth = words[0].endsWith('#');
        const QByteArray type = words[0].left(4).toLatin1();
        int skip = nth ? words[1].toInt() : 0;
        const qint64 offset = words.last().toLongLong();
        for (const Listed &c : chunks) {
            if (c.type == type && skip-- == 0) {
                at = offset < 0 ? c.end + offset : c.at + offset;
                break;
            }
        }
    }
    QVERIFY(at > 0 && at <= whole.size());
    const QByteArray bytes = whole.left(int(at));

    // The sound part is every chunk pngcheck lists that ends at or before the cut.
    qint64 sound = 8;
    bool pixels = false;
    QByteArray stoppedAt;
    for (const Listed &c : chunks) {
        if (c.end <= at) {
            sound = c.end;
        } else {
            stoppedAt = c.at + 8 <= at ? c.type : QByteArray();
        }
        pixels = pixels || (c.type == "IDAT" && c.at + 8 <= at);
        if (c.end > at) {
            break;
        }
    }
    const GkPngChunks::Walk walk = GkPngChunks::walk(bytes);
    QCOMPARE(walk.png, at >= 8);
    if (at < 8) {
        QVERIFY(GkPngChunks::soundPart(bytes).isEmpty());
        return;
    }
    QCOMPARE(walk.soundSize, sound);
    QCOMPARE(walk.ended, at == whole.size());
    QCOMPARE(walk.stoppedAt, stoppedAt);
    QCOMPARE(walk.pixelsReached, pixels);

    // The sound part stands as a file of its own wherever it holds pixels.
    const QByteArray part = GkPngChunks::soundPart(bytes);
    QCOMPARE(part.left(int(sound)), whole.left(int(sound)));
    QCOMPARE(part.size(), int(sound) + (walk.ended ? 0 : 12));
    const bool anyPixels = std::any_of(chunks.cbegin(), chunks.cend(), [sound](Listed const &c) {
        return c.type == "IDAT" && c.end <= sound;
    });
    if (anyPixels) {
        const QString partPath = dir.filePath("part.png");
        QVERIFY(writeFile(partPath, part));
        const QString complaint = pngcheckComplaint(partPath);
        QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
    }
}

void TstGkPngChunks::hostileChunkLists_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("png");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<qint64>("soundSize");
    QTest::addColumn<QByteArray>("stoppedAt");
    QTest::addColumn<bool>("pixelsReached");
    const QByteArray ihdr = header();
    const QByteArray pixels = chunkOf("IDAT", QByteArray(40, '\x11'));
    const QByteArray end = chunkOf("IEND", QByteArray());
    const qint64 afterHeader = 8 + ihdr.size();
    const QByteArray start = kSignature + ihdr;
    const QByteArray text = chunkOf("tEXt", QByteArray("Comment\0abc", 11));

    QTest::addRow("empty") << QByteArray() << false << false << qint64(0) << QByteArray() << false;
    QTest::addRow("shortSignature")
        << kSignature.left(7) << false << false << qint64(0) << QByteArray() << false;
    QTest::addRow("otherSignature") << QByteArray("\x89PNG\r\n\x1a\r", 8) + ihdr << false << false
                                    << qint64(0) << QByteArray() << false;
    QTest::addRow("signatureOnly")
        << kSignature << true << false << qint64(8) << QByteArray() << false;
    QTest::addRow("sound") << start + pixels + end << true << true
                           << qint64(start.size() + pixels.size() + end.size()) << QByteArray()
                           << true;
    QTest::addRow("trailingBytesAfterTheEnd")
        << start + pixels + end + QByteArray(100, '\xff') << true << true
        << qint64(start.size() + pixels.size() + end.size()) << QByteArray() << true;
    QTest::addRow("noEnd") << start + pixels << true << false
                           << qint64(start.size() + pixels.size()) << QByteArray() << true;
    // Lengths that no file this long could hold, and those no chunk may have.
    QTest::addRow("lengthPastTheEndByOne") << start + text.left(text.size() - 1) << true << false
                                           << afterHeader << QByteArray("tEXt") << false;
    QTest::addRow("lengthAllOnes") << start + claimedLength(0xffffffffu, "IDAT") << true << false
                                   << afterHeader << QByteArray("IDAT") << true;
    QTest::addRow("lengthAboveTheFormatsLimit")
        << start + claimedLength(0x80000000u, "eXIf") << true << false << afterHeader
        << QByteArray("eXIf") << false;
    QTest::addRow("lengthThatWrapsAnInt")
        << start + claimedLength(0x7ffffff8u, "zTXt") + end << true << false << afterHeader
        << QByteArray("zTXt") << false;
    // Sound lengths, unsound contents.
    QTest::addRow("crcWrong") << start + chunkOf("eXIf", QByteArray(30, 'e'), 1) + pixels + end
                              << true << false << afterHeader << QByteArray("eXIf") << false;
    QTest::addRow("headerCrcWrong") << kSignature + chunkOf("IHDR", QByteArray(13, '\0'), 7) << true
                                    << false << qint64(8) << QByteArray("IHDR") << false;
    QTest::addRow("nameNotLetters") << start + chunkOf("ID4T", QByteArray(3, 'a')) + end << true
                                    << false << afterHeader << QByteArray("ID4T") << false;
    QTest::addRow("endWithData") << start + pixels + chunkOf("IEND", "x") << true << true
                                 << qint64(start.size() + pixels.size() + 13) << QByteArray()
                                 << true;
    QTest::addRow("cutInALengthField")
        << start + pixels + end.left(3) << true << false << qint64(start.size() + pixels.size())
        << QByteArray() << true;
    QTest::addRow("cutInAType") << start + pixels.left(6) << true << false << afterHeader
                                << QByteArray() << false;
    // A stop in the pixels after the metadata: everything in front of them was read.
    QTest::addRow("pixelsCorrupt") << start + chunkOf("IDAT", QByteArray(8, 'p'), 3) + end << true
                                   << false << afterHeader << QByteArray("IDAT") << true;
}

void TstGkPngChunks::hostileChunkLists()
{
    QFETCH(QByteArray, file);
    const GkPngChunks::Walk walk = GkPngChunks::walk(file);
    QTEST(walk.png, "png");
    QTEST(walk.ended, "ended");
    QTEST(walk.soundSize, "soundSize");
    QTEST(walk.stoppedAt, "stoppedAt");
    QTEST(walk.pixelsReached, "pixelsReached");
    // The sound part is the file's own bytes, with an end of its own when it had none, and is
    // whole itself.
    const QByteArray part = GkPngChunks::soundPart(file);
    if (!walk.png) {
        QVERIFY(part.isEmpty());
        return;
    }
    QVERIFY(part.startsWith(file.left(int(walk.soundSize))));
    const GkPngChunks::Walk again = GkPngChunks::walk(part);
    QVERIFY(again.ended);
    QCOMPARE(again.soundSize, qint64(part.size()));
}

void TstGkPngChunks::manyEmptyChunks()
{
    // Half a million empty chunks before the end: each is checked once, and nothing is kept per
    // chunk.
    const QByteArray empty = chunkOf("tIME", QByteArray());
    QByteArray file = kSignature + header();
    file.reserve(file.size() + 500000 * empty.size() + 12);
    for (int i = 0; i < 500000; ++i) {
        file += empty;
    }
    file += chunkOf("IEND", QByteArray());
    const GkPngChunks::Walk walk = GkPngChunks::walk(file);
    QVERIFY(walk.ended);
    QCOMPARE(walk.soundSize, qint64(file.size()));
    QCOMPARE(GkPngChunks::soundPart(file), file);
}

void TstGkPngChunks::chunkAsWritten()
{
    QCOMPARE(GkPngChunks::chunk("pHYs", QByteArray::fromHex("000013880000138801")),
             chunkOf("pHYs", QByteArray::fromHex("000013880000138801")));
    QCOMPARE(GkPngChunks::chunk("IEND", QByteArray()),
             QByteArray::fromHex("0000000049454e44ae426082"));
}

void TstGkPngChunks::fuzzCorpus()
{
    // The seeds of the fuzz target are a small PNG as this program saves it, with its resolution
    // and measurements in front of the pixels, whole and cut within its pixels and within its
    // Exif; with GK_WRITE_FUZZ_CORPUS set they are written anew.
    struct Seed
    {
        const char *name;
        bool ended;
        QByteArray stoppedAt;
    };
    const Seed seeds[] = {
        { "measured", true, QByteArray() },
        { "cut_in_pixels", false, "IDAT" },
        { "cut_in_exif", false, "eXIf" },
    };
    QByteArray measured;
    if (qEnvironmentVariableIsSet("GK_WRITE_FUZZ_CORPUS")) {
        QImage image(24, 16, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, qRgb(x * 10, (x * y) % 256, y * 15));
            }
        }
        QByteArray plain;
        QBuffer buffer(&plain);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        QList<GkShape *> shapes { sampleShape(ST_ARBLINE), sampleShape(ST_TEXT) };
        const QByteArray note = GkMeasureBlock::encode(shapes, 2e6);
        qDeleteAll(shapes);
        bool stored = false;
        measured = GkExiv2Manager::sharedInstance()->withMetadata(plain, 2e6, note, {}, &stored);
        QVERIFY(stored);
    }
    for (const Seed &seed : seeds) {
        const QString path = QString(GK_SOURCE_DIR "/fuzz/corpus_png/%1.png").arg(seed.name);
        if (!measured.isEmpty()) {
            QByteArray bytes = measured;
            const int exif = measured.indexOf("eXIf");
            const int pixels = measured.indexOf("IDAT");
            QVERIFY(exif > 0 && pixels > exif);
            if (seed.stoppedAt == "IDAT") {
                bytes = measured.left(pixels + 40);
            } else if (seed.stoppedAt == "eXIf") {
                bytes = measured.left(exif + 60);
            }
            QVERIFY(writeFile(path, bytes));
        }
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        const GkPngChunks::Walk walk = GkPngChunks::walk(f.readAll());
        QVERIFY(walk.png);
        QCOMPARE(walk.ended, seed.ended);
        QCOMPARE(walk.stoppedAt, seed.stoppedAt);
    }
}

QTEST_MAIN(TstGkPngChunks)
#include "tst_gkpngchunks.moc"
