// The fusion front: brings each settled picture into register with the result so far (brightness,
// shift and scale about the centre, to a fraction of a pixel) and hands it to the fuser. Used by
// the fusion worker only.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "edffuser.h"
#include "edftypes.h"
#include "gkworkers.h"

class CGkProcess
{
public:
    explicit CGkProcess(eImageproEdfMethod method);

    // False, with nothing changed, for an empty reference. Otherwise brings the frame's
    // brightness to the common mean of both pictures (8-bit, three channels, one size) in place,
    // finds the shift and scale that map the frame onto the reference and resamples the frame
    // (Lanczos, order 4; into another buffer of the frame's size and type when nothing else
    // refers to the frame's own, else in place); pixels whose source lies outside the frame keep
    // their own balanced value, and the fuser is told to leave them out of the next fusion.
    // Pictures under 100 pixels in a direction are balanced but not moved. The first frame after
    // construction or initProcessor is aligned to the reference itself, and so is one after a
    // failed alignment or a call of setMovePara or findMotion; every later one (of the same size)
    // to the frame before it as it was balanced, that frame's motion composed with its own: the
    // reference is then taken to be the result the earlier frames were fused into.
    bool alignAndBalance(cv::Mat &frame, const cv::Mat &reference);
    // The coarse-to-fine search on the gray pictures in whole pixels; dx, dy, scale in and out
    // (start 0, 0, 1).
    void
    setMovePara(const cv::Mat &frame, const cv::Mat &reference, int &dx, int &dy, float &scale);
    // The search, then its result refined to a fraction of a pixel on the pictures (8-bit, three
    // channels): the aligned picture takes at u the frame's point (u - d - n / 2) scale + n / 2,
    // interpolated, along each axis (n / 2 in whole pixels, as for the search).
    void findMotion(
        const cv::Mat &frame, const cv::Mat &reference, double &dx, double &dy, double &scale);
    // Sum of squared differences over a sparse grid of the two gray pictures, scaled to the whole
    // grid when part of it maps outside; the largest value when less than half maps inside.
    int64_t calcL1Norm(const cv::Mat &frame, const cv::Mat &reference, int dx, int dy, float scale);

    // Starts a run: the fuser's state, and the next frame is aligned to its reference.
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
    // The threads an alignment and a fusion spread their work over; null: the caller's alone.
    // Set between calls; the workers outlive this object's use of them.
    void setWorkers(CGkWorkers *workers)
    {
        m_workers = workers;
        m_fuser.setWorkers(workers);
    }
    // Where the last alignAndBalance took the aligned picture's pixel (x, y) from in the frame:
    // (m(0, 0) x + m(0, 2), m(1, 1) y + m(1, 2)); the identity before the first.
    const cv::Matx23d &lastMapping() const { return m_lastMapping; }

private:
    // setMovePara's search, down to the pyramid level `finest` (its whole pixels there, doubled
    // to full size); with reuse the reference levels are taken to be the reference's already.
    void search(const cv::Mat &frame,
                const cv::Mat &reference,
                int &dx,
                int &dy,
                float &scale,
                size_t finest,
                bool reuse);
    // Gauss-Newton on one pyramid level of the gray pictures (inverse compositional): the
    // mapping x -> a (x - h) + h + b of that level, in and out.
    void
    refine(const cv::Mat &frame, const cv::Mat &reference, double h[2], double &a, double b[2]);
    // The part of the frame whose source lies inside it, the part it returns; the rest keeps
    // its own pixels.
    cv::Rect resample(cv::Mat &frame, double dx, double dy, double scale);
    // findMotion without the rounding; false when the search's whole-pixel result stands.
    bool estimateMotion(const cv::Mat &frame,
                        const cv::Mat &reference,
                        double &dx,
                        double &dy,
                        double &scale,
                        bool reuse);
    // One candidate of the search and its cost.
    struct Candidate
    {
        int dx = 0, dy = 0;
        float scale = 1.0f;
        int64_t cost = 0;
    };
    // calcL1Norm with the caller's scratch for the grid's columns.
    static int64_t gridCost(const cv::Mat &frame,
                            const cv::Mat &reference,
                            int dx,
                            int dy,
                            float scale,
                            std::vector<int> &columnsOf);
    // Every candidate's cost, in bands of candidates when banded.
    void costCandidates(const cv::Mat &frame,
                        const cv::Mat &reference,
                        std::vector<Candidate> &candidates,
                        bool banded);
    // picture := picture through the 256-entry table, in bands of rows; with gray, that made its
    // gray picture in the same pass.
    void applyTableBanded(cv::Mat &picture, const cv::Mat &table, cv::Mat *gray = nullptr);
    void copyBanded(const cv::Mat &from, cv::Mat &to);
    // dst := cv::pyrDown(src) to the size down (border reflected), in bands of its rows.
    void pyrDownBanded(const cv::Mat &src, cv::Mat &dst, cv::Size down);
    void grayBanded(const cv::Mat &rgb, cv::Mat &gray);
    // dst := the 8-bit level as floats, blurred (13 x 13, kRefineSigma); dst is not src.
    void smoothLevelBanded(const cv::Mat &level, cv::Mat &floats, cv::Mat &dst);

