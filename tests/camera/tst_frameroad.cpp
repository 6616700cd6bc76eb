// The road of a frame through the camera base: shown in the current view, served to a pending
// snapshot and quick save, and written by the network library's video writer while recording.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>
#include <vector>

#include "fakecamera.h"
#include "gkexiv2manager.h"
#include "gkimageview.h"
#include "gklibloader.h"
#include "gkmeasuremanager.h"
#include "gkpresentwidget.h"
#include "gkrect.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "testsettings.h"
#include "videofacts.h"

namespace {

// Records what the camera asks of the main window and hands out the names a test queues.
class TestHost : public GkViewHost
{
public:
    // The host installs itself for as long as it lives and withdraws on destruction, so that the
    // camera code is not left with a pointer to a dead host.
    TestHost() { install(this); }
    ~TestHost() override { install(nullptr); }
    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return QString(); }
    void setLastFolder(QString const &) override { }
    // Counts the request even when no name is queued. An empty queue gives an empty name, which is
    // how a test plays a user who chose no file.
    QString getSaveFileName(bool video) override
    {
        ++(video ? videoNames : imageNames);
        return names.isEmpty() ? QString() : names.takeFirst();
    }
    bool withLayer() const override { return layer; }
    GkView *currentView() const override { return current; }
    double getResolution() const override { return resolution; }
    void endProcessing() override { ++processingEnded; }

    QStringList names;
    bool layer = false;
    double resolution = 0.0;
    GkView *current = nullptr;
    int imageNames = 0;
    int videoNames = 0;
    int processingEnded = 0;
};

// A frame sink that keeps a copy of what it is handed, holding the frames or not.
class KeepingSink : public GkFrameSink
{
public:
    // The flag belongs to the base class. It decides whether the camera counts as processing while
    // the sink is attached, and whether frames are handed to pushFrame at all.
    explicit KeepingSink(bool holds) { m_bHoldsFrames = holds; }
    // Copies the frame with its row padding, since the buffer belongs to the caller and may be
    // overwritten once this returns.
    void pushFrame(void *data, int width, int height, int channelBits) override
    {
        const auto *bytes = static_cast<const unsigned char *>(data);
        frames.emplace_back(bytes, bytes + GkCamera::frameBytes(width, height));
        sizes.append(QSize(width, height));
        bits.append(channelBits);
    }

    std::vector<std::vector<unsigned char>> frames;
    QList<QSize> sizes;
    QList<int> bits;
};

// A frame of 24-bit pixels in rows padded to 4 bytes; each pixel tells where it is, the padding
// bytes are 0xEE.
std::vector<unsigned char> makeFrame(int width, int height, unsigned char seed = 0)
{
    // Rows are wider than their pixels where three bytes a pixel do not come to a multiple of 4:
    // 66 pixels are 198 bytes in a row of 200. Reading with the wrong stride would shift the
    // pattern and be noticed.
    const int stride = GkCamera::frameStride(width);
    std::vector<unsigned char> frame(size_t(stride) * size_t(height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char *p = &frame[size_t(y) * stride + size_t(x) * 3];
            // The first byte follows the column, the second the row, and the seed tells frames
            // apart. Pixel (5, 3) with seed 0 becomes 15, 15, 100; larger sums wrap at 256.
            p[0] = static_cast<unsigned char>(x * 3 + seed);
            p[1] = static_cast<unsigned char>(y * 5);
            p[2] = static_cast<unsigned char>(100 + seed);
        }
    }
    return frame;
}

// Compares the pixels row by row and leaves out the padding, which the image need not have kept.
// Format and size are checked first, because the row addresses and lengths below rely on them.
bool sameAsFrame(const QImage &image, const std::vector<unsigned char> &frame, int w, int h)
{
    if (image.format() != QImage::Format_RGB888 || image.width() != w || image.height() != h) {
        return false;
    }
    const int stride = GkCamera::frameStride(w);
    for (int y = 0; y < h; ++y) {
        if (std::memcmp(image.constScanLine(y), &frame[size_t(y) * stride], size_t(w) * 3) != 0) {
            return false;
        }
    }
    return true;
}

