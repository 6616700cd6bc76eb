// What a recorded MP4 file holds, read back with libavformat and decoded frame by frame as any
// player would; and what FFmpeg's own programs and exiftool, where installed, say of the file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>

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
};

// The "file:" prefix keeps names such as "pipe:1.mp4" from being taken as FFmpeg protocols here.
inline VideoFacts readVideo(const QString &path)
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
