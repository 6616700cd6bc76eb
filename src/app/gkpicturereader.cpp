// Reading an opened picture file: Qt decodes it; the format's own library says whether data was
// lost, and what Qt refuses of a PNG or TIFF is read in part where it can be.
#include "gkpicturereader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>
// After jpeglib.h: its message codes depend on the library's configuration.
#include <jerror.h>

#include "gkpngchunks.h"

namespace {

// The bytes of a file, mapped where possible; empty when it cannot be read.
class FileBytes
{
public:
    explicit FileBytes(QString const &path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            return;
        }
        m_size = m_file.size();
        m_data = m_size > 0 ? m_file.map(0, m_size) : nullptr;
        if (!m_data && m_size > 0 && m_size < (qint64(1) << 30)) {
            m_copy = m_file.readAll();
            m_data = reinterpret_cast<uchar const *>(m_copy.constData());
            m_size = m_copy.size();
        }
        if (!m_data) {
            m_size = 0;
        }
    }

    uchar const *data() const { return m_data; }
    qint64 size() const { return m_size; }

private:
    QFile m_file;
    QByteArray m_copy;
    uchar const *m_data = nullptr;
    qint64 m_size = 0;
};

quint32 be32(uchar const *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint32 le32(uchar const *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 le16(uchar const *p)
{
    return quint16(p[0] | (p[1] << 8));
}

// JPEG: Qt fills what the data does not cover with grey and reports the loss only as a logged
// warning, so the file is decoded once more at an eighth of its size (every bit of entropy-coded
// data is still read) with warnings counted here.

struct JpegCheck
{
    jpeg_error_mgr manager; // first, so that the library's pointer to it is one to the check
    std::jmp_buf failed;
    bool lost = false;
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegCheck *>(info->err)->failed, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    if (level >= 0) {
        return; // trace messages
    }
    // Only the warnings that mean pixels were not decoded from the file's own data; others (an
    // unknown JFIF revision, a bad ICC marker, bytes skipped between markers) leave them whole.
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
#if defined(D_ARITH_CODING_SUPPORTED) || JPEG_LIB_VERSION >= 70
    case JWRN_ARITH_BAD_CODE:
#endif
        reinterpret_cast<JpegCheck *>(info->err)->lost = true;
        break;
    default:
        break;
    }
}

void jpegQuiet(j_common_ptr) { }

// Whether decoding the JPEG lost data. No object with a destructor lives in this function: the
// library's errors leave it by longjmp.
bool jpegLosesData(uchar const *data, qint64 size)
{
    if (!data || size <= 0 || quint64(size) > quint64(~0UL)) {
        return false;
    }
    jpeg_decompress_struct info;
    JpegCheck check;
    info.err = jpeg_std_error(&check.manager);
    check.manager.error_exit = jpegFail;
    check.manager.emit_message = jpegMessage;
    check.manager.output_message = jpegQuiet;
    jpeg_create_decompress(&info);
    if (setjmp(check.failed)) {
        // Qt read a picture, this pass could not finish it: data is missing all the same.
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info),
                                               JPOOL_IMAGE,
                                               info.output_width * info.output_components,
                                               1);
    while (info.output_scanline < info.output_height) {
        jpeg_read_scanlines(&info, row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return check.lost;
}

// The picture size in a JPEG's frame header, when that header is whole: a file cut before its
// scan still says how large its picture is. Invalid when there is no whole frame header before the
// scan.
QSize jpegFrameSize(uchar const *data, qint64 size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return QSize();
    }
    qint64 at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) {
            return QSize();
        }
        const uchar marker = data[at + 1];
        if (marker == 0xFF) {
            ++at; // a fill byte before the marker
            continue;
        }
        // Every marker before the scan has a length, which counts itself.
        const qint64 length = (qint64(data[at + 2]) << 8) | data[at + 3];
        if (marker == 0xDA || marker == 0xD9 || length < 2 || length > size - at - 2) {
            return QSize();
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC;
        if (frame) {
            // Precision, height and width follow the length.
            return length < 8 ? QSize()
                              : QSize((data[at + 7] << 8) | data[at + 8],
                                      (data[at + 5] << 8) | data[at + 6]);
        }
        at += 2 + length;
    }
    return QSize();
}

