#include "gkmultiband.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// 1/255 as the single-precision value the top level has always been scaled with.
constexpr double kInv255 = 0.003921568859368563;

} // namespace

CGkMultiBandBlend::CGkMultiBandBlend(const cv::Mat &left,
                                     const cv::Mat &right,
                                     const cv::Mat &mask,
                                     int levels)
    : m_left(left)
    , m_right(right)
    , m_blendMask(mask)
    , m_levels(levels)
{ }

CGkMultiBandBlend::~CGkMultiBandBlend() = default;

void CGkMultiBandBlend::reset(const cv::Mat &left,
                              const cv::Mat &right,
                              const cv::Mat &mask,
                              int levels)
{
    m_left = left;
    m_right = right;
    m_blendMask = mask;
    m_levels = levels;
}

cv::Mat CGkMultiBandBlend::blend()
{
    CV_Assert(m_left.size() == m_right.size());
    CV_Assert(m_left.size() == m_blendMask.size());
    CV_Assert(m_left.type() == CV_8UC3 && m_right.type() == CV_8UC3);
    CV_Assert(m_blendMask.type() == CV_8UC1);
    buildLaplacianPyr(m_left, m_leftLapPyr, m_leftTop);
    buildLaplacianPyr(m_right, m_rightLapPyr, m_rightTop);
    buildGaussianPyr();
    blendLapPyrs();
    return reconstructImgFromLapPyr();
}

void CGkMultiBandBlend::buildPyr()
{
    buildLaplacianPyr(m_left, m_leftLapPyr, m_leftTop);
    buildLaplacianPyr(m_right, m_rightLapPyr, m_rightTop);
    buildGaussianPyr();
}

void CGkMultiBandBlend::buildLaplacianPyr(const cv::Mat &image,
                                          std::vector<cv::Mat> &pyramid,
                                          cv::Mat &top)
{
    // Resized, not cleared, so that the levels keep their buffers.
    const size_t levels = size_t(std::max(m_levels, 0));
    pyramid.resize(levels);
    m_downs.resize(levels);
    m_ups.resize(levels);
    const cv::Mat *current = &image;
    for (size_t l = 0; l < levels; ++l) {
        cv::pyrDown(*current, m_downs[l]);
        cv::pyrUp(m_downs[l], m_ups[l], current->size());
        cv::subtract(*current, m_ups[l], pyramid[l], cv::noArray(), CV_16S);
        current = &m_downs[l];
    }
    current->convertTo(top, CV_16S);
}

void CGkMultiBandBlend::buildGaussianPyr()
{
    CV_Assert(m_leftLapPyr.size() > 0);
    m_maskPyr.clear();
    m_maskPyr.push_back(m_blendMask);
    for (int i = 1; i <= m_levels; ++i) {
        const cv::Size size = i < m_levels ? m_leftLapPyr[i].size() : m_leftTop.size();
        cv::Mat down;
        cv::pyrDown(m_maskPyr.back(), down, size);
        m_maskPyr.push_back(down);
    }
}

void CGkMultiBandBlend::mixTopLevels()
{
    cv::cvtColor(m_maskPyr.back(), m_weight, cv::COLOR_GRAY2BGR);
    m_weight.convertTo(m_weight, CV_32F, kInv255);
    m_leftTop.convertTo(m_leftTopF, CV_32F, kInv255);
    m_rightTop.convertTo(m_rightTopF, CV_32F, kInv255);
    cv::Mat mixed = m_leftTopF.mul(m_weight) + m_rightTopF.mul(cv::Scalar::all(1.0) - m_weight);
    mixed.convertTo(m_blendTop, CV_16SC3, 255.0);
}

void CGkMultiBandBlend::blendLapPyrs()
{
    mixTopLevels();
    // Each left level becomes the blended level in place: it is not needed afterwards, and the
    // mix of a pixel reads only that pixel.
    m_blendLapPyr.resize(size_t(m_levels));
    for (int b = 0; b < m_levels; ++b) {
        cv::Mat &out = m_leftLapPyr[b];
        const cv::Mat &right = m_rightLapPyr[b];
        const cv::Mat &mask = m_maskPyr[b];
        CV_Assert(out.size() == mask.size() && right.size() == mask.size());
        for (int y = 0; y < out.rows; ++y) {
            const uchar *a = mask.ptr<uchar>(y);
            const short *r = right.ptr<short>(y);
            short *o = out.ptr<short>(y);
            for (int x = 0; x < out.cols; ++x) {
                const int w = a[x];
                if (w == 255) {
                    continue;
                }
                short *po = o + 3 * x;
                const short *pr = r + 3 * x;
                if (w == 0) {
                    po[0] = pr[0];
                    po[1] = pr[1];
                    po[2] = pr[2];
                    continue;
                }
                // |value| <= 255 * 32767, well inside an int; the division truncates toward zero.
                const int wc = 255 - w;
                po[0] = static_cast<short>((w * po[0] + wc * pr[0]) / 255);
                po[1] = static_cast<short>((w * po[1] + wc * pr[1]) / 255);
                po[2] = static_cast<short>((w * po[2] + wc * pr[2]) / 255);
            }
        }
        m_blendLapPyr[b] = out;
    }
}

cv::Mat CGkMultiBandBlend::reconstructImgFromLapPyr()
{
    // Level by level the sum goes into the blended level itself, which is not needed afterwards.
    const cv::Mat *result = &m_blendTop;
    for (int k = m_levels - 1; k >= 0; --k) {
        cv::pyrUp(*result, m_ups[k], m_blendLapPyr[k].size());
        cv::add(m_ups[k], m_blendLapPyr[k], m_blendLapPyr[k]);
        result = &m_blendLapPyr[k];
    }
    return *result;
}
