// The fusion engine on a focus sweep over a real micrograph whose stage drifts by a fraction of a
// pixel at every step, against the same sweep on a still stage in the same run; and the sensor's
// dust, which stays where the sensor has it on a still stage. Large pictures, a few sweeps: a
// program of its own.
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <map>

#include "edffixtures.h"
#include "edfpro.h"
#include "photosweep.h"

using namespace edftest;

namespace {

// The sweep the readings were taken on: the micrograph at 1280 x 960, ten steps of eleven
// frames, flicker 3 % and noise sigma 2 (the options' defaults), the view moved with a Lanczos
// kernel so that a drift adds no blur of its own.
PhotoSweepOptions micrographSweep(cv::Point2d drift)
{
    PhotoSweepOptions o;
    o.drift = drift;
    o.lanczos = true;
    return o;
}

cv::Mat fuseThroughEngine(const PhotoSweep &sweep)
{
    CEdfPro engine(EDF_PYRAMID, nullptr, nullptr, nullptr);
    for (int i = 0; i < sweep.frameCount(); ++i) {
        cv::Mat frame = sweep.render(i);
        engine.processBuffer(frame);
    }
    cv::Mat fused(sweep.truth().size(), CV_8UC3);
    engine.readData(fused.data, int(fused.step[0]));
    return fused;
}

const cv::Mat &micrograph()
{
    static const cv::Mat photo = loadPhoto(setupPhotoPath("ihc.png"));
    return photo;
}

// The still sweep fused once per run: every row's twin.
const cv::Mat &stillTwin()
{
    static const cv::Mat fused
        = fuseThroughEngine(PhotoSweep(micrograph(), micrographSweep(cv::Point2d(0, 0))));
    return fused;
}

// Where the dimming of a dust spot is centred in `dimmed` against `clean` (the same pictures
// without the dust), looked for within 3 sigma of `near`: the centroid of the light it takes away,
// in a window of 2.5 sigma about the darkest point, then about the centroid until it settles.
cv::Point2d dustCentre(const cv::Mat &dimmed, const cv::Mat &clean, cv::Point2d near, double sigma)
{
    cv::Mat a = grayFloat(dimmed), b = grayFloat(clean), taken;
    cv::GaussianBlur(a, a, cv::Size(), 1.0);
    cv::GaussianBlur(b, b, cv::Size(), 1.0);
    cv::divide(a, cv::max(b, 1.0f), taken);
    taken = 1.0 - taken;
    const cv::Rect frame(0, 0, taken.cols, taken.rows);
    const int search = int(std::ceil(3 * sigma));
    const cv::Rect around
        = cv::Rect(int(near.x) - search, int(near.y) - search, 2 * search + 1, 2 * search + 1)
        & frame;
    cv::Mat smooth;
    cv::GaussianBlur(taken(around), smooth, cv::Size(), sigma / 2);
    cv::Point darkest;
    cv::minMaxLoc(smooth, nullptr, nullptr, nullptr, &darkest);
    cv::Point2d centre = cv::Point2d(darkest) + cv::Point2d(around.tl());
    const int reach = int(std::ceil(2.5 * sigma));
    for (int i = 0; i < 10; ++i) {
        const cv::Rect window = cv::Rect(int(std::lround(centre.x)) - reach,
                                         int(std::lround(centre.y)) - reach,
                                         2 * reach + 1,
                                         2 * reach + 1)
            & frame;
        const cv::Moments m = cv::moments(cv::max(taken(window), 0.0f));
        if (m.m00 <= 0) {
            break;
        }
        const cv::Point2d next(window.x + m.m10 / m.m00, window.y + m.m01 / m.m00);
        const bool settled = cv::norm(next - centre) < 0.01;
        centre = next;
        if (settled) {
            break;
        }
    }
    return centre;
}

} // namespace

Q_DECLARE_METATYPE(cv::Point2d)

class TestEdfDrift : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fractionalDriftFusesAsStill_data();
    void fractionalDriftFusesAsStill();
    void dustStaysOnStillStage();
};

void TestEdfDrift::initTestCase()
{
#if defined(GK_SANITIZED)
    QSKIP("sweeps of a megapixel: too slow under a sanitizer, and the covered part of a moved "
          "frame is tested on small pictures by tst_edffuser and tst_gkprocess");
#endif
    QVERIFY2(!micrograph().empty(), "ihc.png cannot be read: the set-up fetches it into .photos");
}

void TestEdfDrift::fractionalDriftFusesAsStill_data()
{
    QTest::addColumn<cv::Point2d>("drift"); // px a step
    QTest::addRow("right and up") << cv::Point2d(0.55, -0.35);
    QTest::addRow("quarter right") << cv::Point2d(0.25, 0.0);
    QTest::addRow("half diagonal") << cv::Point2d(0.5, 0.5);
}

void TestEdfDrift::fractionalDriftFusesAsStill()
{
    QFETCH(cv::Point2d, drift);
    const PhotoSweep sweep(micrograph(), micrographSweep(drift));
    const cv::Mat fused = fuseThroughEngine(sweep);
    // All of the picture: a frame moved into place has nothing of its own in a strip along the
    // edges as wide as the drift has come, and what it held there before it was moved is not of
    // that place. The still twin loses nothing there; the drifting sweep only what the later steps
    // could not see (up to 0.24 dB here; 0.71 and 1.02 dB while the strip was fused).
    const double still = fittedPsnr(stillTwin(), sweep.truth());
    const double drifting = fittedPsnr(fused, sweep.truth());
    qInfo("still %.2f dB, drifting by (%.2f, %.2f) px a step %.2f dB",
          still,
          drift.x,
          drift.y,
          drifting);
    QVERIFY2(drifting >= still - 0.5,
             qPrintable(QString("%1 dB drifting, %2 dB still").arg(drifting).arg(still)));
}

void TestEdfDrift::dustStaysOnStillStage()
{
    PhotoSweepOptions o = micrographSweep(cv::Point2d(0, 0));
    // On flat ground and on stained tissue, in the middle and near the edges.
    for (const cv::Point2d at : { cv::Point2d(200, 150),
                                  cv::Point2d(640, 480),
                                  cv::Point2d(1100, 300),
                                  cv::Point2d(300, 800),
                                  cv::Point2d(1000, 820),
                                  cv::Point2d(820, 120),
                                  cv::Point2d(1250, 930) }) {
        o.dust.push_back(DustSpot { at });
    }
    const PhotoSweep sweep(micrograph(), o);
    const cv::Mat fused = fuseThroughEngine(sweep);
    // Against the same sweep without the dust: against the truth, the defocus of the frames
    // around a spot tilts its dimming by as much as 1.5 px in a single frame, nothing moved.
    for (const DustSpot &d : o.dust) {
        const cv::Point2d read = dustCentre(fused, stillTwin(), d.at, d.sigma);
        const double off = cv::norm(read - d.at);
        qInfo("dust at (%.0f, %.0f) read at (%.2f, %.2f), %.2f px off",
              d.at.x,
              d.at.y,
              read.x,
              read.y,
              off);
        QVERIFY2(
            off < 1.0,
            qPrintable(
                QString("the spot at (%1, %2) reads %3 px off").arg(d.at.x).arg(d.at.y).arg(off)));
    }
}

QTEST_GUILESS_MAIN(TestEdfDrift)
#include "tst_edfdrift.moc"
