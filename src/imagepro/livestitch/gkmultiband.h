// Laplacian-pyramid (multi-band) blending of two equally sized 8-bit colour images under a mask:
// coarse structure is mixed over a wide transition and fine detail over a narrow one.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

class CGkWorkers;

// The least (lo) and the most (hi) value of an 8-bit one-channel image per square block of side
// block, the last row and column of blocks cut by the image's edge.
void blockMinMax(const cv::Mat &image, int block, cv::Mat &lo, cv::Mat &hi);

class CGkMultiBandBlend
{
public:
    // Keeps headers of the three images (no pixel copy); they must outlive blend(). The mask
    // (8-bit, one channel) weights left by mask / 255 and right by (255 - mask) / 255.
    CGkMultiBandBlend(const cv::Mat &left, const cv::Mat &right, const cv::Mat &mask, int levels);
    ~CGkMultiBandBlend();

    CGkMultiBandBlend(const CGkMultiBandBlend &) = delete;
    CGkMultiBandBlend &operator=(const CGkMultiBandBlend &) = delete;

    // Points the blender at three new images and keeps the pyramids' buffers: blending frames of
    // one size one after another then allocates nothing, which at a few dozen megabytes a frame
    // would otherwise cost page faults on every blend.
    void reset(const cv::Mat &left, const cv::Mat &right, const cv::Mat &mask, int levels);

    // The blended image, signed 16-bit, three channels, of the inputs' size, once per reset. It
    // lives in the blender's buffers, until the next blend. A size mismatch or fewer than one
    // level raises cv::Exception.
    cv::Mat blend();
    // The same picture as blend() converted to 8-bit, written into out (resized to the inputs'
    // size when it differs). Only the blocks near the seam run through the pyramids; the others
    // take the input the mask selects there, which is what the pyramids give back wherever the
    // mask is uniform over their whole reach.
    void blendTo(cv::Mat &out);
    // The two Laplacian pyramids and the mask pyramid, without blending.
    void buildPyr();
    // The pool the pyramids and the mix are spread over; none (the default): the caller's
    // thread alone. The picture does not depend on it.
    void setWorkers(CGkWorkers *workers) { m_workers = workers; }

private:
    // Both Laplacian pyramids, side by side on the workers, each with its own scratch.
    void buildLaplacianPyrs();
    void buildLaplacianPyr(const cv::Mat &image,
                           std::vector<cv::Mat> &pyramid,
                           cv::Mat &top,
                           std::vector<cv::Mat> &downs,
                           std::vector<cv::Mat> &ups);
    void mixTopLevels();
    void buildGaussianPyr();
    void blendLapPyrs();
    cv::Mat reconstructImgFromLapPyr();

    cv::Mat m_left;
    cv::Mat m_right;
    cv::Mat m_blendMask;
    std::vector<cv::Mat> m_leftLapPyr;
    std::vector<cv::Mat> m_rightLapPyr;
    std::vector<cv::Mat> m_blendLapPyr;
    cv::Mat m_leftTop;
    cv::Mat m_rightTop;
    cv::Mat m_blendTop;
    std::vector<cv::Mat> m_maskPyr;
    int m_levels = 1;
    CGkWorkers *m_workers = nullptr;
    // Reused between blends: the Gaussian levels while a pyramid is built, the upsampled levels,
    // and the top levels in floating point.
    std::vector<cv::Mat> m_downs;
    std::vector<cv::Mat> m_ups;
    std::vector<cv::Mat> m_rightDowns;
    std::vector<cv::Mat> m_rightUps;
    cv::Mat m_weight;
    cv::Mat m_leftTopF;
    cv::Mat m_rightTopF;
    // Per block of blendTo: the least and the most mask value within the pyramids' reach.
    cv::Mat m_blockMin;
    cv::Mat m_blockMax;
};