// Adds a rectangle from (4, 4) to (40, 30), so its top edge covers (20, 4) while (30, 20) lies
// inside, away from the edges. quickSave probes these two points.
GkShape *addRect(GkMeasureManager *manager)
{
    auto *shape = new GkRect;
    shape->setPt(0, QPointF(4, 4));
    shape->setPt(1, QPointF(40, 30));
    manager->addShape(shape);
    return shape;
}

} // namespace

class TstFrameRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showInCurrentView();
    void snapshotIsDeepCopy();
    void quickSave_data();
    void quickSave();
    void quickSaveNotFromImageView();
    void quickSaveWithoutName();
    void recordFramesOfOpenedSize();
    void recordingNotStarted_data();
    void recordingNotStarted();
    void failedWriteEndsAsFailure();
    void unfinishedFileEndsAsFailure();
    void frameRoad_data();
    void frameRoad();

private:
    GKLibLoader m_loader;
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<TestHost> m_host;
    QScopedPointer<FakeCamera> m_camera;
};

// Loads the network library once, before the first test; recording goes through it. A failure here
// makes QtTest skip the test functions.
void TstFrameRoad::initTestCase()
{
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
}

// Gives each test, and each data row, its own settings, folder, host and camera. The settings come
// first because opening the fake camera loads its parameters.
void TstFrameRoad::init()
{
    m_settings.reset(new TemporarySettings);
    m_dir.reset(new QTemporaryDir);
    m_host.reset(new TestHost);
    m_camera.reset(new FakeCamera);
    QCOMPARE(m_camera->openDevice(), 0);
    m_camera->m_clock.start();
}

// Runs after a failed test too, which may have returned in the middle of a recording. So the
// recording is stopped first, while its folder still exists, and the rest goes in the reverse
// order of init.
void TstFrameRoad::cleanup()
{
    m_camera->stopRec();
    m_camera.reset();
    m_host.reset();
    m_dir.reset();
    m_settings.reset();
}

void TstFrameRoad::showInCurrentView()
{
    const auto frame = makeFrame(6, 4);
    GkVideoView live(true);
    m_host->current = &live;
    m_camera->doImageShow(const_cast<unsigned char *>(frame.data()), 6, 4);
    // The live canvas shows the frame's bytes as RGB.
    QCOMPARE(live.getFrameSize(), QSize(6, 4));
    // Column 5 gives 5 * 3 = 15, row 3 gives 3 * 5 = 15, and the third byte is 100 with seed 0.
    // The distinct third value would reveal swapped red and blue.
    QCOMPARE(live.m_pCanvas->getImageValue(5, 3), qRgb(15, 15, 100));

    // An image view is never overwritten by the live picture.
    GkImageView snapshot(true);
    QImage white(6, 4, QImage::Format_RGB888);
    // White differs from the frame's pixel at (5, 3), so an overwritten picture could not pass
    // unnoticed.
    white.fill(Qt::white);
    snapshot.present(white);
    m_host->current = &snapshot;
    m_camera->doImageShow(const_cast<unsigned char *>(frame.data()), 6, 4);
    QCOMPARE(snapshot.m_pCanvas->getImageValue(5, 3), qRgb(255, 255, 255));

    // Without a current view the frame has nowhere to go, and the call has to return without
    // touching one.
    m_host->current = nullptr;
    m_camera->doImageShow(const_cast<unsigned char *>(frame.data()), 6, 4);
}

// Follows one snapshot request: no signal before m_bCapture is set, one signal after it, and none
// for the next frame, because serving the request clears the flag.
void TstFrameRoad::snapshotIsDeepCopy()
{
    QSignalSpy captured(m_camera.data(), &GkCamera::imageCaptured);
    auto frame = makeFrame(5, 3); // rows of 15 bytes padded to 16
    m_camera->doImageSnap(frame.data(), 5, 3);
    QCOMPARE(captured.size(), 0); // nothing pending

    m_camera->m_bCapture = true;
    m_camera->doImageSnap(frame.data(), 5, 3);
    QCOMPARE(captured.size(), 1);
    QVERIFY(!m_camera->m_bCapture);
    const auto original = frame;
    // Clears the source after the signal. An image that merely wrapped the camera's buffer would
    // now be black and differ from the copy taken before.
    std::fill(frame.begin(), frame.end(), 0);
    const QImage image = captured.at(0).at(0).value<QImage>();
    QVERIFY(sameAsFrame(image, original, 5, 3));

    m_camera->doImageSnap(frame.data(), 5, 3);
    QCOMPARE(captured.size(), 1); // the request is served once
}

