// The colour conversion in front of the MP4 writer's encoder: 24-bit red, green, blue rows into
// 8-bit 4:2:0 planes of BT.709 at video range, the matrix the stream is tagged with. Two rows make
// one row of each chroma plane, whose samples are the means of 2 x 2 pixels. Any thread; the
// result is the same on every processor.
#pragma once

#include <cstdint>

namespace sim {

// pairs pixel pairs of the rows a and b (each at least 6 x pairs bytes) into pairs x 2 luma samples
// of each row (yA, yB) and pairs samples of each chroma plane (cb, cr).
void rgbRowPairToYuv420(const uint8_t *a,
                        const uint8_t *b,
                        int pairs,
                        uint8_t *yA,
                        uint8_t *yB,
                        uint8_t *cb,
                        uint8_t *cr);

} // namespace sim
