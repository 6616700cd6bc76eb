// The fusers: which method makes which fuser, the pyramid's levels and its selection, blending and
// weighted collapse, the focus-stack fuser, and fused pictures against a known truth.
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "edffixtures.h"
#include "edffuser.h"

using namespace edftest;

Q_DECLARE_METATYPE(cv::Size)
Q_DECLARE_METATYPE(cv::Rect)

namespace {

// The collapse as written out: level by level, the three finest bands boosted and the coarse
// content damped on every step after the first.
cv::Mat weightedCollapse(const std::vector<cv::Mat> &pyramid)
{
    const int n = int(pyramid.size());
    cv::Mat current = pyramid.back().clone();
    for (int i = n - 2, t = 1; i >= 0; --i, ++t) {
        cv::Mat up;
        cv::pyrUp(current, up, pyramid[size_t(i)].size());
        const float detail = i + 1 > 3 ? 1.0f : 1.25f - 0.25f * float(i + 1) / float(n);
        const float upsampled
            = t == 1 ? 1.0f : 1.0f - 0.050000012f * float((i + 1) * (i + 1)) / float(n * n);
        current = pyramid[size_t(i)] * detail + up * upsampled;
    }
    cv::Mat out;
    current.convertTo(out, CV_8U, 255);
    return out;
}

// Offline pyramid fusion of a whole stack: largest |coefficient| in the bands, mean of the
// low-pass, plain collapse.
cv::Mat offlinePyramid(const std::vector<cv::Mat> &pictures)
{
    std::vector<cv::Mat> fusedChannels;
    for (int c = 0; c < 3; ++c) {
        std::vector<cv::Mat> fused;
        for (size_t p = 0; p < pictures.size(); ++p) {
            cv::Mat channel;
            cv::extractChannel(pictures[p], channel, c);
            std::vector<cv::Mat> pyr;
            CPyrFuser::buildPyra(channel, pyr);
            if (p == 0) {
                fused = pyr;
                continue;
            }
            for (size_t k = 0; k + 1 < pyr.size(); ++k) {
                cv::Mat larger = cv::abs(pyr[k]) > cv::abs(fused[k]);
                pyr[k].copyTo(fused[k], larger);
            }
            fused.back() += pyr.back();
        }
        fused.back() /= double(pictures.size());
        cv::Mat current = fused.back();
        for (int k = int(fused.size()) - 2; k >= 0; --k) {
            cv::Mat up;
            cv::pyrUp(current, up, fused[size_t(k)].size());
            current = fused[size_t(k)] + up;
        }
        cv::Mat out;
        current.convertTo(out, CV_8U, 255);
        fusedChannels.push_back(out);
    }
    cv::Mat merged;
    cv::merge(fusedChannels, merged);
    return merged;
}

CPyrFuser &pyramidFuser(CEdfFuser &front)
{
    return *dynamic_cast<CPyrFuser *>(front.fuser());
}

} // namespace

class TestEdfFuser : public QObject
{
    Q_OBJECT

private slots:
    void methodsWithoutFuser_data();
    void methodsWithoutFuser();
    void pyramidLevels_data();
    void pyramidLevels();
    void firstLevelFromBytes_data();
    void firstLevelFromBytes();
    void identicalPictureKeepsPyramids_data();
    void identicalPictureKeepsPyramids();
    void sharperPictureReplacesEveryBand_data();
    void sharperPictureReplacesEveryBand();
    void uncoveredPartKeepsTheSelection_data();
    void uncoveredPartKeepsTheSelection();
    void sameBytesWithoutWideVectors_data();
    void sameBytesWithoutWideVectors();
    void blendOfEqualContrastAverages();
    void halvesFuseBetterThanEither_data();
    void halvesFuseBetterThanEither();
    void stackTakesTheSharperPicture();
    void stackTexturelessPicture();
};

void TestEdfFuser::methodsWithoutFuser_data()
{
    QTest::addColumn<int>("method");
    QTest::addRow("method3") << 3;
    QTest::addRow("method5") << 5;
}