void TstFrameRoad::quickSave_data()
{
    // When layer is true, shapes are to be stored beside the picture, otherwise drawn into it. A
    // storedResolution of 0 means that no stored data is expected in the file, not that a zero is
    // stored.
    QTest::addColumn<bool>("layer");
    QTest::addColumn<int>("snapIndex");
    QTest::addColumn<int>("storedShapes");
    QTest::addColumn<double>("storedResolution");
    QTest::addColumn<bool>("burnt");

    // Preview index 1 has a ratio of 0.5, snapshot index 2 one of 2.0: four times the pixels a
    // metre.
    QTest::addRow("sameResolutionLayer") << true << 1 << 1 << 5000.0 << false;
    QTest::addRow("sameResolutionBurnt") << false << 1 << 0 << 0.0 << true;
    QTest::addRow("otherResolutionLayer") << true << 2 << 0 << 20000.0 << false;
    QTest::addRow("otherResolutionNoLayer") << false << 2 << 0 << 20000.0 << false;
}

// Sends one frame through doQuickSave and reads the file back twice: as pixels, to see whether the
// rectangle was drawn in, and through GkExiv2Manager, for the shapes and the resolution stored
// with it.
void TstFrameRoad::quickSave()
{
    QFETCH(bool, layer);
    QFETCH(int, snapIndex);
    QFETCH(int, storedShapes);
    QFETCH(double, storedResolution);
    QFETCH(bool, burnt);

    GkVideoView live(true);
    // The same size as the frame below, so the rectangle's coordinates are pixels of the saved
    // picture.
    live.setInitSize(64, 48);
    GkShape *shape = addRect(live.getMManager());
    // Focus is set so that the end of the test can see whether saving changed the live shape.
    shape->m_bFocus = true;
    m_host->current = &live;
    m_host->layer = layer;
    m_host->resolution = 5000.0;
    // PNG keeps pixels exactly, which the comparisons of single pixels below depend on.
    const QString path = m_dir->filePath("quick.png");
    m_host->names << path;
    m_camera->m_curParam.PreviewResolution.value = 1;
    m_camera->m_curParam.SnapResolution.value = snapIndex;
    m_camera->m_ratios = { { 1u, 0.5 }, { 2u, 2.0 } };

    const auto frame = makeFrame(64, 48);
    const auto original = frame;
    m_camera->m_bQuickSave = true;
    m_camera->doQuickSave(const_cast<unsigned char *>(frame.data()), 64, 48);
    // The frame is saved as it stands: burning the shapes in leaves the camera's buffer alone.
    QVERIFY(frame == original);
    QVERIFY(!m_camera->m_bQuickSave);
    QCOMPARE(m_host->imageNames, 1);

    QImage saved(path);
    QCOMPARE(saved.size(), QSize(64, 48));
    // The same frame without any shape, as the reference for both probes: the edge pixel differs
    // from it when the shape was burnt in, the inner one never does.
    const QImage expected = GkCamera::createImage(frame.data(), 64, 48, QImage::Format_RGB888);
    // The rectangle's edge runs through (20, 4).
    QCOMPARE(saved.pixel(20, 4) != expected.pixel(20, 4), burnt);
    QCOMPARE(saved.pixel(30, 20), expected.pixel(30, 20));

    double resolution = 0.0;
    GkExiv2Manager::LoadStatus status = GkExiv2Manager::LS_NONE;
    const QList<GkShape *> shapes
        = GkExiv2Manager::sharedInstance()->load(path, resolution, &status);
    QCOMPARE(shapes.size(), storedShapes);
    // The loaded shapes are separate objects that belong to the caller; the live view's own shape
    // is not among them.
    qDeleteAll(shapes);
    if (storedResolution > 0.0) {
        QCOMPARE(status, GkExiv2Manager::LS_LOADED);
        QCOMPARE(resolution, storedResolution);
    } else {
        QCOMPARE(status, GkExiv2Manager::LS_NONE);
    }
    // The live view keeps its shape as it was.
    QCOMPARE(live.getMManager()->getShapeListRef().size(), 1);
    QVERIFY(shape->m_bFocus);
}

