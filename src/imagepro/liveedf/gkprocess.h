// The fusion front: brings each settled picture into register with the result so far (brightness,
// whole-pixel shift and scale about the centre) and hands it to the fuser. Used by the fusion
// worker only.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "edffuser.h"
#include "edftypes.h"

class CGkProcess
{
public:
    explicit CGkProcess(eImageproEdfMethod method);

    // False, with nothing changed, for an empty reference. Otherwise balances the brightness of
    // both pictures (8-bit, three channels, one size) in place, finds the shift and scale that map
    // the frame onto the reference and resamples the frame in place; pictures under 100 pixels in
    // a direction are balanced but not moved.
    bool alignAndBalance(cv::Mat &frame, cv::Mat &reference);
    // The coarse-to-fine search on the gray pictures; dx, dy, scale in and out (start 0, 0, 1).
    void
    setMovePara(const cv::Mat &frame, const cv::Mat &reference, int &dx, int &dy, float &scale);
    // Sum of squared differences over a sparse grid of the two gray pictures, scaled to the whole
    // grid when part of it maps outside; the largest value when less than half maps inside.
    int64_t calcL1Norm(const cv::Mat &frame, const cv::Mat &reference, int dx, int dy, float scale);

    void initProcessor(const cv::Mat &picture);
    bool doFuse(const cv::Mat &picture, cv::Mat &out);
    bool EDFprocessor(cv::Mat &frame, cv::Mat &reference, cv::Mat &out);

    // The two 256-entry tables (8-bit, one row) that bring both pictures to their common mean.
    static void balanceTables(const cv::Mat &frame,
                              const cv::Mat &reference,
                              cv::Mat &frameTable,
                              cv::Mat &referenceTable);
    // Where the aligned picture's coordinate u (of n along the axis) takes its source pixel.
    static int sourceCoordinate(int u, int shift, int n, float scale);

    CEdfFuser &fuser() { return m_fuser; }

private:
    void resample(cv::Mat &frame, int dx, int dy, float scale);

    CEdfFuser m_fuser;

    std::vector<cv::Mat> m_framePyramid, m_referencePyramid;
    cv::Mat m_frameSmooth, m_referenceSmooth;
    cv::Mat m_frameTable, m_referenceTable, m_source;
    std::vector<int> m_columns;
};
