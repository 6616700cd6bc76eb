#include "gkmultiband.h"

#include <opencv2/imgproc.hpp>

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
    pyramid.clear();
    cv::Mat current = image;
    for (int l = 0; l < m_levels; ++l) {
        cv::Mat down, up, lap;
        cv::pyrDown(current, down);
        cv::pyrUp(down, up, current.size());
        cv::subtract(current, up, lap, cv::noArray(), CV_16S);
        pyramid.push_back(lap);
        current = down;
    }
    current.convertTo(top, CV_16S);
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

void CGkMultiBandBlend::blendLapPyrs()
{
    cv::Mat weight;
    cv::cvtColor(m_maskPyr.back(), weight, cv::COLOR_GRAY2BGR);
    weight.convertTo(weight, CV_32F, kInv255);
    m_leftTop.convertTo(m_leftTop, CV_32F, kInv255);
    m_rightTop.convertTo(m_rightTop, CV_32F, kInv255);
    cv::Mat mixed = m_leftTop.mul(weight) + m_rightTop.mul(cv::Scalar::all(1.0) - weight);
    mixed.convertTo(m_blendTop, CV_16SC3, 255.0);

    m_blendLapPyr.clear();
    for (int b = 0; b < m_levels; ++b) {
        const cv::Mat &left = m_leftLapPyr[b];
        const cv::Mat &right = m_rightLapPyr[b];
        const cv::Mat &mask = m_maskPyr[b];
        CV_Assert(left.size() == mask.size() && right.size() == mask.size());
        cv::Mat out = left.clone();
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
        m_blendLapPyr.push_back(out);
    }
}

cv::Mat CGkMultiBandBlend::reconstructImgFromLapPyr()
{
    cv::Mat result = m_blendTop;
    for (int k = m_levels - 1; k >= 0; --k) {
        cv::Mat up;
        cv::pyrUp(result, up, m_blendLapPyr[k].size());
        cv::add(up, m_blendLapPyr[k], result);
    }
    return result;
}