void TestEdfFuser::methodsWithoutFuser()
{
    QFETCH(int, method);
    CEdfFuser front { eImageproEdfMethod(method) };
    QVERIFY(!front.fuser());
    const cv::Mat picture = texture(cv::Size(64, 48), 1);
    front.init(picture);
    cv::Mat out = constant(cv::Size(8, 8), 7);
    const uchar *before = out.data;
    QVERIFY(!front.fuse(picture, out));
    QCOMPARE(out.data, before);
    QCOMPARE(cv::norm(out, constant(cv::Size(8, 8), 7), cv::NORM_INF), 0.0);
}

void TestEdfFuser::pyramidLevels_data()
{
    QTest::addColumn<cv::Size>("size");
    QTest::addColumn<int>("levels");
    QTest::addColumn<cv::Size>("lowPass");
    QTest::addRow("1920x1080") << cv::Size(1920, 1080) << 7 << cv::Size(30, 17);
    QTest::addRow("640x480") << cv::Size(640, 480) << 5 << cv::Size(40, 30);
    QTest::addRow("80x80") << cv::Size(80, 80) << 3 << cv::Size(20, 20);
    QTest::addRow("32x200") << cv::Size(32, 200) << 1 << cv::Size(32, 200);
}

void TestEdfFuser::pyramidLevels()
{
    QFETCH(cv::Size, size);
    QFETCH(int, levels);
    QFETCH(cv::Size, lowPass);

    CEdfFuser front(EDF_PYRAMID);
    const cv::Mat picture = texture(size, 2);
    front.init(picture);
    for (int c = 0; c < 3; ++c) {
        const std::vector<cv::Mat> &pyr = pyramidFuser(front).pyramid(c);
        QCOMPARE(int(pyr.size()), levels);
        QCOMPARE(pyr.back().size(), lowPass);
        QCOMPARE(pyr.front().size(), size);
        for (const cv::Mat &level : pyr) {
            QCOMPARE(level.type(), CV_32F);
        }
    }
    if (levels == 1) {
        // Nothing to weight: the one level comes back as it went in.
        cv::Mat out;
        QVERIFY(front.fuse(picture, out));
        QCOMPARE(cv::norm(out, picture, cv::NORM_INF), 0.0);
    }
}

void TestEdfFuser::firstLevelFromBytes_data()
{
    // Odd sizes mirror different columns and rows at the far edges.
    QTest::addColumn<cv::Size>("size");
    QTest::addRow("even132x100") << cv::Size(132, 100);
    QTest::addRow("oddWidth133x100") << cv::Size(133, 100);
    QTest::addRow("oddHeight132x101") << cv::Size(132, 101);
    QTest::addRow("odd1921x1081") << cv::Size(1921, 1081);
}

void TestEdfFuser::firstLevelFromBytes()
{
    // The first reduction is summed from the bytes; the two finest bands are the library's
    // decomposition of the channel as floats, up to rounding, at the edges too.
    QFETCH(cv::Size, size);
    cv::Mat channel;
    cv::extractChannel(texture(size, 8, 128, 120), channel, 0);
    std::vector<cv::Mat> pyr;
    CPyrFuser::buildPyra(channel, pyr);
    QVERIFY(pyr.size() >= 3);
    cv::Mat level;
    channel.convertTo(level, CV_32F, 1.0 / 255.0);
    for (size_t k = 0; k < 2; ++k) {
        cv::Mat down, up;
        cv::pyrDown(level, down, cv::Size(), cv::BORDER_REFLECT_101);
        cv::pyrUp(down, up, level.size(), cv::BORDER_REFLECT_101);
        const double error = cv::norm(pyr[k], level - up, cv::NORM_INF);
        QVERIFY2(error < 1e-6, qPrintable(QString("level %1: %2").arg(k).arg(error)));
        level = down;
    }
}

void TestEdfFuser::identicalPictureKeepsPyramids_data()
{
    // Odd sizes take the edge cases of halving and doubling a level.
    QTest::addColumn<cv::Size>("size");
    QTest::addRow("even200x150") << cv::Size(200, 150);
    QTest::addRow("odd201x151") << cv::Size(201, 151);
    QTest::addRow("oddWidth333x98") << cv::Size(333, 98);
    QTest::addRow("oddHeight142x271") << cv::Size(142, 271);
}

