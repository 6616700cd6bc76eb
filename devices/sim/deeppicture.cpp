/*
 * Maps a frame's pixels onto the deep scene and writes a height for each of them. deepViewOf turns
 * stage position, region, binning and focus into a start point and a step in scene pixels.
 * renderDepth uses that view for the deep scene and the scene's own height view otherwise, filling
 * one row at a time in sensor order and applying the flips around it.
 */
#include "deeppicture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "specimen.h"

namespace sim {

namespace {

// Positions far beyond any field stay finite and exact enough in a double.
double usable(double v)
{
    return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0;
}

} // namespace

DeepView deepViewOf(const PictureSettings &s)
{
    const int binning = std::clamp(s.binning, 1, Specimen::kMaxBinning);
    const double focus = usable(s.focus);
    // Binned pixels show the centre of their square, skipped ones its first specimen pixel.
    const double inset = s.skip ? 0.5 : binning / 2.0;
    // The centre of the frame's first pixel, in specimen pixels; roiX and roiY count binned
    // pixels. With stage 0, no region offset, binning 2, no skipping and magnification 1, x0 is 1
    // and u0 is (1 + 128) / 2 = 64.5 with a step of 1. That is the centre of scene pixel 64, so
    // DeepSampler can copy rows without blending.
    const double x0 = usable(s.stageX) + static_cast<double>(s.roiX) * binning + inset;
    const double y0 = usable(s.stageY) + static_cast<double>(s.roiY) * binning + inset;
    const double xc = x0 + (s.width - 1) * binning / 2.0;
    const double yc = y0 + (s.height - 1) * binning / 2.0;
    // Focus breathing magnifies about the frame centre.
    const double breathing = std::isfinite(s.breathing) ? s.breathing : 0.0;
    // The limits keep the divisor away from zero and the step positive, between a quarter of the
    // binning and the binning itself.
    const double magnification = std::clamp(1.0 + breathing * focus, 0.5, 2.0);
    DeepView view;
    view.width = s.width;
    view.height = s.height;
    view.u0 = (xc + (x0 - xc) / magnification - kDeepLeft) / kDeepPitch;
    view.v0 = (yc + (y0 - yc) / magnification - kDeepTop) / kDeepPitch;
    view.step = binning / (kDeepPitch * magnification);
    view.focus = focus;
    view.allInFocus = s.allInFocus;
    view.areaSamples = !s.skip;
    return view;
}

void renderDepth(const Scene &scene, const PictureSettings &s, float *depth, size_t depthStride)
{
    if (!depth || s.width <= 0 || s.height <= 0 || depthStride < static_cast<size_t>(s.width)) {
        return;
    }
    std::vector<float> row(static_cast<size_t>(s.width));
    std::unique_ptr<DeepSampler> deep;
    if (s.scene == kSceneDeep) {
        // Heights only: the texture is not read, so no defocused scene is made.
        DeepView view = deepViewOf(s);
        // Together these two settings keep the sampler's extra variance at 0, so its constructor
        // takes the sharp texture as it is.
        view.allInFocus = true;
        view.areaSamples = false;
        deep = std::make_unique<DeepSampler>(DeepScene::shared(), view);
    }
    const int binning = std::clamp(s.binning, 1, Specimen::kMaxBinning);
    // floor rather than a plain cast, so that stage -0.5 falls in pixel -1 and not in pixel 0.
    const long long originX = static_cast<long long>(std::floor(usable(s.stageX)))
        + static_cast<long long>(s.roiX) * binning;
    const long long originY = static_cast<long long>(std::floor(usable(s.stageY)))
        + static_cast<long long>(s.roiY) * binning;
    const int inset = s.skip ? 0 : binning / 2;
    const std::unique_ptr<Scene::View> view = scene.view(
        originX, originY, originX + s.width * binning, originY + s.height * binning, binning);
    for (int y = 0; y < s.height; ++y) {
        const int sensorRow = s.vflip ? s.height - 1 - y : y;
        if (deep) {
            deep->depthRow(sensorRow, row.data());
        } else {
            // The height maps are coarse: the cell under the pixel's centre.
            const long long sy = originY + static_cast<long long>(sensorRow) * binning + inset;
            for (int x = 0; x < s.width; ++x) {
                const long long sx = originX + static_cast<long long>(x) * binning + inset;
                row[static_cast<size_t>(x)] = view->height(sx, sy);
            }
        }
        float *out = depth + static_cast<size_t>(y) * depthStride;
        for (int x = 0; x < s.width; ++x) {
            out[x] = row[static_cast<size_t>(s.hflip ? s.width - 1 - x : x)];
        }
    }
}

} // namespace sim
