// The large specimen: the same bytes for a place whatever happened before, the same pictures from
// its binned tiles as from its full ones, its zones and their focus values as the stitching engine
// measures them, and the limits of the picture generator.
#include <QProcess>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "largespecimen.h"
#include "picture.h"
#include "scanscene.h"
#include "specimen.h"

namespace {

using sim::LargeSpecimen;
using sim::ScanScene;

constexpr uint64_t kSeed = 0x1234abcdULL;
// The bytes of scanConfig()'s scan of the specimen of kSeed, as the specimen is made. Every build
// must make the same: the scan tests' figures were measured on these pictures. A deliberate
// change to the specimen changes it.
constexpr quint64 kPathHash = 0x5d0dfc44c0f9cc35ULL;

// A serpentine scan with every degradation, small enough to be quick.
ScanScene::Config scanConfig()
{
    ScanScene::Config c;
    c.width = 320;
    c.height = 240;
    c.rows = 2;
    c.pxPerFrame = 17.3;
    c.startX = -1000.5;
    c.startY = 300.25;
    c.degradations = ScanScene::rough();
    return c;
}

quint64 pathHash(const LargeSpecimen &specimen)
{
    const ScanScene scene(scanConfig(), specimen);
    quint64 fnv = 14695981039346656037ULL;
    for (int i = 0; i < scene.frameCount(); ++i) {
        for (uint8_t b : scene.frame(i)) {
            fnv = (fnv ^ b) * 1099511628211ULL;
        }
    }
    return fnv;
}

// The focus value of the stitching engine: of the frame at a tenth of its size, the larger of the
// two absolute Sobel gradients, squared over 255, root mean square over 255.
double focusValue(const std::vector<uint8_t> &rgb, int width, int height)
{
    const cv::Mat frame(
        height, width, CV_8UC3, const_cast<uint8_t *>(rgb.data()), sim::paddedStride(width));
    cv::Mat small, gray, gx, gy, ax, ay, squared;
    cv::resize(frame, small, cv::Size(width / 10, height / 10), 0, 0, cv::INTER_LINEAR);
    cv::cvtColor(small, gray, cv::COLOR_RGB2GRAY);
    cv::Sobel(gray, gx, CV_16S, 1, 0, 3);
    cv::Sobel(gray, gy, CV_16S, 0, 1, 3);
    cv::convertScaleAbs(gx, ax);
    cv::convertScaleAbs(gy, ay);
    cv::Mat lut(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) {
        lut.at<uint8_t>(v) = static_cast<uint8_t>(std::lround(v * v / 255.0));
    }
    cv::Mat g;
    cv::LUT(cv::max(ax, ay), lut, g);
    cv::multiply(g, g, squared, 1, CV_64F);
    return std::sqrt(cv::mean(squared)[0]) / 255.0;
}

// One frame of a scan scene whose top-left corner lies at (x, y).
std::vector<uint8_t> frameAt(int width, int height, double x, double y, double noise = 0)
{
    ScanScene::Config c;
    c.width = width;
    c.height = height;
    c.path = ScanScene::Path::LongRun;
    c.frames = 1;
    c.startX = x;
    c.startY = y;
    c.degradations.noiseSigma = noise;
    return ScanScene(c).frame(0);
}

// A scene that shows a specimen without its binned rows, so that the picture generator averages
// its full rows itself.
class WithoutBinnedRows : public sim::Scene
{
public:
    explicit WithoutBinnedRows(const sim::Scene &scene)
        : m_scene(scene)
    { }
    std::unique_ptr<View>
    view(long long x0, long long y0, long long x1, long long y1, int) const override
    {
        return std::make_unique<Forward>(m_scene.view(x0, y0, x1, y1, 1));
    }
    double relief() const override { return m_scene.relief(); }
    double depthOfField() const override { return m_scene.depthOfField(); }

private:
    class Forward : public View
    {
    public:
        explicit Forward(std::unique_ptr<View> inner)
            : m_inner(std::move(inner))
        { }
        const uint8_t *rowRun(long long x, long long y, int count, int *run) override
        {
            return m_inner->rowRun(x, y, count, run);
        }
        const uint8_t *
        binnedRun(int binning, long long x, long long y, int count, int *run) override
        {
            return binning == 1 ? rowRun(x, y, count, run) : nullptr;
        }
        void blurRow(int factor, long long col, long long row, int count, uint8_t *out) override
        {
            m_inner->blurRow(factor, col, row, count, out);
        }
        float height(long long x, long long y) override { return m_inner->height(x, y); }