void TestEdfFuser::identicalPictureKeepsPyramids()
{
    QFETCH(cv::Size, size);
    CEdfFuser front(EDF_PYRAMID);
    const cv::Mat picture = texture(size, 3);
    front.init(picture);
    std::vector<cv::Mat> before[3];
    for (int c = 0; c < 3; ++c) {
        for (const cv::Mat &level : pyramidFuser(front).pyramid(c)) {
            before[c].push_back(level.clone());
        }
    }

    cv::Mat out;
    QVERIFY(front.fuse(picture, out));
    QCOMPARE(out.type(), CV_8UC3);
    std::vector<cv::Mat> expected;
    for (int c = 0; c < 3; ++c) {
        const std::vector<cv::Mat> &pyr = pyramidFuser(front).pyramid(c);
        QCOMPARE(pyr.size(), before[c].size());
        for (size_t k = 0; k < pyr.size(); ++k) {
            QCOMPARE(cv::norm(pyr[k], before[c][k], cv::NORM_INF), 0.0); // ties keep the stored
        }
        expected.push_back(weightedCollapse(before[c]));
    }
    cv::Mat collapsed;
    cv::merge(expected, collapsed);
    QVERIFY(cv::norm(out, collapsed, cv::NORM_INF) <= 1.0);
    // The level weights make it differ from the picture itself.
    QVERIFY(cv::norm(out, picture, cv::NORM_INF) >= 3.0);
}

void TestEdfFuser::sharperPictureReplacesEveryBand_data()
{
    QTest::addColumn<int>("method");
    QTest::addRow("method0") << 0;
    QTest::addRow("method4") << 4;
}

void TestEdfFuser::sharperPictureReplacesEveryBand()
{
    QFETCH(int, method);
    // Every coefficient of the flat copy is half that of the sharp picture.
    cv::Mat sharp = texture(cv::Size(160, 120), 4), flat;
    sharp &= cv::Scalar::all(0xfe);
    sharp.convertTo(flat, CV_8UC3, 0.5, 64);

    CEdfFuser front { eImageproEdfMethod(method) };
    front.init(flat);
    std::vector<cv::Mat> lowBefore;
    for (int c = 0; c < 3; ++c) {
        lowBefore.push_back(pyramidFuser(front).pyramid(c).back().clone());
    }
    cv::Mat out;
    QVERIFY(front.fuse(sharp, out));

    for (int c = 0; c < 3; ++c) {
        cv::Mat channel;
        cv::extractChannel(sharp, channel, c);
        std::vector<cv::Mat> expected;
        CPyrFuser::buildPyra(channel, expected);
        const std::vector<cv::Mat> &pyr = pyramidFuser(front).pyramid(c);
        for (size_t k = 0; k + 1 < pyr.size(); ++k) {
            QVERIFY2(cv::norm(pyr[k], expected[k], cv::NORM_INF) < 1e-5,
                     qPrintable(QString("channel %1 level %2").arg(c).arg(k)));
        }
        // The low-pass level takes, per pixel, the larger magnitude.
        const cv::Mat a = cv::abs(expected.back()), b = cv::abs(lowBefore[size_t(c)]);
        const cv::Mat larger = cv::max(a, b);
        QVERIFY(cv::norm(cv::abs(pyr.back()), larger, cv::NORM_INF) < 1e-6);
    }
}

void TestEdfFuser::uncoveredPartKeepsTheSelection_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<cv::Rect>("covered");
    // Odd sizes: the strips end inside a pair of columns and rows at every level.
    QTest::addRow("leftAndTop") << 0 << cv::Rect(7, 5, 194, 146);
    QTest::addRow("rightAndBottom") << 0 << cv::Rect(0, 0, 195, 148);
    QTest::addRow("method4") << 4 << cv::Rect(3, 0, 190, 151);
}