// BMP: Qt reads a short file without a word, leaving the rows past its end as whatever the
// memory held; an uncompressed bitmap's length follows from its header, and those rows are
// blanked here. True when the file was short.
bool blankBmpBeyondEnd(uchar const *data, qint64 size, QImage &image)
{
    if (!data || size < 26 || data[0] != 'B' || data[1] != 'M') {
        return false;
    }
    const quint32 offset = le32(data + 10);
    const quint32 header = le32(data + 14);
    qint64 width = 0;
    qint64 height = 0;
    quint32 bits = 0;
    quint32 compression = 0;
    if (header == 12) {
        width = le16(data + 18);
        height = le16(data + 20);
        bits = le16(data + 24);
    } else if (header >= 40 && size >= 34) {
        width = qint32(le32(data + 18));
        height = qint32(le32(data + 22));
        bits = le16(data + 28);
        compression = le32(data + 30);
    } else {
        return false;
    }
    // Run-length coded bitmaps have no length known in advance.
    if ((compression != 0 && compression != 3 && compression != 6) || bits == 0 || bits > 64
        || std::abs(width) != image.width() || std::abs(height) != image.height()) {
        return false;
    }
    const qint64 stride = ((std::abs(width) * bits + 31) / 32) * 4;
    const qint64 rows = std::clamp<qint64>((size - qint64(offset)) / stride, 0, image.height());
    if (rows >= image.height()) {
        return false;
    }
    // Rows are stored bottom up unless the height is negative.
    const bool bottomUp = height > 0;
    for (qint64 i = rows; i < image.height(); ++i) {
        const int y = int(bottomUp ? image.height() - 1 - i : i);
        uchar *line = image.scanLine(y);
        if (image.depth() == 32) {
            std::fill_n(reinterpret_cast<QRgb *>(line), image.width(), qRgb(0, 0, 0));
        } else {
            std::memset(line, 0, size_t(image.bytesPerLine()));
        }
    }
    return true;
}

// PNG: the library stops at the first missing or corrupt byte of the pixel data and Qt then gives
// nothing. What inflates of it is packed again into a sound stream, the rows it lacks filled with
// zeros, and handed to Qt as a PNG of its own with the file's chunks before the pixel data.

class PngRepack
{
public:
    PngRepack() = default;
    ~PngRepack()
    {
        if (m_inflating) {
            inflateEnd(&m_inflater);
        }
        if (m_deflating) {
            deflateEnd(&m_deflater);
        }
    }
    PngRepack(const PngRepack &) = delete;
    PngRepack &operator=(const PngRepack &) = delete;

    bool begin(qint64 expected)
    {
        m_expected = expected;
        m_inflating = inflateInit(&m_inflater) == Z_OK;
        // Mostly runs of zeros: run-length matching packs them fast and small.
        m_deflating = deflateInit2(&m_deflater, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) == Z_OK;
        return m_inflating && m_deflating;
    }

    // Inflates the next piece of the file's pixel data; false once no more can be used.
    bool feed(uchar const *data, qint64 size)
    {
        while (size > 0 && !m_ended) {
            const uInt piece = uInt(std::min<qint64>(size, 1 << 20));
            m_inflater.next_in = const_cast<Bytef *>(data);
            m_inflater.avail_in = piece;
            while (m_inflater.avail_in > 0 && !m_ended) {
                m_inflater.next_out = m_buffer;
                m_inflater.avail_out = sizeof(m_buffer);
                const int result = inflate(&m_inflater, Z_NO_FLUSH);
                const qint64 made = qint64(sizeof(m_buffer) - m_inflater.avail_out);
                if (!pack(m_buffer, std::min(made, m_expected - m_produced))) {
                    m_ended = true;
                }
                if (result == Z_STREAM_END || m_produced >= m_expected) {
                    m_ended = true;
                } else if (result == Z_BUF_ERROR) {
                    break; // it wants the next piece
                } else if (result != Z_OK) {
                    m_ended = true; // corrupt data: what came before it is kept
                }
            }
            data += piece;
            size -= piece;
        }
        return !m_ended;
    }

    qint64 produced() const { return m_produced; }