    private:
        std::unique_ptr<View> m_inner;
    };
    const sim::Scene &m_scene;
};

std::vector<uint8_t> render(const sim::Scene &scene,
                            int width,
                            int height,
                            int binning,
                            double x,
                            double y,
                            double focus = 0)
{
    sim::PictureSettings s = ScanScene::settings(width, height, x, y);
    s.binning = binning;
    s.focus = focus;
    std::vector<uint8_t> out(sim::paddedStride(width) * size_t(height));
    sim::renderPicture(scene, s, out.data(), sim::paddedStride(width), nullptr);
    return out;
}

double largestDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    }
    return most;
}

// The 95th percentile of a frame's green channel: the clear glass between the cells.
double glass(const std::vector<uint8_t> &rgb, int width, int height, int x0 = 0, int x1 = -1)
{
    if (x1 < 0) {
        x1 = width;
    }
    std::vector<int> hist(256, 0);
    int n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = x0; x < x1; ++x) {
            ++hist[rgb[sim::paddedStride(width) * size_t(y) + size_t(x) * 3 + 1]];
            ++n;
        }
    }
    int seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += hist[size_t(v)];
        if (seen >= n * 95 / 100) {
            return v;
        }
    }
    return 255;
}

} // namespace

class TstLargeSpecimen : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesWhateverCameBefore_data();
    void sameBytesWhateverCameBefore();
    void binnedTilesMatchFullTiles_data();
    void binnedTilesMatchFullTiles();
    void zonesHaveTheirFocusValues_data();
    void zonesHaveTheirFocusValues();
    void gradientZoneDimsSmoothly();
    void gridRepeatsItsPeriod();
    void defocusBlursTheRelief();
    void positionsBeyondTheRangeAreLimited_data();
    void positionsBeyondTheRangeAreLimited();
};

void TstLargeSpecimen::sameBytesWhateverCameBefore_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("freshProcess") << "freshProcess";
    QTest::addRow("tilesVisitedInAnotherOrder") << "otherOrder";
    QTest::addRow("cacheSmallEnoughToEvict") << "evicting";
    // Whichever compiler built it, with or without the sanitizers.
    QTest::addRow("asAlwaysMade") << "pinned";
}

void TstLargeSpecimen::sameBytesWhateverCameBefore()
{
    QFETCH(QString, how);
    const quint64 expected = pathHash(LargeSpecimen(kSeed));
    quint64 hash = 0;
    if (how == "freshProcess") {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { "--path-hash" });
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0);
        hash = child.readAllStandardOutput().trimmed().toULongLong(nullptr, 16);
    } else if (how == "otherOrder") {
        const LargeSpecimen specimen(kSeed);
        // Far places first, then the scan's own frames backwards.
        render(specimen, 640, 480, 1, 90000, -70000);
        render(specimen, 640, 480, 2, -1000.5 + 700, 300.25 + 200);
        const ScanScene scene(scanConfig(), specimen);
        for (int i = scene.frameCount() - 1; i >= 0; i -= 3) {
            scene.frame(i);
        }
        hash = pathHash(specimen);
    } else if (how == "pinned") {
        hash = kPathHash;
    } else {
        const LargeSpecimen specimen(kSeed, size_t(2) << 20);
        hash = pathHash(specimen);
        QVERIFY(specimen.peakCachedBytes() <= specimen.cacheLimit());
        const LargeSpecimen roomy(kSeed);
        pathHash(roomy);
        QVERIFY(specimen.itemsMade() > roomy.itemsMade()); // tiles were made again
    }
    QCOMPARE(hash, expected);
    QVERIFY(pathHash(LargeSpecimen(kSeed + 1)) != expected);
}