void TestEdfFuser::uncoveredPartKeepsTheSelection()
{
    QFETCH(int, method);
    QFETCH(cv::Rect, covered);
    const cv::Size size(201, 151);
    const cv::Mat stored = defocus(texture(size, 21), 2.0);
    // A frame moved into place keeps its own pixels where its source lies outside it: here the
    // sharpest there can be, which would win every band.
    cv::Mat moved = stored.clone();
    cv::Mat strip(size, CV_8U, cv::Scalar(255));
    strip(covered).setTo(0);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            if (strip.at<uchar>(y, x)) {
                moved.at<cv::Vec3b>(y, x) = cv::Vec3b::all((x + y) % 2 ? 255 : 0);
            }
        }
    }
    CEdfFuser reference { eImageproEdfMethod(method) };
    reference.init(stored);
    cv::Mat unchanged;
    QVERIFY(reference.fuse(stored, unchanged));

    CEdfFuser front { eImageproEdfMethod(method) };
    front.init(stored);
    std::vector<cv::Mat> before;
    for (int c = 0; c < 3; ++c) {
        before.push_back(pyramidFuser(front).pyramid(c).front().clone());
    }
    front.setCovered(covered);
    cv::Mat out;
    QVERIFY(front.fuse(moved, out));
    // The finest band keeps the stored coefficients there exactly, and the picture shows nothing
    // of the strip's own pixels: a few DN from coarse levels that read it as the nearest covered
    // pixel (the strip's own pixels make 176 DN and more).
    for (int c = 0; c < 3; ++c) {
        const cv::Mat &finest = pyramidFuser(front).pyramid(c).front();
        QCOMPARE(cv::norm(finest, before[size_t(c)], cv::NORM_INF, strip), 0.0);
    }
    const double kept = cv::norm(out, unchanged, cv::NORM_INF, strip);
    QVERIFY2(kept <= 8.0, qPrintable(QString::number(kept)));

    // For that picture only: the next one is all its own.
    cv::Mat again;
    QVERIFY(front.fuse(moved, again));
    const double taken = cv::norm(again, unchanged, cv::NORM_INF, strip);
    QVERIFY2(taken >= 60.0, qPrintable(QString::number(taken)));
}

void TestEdfFuser::sameBytesWithoutWideVectors_data()
{
    QTest::addColumn<int>("method");
    QTest::addRow("method0") << 0;
    QTest::addRow("method4") << 4;
}

void TestEdfFuser::sameBytesWithoutWideVectors()
{
    QFETCH(int, method);
    // Odd widths: rows that end inside a vector at every level; a picture covered in part.
    const cv::Mat sharp = texture(cv::Size(333, 251), 23);
    const cv::Mat left = joinAt(sharp, defocus(sharp, 2.5), 170);
    const cv::Mat right = joinAt(defocus(sharp, 2.5), sharp, 150);
    const auto fused = [&](bool optimized) {
        cv::setUseOptimized(optimized);
        CEdfFuser front { eImageproEdfMethod(method) };
        front.init(left);
        front.setNoise(2.0);
        front.setCovered(cv::Rect(3, 2, 327, 246));
        cv::Mat out;
        front.fuse(right, out);
        return out;
    };
    const auto restore = qScopeGuard([] { cv::setUseOptimized(true); });
    const cv::Mat wide = fused(true), narrow = fused(false);
    QVERIFY(!wide.empty());
    QCOMPARE(cv::norm(wide, narrow, cv::NORM_INF), 0.0);
}

