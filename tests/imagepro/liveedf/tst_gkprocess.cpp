// Alignment and brightness balance: the shift-and-scale search on known pairs, its tie rule, the
// balance tables, resampling at the picture's edge and the small-picture cases.
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "edffixtures.h"
#include "gkprocess.h"

using namespace edftest;

namespace {

// The frame that the search should map onto the reference with (dx, dy, scale): the aligned
// picture takes at u the frame's pixel at (u - d - half) * scale + half.
cv::Mat framed(const cv::Mat &reference, double dx, double dy, double scale)
{
    const double hx = reference.cols / 2, hy = reference.rows / 2;
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1 / scale,
                       0,
                       hx * (1 - 1 / scale) + dx,
                       0,
                       1 / scale,
                       hy * (1 - 1 / scale) + dy);
    cv::Mat out;
    cv::warpAffine(reference,
                   out,
                   m,
                   reference.size(),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REFLECT_101);
    return out;
}

bool nonDecreasing(const cv::Mat &table)
{
    for (int i = 1; i < 256; ++i) {
        if (table.at<uchar>(i) < table.at<uchar>(i - 1)) {
            return false;
        }
    }
    return true;
}

} // namespace

class TestGkProcess : public QObject
{
    Q_OBJECT

private slots:
    void identicalPair();
    void search_data();
    void search();
    void breathingBelowTheScaleStep_data();
    void breathingBelowTheScaleStep();
    void tiesKeepTheEarlierNeighbour();
    void sourceOutsideKeepsThePixel();
    void brightPairTables();
    void smallPicturesFinish();
};

void TestGkProcess::identicalPair()
{
    const cv::Mat picture = texture(cv::Size(640, 480), 31);
    cv::Mat frame = picture.clone(), reference = picture.clone();
    cv::Mat ft, rt;
    CGkProcess::balanceTables(frame, reference, ft, rt);
    for (int i = 0; i < 256; ++i) {
        QCOMPARE(int(ft.at<uchar>(i)), i);
        QCOMPARE(int(rt.at<uchar>(i)), i);
    }
    CGkProcess process(EDF_PYRAMID);
    int dx = 0, dy = 0;
    float scale = 1.0f;
    process.setMovePara(frame, reference, dx, dy, scale);
    QCOMPARE(dx, 0);
    QCOMPARE(dy, 0);
    QCOMPARE(scale, 1.0f);
    QVERIFY(process.alignAndBalance(frame, reference));
    QCOMPARE(cv::norm(frame, picture, cv::NORM_INF), 0.0);

    cv::Mat empty;
    QVERIFY(!process.alignAndBalance(frame, empty));
}

void TestGkProcess::search_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("defocus");

    for (const int d : { 1, 7, 40 }) {
        for (const int sign : { 1, -1 }) {
            QTest::addRow("shiftX%+d", sign * d) << double(sign * d) << 0.0 << 1.0 << 1.0 << 0.0;
            QTest::addRow("shiftY%+d", sign * d) << 0.0 << double(sign * d) << 1.0 << 1.0 << 0.0;
        }
    }
    QTest::addRow("shiftBoth") << 5.0 << -9.0 << 1.0 << 1.0 << 0.0;
    QTest::addRow("scale0.98") << 0.0 << 0.0 << 0.98 << 1.0 << 0.0;
    QTest::addRow("scale1.02") << 0.0 << 0.0 << 1.02 << 1.0 << 0.0;
    QTest::addRow("shiftAndScale") << -6.0 << 4.0 << 1.02 << 1.0 << 0.0;
    QTest::addRow("gain0.8") << 5.0 << -3.0 << 1.0 << 0.8 << 0.0;
    // Differing only in focus: the search must stay where it starts.
    QTest::addRow("defocusOnly") << 0.0 << 0.0 << 1.0 << 1.0 << 2.5;
}

void TestGkProcess::search()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(double, scale);
    QFETCH(double, gain);
    QFETCH(double, defocus);

    const cv::Mat reference = texture(cv::Size(640, 480), 32);
    cv::Mat frame = withGain(framed(reference, dx, dy, scale), gain);
    if (defocus > 0) {
        frame = edftest::defocus(frame, defocus);
    }
    CGkProcess process(EDF_PYRAMID);
    cv::Mat f = frame.clone(), r = reference.clone(), ft, rt;
    CGkProcess::balanceTables(f, r, ft, rt);
    cv::LUT(f, ft, f);
    cv::LUT(r, rt, r);
    int foundX = 0, foundY = 0;
    float foundScale = 1.0f;
    process.setMovePara(f, r, foundX, foundY, foundScale);
    qInfo("found %d %d %.4f", foundX, foundY, foundScale);
    QVERIFY(std::abs(foundX - dx) <= 1.0);
    QVERIFY(std::abs(foundY - dy) <= 1.0);
    QVERIFY(std::abs(foundScale - scale) <= 0.005 + 1e-4); // single-precision steps
}

void TestGkProcess::breathingBelowTheScaleStep_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("dx");
    QTest::addRow("growing") << 1.004 << 0.0;
    QTest::addRow("shrinking") << 0.996 << 0.0;
    QTest::addRow("withDrift") << 1.006 << 3.0;
}