    // The whole packed stream, the missing bytes as zeros; empty on failure.
    QByteArray finish()
    {
        std::memset(m_buffer, 0, sizeof(m_buffer));
        while (m_produced < m_expected) {
            if (!pack(m_buffer, std::min<qint64>(sizeof(m_buffer), m_expected - m_produced))) {
                return QByteArray();
            }
        }
        m_deflater.next_in = nullptr;
        m_deflater.avail_in = 0;
        for (;;) {
            m_deflater.next_out = m_out;
            m_deflater.avail_out = sizeof(m_out);
            const int result = deflate(&m_deflater, Z_FINISH);
            if (!keep(int(sizeof(m_out) - m_deflater.avail_out))) {
                return QByteArray();
            }
            if (result == Z_STREAM_END) {
                return m_packed;
            }
            if (result != Z_OK && result != Z_BUF_ERROR) {
                return QByteArray();
            }
        }
    }

private:
    bool pack(Bytef const *data, qint64 size)
    {
        if (size <= 0) {
            return true;
        }
        m_deflater.next_in = const_cast<Bytef *>(data);
        m_deflater.avail_in = uInt(size);
        while (m_deflater.avail_in > 0) {
            m_deflater.next_out = m_out;
            m_deflater.avail_out = sizeof(m_out);
            if (deflate(&m_deflater, Z_NO_FLUSH) == Z_STREAM_ERROR
                || !keep(int(sizeof(m_out) - m_deflater.avail_out))) {
                return false;
            }
        }
        m_produced += size;
        return true;
    }

    bool keep(int made)
    {
        if (m_packed.size() > (1 << 30) - made) {
            return false;
        }
        m_packed.append(reinterpret_cast<char const *>(m_out), made);
        return true;
    }

    z_stream m_inflater {};
    z_stream m_deflater {};
    bool m_inflating = false;
    bool m_deflating = false;
    bool m_ended = false;
    qint64 m_expected = 0;
    qint64 m_produced = 0;
    QByteArray m_packed;
    Bytef m_buffer[1 << 16]; // inflated rows on their way to the packer
    Bytef m_out[1 << 16]; // packed bytes on their way to m_packed
};

// The layout of a PNG's filtered rows: the bytes of all of them (all seven passes when
// interlaced) and of the first; zero for a header that no PNG may have.
struct PngRows
{
    qint64 total = 0;
    qint64 first = 0;
};