void TestEdfFuser::blendOfEqualContrastAverages()
{
    // A gray picture and its negative have coefficients of equal magnitude and opposite sign in
    // every band, so the blend weight is 0.5 and the averaged bands vanish.
    cv::Mat gray1;
    cv::cvtColor(texture(cv::Size(160, 120), 5), gray1, cv::COLOR_RGB2GRAY);
    cv::Mat gray, negative;
    cv::cvtColor(gray1, gray, cv::COLOR_GRAY2RGB);
    cv::bitwise_not(gray, negative);

    CEdfFuser front(EDF_PYRAMID_BLEND);
    front.init(gray);
    cv::Mat out;
    QVERIFY(front.fuse(negative, out));
    for (int c = 0; c < 3; ++c) {
        cv::Mat channel;
        cv::extractChannel(gray, channel, c);
        std::vector<cv::Mat> original;
        CPyrFuser::buildPyra(channel, original);
        const std::vector<cv::Mat> &pyr = pyramidFuser(front).pyramid(c);
        for (size_t k = 0; k + 1 < pyr.size(); ++k) {
            QVERIFY(cv::norm(original[k], cv::NORM_INF) > 0.05);
            QVERIFY2(cv::norm(pyr[k], cv::NORM_INF) < 1e-5, qPrintable(QString::number(k)));
        }
    }
    // Method 0 decides by the contrast over a window, which is equal here too: neither picture
    // is sharper, and it blends them alike.
    CEdfFuser select(EDF_PYRAMID);
    select.init(gray);
    QVERIFY(select.fuse(negative, out));
    const std::vector<cv::Mat> &selected = pyramidFuser(select).pyramid(0);
    for (size_t k = 0; k + 1 < selected.size(); ++k) {
        QVERIFY2(cv::norm(selected[k], cv::NORM_INF) < 1e-5, qPrintable(QString::number(k)));
    }
}

void TestEdfFuser::halvesFuseBetterThanEither_data()
{
    QTest::addColumn<int>("method");
    QTest::addRow("method0") << 0;
    QTest::addRow("method1") << 1;
    QTest::addRow("method2") << 2;
    QTest::addRow("method4") << 4;
}

void TestEdfFuser::halvesFuseBetterThanEither()
{
    QFETCH(int, method);
    const cv::Mat truth = texture(cv::Size(320, 240), 6);
    const cv::Mat blurred = defocus(truth, 3.0);
    const cv::Mat left = joinAt(truth, blurred, 160), right = joinAt(blurred, truth, 160);

    CEdfFuser front { eImageproEdfMethod(method) };
    front.init(left);
    cv::Mat out;
    QVERIFY(front.fuse(right, out));

    // Measured after one gain and offset fit: the collapse's damping of the coarse content is
    // part of the intended look, not an error.
    const double single = std::max(fittedPsnr(left, truth), fittedPsnr(right, truth));
    const double ours = fittedPsnr(out, truth);
    const double offline = fittedPsnr(offlinePyramid({ left, right }), truth);
    qInfo("single %.2f dB, fused %.2f dB, offline pyramid %.2f dB", single, ours, offline);
    // The boosted fine bands cost part of what the offline pyramid gains, never most of it.
    QVERIFY2(ours > single + 0.5 * (offline - single), qPrintable(QString::number(ours)));
}

void TestEdfFuser::stackTakesTheSharperPicture()
{
    const cv::Mat sharp = texture(cv::Size(256, 192), 7);
    CEdfFuser front(EDF_STACK);
    front.init(defocus(sharp, 3.0));
    cv::Mat out;
    QVERIFY(front.fuse(sharp, out));
    cv::Mat diff;
    cv::absdiff(out, sharp, diff);
    const double close = cv::countNonZero(diff.reshape(1) <= 2) / double(diff.total() * 3);
    QVERIFY2(close > 0.95, qPrintable(QString::number(close)));

    // Fused again with the blurred picture, the sharp one stays.
    cv::Mat again;
    QVERIFY(front.fuse(defocus(sharp, 3.0), again));
    QVERIFY(psnr(again, sharp) > psnr(defocus(sharp, 3.0), sharp) + 6.0);
}

void TestEdfFuser::stackTexturelessPicture()
{
    // Block means below 10 with a zero among them gave a threshold of 0, and the steepness
    // divided by it.
    cv::Mat measure = cv::Mat::zeros(64, 64, CV_16S);
    QCOMPARE(int(CStackFuser::calThresh(measure)), 1);
    measure(cv::Rect(0, 0, 8, 8)).setTo(9);
    QCOMPARE(int(CStackFuser::calThresh(measure)), 1);

    const cv::Mat flat = constant(cv::Size(96, 64), 120);
    CEdfFuser front(EDF_STACK);
    front.init(flat);
    cv::Mat out;
    QVERIFY(front.fuse(flat, out));
    QVERIFY(cv::norm(out, flat, cv::NORM_INF) <= 1.0);
}

QTEST_GUILESS_MAIN(TestEdfFuser)
#include "tst_edffuser.moc"
