// What a recorded MP4 file holds, read back with libavformat and decoded frame by frame as any
// player would; and what FFmpeg's own programs and exiftool, where installed, say of the file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstddef>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The number of video frames, the picture size and the duration of an MP4 file, read with
// libavformat; each frame decoded with libavcodec.
struct VideoFacts
{
    bool opened = false;
    int frames = 0; // packets of the video stream
    int width = 0;
    int height = 0;
    long long durationMs = 0;
    int decodedFrames = 0; // pictures the decoder gave back
    int damagedPackets = 0; // packets the decoder refused
    bool lastPacketDamaged = false;
    // Every packet's decoding time above the one before, in file order, and every frame's
    // presentation time its own.
    bool stampsIncrease = true;
    // Re-timed at the frame rate a reader guesses for the file (as a player or a converter does
    // for its output), every frame still has a time of its own.
    bool distinctAtGuessedRate = true;
    QVector<qint64> ptsMs; // in presentation order
    // With readVideo's columns: each decoded picture's mean brightness down each column, in the
    // order the decoder gave them back.
    QVector<QVector<float>> columnMeans;
};

// The "file:" prefix keeps names such as "pipe:1.mp4" from being taken as FFmpeg protocols here.
inline VideoFacts readVideo(const QString &path, bool columns = false)
{
    VideoFacts facts;
    AVFormatContext *format = nullptr;
    const QByteArray name = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0) {
        return facts;
    }
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
        ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
        : -1;
    const AVCodec *codec
        = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext *decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder || avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0
        || avcodec_open2(decoder, codec, nullptr) < 0) {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return facts;
    }
    const AVStream *video = format->streams[stream];
    facts.opened = true;
    facts.width = video->codecpar->width;
    facts.height = video->codecpar->height;
    facts.durationMs = av_rescale(format->duration, 1000, AV_TIME_BASE);
    AVPacket *packet = av_packet_alloc();
    AVFrame *picture = av_frame_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder, picture) >= 0) {
            ++facts.decodedFrames;
            if (columns) {
                // The luma plane of any of the decoder's formats is the first.
                QVector<float> means(picture->width, 0.0f);
                for (int y = 0; y < picture->height; ++y) {
                    const uint8_t *row
                        = picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0];
                    for (int x = 0; x < picture->width; ++x) {
                        means[x] += row[x];
                    }
                }
                for (float &mean : means) {
                    mean /= float(picture->height);
                }
                facts.columnMeans.append(means);
            }
            av_frame_unref(picture);
        }
    };
    const AVRational guessed = av_guess_frame_rate(format, format->streams[stream], nullptr);
    const AVRational readerTick = guessed.num > 0 && guessed.den > 0
        ? av_inv_q(guessed)
        : format->streams[stream]->time_base;
    int64_t lastDts = AV_NOPTS_VALUE;
    QVector<int64_t> pts;
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            ++facts.frames;
            if (packet->dts == AV_NOPTS_VALUE || packet->pts == AV_NOPTS_VALUE
                || (lastDts != AV_NOPTS_VALUE && packet->dts <= lastDts)) {
                facts.stampsIncrease = false;
            }
            lastDts = packet->dts;
            pts.append(packet->pts);
            // A packet cut short by the end of the file is handed on marked as corrupt.
            const bool damaged = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0
                || avcodec_send_packet(decoder, packet) < 0;
            facts.damagedPackets += damaged ? 1 : 0;
            facts.lastPacketDamaged = damaged;
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    receive();
    std::sort(pts.begin(), pts.end());
    for (int i = 0; i < pts.size(); ++i) {
        facts.ptsMs.append(av_rescale_q(pts[i], video->time_base, AVRational { 1, 1000 }));
        if (i > 0 && pts[i] == pts[i - 1]) {
            facts.stampsIncrease = false;
        }
        if (i > 0
            && av_rescale_q(pts[i], video->time_base, readerTick)
                <= av_rescale_q(pts[i - 1], video->time_base, readerTick)) {
            facts.distinctAtGuessedRate = false;
        }
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return facts;
}

// The recording's length as exiftool reads it from the file's index, in milliseconds (-1 when it
// gives none); *ran tells whether exiftool was found.
inline qint64 indexDurationMs(const QString &path, bool *ran)
{
    *ran = false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    if (program.isEmpty()) {
        return -1;
    }
    *ran = true;
    QProcess process;
    process.start(program, { "-n", "-s3", "-Duration", QFileInfo(path).absoluteFilePath() });
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    bool ok = false;
    const double seconds
        = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? qint64(std::llround(seconds * 1000.0)) : -1;
}