// A name is queued and the request is pending, so the image view is the one thing that can hold
// the save back. It must do so before a name is asked for.
void TstFrameRoad::quickSaveNotFromImageView()
{
    GkImageView snapshot(true);
    m_host->current = &snapshot;
    m_host->names << m_dir->filePath("never.png");
    const auto frame = makeFrame(8, 8);
    m_camera->m_bQuickSave = true;
    m_camera->doQuickSave(const_cast<unsigned char *>(frame.data()), 8, 8);
    QCOMPARE(m_host->imageNames, 0);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

void TstFrameRoad::quickSaveWithoutName()
{
    GkVideoView live(true);
    m_host->current = &live;
    const auto frame = makeFrame(8, 8);
    // Calls the saving step directly, past the m_bQuickSave flag. The host is asked once, has no
    // name to give, and no file may appear.
    m_camera->quickSaveFrame(GkCamera::createImage(frame.data(), 8, 8, QImage::Format_RGB888));
    QCOMPARE(m_host->imageNames, 1);
    QVERIFY(QDir(m_dir->path()).isEmpty());
}

// Takes a recording from the first click to the finished file: doRecVideo starts it, doImageRecord
// feeds it, and a second doRecVideo ends it. The file is then read back to count what was really
// written.
void TstFrameRoad::recordFramesOfOpenedSize()
{
    QSignalSpy started(m_camera.data(), &GkCamera::startedRecVideo);
    QSignalSpy stopped(m_camera.data(), &GkCamera::stopedRecVideo);
    const QString path = m_dir->filePath("clip.mp4");
    m_host->names << path;
    // No device delivers frames here from which a rate could be measured, so the test sets one
    // before the recording starts.
    m_camera->m_fAvgFps = 25.0f;

    // Rows of 66 pixels are 198 bytes, padded to 200.
    m_camera->doRecVideo(66, 50);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 0);
    QVERIFY(m_camera->isRecording());
    QCOMPARE(m_host->videoNames, 1);
    QVERIFY(!m_camera->recordInfo().isEmpty());

    for (unsigned char i = 0; i < 4; ++i) {
        auto frame = makeFrame(66, 50, i * 40);
        m_camera->doImageRecord(frame.data(), 66, 50, GkCamera::captureClockMs());
    }
    // A frame of another size is left out and does not end the recording.
    auto small = makeFrame(32, 24);
    m_camera->doImageRecord(small.data(), 32, 24, GkCamera::captureClockMs());
    QVERIFY(m_camera->isRecording());
    auto last = makeFrame(66, 50, 200);
    m_camera->doImageRecord(last.data(), 66, 50, GkCamera::captureClockMs());
    QCOMPARE(stopped.size(), 0);

    // The second click stops it and names the file.
    m_camera->doRecVideo(66, 50);
    QVERIFY(!m_camera->isRecording());
    QVERIFY(!m_camera->recordHandle());
    // The second click counts as a stop and must not report another start.
    QCOMPARE(started.size(), 1);
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped.at(0).at(0).toInt(), 0);
    QCOMPARE(stopped.at(0).at(1).toString(), path);
    QVERIFY(m_camera->recordInfo().isEmpty());

    const VideoFacts facts = readVideo(path);
    QVERIFY(facts.opened);
    // Four frames from the loop and one after the small frame make 5; the 32 by 24 frame is
    // missing from the count.
    QCOMPARE(facts.frames, 5);
    QCOMPARE(facts.width, 66);
    QCOMPARE(facts.height, 50);
}

