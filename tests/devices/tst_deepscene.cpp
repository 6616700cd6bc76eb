// The deep scene and its per-pixel defocus, seen through scripted focus sweeps: every part is
// sharpest at its own height, no focus is sharp everywhere, the blur is the Gaussian its distance
// from focus asks for and follows the height without blocks, and the focus drive that sweeps it.
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "deepchecks.h"
#include "deepscene.h"
#include "focussweep.h"
#include "testcontrols.h"

using sim::DeepRegion;
using sim::DeepScene;
using sim::FocusSweep;
using sim::SweepFrame;

Q_DECLARE_METATYPE(sim::DeepRegion)

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
constexpr int kSteps = 12;

std::vector<float> greyOf(const FocusSweep &sweep, const std::vector<uint8_t> &frame)
{
    return deepchecks::grey(frame.data(), sweep.width(), sweep.height(), sweep.stride());
}

// One noise-free frame of the first step's geometry at each focus.
FocusSweep at(int width, int height, const std::vector<double> &focus)
{
    std::vector<SweepFrame> frames;
    for (double f : focus) {
        SweepFrame frame;
        frame.focus = f;
        frames.push_back(frame);
    }
    return FocusSweep(width, height, frames);
}

} // namespace

class TstDeepScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void depthFromFocus_data();
    void depthFromFocus();
    void noFocusIsSharpEverywhere();
    void blurIsTheGaussianOfTheDistanceFromFocus_data();
    void blurIsTheGaussianOfTheDistanceFromFocus();
    void blurFollowsTheHeightWithoutBlocks_data();
    void blurFollowsTheHeightWithoutBlocks();
    void focusDriveSweepsUpAndBack();

private:
    std::vector<double> m_focus; // of the 12 steps
    std::vector<std::vector<double>> m_sharpness; // per step, per tile
    std::vector<deepchecks::TileInfo> m_tiles;
};

void TstDeepScene::initTestCase()
{
    // The ready-made sweep with a little noise; the last steady frame of each step is judged.
    sim::SweepOptions options;
    options.noise = 1.0;
    const FocusSweep sweep = FocusSweep::steps(kW, kH, kSteps, options);
    for (const SweepFrame &f : sweep.frames()) {
        const bool last
            = f.steady && (f.index + 1 == sweep.frameCount() || !sweep.frame(f.index + 1).steady);
        if (!last) {
            continue;
        }
        m_focus.push_back(f.focus);
        m_sharpness.push_back(deepchecks::tenengrad(greyOf(sweep, sweep.render(f.index)), kW, kH));
    }
    QCOMPARE(int(m_focus.size()), kSteps);
    const DeepScene &scene = DeepScene::shared();
    m_tiles = deepchecks::tiles(
        kW,
        kH,
        [&](int x, int y) { return scene.region(sweep.originX() + x, sweep.originY() + y); },
        sweep.truthDepth());
    // The steps are spread evenly over the heights of the field, which span 12 depths of field or
    // more.
    const std::vector<float> depth = sweep.truthDepth();
    const auto [lo, hi] = std::minmax_element(depth.begin(), depth.end());
    QVERIFY(*hi - *lo >= 12 * DeepScene::kDepthOfField);
    QVERIFY(m_focus.front() < *lo + DeepScene::kDepthOfField);
    QVERIFY(m_focus.back() > *hi - DeepScene::kDepthOfField);
}

void TstDeepScene::depthFromFocus_data()
{
    QTest::addColumn<DeepRegion>("region");
    QTest::addColumn<int>("minimumTiles");
    QTest::addRow("plane") << DeepRegion::Plane << 500;
    QTest::addRow("domeHigh") << DeepRegion::DomeHigh << 100;
    QTest::addRow("domeLow") << DeepRegion::DomeLow << 100;
    QTest::addRow("ground") << DeepRegion::Ground << 100;
    QTest::addRow("stepLow") << DeepRegion::StepLow << 60;
    QTest::addRow("stepHigh") << DeepRegion::StepHigh << 60;
    QTest::addRow("fibres") << DeepRegion::Fibre << 40;
    QTest::addRow("grid") << DeepRegion::Grid << 100;
}

void TstDeepScene::depthFromFocus()
{
    QFETCH(DeepRegion, region);
    QFETCH(int, minimumTiles);
    const deepchecks::RegionScore score
        = deepchecks::depthFromFocus(m_sharpness, m_focus, m_tiles, region, kW / deepchecks::kTile);
    qInfo("%s: %d tiles, %d sharpest at the nearest step, %d within one step",
          deepchecks::regionName(region),
          score.tiles,
          score.exact,
          score.withinOne);
    QVERIFY(score.tiles >= minimumTiles);
    QVERIFY2(score.withinOne == score.tiles, qPrintable(score.misses));
}

