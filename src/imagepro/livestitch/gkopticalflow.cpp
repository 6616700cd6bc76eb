#include "gkopticalflow.h"

#include <opencv2/video/tracking.hpp>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace {

// decltype does not use the function, so nothing here links the module; the type checks the call
// against the header the engine was built with.
using TrackFn = decltype(&cv::calcOpticalFlowPyrLK);

// The function's name as the C++ ABI spells its declaration in OpenCV 4's tracking.hpp (the
// library's file name pins that version).
constexpr const char *kTrackSymbol
    = "_ZN2cv20calcOpticalFlowPyrLKERKNS_11_InputArrayES2_S2_RKNS_17_InputOutputArrayERKNS_"
      "12_OutputArrayES8_NS_5Size_IiEEiNS_12TermCriteriaEid";

struct Loaded
{
    TrackFn track = nullptr;
    std::string error;
};

const Loaded &loaded()
{
    static Loaded s;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded for the process's life.
        void *module = dlopen(GK_OPENCV_VIDEO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char *why = dlerror();
            s.error = std::string(GK_OPENCV_VIDEO_LIBRARY) + " could not be loaded"
                + (why ? std::string(": ") + why : std::string());
        } else if (!(s.track = reinterpret_cast<TrackFn>(dlsym(module, kTrackSymbol)))) {
            s.error = std::string(GK_OPENCV_VIDEO_LIBRARY) + " lacks cv::calcOpticalFlowPyrLK";
        }
        if (!s.track) {
            std::fprintf(stderr,
                         "Stitching places frames without optical flow refinement: %s\n",
                         s.error.c_str());
        }
    });
    return s;
}

} // namespace

bool CGkOpticalFlow::track(const cv::Mat &prev,
                           const cv::Mat &next,
                           const std::vector<cv::Point2f> &prevPts,
                           std::vector<cv::Point2f> &nextPts,
                           std::vector<uchar> &status,
                           std::vector<float> &err,
                           cv::Size winSize,
                           int maxLevel,
                           cv::TermCriteria criteria,
                           int flags,
                           double minEigThreshold)
{
    const TrackFn fn = loaded().track;
    if (!fn) {
        return false;
    }
    fn(prev,
       next,
       prevPts,
       nextPts,
       status,
       err,
       winSize,
       maxLevel,
       criteria,
       flags,
       minEigThreshold);
    return true;
}

bool CGkOpticalFlow::available()
{
    return loaded().track != nullptr;
}

std::string CGkOpticalFlow::error()
{
    return loaded().error;
}
