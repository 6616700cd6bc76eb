// H.264 video in an MP4 file, written through FFmpeg (libavformat, libavcodec with libx264).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sim {

class Mp4Writer
{
public:
    // Null when the file cannot be created or the encoder cannot start. Odd sizes are padded to
    // even ones; a frame rate below 1 is taken as 1. The path always names a local file.
    static std::unique_ptr<Mp4Writer>
    open(int width, int height, int fps, int bitRate, int keyInterval, const std::string &utf8Path);
    virtual ~Mp4Writer();

    // One frame of the opened size, 24 bits a pixel in red, green, blue order, rows padded to
    // 4 bytes, stamped with timeMs (a stamp not above the last one is raised by one). 0 on success;
    // once a write has failed every later write fails too.
    virtual int32_t write(const void *rgb, unsigned timeMs) = 0;
    // Finishes the file: 0 when every frame and the file's index were written.
    virtual int32_t close() = 0;

protected:
    Mp4Writer() = default;
};

} // namespace sim
