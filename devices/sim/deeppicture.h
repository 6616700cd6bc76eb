// The picture generator's view of the deep scene: where its pixels lie under the stage, and the
// height under every pixel of a frame, in either scene.
#pragma once

#include <cstddef>

#include "deepscene.h"
#include "picture.h"
#include "scene.h"

namespace sim {

class Specimen;

// The deep scene lies on the stage with its top-left corner at specimen pixel (-128, -72), one
// scene pixel per 2 x 2 specimen pixels: a 3840 x 2160 sensor at stage (0, 0) sees its 1920 x
// 1080 field.
constexpr double kDeepLeft = -128.0;
constexpr double kDeepTop = -72.0;
constexpr double kDeepPitch = 2.0;

// The deep-scene pixels a frame's sensor rows and columns show (in sensor order, before flips).
DeepView deepViewOf(const PictureSettings &settings);

// The height of the specimen under each pixel of the frame renderPicture makes with the same
// settings (flips included), rows depthStride floats apart.
void renderDepth(const Scene &scene,
                 const PictureSettings &settings,
                 float *depth,
                 size_t depthStride);

} // namespace sim
