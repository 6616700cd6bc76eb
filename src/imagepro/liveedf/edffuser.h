// The focus-stack fusers: each keeps the all-in-focus result of a sweep as its own state and merges
// every newly aligned picture into it. Used by the fusion worker only; no locks.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "edftypes.h"
#include "gkworkers.h"

// What the front calls; a fuser is destroyed through it.
class CLocalFuser
{
public:
    virtual ~CLocalFuser() = default;
    // Merges the picture (8-bit, three channels, the size of the first one) into the state and
    // writes the fused result to out.
    virtual bool doFuse(const cv::Mat &picture, cv::Mat &out) = 0;
    // Makes the picture the initial state; may be called again to start over.
    virtual void initFuser(const cv::Mat &picture) = 0;
    // The noise of the next picture (gray standard deviation, 8-bit scale; 0 unknown), which
    // fusers may use to tell detail from noise.
    virtual void setNoise(double) { }
    // The part of the next picture that shows its own content (empty: all of it); elsewhere it
    // holds what it had before it was moved into place, which fusers may leave out.
    virtual void setCovered(const cv::Rect &) { }
    // The threads a fusion spreads its work over; null or never set: the caller's alone. Set
    // between fusions; the workers outlive the fuser's use of them.
    virtual void setWorkers(CGkWorkers *) { }
};

// Selects, per Laplacian-pyramid coefficient, the picture of larger contrast (methods 0 and 4: the
// mean |coefficient| of the luminance over a small window decides for all channels, and where
// neither picture is clearly sharper, the noise included, the two are blended; method 1 blends by
// luminance contrast); the stored pyramids are the running selection over every picture fused so
// far, so a step costs one decomposition of the new picture and one collapse, never a pass over
// older pictures. Methods 0 and 4 decide, merge and collapse all channels at once: the coarse
// levels each in one pass over its rows, from the coarsest, then the two finest together in one
// pass over bands of rows that reads the picture's bytes, its level-1 Gaussian and the stored
// selection once and writes the result, every other row of theirs made and used in the cache. Every
// working image is made at the first picture's size once and then reused, and made before any
// stored level changes, so that a failed allocation leaves the selection as it was.
class CPyrFuser : public CLocalFuser
{
public:
    explicit CPyrFuser(int method);

    bool doFuse(const cv::Mat &picture, cv::Mat &out) override;
    void initFuser(const cv::Mat &picture) override;
    void setNoise(double sigma) override;
    // Methods 0 and 4: the stored selection stays where the picture does not cover it, and there
    // the picture is read as the nearest pixel it covers. Method 1 blends all of it.
    void setCovered(const cv::Rect &covered) override;
    void setWorkers(CGkWorkers *workers) override { m_workers = workers; }

    // The pyramid of one 8-bit channel, appended to the empty list: band-pass levels from the
    // finest, then the low-pass remainder (the first level 32 pixels or less in a direction),
    // in units of 1/255.
    static void buildPyra(const cv::Mat &channel, std::vector<cv::Mat> &pyramid);
    void cprPyr(const cv::Mat &picture, cv::Mat &out);
    // Collapses one channel pyramid into an 8-bit picture, the three finest bands boosted and the
    // coarse content damped slightly on every step after the first (the intended look).
    void fusePyr(const std::vector<cv::Mat> &pyramid, cv::Mat &out);

    // The stored pyramid of channel 0, 1 or 2.
    const std::vector<cv::Mat> &pyramid(int channel) const { return m_pyr[channel]; }

private:
    void makeWorkImages(const std::vector<cv::Mat> &pyramid);
    void makeSelectionImages();
    // The rows and scratch of each band of the streamed levels (1 or 2, the finest).
    void makeStreamedBands(size_t streamed);
    // Method 1: decomposes one channel of the picture level by level and merges it into its
    // stored pyramid with the weights of m_masks, the low-pass level too.
    void mergeChannel(const cv::Mat &channel8, std::vector<cv::Mat> &stored);
    // Methods 0 and 4: the new channels decomposed, then every level decided, merged and
    // collapsed into out (8-bit, three channels), from the coarsest.
    void selectAndCollapse(const cv::Mat &picture, cv::Mat &out);
    // Band level k (coarser than the streamed ones) of the selecting methods in one pass over its
    // rows: the window contrasts of the new and the stored luminance, the weights from them, the
    // channels merged, and each channel's collapse down to level k; noise is the mean
    // |coefficient| of the picture's noise at the level.
    void selectLevel(size_t k, float noise, const cv::Rect &covered);
    // Mean |coefficient| per level of noise of standard deviation 1, for `levels` levels.
    const float *noiseActivity(size_t levels);
    // The 8-bit picture of one channel pyramid (single channel).
    void collapse(const std::vector<cv::Mat> &pyramid, cv::Mat &out);
    void makeBlendMasks(const cv::Mat &picture);

    std::vector<cv::Mat> m_pyr[3];
    int m_method = 0;
    double m_noise = 0; // of the next picture, gray standard deviation in 8-bit values
    cv::Rect m_covered; // of the next picture; empty: all of it