PngRows pngRows(uchar const *header)
{
    const qint64 width = be32(header);
    const qint64 height = be32(header + 4);
    const int depth = header[8];
    const int colour = header[9];
    const int interlace = header[12];
    int channels = 0;
    bool depthOk = depth == 8 || depth == 16;
    switch (colour) {
    case 0:
        channels = 1;
        depthOk = depthOk || depth == 1 || depth == 2 || depth == 4;
        break;
    case 2:
        channels = 3;
        break;
    case 3:
        channels = 1;
        depthOk = depth == 1 || depth == 2 || depth == 4 || depth == 8;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return {};
    }
    if (!depthOk || interlace > 1 || width <= 0 || height <= 0 || width > 0x7fffffff
        || height > 0x7fffffff || width * height > GkPictureReader::kMaxPixels) {
        return {};
    }
    const qint64 bits = qint64(channels) * depth;
    const auto row = [bits](qint64 w) { return 1 + (w * bits + 7) / 8; };
    if (interlace == 0) {
        return { height * row(width), row(width) };
    }
    // Adam7: each pass's first column and row, and its steps.
    static const int passes[7][4]
        = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
            { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    PngRows rows;
    for (const auto &p : passes) {
        const qint64 w = (width - p[0] + p[2] - 1) / p[2];
        const qint64 h = (height - p[1] + p[3] - 1) / p[3];
        if (w > 0 && h > 0) {
            rows.total += h * row(w);
            rows.first = rows.first > 0 ? rows.first : row(w);
        }
    }
    return rows;
}

// What can be read of a PNG; null when no row can, and then header is the size IHDR gives, when
// it is whole and sound.
QImage partialPng(uchar const *data, qint64 size, QSize &header)
{
    static const uchar signature[8] = { 137, 80, 78, 71, 13, 10, 26, 10 };
    // The signature and a whole IHDR chunk come first.
    if (!data || size < 33 || std::memcmp(data, signature, 8) != 0 || be32(data + 8) != 13
        || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return QImage();
    }
    const PngRows rows = pngRows(data + 16);
    if (rows.total <= 0) {
        return QImage();
    }
    std::unique_ptr<PngRepack> repack(new (std::nothrow) PngRepack);
    if (!repack || !repack->begin(rows.total)) {
        return QImage();
    }
    QByteArray png(reinterpret_cast<char const *>(data), 8);
    qint64 at = 8;
    bool inPixels = false;
    while (at + 8 <= size) {
        const qint64 length = be32(data + at);
        char const *type = reinterpret_cast<char const *>(data + at + 4);
        const qint64 start = at + 8;
        const qint64 available = std::min(length, size - start);
        if (length > 0x7fffffff) {
            break;
        }
        if (std::memcmp(type, "IDAT", 4) == 0) {
            inPixels = true;
            if (!repack->feed(data + start, available)) {
                break;
            }
        } else if (inPixels || std::memcmp(type, "IEND", 4) == 0) {
            break;
        } else if (length > (1 << 26) || png.size() > (1 << 28)) {
            break; // no chunks before the pixel data are anywhere near this large
        } else if (start + length + 4 <= size) {
            png.append(reinterpret_cast<char const *>(data + at), int(length + 12));
        } else {
            break; // cut before the pixel data
        }
        at = start + length + 4;
    }
    // Nothing is shown unless at least the first row came out whole.
    if (repack->produced() < rows.first) {
        header = QSize(int(be32(data + 16)), int(be32(data + 20)));
        return QImage();
    }
    const QByteArray pixels = repack->finish();
    if (pixels.isEmpty()) {
        return QImage();
    }
    for (int from = 0; from < pixels.size(); from += 1 << 20) {
        png += GkPngChunks::chunk("IDAT", pixels.mid(from, 1 << 20));
    }
    png += GkPngChunks::chunk("IEND", QByteArray());
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// TIFF: the library reads a strip or tile at a time and Qt gives nothing once one fails. A file
// cut short is first given to Qt again with the bytes its strips lack as zeros, which keeps the
// picture's own format and depth where the strips are uncompressed; otherwise the library's colour
// conversion reads it a band of strips or tiles at a time, keeping each band it reads whole, as
// 8-bit colour or grey. A compressed picture in one strip, cut short, cannot be read in part.

int tiffQuiet(TIFF *, void *, char const *, char const *, va_list)
{
    return 1; // handled: neither printed nor passed to the global handler
}

using TiffHandle = std::unique_ptr<TIFF, void (*)(TIFF *)>;

TiffHandle openTiff(QString const &path)
{
    TiffHandle handle(nullptr, TIFFClose);
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (!options) {
        return handle;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffQuiet, nullptr);
    handle.reset(TIFFOpenExt(QFile::encodeName(path).constData(), "r", options));
    TIFFOpenOptionsFree(options);
    return handle;
}

// Whether the first picture's size is one to read.
bool tiffSizeOk(TIFF *tiff, uint32_t &width, uint32_t &height)
{
    width = 0;
    height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    return width > 0 && height > 0 && qint64(width) * height <= GkPictureReader::kMaxPixels
        && width <= uint32_t(std::numeric_limits<int>::max())
        && height <= uint32_t(std::numeric_limits<int>::max());
}

// The file with zeros where its strips or tiles run past its end, as Qt reads it; null when
// nothing runs past the end or Qt still reads nothing.
QImage paddedTiff(TIFF *tiff, QString const &path)
{
    const FileBytes bytes(path);
    const uint32_t pieces = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    qint64 needed = 0;
    for (uint32_t i = 0; i < pieces; ++i) {
        const quint64 end = TIFFGetStrileOffset(tiff, i) + TIFFGetStrileByteCount(tiff, i);
        needed = std::max<qint64>(needed, qint64(std::min<quint64>(end, quint64(1) << 40)));
    }
    // At least the first row's bytes are the file's own; no more zeros than a picture of the
    // largest size in a deep format would take.
    const quint64 firstRow = TIFFGetStrileOffset(tiff, 0)
        + (TIFFIsTiled(tiff) ? TIFFTileRowSize64(tiff) : TIFFScanlineSize64(tiff));
    if (!bytes.data() || needed <= bytes.size() || quint64(bytes.size()) < firstRow
        || needed >= (qint64(1) << 31) - 1
        || needed - bytes.size() > GkPictureReader::kMaxPixels * 2) {
        return QImage();
    }
    QByteArray padded;
    try {
        padded = QByteArray(int(needed), '\0');
    } catch (std::bad_alloc const &) {
        return QImage();
    }
    std::memcpy(padded.data(), bytes.data(), size_t(bytes.size()));
    QBuffer buffer(&padded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "tiff");
    return reader.read();
}

// The bands that can be read; null when all or none can, noneRead telling which.
QImage tiffBands(TIFF *tiff, uint32_t width, uint32_t height, bool &noneRead)
{
    uint16_t samples = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t extra = 0;
    uint16_t *extraTypes = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    uint32_t band = 0;
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
    }
    band = std::max<uint32_t>(1, std::min(band, height));
    char message[1024] = {};
    TIFFRGBAImage reading;
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&reading, tiff, 1, message)) {
        return QImage();
    }
    const std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage *)> ender(&reading,
                                                                          TIFFRGBAImageEnd);
    // Rows top down in the raster, in the order the file stores them.
    reading.req_orientation = ORIENTATION_TOPLEFT;
    QImage picture(int(width), int(height), QImage::Format_RGBA8888);
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(width) * band);
    } catch (std::bad_alloc const &) {
        return QImage();
    }
    if (picture.isNull()) {
        return QImage();
    }
    picture.fill(Qt::transparent);
    uint32_t readRows = 0;
    for (uint32_t row = 0; row < height; row += band) {
        const uint32_t rows = std::min(band, height - row);
        reading.row_offset = int(row);
        reading.col_offset = 0;
        if (!TIFFRGBAImageGet(&reading, raster.data(), width, rows)) {
            continue;
        }
        readRows += rows;
        for (uint32_t y = 0; y < rows; ++y) {
            // The library's packed pixels are red, green, blue, alpha from the lowest byte up.
            uchar *line = picture.scanLine(int(row + y));
            uint32_t const *from = raster.data() + size_t(y) * width;
            for (uint32_t x = 0; x < width; ++x) {
                line[4 * x] = uchar(TIFFGetR(from[x]));
                line[4 * x + 1] = uchar(TIFFGetG(from[x]));
                line[4 * x + 2] = uchar(TIFFGetB(from[x]));
                line[4 * x + 3] = uchar(TIFFGetA(from[x]));
            }
        }
    }
    // All read means Qt refused the file for another reason than damage; none read, nothing to
    // show.
    noneRead = readRows == 0;
    if (readRows == 0 || readRows == height) {
        return QImage();
    }
    const bool grey = samples - extra == 1 && photometric != PHOTOMETRIC_PALETTE;
    if (grey && extra == 0) {
        return picture.convertToFormat(QImage::Format_Grayscale8);
    }
    return picture.convertToFormat(extra > 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// What can be read of a TIFF; null when nothing can, and then header is the size its directory
// gives, when none of its rows could be read.
QImage partialTiff(QString const &path, QSize &header)
{
    const TiffHandle tiff = openTiff(path);
    uint32_t width = 0;
    uint32_t height = 0;
    if (!tiff || !tiffSizeOk(tiff.get(), width, height)) {
        return QImage(); // no directory to read, or a size to refuse
    }
    const QImage padded = paddedTiff(tiff.get(), path);
    if (!padded.isNull()) {
        return padded;
    }
    bool noneRead = false;
    const QImage bands = tiffBands(tiff.get(), width, height, noneRead);
    if (noneRead) {
        header = QSize(int(width), int(height));
    }
    return bands;
}

} // namespace