void TstDeepScene::noFocusIsSharpEverywhere()
{
    const FocusSweep truthOnly = at(kW, kH, { 0.0 });
    const std::vector<uint8_t> truthRgb = truthOnly.truthTexture();
    const std::vector<double> truth = deepchecks::tenengrad(greyOf(truthOnly, truthRgb), kW, kH);
    // Textured tiles: all but the flat area's (which has no texture at all).
    std::vector<double> sorted = truth;
    std::sort(sorted.begin(), sorted.end());
    const double textured = 0.05 * sorted[sorted.size() / 2];
    int texturedTiles = 0;
    for (double t : truth) {
        texturedTiles += t > textured ? 1 : 0;
    }
    QVERIFY(texturedTiles > int(truth.size()) * 3 / 4);

    std::vector<double> focus;
    for (double f = DeepScene::kMinHeight; f <= DeepScene::kMaxHeight; f += 12.5) {
        focus.push_back(f);
    }
    const FocusSweep sweep = at(kW, kH, focus);
    double largest = 0;
    for (int i = 0; i < sweep.frameCount(); ++i) {
        const std::vector<double> t = deepchecks::tenengrad(greyOf(sweep, sweep.render(i)), kW, kH);
        int sharp = 0;
        for (size_t k = 0; k < t.size(); ++k) {
            if (truth[k] <= textured) {
                continue;
            }
            sharp += t[k] >= 0.8 * truth[k] ? 1 : 0;
            // Blending two copies rounds each pixel once, which may add a trace of contrast.
            QVERIFY2(t[k] <= truth[k] * 1.002,
                     qPrintable(QString("focus %1 tile %2: %3 above the truth")
                                    .arg(focus[size_t(i)])
                                    .arg(k)
                                    .arg(t[k] / truth[k])));
        }
        const double share = double(sharp) / texturedTiles;
        largest = std::max(largest, share);
        QVERIFY2(share <= 0.35,
                 qPrintable(QString("focus %1: %2").arg(focus[size_t(i)]).arg(share)));
    }
    qInfo("largest share of sharp textured tiles at any focus: %.3f", largest);
}

void TstDeepScene::blurIsTheGaussianOfTheDistanceFromFocus_data()
{
    QTest::addColumn<double>("distance"); // focus units from the surface, above and below it
    QTest::addColumn<double>("sigma"); // the blur it asks for, scene pixels
    QTest::addRow("withinDepthOfField") << 8.0 << 0.0;
    QTest::addRow("justBeyond") << 15.0 << 0.5;
    QTest::addRow("betweenCopies") << 22.5 << 1.25;
    QTest::addRow("twoPixels") << 30.0 << 2.0;
    QTest::addRow("fourPixels") << 50.0 << 4.0;
    QTest::addRow("betweenCoarseCopies") << 55.0 << 4.5;
    QTest::addRow("sixPixels") << 70.0 << 6.0;
    QTest::addRow("atTheCap") << 90.0 << 8.0;
    QTest::addRow("farBeyondTheCap") << 140.0 << 8.0;
}

void TstDeepScene::blurIsTheGaussianOfTheDistanceFromFocus()
{
    QFETCH(double, distance);
    QFETCH(double, sigma);
    QCOMPARE(DeepScene::blurSigma(70.0 + distance, 70.0), sigma);
    // The high side of the step (height 70) is judged well inside it, in field columns 1650 to
    // 1870 and rows 60 to 480; a 1920 x 1080 frame shows the field as it is.
    const FocusSweep sweep = at(kW, kH, { 70.0 + distance, 70.0 - distance });
    const std::vector<float> truth = greyOf(sweep, sweep.truthTexture());
    for (int i = 0; i < 2; ++i) {
        const std::vector<float> frame = greyOf(sweep, sweep.render(i));
        const std::vector<double> perColumn
            = deepchecks::blurPerColumn(frame, kW, truth, kW, 0, 0, 1650, 1870, 60, 480);
        std::vector<double> sorted = perColumn;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        QVERIFY2(std::fabs(median - sigma) <= std::max(0.15, 0.06 * sigma),
                 qPrintable(QString("focus %1: sigma %2").arg(sweep.frame(i).focus).arg(median)));
        // A Gaussian through and through: the truth blurred by the expected sigma is the frame,
        // but for rounding.
        const std::vector<float> expected = deepchecks::gaussian(truth, kW, kH, sigma);
        double sum = 0;
        int n = 0;
        for (int y = 60; y < 480; ++y) {
            for (int x = 1650; x < 1870; ++x) {
                const double d = frame[size_t(y) * kW + x] - expected[size_t(y) * kW + x];
                sum += d * d;
                ++n;
            }
        }
        QVERIFY2(std::sqrt(sum / n) < 1.0, qPrintable(QString::number(std::sqrt(sum / n))));
    }
}

