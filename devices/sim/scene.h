// What the simulated microscope looks at: a specimen as the picture generator reads it, one frame
// at a time, and the scenes a simulated camera can be switched to.
#pragma once

#include <cstdint>
#include <memory>

namespace sim {

// Stage positions lie within this many specimen pixels of the origin on either axis; the stage
// exports refuse anything beyond, and the picture generator limits what it is given to it.
constexpr double kStageLimit = 4194304.0;

class Scene
{
public:
    // What one frame reads of the scene. Coordinates are whole specimen pixels, any value within
    // the stage limit and a frame beyond it. A view is used by one thread at a time; it keeps what
    // it has read alive while it exists, so a frame never sees a part of the scene change.
    class View
    {
    public:
        virtual ~View() = default;
        // Pixels of one specimen row at full resolution from (x, y), transmission in 8-bit red,
        // green, blue: as many of the `count` asked for as lie one after the other in memory, at
        // least one, their number in *run. The pointer holds while no more than three runs of
        // other rows are asked for.
        virtual const uint8_t *rowRun(long long x, long long y, int count, int *run) = 0;
        // The same binned: pixel i is the rounded mean of the binning x binning specimen pixels
        // from (x + i * binning, y). Null when the view keeps no such rows for this binning and
        // offset; the picture generator then averages full rows itself, to the same bytes.
        virtual const uint8_t *binnedRun(int binning, long long x, long long y, int count, int *run)
        {
            if (binning == 1) {
                return rowRun(x, y, count, run);
            }
            return nullptr;
        }
        // One row of a defocused copy `factor` (4 or 16) times smaller than the specimen: pixel i
        // stands for the specimen around ((col + i) * factor, row * factor).
        virtual void blurRow(int factor, long long col, long long row, int count, uint8_t *out) = 0;
        // Height of the relief under a specimen pixel, in focus units.
        virtual float height(long long x, long long y) = 0;
    };

    virtual ~Scene() = default;

    // A number no other scene of the process has, not even one made later at the same address:
    // what a frame keeps of a scene is known by it.
    uint64_t serial() const { return m_serial; }

    // A view for a frame of a binning that reads within [x0, x1) x [y0, y1).
    virtual std::unique_ptr<View>
    view(long long x0, long long y0, long long x1, long long y1, int binning) const = 0;

    // Heights lie within [-relief, relief] focus units; a point is sharp while the focus is within
    // the depth of field of its height.
    virtual double relief() const = 0;
    virtual double depthOfField() const = 0;

private:
    static uint64_t newSerial();
    const uint64_t m_serial = newSerial();
};

// What lies under the simulated microscope (PictureSettings::scene, the test controls' scene): the
// cell smear, the deep scene of deeppicture.h, the large specimen.
constexpr int kSceneSmear = 0;
constexpr int kSceneDeep = 1;
constexpr int kSceneLarge = 2;

bool isScene(int id);
// What the picture generator is given for a scene, made on first use: the large specimen, or the
// cell smear for the others (the deep scene comes from the settings' scene).
const Scene &sceneFor(int id);

} // namespace sim