GkPictureReader::Outcome GkPictureReader::read(QString const &path, QImage &image)
{
    image = QImage();
    QImageReader reader(path);
    const QByteArray format = reader.format();
    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > kMaxPixels) {
        return Unreadable;
    }
    // The format by its handler's name, which follows the file's suffix where that fits.
    const bool jpeg = format == "jpeg" || format == "jpg";
    const bool tiff = format == "tiff" || format == "tif";
    image = reader.read();
    if (!image.isNull()) {
        if (jpeg || format == "bmp") {
            const FileBytes bytes(path);
            const bool damaged = jpeg ? jpegLosesData(bytes.data(), bytes.size())
                                      : blankBmpBeyondEnd(bytes.data(), bytes.size(), image);
            return damaged ? Partial : Whole;
        }
        return Whole;
    }
    QSize header;
    if (format == "png") {
        const FileBytes bytes(path);
        image = partialPng(bytes.data(), bytes.size(), header);
    } else if (tiff) {
        image = partialTiff(path, header);
    } else if (jpeg) {
        const FileBytes bytes(path);
        header = jpegFrameSize(bytes.data(), bytes.size());
    }
    if (!image.isNull()) {
        return Partial;
    }
    if (header.isEmpty() || qint64(header.width()) * header.height() > kMaxPixels) {
        return Unreadable;
    }
    image = QImage(header, QImage::Format_RGB32);
    if (image.isNull()) {
        return Unreadable;
    }
    image.fill(Qt::black);
    return Blank;
}
