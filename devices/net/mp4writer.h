// H.264 video in a fragmented MP4 file, written through FFmpeg (libavformat, libavcodec with
// libx264): every second or so a fragment with its own index, so that the file plays up to its
// last whole fragment however the recording ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace sim {

// What a closed recording left in its file.
struct Mp4Outcome
{
    int osError = 0; // errno of the write that failed, 0 when none did
    uint32_t frames = 0; // frames the file holds whole, each decodable
    uint32_t durationMs = 0; // the time those frames span
    uint32_t taken = 0; // frames write took
    uint32_t dropped = 0; // frames write did not take, for lack of room
};

class Mp4Writer
{
public:
    // Null when the file cannot be created or the encoder cannot start. Odd sizes are padded to
    // even ones; a frame rate below 1 means the rate is not known, taken as 30. The path always
    // names a local file.
    static std::unique_ptr<Mp4Writer>
    open(int width, int height, int fps, int bitRate, int keyInterval, const std::string &utf8Path);
    virtual ~Mp4Writer();

    // One frame of the opened size, 24 bits a pixel in red, green, blue order, rows padded to
    // 4 bytes, stamped with timeMs. The file's clock has 5 ms ticks: a stamp that falls on the
    // last frame's tick or before it is moved to the next tick, so that every frame keeps its
    // place. Never waits for the encoder: the frame is copied into the writer's queue, and when
    // the queue is full it is not taken (GESKNAM_S_FALSE) and counted as dropped. 0 on success;
    // once a write has failed every later write fails too.
    virtual int32_t write(const void *rgb, unsigned timeMs) = 0;
    // Waits up to timeoutMs until write would take a frame: 0 then, GESKNAM_S_FALSE when the
    // time ran out, the write's error once one failed. For callers that may wait, unlike a
    // camera's.
    virtual int32_t waitForRoom(unsigned timeoutMs) = 0;
    // Finishes the file: 0 when every frame and the file's index were written. After a failed
    // write the file is cut back to the fragments written whole before it. outcome, unless null,
    // tells what the file holds.
    virtual int32_t close(Mp4Outcome *outcome) = 0;

protected:
    Mp4Writer() = default;
};

// Every writer of the process encodes at most one frame in this many milliseconds (0, the
// default: as fast as it can), so that a test can have a writer slower than the camera.
void setEncodeIntervalMs(unsigned intervalMs);

} // namespace sim
