// OpenCV's pyramidal Lucas-Kanade tracker, looked up in OpenCV's video module when the first blend
// refines a position. The module brings the neural-network module, protocol buffers and camera
// calibration with it (some 30 ms of start-up before main), for one call made only while
// stitching.
#pragma once

#include <opencv2/core.hpp>

#include <string>
#include <vector>

class CGkOpticalFlow
{
public:
    // cv::calcOpticalFlowPyrLK with the same arguments. False, with nothing written, when the
    // module or the function cannot be loaded; error() then says why. Any thread.
    static bool track(const cv::Mat &prev,
                      const cv::Mat &next,
                      const std::vector<cv::Point2f> &prevPts,
                      std::vector<cv::Point2f> &nextPts,
                      std::vector<uchar> &status,
                      std::vector<float> &err,
                      cv::Size winSize,
                      int maxLevel,
                      cv::TermCriteria criteria,
                      int flags,
                      double minEigThreshold);
    // Loads the module if no call did before; true when the tracker is there.
    static bool available();
    static std::string error();
};
