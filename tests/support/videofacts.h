// What a recorded MP4 file holds, read back with libavformat as any player would.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

extern "C" {
#include <libavformat/avformat.h>
}

// The number of video frames, the picture size and the duration of an MP4 file, read with
// libavformat.
struct VideoFacts
{
    bool opened = false;
    int frames = 0;
    int width = 0;
    int height = 0;
    long long durationMs = 0;
};

inline VideoFacts readVideo(const QString &path)
{
    VideoFacts facts;
    AVFormatContext *format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&format, name.constData(), nullptr, nullptr) < 0) {
        return facts;
    }
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream >= 0) {
            facts.opened = true;
            facts.width = format->streams[stream]->codecpar->width;
            facts.height = format->streams[stream]->codecpar->height;
            facts.durationMs = av_rescale(format->duration, 1000, AV_TIME_BASE);
            AVPacket *packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream) {
                    ++facts.frames;
                }
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
        }
    }
    avformat_close_input(&format);
    return facts;
}