void TstLargeSpecimen::binnedTilesMatchFullTiles_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("focus");
    QTest::addColumn<int>("tolerance");
    // Every phase of the binned tiles, with frames across tile edges.
    QTest::addRow("evenEven") << 256.0 << 128.0 << 0.0 << 0;
    QTest::addRow("oddEven") << 255.0 << -512.0 << 0.0 << 0;
    QTest::addRow("evenOdd") << -2.0 << 1023.0 << 0.0 << 0;
    QTest::addRow("oddOdd") << -1.0 << -3.0 << 0.0 << 0;
    QTest::addRow("defocused") << 511.0 << 5.0 << 80.0 << 0;
    // Fractions blend four binned rows there, weigh the specimen's pixels directly here.
    QTest::addRow("fraction") << 100.375 << 7.75 << 0.0 << 1;
}

void TstLargeSpecimen::binnedTilesMatchFullTiles()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, focus);
    QFETCH(int, tolerance);
    const LargeSpecimen specimen(kSeed);
    const WithoutBinnedRows full(specimen);
    const std::vector<uint8_t> binned = render(specimen, 300, 200, 2, x, y, focus);
    QVERIFY(largestDifference(binned, render(full, 300, 200, 2, x, y, focus)) <= tolerance);
}

void TstLargeSpecimen::zonesHaveTheirFocusValues_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("x"); // centre of the frame
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("least");
    QTest::addColumn<double>("most");
    const QSize sizes[] = { QSize(640, 480), QSize(1920, 1080) };
    for (QSize s : sizes) {
        const auto row = [&](const char *name, double x, double y, double least, double most) {
            QTest::addRow("%s%dx%d", name, s.width(), s.height())
                << s.width() << s.height() << x << y << least << most;
        };
        row("groundAtTheOrigin", 0, 0, 0.1, 1);
        row("groundElsewhere", 5000, 9000, 0.1, 1);
        row("groundFarAway", -20000, 60000, 0.1, 1);
        row("groundSparse", 70000, -50000, 0.1, 1);
        row("lowContrast",
            LargeSpecimen::kLowContrast.centreX(),
            LargeSpecimen::kLowContrast.centreY(),
            0.05,
            0.09);
        row("blank", LargeSpecimen::kBlank.centreX(), LargeSpecimen::kBlank.centreY(), 0, 0.01);
        row("grid", LargeSpecimen::kGrid.centreX(), LargeSpecimen::kGrid.centreY(), 0.1, 1);
        row("gradient",
            LargeSpecimen::kGradient.centreX(),
            LargeSpecimen::kGradient.centreY(),
            0.02,
            1);
    }
}

// The stitching engine registers a frame when its focus value exceeds 0.07 and trusts it above
// 0.08; the low-contrast zone lies about these thresholds, the ground well above them.
void TstLargeSpecimen::zonesHaveTheirFocusValues()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, least);
    QFETCH(double, most);
    const double fv
        = focusValue(frameAt(width, height, x - width / 2, y - height / 2, 2), width, height);
    qInfo("%s: focus value %.4f", QTest::currentDataTag(), fv);
    QVERIFY2(fv >= least && fv <= most, qPrintable(QString::number(fv)));
}