void TestGkProcess::breathingBelowTheScaleStep()
{
    QFETCH(double, scale);
    QFETCH(double, dx);
    // The magnification changes by a few tenths of a percent from one focus step to the next,
    // below the scan's steps of 0.01, which at 640 px leave up to 1.6 px at the edge. (Below
    // about a pixel at the edge the truncated mapping cannot express a scale at all.)
    const cv::Mat reference = texture(cv::Size(640, 480), 36);
    const cv::Mat frame = framed(reference, dx, 0, scale);
    CGkProcess process(EDF_PYRAMID);
    int foundX = 0, foundY = 0;
    float found = 1.0f;
    process.setMovePara(frame, reference, foundX, foundY, found);
    QVERIFY2(std::abs(found - scale) <= 1.0 / 640, qPrintable(QString::number(found, 'f', 4)));
    QVERIFY(std::abs(foundX - dx) <= 1.0);
    QVERIFY(std::abs(foundY) <= 1);
}

void TestGkProcess::tiesKeepTheEarlierNeighbour()
{
    // Rows all alike, a wave across the whole width, the frame one column to the right: (-1, -1),
    // (-1, 0) and (-1, 1) fit exactly, and the first of the fixed order wins. A scale would fit
    // one side better and the other worse.
    cv::Mat reference(48, 64, CV_8UC3), frame(48, 64, CV_8UC3);
    for (int x = 0; x < 64; ++x) {
        const auto wave
            = [](int c) { return cv::Scalar::all(128 + 100 * std::sin(CV_PI * c / 10)); };
        reference.col(x).setTo(wave(x));
        frame.col(x).setTo(wave(x - 1));
    }
    CGkProcess process(EDF_PYRAMID);
    cv::Mat f, r;
    cv::cvtColor(frame, f, cv::COLOR_RGB2GRAY);
    cv::cvtColor(reference, r, cv::COLOR_RGB2GRAY);
    QVERIFY(process.calcL1Norm(f, r, 0, 0, 1.0f) > 0);
    for (const int dy : { -1, 0, 1 }) {
        QCOMPARE(process.calcL1Norm(f, r, -1, dy, 1.0f), int64_t(0));
    }
    int dx = 0, dy = 0;
    float scale = 1.0f;
    process.setMovePara(frame, reference, dx, dy, scale);
    QCOMPARE(dx, -1);
    QCOMPARE(dy, -1);
    // At most one scale step from 1: 63/64 maps every column of this frame where 1 does.
    QVERIFY(std::abs(scale - 1.0f) <= 1.0f / 64 + 1e-6f);

    // Alike everywhere: the centre wins over every neighbour and every scale.
    const cv::Mat flat = constant(cv::Size(160, 120), 90);
    dx = dy = 0;
    scale = 1.0f;
    process.setMovePara(flat, flat, dx, dy, scale);
    QCOMPARE(dx, 0);
    QCOMPARE(dy, 0);
    QCOMPARE(scale, 1.0f);
}

void TestGkProcess::sourceOutsideKeepsThePixel()
{
    const cv::Mat reference = texture(cv::Size(320, 240), 33);
    cv::Mat frame = framed(reference, 7, 0, 1.0);
    cv::Mat balanced = frame.clone(), r = reference.clone(), ft, rt;
    CGkProcess::balanceTables(balanced, r, ft, rt);
    cv::LUT(balanced, ft, balanced);

    CGkProcess process(EDF_PYRAMID);
    QVERIFY(process.alignAndBalance(frame, r));
    // Columns 0 … 6 would come from columns -7 … -1 and keep their own balanced values; the rest
    // is the balanced frame moved right by 7.
    QCOMPARE(cv::norm(frame.colRange(0, 7), balanced.colRange(0, 7), cv::NORM_INF), 0.0);
    QCOMPARE(cv::norm(frame.colRange(7, 320), balanced.colRange(0, 313), cv::NORM_INF), 0.0);
}

void TestGkProcess::brightPairTables()
{
    // Six sums of about 12,000 bright samples: their products overflow 32 bits.
    const cv::Mat frame = texture(cv::Size(640, 480), 34, 235, 30);
    const cv::Mat reference = withGain(frame, 0.9);
    cv::Mat ft, rt;
    CGkProcess::balanceTables(frame, reference, ft, rt);
    QVERIFY(nonDecreasing(ft));
    QVERIFY(nonDecreasing(rt));
    QCOMPARE(int(rt.at<uchar>(255)), 255); // above 255 stored as 255
    QVERIFY(ft.at<uchar>(200) < 200 && rt.at<uchar>(200) > 200); // both toward the common mean
}

void TestGkProcess::smallPicturesFinish()
{
    // Below 100 pixels a direction the sampling step of the balance was 0 and never ended;
    // such pictures are balanced, not moved.
    for (const cv::Size size : { cv::Size(80, 80), cv::Size(99, 300), cv::Size(3, 2) }) {
        const cv::Mat reference = texture(size, 35);
        cv::Mat frame = withGain(framed(reference, 3, 0, 1.0), 0.9), r = reference.clone();
        cv::Mat balanced = frame.clone(), rb = reference.clone(), ft, rt;
        CGkProcess::balanceTables(balanced, rb, ft, rt);
        cv::LUT(balanced, ft, balanced);
        CGkProcess process(EDF_PYRAMID);
        QVERIFY(process.alignAndBalance(frame, r));
        QCOMPARE(cv::norm(frame, balanced, cv::NORM_INF), 0.0);
    }
}

QTEST_GUILESS_MAIN(TestGkProcess)
#include "tst_gkprocess.moc"