    std::vector<cv::Mat> m_gauss; // the new picture's Gaussian levels, then collapse scratch
    std::vector<cv::Mat> m_up; // the expanded next level at each level's size
    std::vector<cv::Mat> m_masks; // luminance blend weights per level (method 1)
    std::vector<cv::Mat> m_lumBands; // luminance pyramid (method 1)
    std::vector<cv::Mat> m_channels; // the picture's 8-bit channels, then the fused ones
    cv::Mat m_luminance;
    // Methods 0 and 4: the whole Gaussian levels of the new channels (from the finest that is not
    // streamed on), and each channel's collapse down to a whole level.
    std::vector<cv::Mat> m_reduced[3];
    std::vector<cv::Mat> m_collapsed[3];
    cv::Mat m_lowPass; // a channel as floats when the low-pass level is all there is
    // Rows of the level pass: the expansions of the channels and of their collapse; the last rows
    // of the new channel bands and of both luminance window row sums, by row modulo the window;
    // the weights of the current row. Each band of rows of the level pass has its own.
    struct BandRows
    {
        std::vector<float> expandRows[6];
        std::vector<float> bandRing, newSumRing, storedSumRing;
        std::vector<float> padded, weights;
        std::vector<float> below; // the stored sums of the rows below the band
    };
    std::vector<BandRows> m_bands;
    // Per band of the streamed finest levels: its rows of level 0 and of level 1 (those it merges
    // and collapses, its own among them, and the stored rows of others' it reads), and its rows
    // of scratch.
    struct StreamedScratch
    {
        int first = 0, end = 0;
        int levelFirst[2] = {}, levelEnd[2] = {}, ownFirst[2] = {}, ownEnd[2] = {};
        int aboveFirst[2] = {}, belowEnd[2] = {};
        struct Level
        {
            std::vector<float> snapshot, bandRing, newSumRing, storedSumRing, padded, weights,
                merged;
        } level[2];
        std::vector<float> expandRows[12];
        std::vector<float> gauss, collapsed, floatRow, coarseRow[3];
        std::vector<uint16_t> byteSums;
        std::vector<uchar> planar, byteRows;
    };
    std::vector<StreamedScratch> m_streamed;
    cv::Mat m_picture; // a copy of the picture, when the result is to replace it
    std::vector<float> m_floatRow; // a row of a reduction (method 1)
    CGkWorkers *m_workers = nullptr;
    std::vector<float> m_noiseActivity;
    std::vector<float> m_rows; // rows of the pyramid expansion
    std::vector<uint16_t> m_byteSums; // a row of column sums of the finest level's bytes
    std::vector<float> m_line; // one row of the finest level
};

// Builds a per-pixel focus measure over eight scales for both pictures and blends them with a
// smooth weight map; keeps only the last result.
class CStackFuser : public CLocalFuser
{
public:
    bool doFuse(const cv::Mat &picture, cv::Mat &out) override;
    void initFuser(const cv::Mat &picture) override;

    void multiScaleStack(const cv::Mat &picture, const cv::Mat &stack, cv::Mat &out);
    // Sum over the scales of |Laplacian|, each scale enlarged to the channel's size (16-bit).
    void multiScaleLapPyr(const cv::Mat &channel, cv::Mat &measure);
    // The contrast threshold of a focus measure; never below 1, so that a textureless picture
    // cannot divide by zero.
    static int16_t calThresh(const cv::Mat &measure);
    static void depthmatInterpolate(const cv::Mat &picture,
                                    const cv::Mat &stack,
                                    const cv::Mat &weight,
                                    cv::Mat &out);

private:
    void measurePicture(const cv::Mat &picture, cv::Mat &measure);
    void makeWeights(int16_t threshold);
    const float *weightTable(int steepnessClass, int &reach);

    cv::Mat m_stack;

    std::vector<cv::Mat> m_channels;
    std::vector<cv::Mat> m_gauss;
    std::vector<cv::Mat> m_lap;
    std::vector<cv::Mat> m_acc;
    cv::Mat m_measure, m_fp, m_fs, m_weight, m_weightBlurred;
    // 1 / (exp(d K) + 1) by difference d for each of the four steepness values, made on first use.
    std::vector<float> m_weightTables[4];
};

// The fuser that belongs to a method: 0, 1 and 4 a pyramid fuser, 2 a focus-stack fuser, any
// other none (initialising and fusing then do nothing).
class CEdfFuser
{
public:
    explicit CEdfFuser(eImageproEdfMethod method);

    void init(const cv::Mat &picture);
    // False, with out untouched, without a fuser.
    bool fuse(const cv::Mat &picture, cv::Mat &out);
    // The noise of the next picture to fuse (standard deviation of its gray values, 8-bit
    // scale); 0, the default, when not known.
    void setNoise(double sigma);
    // See CLocalFuser::setCovered.
    void setCovered(const cv::Rect &covered);
    // See CLocalFuser::setWorkers.
    void setWorkers(CGkWorkers *workers);

    CLocalFuser *fuser() const { return m_fuser.get(); }

private:
    std::unique_ptr<CLocalFuser> m_fuser;
};