// The recording's length as the index at the file's start states it (its movie header), read
// from the boxes themselves: in milliseconds, -1 when the file has no such index.
inline qint64 movieHeaderDurationMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const auto big = [](const QByteArray &bytes, int at, int count) {
        quint64 value = 0;
        for (int i = 0; i < count; ++i) {
            value = (value << 8) | quint8(bytes[at + i]);
        }
        return value;
    };
    // The boxes before the index (the file type) are small; the index is read whole.
    qint64 at = 0;
    while (at < 1 << 20) {
        file.seek(at);
        const QByteArray head = file.read(8);
        if (head.size() < 8) {
            return -1;
        }
        const quint64 size = big(head, 0, 4);
        if (size < 8 || size > (1 << 20)) {
            return -1;
        }
        if (head.mid(4, 4) != "moov") {
            at += qint64(size);
            continue;
        }
        const QByteArray moov = file.read(qint64(size) - 8);
        for (int box = 0; box + 8 <= moov.size();) {
            const quint64 boxSize = big(moov, box, 4);
            if (boxSize < 8 || box + qint64(boxSize) > moov.size()) {
                return -1;
            }
            if (moov.mid(box + 4, 4) == "mvhd" && boxSize >= 32) {
                const bool wide = quint8(moov[box + 8]) == 1;
                if (wide && boxSize < 44) {
                    return -1;
                }
                const quint64 scale = big(moov, box + (wide ? 28 : 20), 4);
                const quint64 duration = big(moov, box + (wide ? 32 : 24), wide ? 8 : 4);
                return scale > 0 ? qint64((duration * 1000 + scale / 2) / scale) : -1;
            }
            box += int(boxSize);
        }
        return -1;
    }
    return -1;
}

// The recording's length as GStreamer's discoverer reads it, in milliseconds (-1 when it gives
// none); *ran tells whether gst-discoverer-1.0 was found.
inline qint64 discovererDurationMs(const QString &path, bool *ran)
{
    *ran = false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gst-discoverer-1.0"));
    if (program.isEmpty()) {
        return -1;
    }
    *ran = true;
    QProcess process;
    process.start(program, { QFileInfo(path).absoluteFilePath() });
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // "Duration: 0:00:04.890000000"
    const QString said = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpression duration(QStringLiteral("Duration: (\\d+):(\\d+):(\\d+)\\.(\\d{3})"));
    const QRegularExpressionMatch match = duration.match(said);
    if (!match.hasMatch()) {
        return -1;
    }
    return ((match.captured(1).toLongLong() * 60 + match.captured(2).toLongLong()) * 60
            + match.captured(3).toLongLong())
        * 1000
        + match.captured(4).toLongLong();
}

// Empty when exiftool reads the recording's length from its index as the frames' durationMs, to
// the millisecond, or when exiftool is not installed; otherwise what it read.
inline QString indexLengthDisagreement(const QString &path, long long durationMs)
{
    bool ran = false;
    const qint64 indexMs = indexDurationMs(path, &ran);
    if (!ran || qAbs(indexMs - durationMs) <= 1) {
        return QString();
    }
    return QString("the index says %1 ms, the frames last %2 ms").arg(indexMs).arg(durationMs);
}

// What ffprobe and a full decode with ffmpeg print at the warning level about the file: nothing
// for a file that any player reads as it was meant. *ran tells whether either program was found.
inline QStringList readerWarnings(const QString &path, bool *ran)
{
    QStringList lines;
    *ran = false;
    const QString file = QFileInfo(path).absoluteFilePath();
    const QList<QPair<QString, QStringList>> runs = {
        { QStringLiteral("ffprobe"),
          { "-hide_banner", "-v", "warning", "-show_streams", "-count_frames", "-i", file } },
        { QStringLiteral("ffmpeg"),
          { "-hide_banner", "-nostdin", "-v", "warning", "-i", file, "-f", "null", "-" } },
    };
    for (const auto &run : runs) {
        const QString program = QStandardPaths::findExecutable(run.first);
        if (program.isEmpty()) {
            continue;
        }
        *ran = true;
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, run.second);
        // A decode of a long recording on a loaded machine takes its time; it is waited for.
        if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit) {
            process.kill();
            process.waitForFinished();
            lines << run.first + ": did not finish";
            continue;
        }
        const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (!said.isEmpty()) {
            for (const QString &line : said.split('\n')) {
                lines << run.first + ": " + line;
            }
        }
        if (process.exitCode() != 0) {
            lines << run.first + ": exit code " + QString::number(process.exitCode());
        }
    }
    return lines;
}