void TstLargeSpecimen::gradientZoneDimsSmoothly()
{
    const LargeSpecimen::Zone &z = LargeSpecimen::kGradient;
    const int w = 640, h = 480;
    const auto at = [&](double u) {
        return frameAt(w, h, z.x0 + u * (z.x1 - z.x0) - w / 2, z.centreY() - h / 2);
    };
    const double outside = glass(frameAt(w, h, z.x0 - 4000, z.centreY() - h / 2), w, h);
    const double centre = glass(at(0.5), w, h);
    QVERIFY2(std::abs(centre / outside - LargeSpecimen::kGradientLow) < 0.08,
             qPrintable(QString("%1 %2").arg(centre).arg(outside)));
    // Darker towards the centre, without steps: neighbouring bands of columns alike.
    double last = outside;
    for (double u : { 0.1, 0.25, 0.4 }) {
        const std::vector<uint8_t> f = at(u);
        const double g = glass(f, w, h);
        QVERIFY(g < last);
        last = g;
        for (int x = 0; x + 128 <= w; x += 64) {
            QVERIFY(std::abs(glass(f, w, h, x, x + 64) - glass(f, w, h, x + 64, x + 128)) <= 3);
        }
    }
}

void TstLargeSpecimen::gridRepeatsItsPeriod()
{
    const LargeSpecimen::Zone &z = LargeSpecimen::kGrid;
    const int p = LargeSpecimen::kGridPeriod;
    const double x = z.centreX(), y = z.centreY();
    const std::vector<uint8_t> a = frameAt(320, 240, x, y);
    QVERIFY(largestDifference(a, frameAt(320, 240, x + p, y - 3 * p)) <= 1);
    QVERIFY(largestDifference(a, frameAt(320, 240, x + p / 2, y)) > 50);
}

void TstLargeSpecimen::defocusBlursTheRelief()
{
    const LargeSpecimen specimen(kSeed);
    const auto sharpness = [](const std::vector<uint8_t> &f) {
        double sum = 0;
        for (size_t i = 3; i < f.size(); ++i) {
            sum += std::abs(int(f[i]) - int(f[i - 3]));
        }
        return sum / f.size();
    };
    // Sharp everywhere at focus 0, blurred far from it.
    const double inFocus = sharpness(render(specimen, 320, 240, 2, 40, 40, 0));
    QVERIFY(sharpness(render(specimen, 320, 240, 2, 40, 40, 60)) < 0.9 * inFocus);
    QVERIFY(sharpness(render(specimen, 320, 240, 2, 40, 40, 120)) < 0.6 * inFocus);
}

void TstLargeSpecimen::positionsBeyondTheRangeAreLimited_data()
{
    QTest::addColumn<int>("scene");
    QTest::addColumn<double>("given");
    QTest::addColumn<double>("limited");
    const double limit = sim::kStageLimit;
    for (int scene : { 0, 2 }) {
        const auto row = [&](const char *name, double given, double limited) {
            QTest::addRow("%s_scene%d", name, scene) << scene << given << limited;
        };
        row("huge", 1e300, limit);
        row("hugeNegative", -1e300, -limit);
        row("infinite", std::numeric_limits<double>::infinity(), limit);
        row("nan", std::numeric_limits<double>::quiet_NaN(), 0);
    }
}

// Whatever reaches the picture generator, it reads pixels within the stage's range.
void TstLargeSpecimen::positionsBeyondTheRangeAreLimited()
{
    QFETCH(int, scene);
    QFETCH(double, given);
    QFETCH(double, limited);
    const sim::Scene &s = scene == 0 ? static_cast<const sim::Scene &>(sim::Specimen::shared())
                                     : LargeSpecimen::shared();
    QCOMPARE(render(s, 64, 48, 2, given, -given), render(s, 64, 48, 2, limited, -limited));
}

namespace {

// The probe of sameBytesWhateverCameBefore: the scan's hash, made in a process of its own.
int printPathHash()
{
    std::printf("%016llx\n", static_cast<unsigned long long>(pathHash(LargeSpecimen(kSeed))));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--path-hash") == 0) {
        return printPathHash();
    }
    TstLargeSpecimen test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_largespecimen.moc"
