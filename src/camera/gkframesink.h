// Whatever takes a camera's frames besides the view, the recording and the snapshots (the live
// run of the stitching or fusion engines). The camera pushes each frame it delivers to the sink
// attached to it and knows nothing more of it.
#pragma once

#include <atomic>

// The bits of each colour channel of the frames a camera delivers (24-bit RGB), given with every
// frame to the sink.
constexpr int kGkFrameChannelBits = 8;

class GkFrameSink
{
public:
    virtual ~GkFrameSink();

    // GUI thread: a frame of 24-bit pixels, rows padded to 4 bytes, valid within the call only.
    virtual void pushFrame(void *data, int width, int height, int channelBits) = 0;

    // The sink takes the frames for itself: the recording, snapshots and quick saves leave them.
    // Any thread.
    bool holdsFrames() const { return m_bHoldsFrames; }

protected:
    std::atomic<bool> m_bHoldsFrames { false };
};
