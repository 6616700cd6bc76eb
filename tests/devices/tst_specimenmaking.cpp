// The cell smear is made tile by tile on worker threads while the first frames are already asked
// for: a frame made while it is in the making is byte for byte the frame made after, whatever part
// of the specimen it reads, at any binning, in focus or not; and the whole specimen, every level
// and copy of it, keeps the bytes it had before it was made this way.
#include <QtTest>

#include <cstring>
#include <thread>
#include <vector>

#include "digest.h"
#include "picture.h"
#include "specimen.h"

namespace {

struct Shot
{
    const char *name;
    sim::PictureSettings settings;
};

std::vector<Shot> shots()
{
    const auto make = [](int width, int height, int binning) {
        sim::PictureSettings s;
        s.width = width;
        s.height = height;
        s.binning = binning;
        s.sensorWidth = 3840;
        s.sensorHeight = 2160;
        return s;
    };
    std::vector<Shot> list;
    // The first stream's frame, at the stage's start.
    list.push_back({ "default1080", make(1920, 1080, 2) });
    list.push_back({ "full4K", make(3840, 2160, 1) });
    // Tiles the making reaches last, at a whole offset of the binning-2 level.
    Shot far { "lastTiles", make(640, 480, 2) };
    far.settings.stageX = 2600;
    far.settings.stageY = 3000;
    list.push_back(far);
    // Across the specimen's wrap, where the first rows read its last tiles.
    Shot wrapped { "acrossTheWrap", make(800, 600, 2) };
    wrapped.settings.stageX = -300;
    wrapped.settings.stageY = -200;
    list.push_back(wrapped);
    Shot fractional { "fractionalStage", make(960, 540, 2) };
    fractional.settings.stageX = 11.5;
    fractional.settings.stageY = 7.25;
    list.push_back(fractional);
    list.push_back({ "binning3", make(1280, 720, 3) });
    Shot skip { "skipping", make(960, 540, 2) };
    skip.settings.skip = true;
    list.push_back(skip);
    Shot defocused { "defocused", make(960, 540, 2) };
    defocused.settings.focus = 70;
    list.push_back(defocused);
    return list;
}

struct Frame
{
    std::vector<uint8_t> bytes;
    double luma = 0;
};

Frame render(const sim::PictureSettings &s)
{
    Frame f;
    const size_t stride = sim::paddedStride(s.width);
    f.bytes.assign(stride * static_cast<size_t>(s.height), 0);
    sim::PictureStats stats;
    stats.wantHistogram = true;
    sim::renderPicture(sim::Specimen::shared(), s, f.bytes.data(), stride, &stats);
    f.luma = stats.luma;
    return f;
}

// Every shot on a thread of its own, all at once (a thread keeps nothing of frames it did not
// make).
std::vector<Frame> renderAll(const std::vector<Shot> &list)
{
    std::vector<Frame> frames(list.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < list.size(); ++i) {
        threads.emplace_back([&, i] { frames[i] = render(list[i].settings); });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    return frames;
}

} // namespace

class TstSpecimenMaking : public QObject
{
    Q_OBJECT

private slots:
    void framesWhileMakingAsAfter();
    void wholeSpecimenKeepsItsBytes();
};

void TstSpecimenMaking::framesWhileMakingAsAfter()
{
    // Nothing in this process asked for the specimen before: this starts making it.
    const sim::Specimen &specimen = sim::Specimen::shared();
    const bool madeBefore = specimen.made();
    const std::vector<Shot> list = shots();
    const std::vector<Frame> during = renderAll(list);
    QVERIFY(specimen.made());
    const std::vector<Frame> after = renderAll(list);
    for (size_t i = 0; i < list.size(); ++i) {
        QVERIFY2(during[i].bytes == after[i].bytes, list[i].name);
        QCOMPARE(during[i].luma, after[i].luma);
    }
    if (madeBefore) {
        QSKIP("the specimen was made before the first frames were asked for");
    }
}

// Digests taken from the specimen as it was made before it was handed out tile by tile.
void TstSpecimenMaking::wholeSpecimenKeepsItsBytes()
{
    using sim::Specimen;
    const Specimen &specimen = Specimen::shared();
    Digest levels;
    for (int binning = 1; binning <= Specimen::kMaxBinning; ++binning) {
        const size_t size = static_cast<size_t>(Specimen::levelSize(binning));
        levels.add(specimen.level(binning), size * size * 3);
    }
    for (int phase = 1; phase < 4; ++phase) {
        const size_t size = static_cast<size_t>(Specimen::levelSize(2));
        levels.add(specimen.level(2, phase % 2, phase / 2), size * size * 3);
    }
    Digest copies;
    copies.add(specimen.blurNear(),
               static_cast<size_t>(Specimen::kBlurNearSize) * Specimen::kBlurNearSize * 3);
    copies.add(specimen.blurFar(),
               static_cast<size_t>(Specimen::kBlurFarSize) * Specimen::kBlurFarSize * 3);
    for (int y = 0; y < Specimen::kSize; y += Specimen::kHeightCell) {
        for (int x = 0; x < Specimen::kSize; x += Specimen::kHeightCell) {
            const float h = specimen.height(x, y);
            copies.add(&h, sizeof(h));
        }
    }
    copies.add(specimen.meanTransmission(), 3 * sizeof(double));
    QCOMPARE(levels.hex(), QByteArray("35e92b9d7d50320e"));
    QCOMPARE(copies.hex(), QByteArray("e07139749e3a4b02"));
}

QTEST_GUILESS_MAIN(TstSpecimenMaking)
#include "tst_specimenmaking.moc"