void TstFrameRoad::recordingNotStarted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("startedSignals");

    // Without a name the main window has warned already; nothing else is reported.
    QTest::addRow("noName") << QString() << 0;
    // The folder "missing" is never created, so a name is given but the file cannot be opened.
    // This is reported by a start signal with code 1.
    QTest::addRow("folderMissing") << "missing/clip.mp4" << 1;
}

void TstFrameRoad::recordingNotStarted()
{
    QFETCH(QString, name);
    QFETCH(int, startedSignals);

    QSignalSpy started(m_camera.data(), &GkCamera::startedRecVideo);
    QSignalSpy stopped(m_camera.data(), &GkCamera::stopedRecVideo);
    if (!name.isEmpty()) {
        m_host->names << m_dir->filePath(name);
    }
    m_camera->doRecVideo(66, 50);
    QCOMPARE(started.size(), startedSignals);
    if (startedSignals > 0) {
        QCOMPARE(started.at(0).at(0).toInt(), 1);
    }
    QVERIFY(!m_camera->isRecording());
    QVERIFY(!m_camera->recordHandle());
    // Stopping when nothing runs must stay silent: a recording that never started has no end to
    // report.
    m_camera->stopRec();
    QCOMPARE(stopped.size(), 0);
}

// Here the writer fails during a frame. The camera has to end the recording by itself, report a
// non-zero code with the file's name and let go of the handle.
void TstFrameRoad::failedWriteEndsAsFailure()
{
    QSignalSpy stopped(m_camera.data(), &GkCamera::stopedRecVideo);
    const QString path = m_dir->filePath("cut.mp4");
    m_host->names << path;
    m_camera->doRecVideo(66, 50);
    QVERIFY(m_camera->isRecording());
    auto frame = makeFrame(66, 50);
    m_camera->doImageRecord(frame.data(), 66, 50, GkCamera::captureClockMs());

    // The writer goes away under the camera: its next write is refused.
    QCOMPARE(g_lib->Gesknam_CloseVideo(m_camera->recordHandle()), 0);
    m_camera->doImageRecord(frame.data(), 66, 50, GkCamera::captureClockMs());
    QCOMPARE(stopped.size(), 1);
    QVERIFY(stopped.at(0).at(0).toInt() != 0);
    QCOMPARE(stopped.at(0).at(1).toString(), path);
    QVERIFY(!m_camera->isRecording());
    QVERIFY(!m_camera->recordHandle());

    // A further frame and a stop after the failure must change nothing, so that the end is
    // reported once.
    m_camera->doImageRecord(frame.data(), 66, 50, GkCamera::captureClockMs());
    m_camera->stopRec();
    QCOMPARE(stopped.size(), 1);
}

// Differs from the failed write in that no frame follows the loss of the writer: the error first
// shows when the stop tries to finish the file.
void TstFrameRoad::unfinishedFileEndsAsFailure()
{
    QSignalSpy stopped(m_camera.data(), &GkCamera::stopedRecVideo);
    const QString path = m_dir->filePath("unfinished.mp4");
    m_host->names << path;
    m_camera->doRecVideo(66, 50);
    QVERIFY(m_camera->isRecording());
    // The writer is gone when the recording is stopped: the file was not finished by it.
    QCOMPARE(g_lib->Gesknam_CloseVideo(m_camera->recordHandle()), 0);
    m_camera->doRecVideo(66, 50);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(stopped.at(0).at(0).toInt() != 0);
    QCOMPARE(stopped.at(0).at(1).toString(), path);
    QVERIFY(!m_camera->recordHandle());
}