void TstDeepScene::blurFollowsTheHeightWithoutBlocks_data()
{
    // A 1366 x 768 frame, so that nothing lines up with a multiple of 16 pixels: the field starts
    // 277 columns left of it, the step edge lies at its column 1323.
    QTest::addColumn<double>("focus");
    QTest::addColumn<int>("x0");
    QTest::addColumn<int>("x1");
    QTest::addColumn<int>("y0");
    QTest::addColumn<int>("y1");
    // The plane's heights rise to the right: sharp up to column 60, then ever more blurred.
    QTest::addRow("tiltedPlane") << -2.0 << 30 << 260 << 20 << 748;
    // The step's rows are the frame's rows 0 to 383.
    QTest::addRow("stepLowInFocus") << -70.0 << 1280 << 1366 << 20 << 360;
    QTest::addRow("stepHighInFocus") << 70.0 << 1280 << 1366 << 20 << 360;
}

void TstDeepScene::blurFollowsTheHeightWithoutBlocks()
{
    QFETCH(double, focus);
    QFETCH(int, x0);
    QFETCH(int, x1);
    QFETCH(int, y0);
    QFETCH(int, y1);
    const FocusSweep sweep = at(1366, 768, { focus });
    const DeepScene &scene = DeepScene::shared();
    const std::vector<float> truth = deepchecks::grey(
        scene.texture(), DeepScene::kWidth, DeepScene::kHeight, DeepScene::kWidth * 3);
    const std::vector<float> frame = greyOf(sweep, sweep.render(0));
    const std::vector<double> sigma = deepchecks::blurPerColumn(frame,
                                                                sweep.width(),
                                                                truth,
                                                                DeepScene::kWidth,
                                                                sweep.originX(),
                                                                sweep.originY(),
                                                                x0,
                                                                x1,
                                                                y0,
                                                                y1);
    const std::vector<float> depth = sweep.truthDepth();
    QString trace;
    for (int x = x0; x < x1; ++x) {
        // The height is the same down each column of these parts.
        const double expected = DeepScene::blurSigma(focus, depth[size_t(y0) * 1366 + x]);
        const double measured = sigma[size_t(x - x0)];
        trace += QString(" %1:%2/%3").arg(x).arg(measured, 0, 'f', 2).arg(expected, 0, 'f', 2);
        // Next to the step edge the measure sees both sides; two pixels off, it has to be clear.
        const bool atEdge = std::fabs(depth[size_t(y0) * 1366 + x]
                                      - depth[size_t(y0) * 1366 + std::max(x0, x - 2)])
                > 1.0
            || std::fabs(depth[size_t(y0) * 1366 + x]
                         - depth[size_t(y0) * 1366 + std::min(x1 - 1, x + 2)])
                > 1.0;
        // A large blur is measured less precisely: the blurs around it differ less.
        const double tolerance = std::max(0.25, 0.06 * expected);
        if (!atEdge) {
            QVERIFY2(std::fabs(measured - expected) <= tolerance, qPrintable(trace.right(400)));
        }
        if (x > x0 && !atEdge) {
            // No step from one column to the next where the height is smooth (16-pixel blocks
            // on this slope would step by 0.75).
            QVERIFY2(std::fabs(measured - sigma[size_t(x - x0 - 1)]) <= tolerance,
                     qPrintable(trace.right(400)));
        }
    }
}

void TstDeepScene::focusDriveSweepsUpAndBack()
{
    // Held a second at each of the 12 steps, up and back down, and so on.
    const double step = 1.15;
    QList<int> order;
    for (int i = 0; i < 30; ++i) {
        const double f = sim::sweptFocus(i * step + 0.5);
        int index = -1;
        for (int k = 0; k < kSteps; ++k) {
            if (std::fabs(f - DeepScene::sweepFocus(k, kSteps)) < 1e-9) {
                index = k;
            }
        }
        QVERIFY2(index >= 0, qPrintable(QString::number(f)));
        QCOMPARE(sim::sweptFocus(i * step + 0.95), f);
        order.append(index);
    }
    QCOMPARE(order.mid(0, 24), QList<int>({ 0,  1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                            10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,  1 }));
    // Between two steps the focus moves without a jump.
    double previous = sim::sweptFocus(0);
    for (double t = 0; t < 30; t += 0.001) {
        const double f = sim::sweptFocus(t);
        QVERIFY(std::fabs(f - previous) < 1.0);
        previous = f;
    }
}

QTEST_GUILESS_MAIN(TstDeepScene)
#include "tst_deepscene.moc"
