// Settle detection: waits for the picture to settle after each focus step and averages the steady
// frames. Used by the fusion worker only.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <vector>

#include "gkworkers.h"

class CGkPrePcs
{
public:
    // True when a picture is to be fused: the first frame, and the sixth steady frame after a
    // change, which is then replaced by the running average of the change and the six steady
    // frames (weights 1/64, 1/64, 1/32, 1/16, 1/8, 1/4, 1/2, the newest last). The average is
    // copied into the frame's own pixels.
    bool checkAndStack(cv::Mat &frame);
    // True when the frame differs enough from the gray picture of the last change (the first call
    // always does), which therefore moves only at changes: a slow drift adds up until it counts.
    // A global brightness change between the two is discounted first, so that flicker of the
    // light or the exposure is not read as a focus change. Besides strong local differences, a
    // weak but wide one counts: the means of 8 x 8 pixel cells that moved well beyond what the
    // noise moves them, as the defocus of smooth ground does.
    bool sceneChanged(const cv::Mat &frame);
    // Standard deviation (8-bit gray values) of the noise left in the picture the last true
    // checkAndStack released, from the noise measured between the steady frames; 0 while unknown.
    double releasedNoise() const { return m_releasedNoise; }
    // The threads a check spreads its work over; null: the caller's alone. Set between checks;
    // the workers outlive this object's use of them.
    void setWorkers(CGkWorkers *workers) { m_workers = workers; }

private:
    // |reference - gray| into m_diff, after a global gain between them has been discounted.
    void difference(const cv::Mat &gray);
    // Standard deviation of the noise of a difference, from its histogram of count values.
    static double noiseOfDifference(const int *histogram, int64_t count);
    // Cell means of the gray picture of a frame, cells with a clipped pixel marked negative.
    void cellMeans(const cv::Mat &gray, const cv::Mat &frame, cv::Mat &cells);
    // The wide, weak change between the cell means of the reference and of the frame.
    bool cellsChanged(double pixelNoise) const;

    cv::Mat m_average;
    cv::Mat m_reference;
    int32_t m_steady = 0;
    bool m_moving = false;
    bool m_armed = false;
    double m_releasedNoise = 0;

    cv::Mat m_gray, m_diff;
    cv::Mat m_referenceCells, m_cells;
    // Per band of rows: a band of kCell rows summed column by column and its bytes' maxima, a
    // row of the reference at the frame's brightness, and the band's sums of the difference.
    struct BandRows
    {
        std::vector<uint16_t> sums;
        std::vector<uchar> highest;
        std::vector<uchar> scaledRow;
        uint64_t sumReference = 0, sumGray = 0;
        uint64_t sum = 0;
        int64_t count = 0, sampled = 0;
        int largest = 0;
        int histogram[4][256] = {};
    };
    std::vector<BandRows> m_bands;
    CGkWorkers *m_workers = nullptr;
    // n rows (or cell rows) in bands of at least minPerBand, as many as the workers allow:
    // body(band, first, end) for each; returns the number of bands.
    int forBands(int n, int minPerBand, const std::function<void(int, int, int)> &body);
    // to := from, in bands of rows.
    void copyRows(const cv::Mat &from, cv::Mat &to);
    bool m_masked = false; // m_diff is 0 where either picture is clipped
    double m_frameNoise = 0; // gray standard deviation of one frame, from the steady ones
};