// A row pairs a kind of sink with a road and says where the frame must land: written to the file,
// shown live, pushed to the sink or taken as the snapshot.
void TstFrameRoad::frameRoad_data()
{
    QTest::addColumn<int>(
        "sinkKind"); // 0 none, 1 one that lets the frames go by, 2 one that holds them
    QTest::addColumn<int>("road");
    QTest::addColumn<int>("recorded");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("pushed");
    QTest::addColumn<bool>("snapped");
    const int whole = int(GkFrameRoad::Whole);
    QTest::addRow("wholeNoSink") << 0 << whole << 1 << true << 0 << true;
    // A sink that does not hold the frames changes nothing against the row before, and
    // deliverFrame does not push to it either.
    QTest::addRow("wholeSinkLetsGo") << 1 << whole << 1 << true << 0 << true;
    // A holding sink takes the frame in place of the file and the snapshot; the live view still
    // shows it.
    QTest::addRow("wholeSinkHolds") << 2 << whole << 0 << true << 1 << false;
    QTest::addRow("recordOnly") << 1 << int(GkFrameRoad::RecordOnly) << 1 << false << 0 << false;
    QTest::addRow("recordOnlySinkHolds")
        << 2 << int(GkFrameRoad::RecordOnly) << 0 << false << 0 << false;
    // This frame counts as written already, so it must not reach the file a second time; the rest
    // of the road is as for a whole one.
    QTest::addRow("alreadyRecorded") << 0 << int(GkFrameRoad::Recorded) << 0 << true << 0 << true;
    QTest::addRow("alreadyRecordedSinkHolds")
        << 2 << int(GkFrameRoad::Recorded) << 0 << true << 1 << false;
}

// One frame down the camera's one road: into the file, onto the live view, into the sink that
// holds the frames, or else to the pending snapshot; each read back where it landed.
void TstFrameRoad::frameRoad()
{
    QFETCH(int, sinkKind);
    QFETCH(int, road);
    QFETCH(int, recorded);
    QFETCH(bool, shown);
    QFETCH(int, pushed);
    QFETCH(bool, snapped);
    KeepingSink sink(sinkKind == 2);
    if (sinkKind != 0) {
        m_camera->attachSink(&sink);
    }
    // Detaches the sink on every way out, including the early return of a failed check. The guard
    // is declared after the sink and so runs before the sink is destroyed.
    const auto detach = qScopeGuard([this] { m_camera->attachSink(nullptr); });
    QCOMPARE(m_camera->isProcessing(), sinkKind == 2);
    GkVideoView live(true);
    m_host->current = &live;
    const QString path = m_dir->filePath("road.mp4");
    m_host->names << path;
    m_camera->m_fAvgFps = 25.0f;
    // A recording runs and a snapshot is pending in every row, so a zero count or a missing signal
    // comes from the sink and the road, not from the lack of a request.
    m_camera->doRecVideo(66, 50);
    QVERIFY(m_camera->isRecording());
    QSignalSpy captured(m_camera.data(), &GkCamera::imageCaptured);
    m_camera->m_bCapture = true;

    auto frame = makeFrame(66, 50, 30);
    const auto original = frame;
    m_camera->deliverFrame(frame.data(), 66, 50, GkCamera::captureClockMs(), GkFrameRoad(road));

    QCOMPARE(m_camera->recordedFrames(), unsigned(recorded));
    QCOMPARE(live.getFrameSize() == QSize(66, 50), shown);
    if (shown) {
        // With seed 30, the last pixel is 65 * 3 + 30 = 225, 49 * 5 = 245 and 100 + 30 = 130.
        // Being the last one, it also shows that the padded rows were followed to the end.
        QCOMPARE(live.m_pCanvas->getImageValue(65, 49), qRgb(225, 245, 130));
    }
    QCOMPARE(int(sink.frames.size()), pushed);
    if (pushed) {
        QCOMPARE(sink.sizes.first(), QSize(66, 50));
        QCOMPARE(sink.bits.first(), kGkFrameChannelBits);
        // Compares the padding bytes too, since the sink is handed the frame as it lies in memory.
        QVERIFY(sink.frames.front() == original);
    }
    QCOMPARE(captured.size(), snapped ? 1 : 0);
    if (snapped) {
        QVERIFY(sameAsFrame(captured.at(0).at(0).value<QImage>(), original, 66, 50));
    }
    // A request that was not served stays pending for a later frame instead of being lost.
    QCOMPARE(m_camera->m_bCapture, !snapped);
    // The view is local to this function while the host lives until cleanup, so the pointer is
    // cleared before the view goes.
    m_host->current = nullptr;
}

QTEST_MAIN(TstFrameRoad)
#include "tst_frameroad.moc"