    // To steps of 1/256 px, the scale's at the corners.
    static void roundMotion(cv::Size size, double &dx, double &dy, double &scale);

    CEdfFuser m_fuser;
    cv::Matx23d m_lastMapping { 1, 0, 0, 0, 1, 0 };
    cv::Size m_previousSize; // of the last frame aligned
    cv::Matx23d m_previousMapping { 1, 0, 0, 0, 1, 0 }; // its mapping, unrounded
    // The reference levels (gray pyramid, smoothed full size, refinement level) are those of the
    // last frame aligned, balanced and not yet resampled: set after each alignment that made
    // them, cleared by any other search; the next alignment then makes only the frame's.
    bool m_previousAnalysed = false;
    // The frame's gray picture (level 0 of its pyramid) was made with its balance: the next search
    // takes it as it is.
    bool m_frameGrayMade = false;

    std::vector<cv::Mat> m_framePyramid, m_referencePyramid;
    std::vector<std::vector<uchar>> m_reducedBands; // per band of pyrDownBanded, its reduction
    cv::Mat m_frameSmooth, m_referenceSmooth;
    cv::Mat m_frameTable, m_referenceTable;
    cv::Mat m_balancedReference; // the reference balanced, where the frame is aligned to it
    cv::Mat m_frameLevel, m_referenceLevel;
    // Per sample: x, y, value, the three steepest-descent terms of the motion, the reference's
    // Laplacian and the part of the picture whose blur it takes (kRefineBlurParts).
    std::vector<float> m_samples;
    std::vector<int> m_columns;
    std::vector<std::vector<int>> m_bandColumns; // per band of the search's candidates
    std::vector<Candidate> m_candidates;
    cv::Mat m_levelFloats; // a level as floats, before its blur
    // The refinement's unknowns: scale, the shift's two axes, contrast, offset, and the blur of
    // each of 3 x 3 parts of the picture.
    static constexpr int kRefineBlurParts = 9;
    static constexpr int kRefineUnknowns = 5 + kRefineBlurParts;
    // The refinement's sums over one part of its samples.
    struct RefineSums
    {
        cv::Matx<double, kRefineUnknowns, kRefineUnknowns> hessian
            = cv::Matx<double, kRefineUnknowns, kRefineUnknowns>::zeros();
        cv::Vec<double, kRefineUnknowns> g = cv::Vec<double, kRefineUnknowns>::all(0.0);
        double absSum = 0;
        int64_t used = 0;
    };
    std::vector<RefineSums> m_refineParts;
    // The resampling's taps: first source index and weights per target row and column.
    std::vector<int> m_rowFirst, m_columnFirst;
    std::vector<float> m_rowWeights, m_columnWeights;
    // Per band of target rows: a batch of them after the vertical pass, the columns they need,
    // and the source rows that pass reads, as floats.
    struct ResampleRows
    {
        cv::Mat rowPass;
        cv::Mat sourceRows;
    };
    std::vector<ResampleRows> m_resampleBands;
    // The horizontal pass a vector of target columns at a time: per block its first source
    // column and number of taps, and its weights transposed.
    std::vector<int> m_blockStart, m_blockTaps;
    std::vector<float> m_blockWeights;
    cv::Mat m_resampled; // the resampled rectangle, before it goes back into the frame
    CGkWorkers *m_workers = nullptr;
};
