// The focus sweep a user gets with ORVANTA_SIM_FOCUS=sweep, which this test's environment sets
// before the simulated libraries load: the deep scene, its focus stepping through the heights by
// itself until a test control takes the focus over, in the USB cameras and the network camera.
#include <QtTest>

#include <atomic>

#include "deepchecks.h"
#include "deepscene.h"
#include "gesknam_sim.h"
#include "simcamera.h"

namespace {

// The tile column of the tilted plane (the field's left third, its height rising to the right)
// that is sharpest: where the focus is.
int sharpestPlaneColumn(const std::vector<uint8_t> &frame, QSize s)
{
    const std::vector<double> t = deepchecks::tenengrad(
        deepchecks::grey(frame.data(), s.width(), s.height(), strideOf(s.width())),
        s.width(),
        s.height());
    const int tw = s.width() / deepchecks::kTile;
    std::vector<double> column(20, 0.0);
    for (size_t k = 0; k < t.size(); ++k) {
        if (int(k) % tw < 20) {
            column[size_t(int(k) % tw)] += t[k];
        }
    }
    return int(std::max_element(column.begin(), column.end()) - column.begin());
}

// Generous: the frames of a 1920 x 1080 deep scene come slowly when every core is busy, and the
// sweep holds each step for more than a second.
constexpr int kFrameWaitMs = 60000;
constexpr int kSweepSeenMs = 120000;

std::atomic<int> g_netFrames { 0 };
void netCallback(unsigned event, unsigned, void *, GesknamEventExtra *)
{
    if (event == GESKNAM_EVENT_IMAGE) {
        ++g_netFrames;
    }
}

} // namespace

class TstSimFocusSweep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void focusSweepsByItself();
    void aTestControlEndsTheSweep();
    void networkCameraSweepsToo();

private:
    bool latest(std::vector<uint8_t> &frame);

    GKLibLoader m_loader;
    SimCamera m_cam;
    int m_pulledAfter = 0;
};

void TstSimFocusSweep::initTestCase()
{
    QVERIFY2(qgetenv("ORVANTA_SIM_FOCUS") == "sweep",
             "run with ORVANTA_SIM_FOCUS=sweep in the environment, as ctest does");
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
    // No reset: the library is as it loaded. The cooled camera at 1920 x 1080 sees the deep
    // scene's field pixel for pixel, streaming freely.
    QVERIFY(m_cam.open(0));
    QCOMPARE(g_lib->Geskcam_put_eSize(m_cam.handle(), 1), 0);
    g_lib->Geskcam_put_AutoExpoEnable(m_cam.handle(), 0);
    QVERIFY(m_cam.start());
}

// A frame made after the one pulled before. The first one waits for the deep scene to build its
// blur levels, which takes many seconds on a loaded machine.
bool TstSimFocusSweep::latest(std::vector<uint8_t> &frame)
{
    const QSize s = m_cam.size();
    frame.assign(strideOf(s.width()) * size_t(s.height()), 0);
    unsigned w = 0, h = 0;
    const int seen = m_pulledAfter;
    if (!waitFor([&] { return m_cam.events().count(GESKCAM_EVENT_IMAGE) > seen; }, kFrameWaitMs)) {
        return false;
    }
    m_pulledAfter = m_cam.events().count(GESKCAM_EVENT_IMAGE);
    return g_lib->Geskcam_PullImage(m_cam.handle(), frame.data(), 24, &w, &h) == 0;
}

void TstSimFocusSweep::focusSweepsByItself()
{
    const QSize s = m_cam.size();
    std::vector<uint8_t> frame;
    QVERIFY(latest(frame));
    // The deep scene: its step's low side, at height -70, lies under the field's column 1400.
    std::vector<uint8_t> rgb(strideOf(s.width()) * size_t(s.height()));
    std::vector<float> depth(size_t(s.width()) * s.height());
    QCOMPARE(SimUsb_RenderTruth(SimUsb_Serial(m_cam.device().id),
                                rgb.data(),
                                int(strideOf(s.width())),
                                depth.data(),
                                s.width()),
             0);
    QCOMPARE(depth[size_t(200) * s.width() + 1400], -70.0f);
    // The sharp part walks along the plane, one step of the sweep about every second: seen moving
    // onto three different columns within a few steps. (Which way it runs is not checked: a loaded
    // machine may catch a frame mid-move or at the sweep's turn, where the column goes back.)
    QList<int> bands { sharpestPlaneColumn(frame, s) };
    qInfo("first sharpest plane column: %d", bands[0]);
    QString seen;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            if (!latest(frame)) {
                return false;
            }
            const int column = sharpestPlaneColumn(frame, s);
            seen += QString(" %1@%2").arg(column).arg(m_cam.events().count(GESKCAM_EVENT_IMAGE));
            if (column != bands.last()) {
                bands.append(column);
            }
            return QSet<int>(bands.begin(), bands.end()).size() >= 3;
        }(),
        qPrintable(seen),
        kSweepSeenMs);
    QStringList columns;
    for (int b : bands) {
        columns << QString::number(b);
    }
    qInfo("sharpest plane columns: %s", qPrintable(columns.join(' ')));
}

void TstSimFocusSweep::aTestControlEndsTheSweep()
{
    const QSize s = m_cam.size();
    // Focus 8 is the height of the plane at column 337, in the middle of tile column 10.
    SimUsb_SetFocus(8);
    const int before = m_cam.events().count(GESKCAM_EVENT_IMAGE);
    QVERIFY(waitFor([&] { return m_cam.events().count(GESKCAM_EVENT_IMAGE) > before + 1; },
                    kFrameWaitMs));
    std::vector<uint8_t> frame;
    QVERIFY(latest(frame));
    QCOMPARE(sharpestPlaneColumn(frame, s), 10);
    // A reset returns to the smear, whose height is within 30 of 0 everywhere.
    m_cam.close();
    SimUsb_Reset();
    QVERIFY(m_cam.open(0));
    std::vector<uint8_t> rgb(strideOf(s.width()) * size_t(s.height()));
    std::vector<float> depth(size_t(s.width()) * s.height());
    QCOMPARE(SimUsb_RenderTruth(SimUsb_Serial(m_cam.device().id),
                                rgb.data(),
                                int(strideOf(s.width())),
                                depth.data(),
                                s.width()),
             0);
    QVERIFY(std::all_of(depth.begin(), depth.end(), [](float z) { return std::fabs(z) <= 30; }));
}

void TstSimFocusSweep::networkCameraSweepsToo()
{
    QCOMPARE(g_lib->Gesknam_Init(&netCallback, nullptr), 0);
    GesknamDevice devices[GESKNAM_MAX];
    QTRY_COMPARE_WITH_TIMEOUT(g_lib->Gesknam_Enum(devices, GESKNAM_MAX), 1u, 60000);
    const HGesknam h = g_lib->Gesknam_Open(&devices[0]);
    QVERIFY(h);
    // Closed on every way out, so that a failed check leaves no camera streaming into the exit.
    struct Closer
    {
        HGesknam h;
        ~Closer()
        {
            g_lib->Gesknam_Close(h);
            g_lib->Gesknam_Fini();
        }
    } closer { h };
    QCOMPARE(g_lib->Gesknam_StartPullModeWithCallback(h, nullptr), 0);
    const QSize s(1920, 1080);
    std::vector<uint8_t> frame(strideOf(s.width()) * size_t(s.height()));
    int pulledAfter = 0;
    const auto pull = [&] {
        int w = 0, hh = 0;
        const int seen = pulledAfter;
        if (!waitFor([&] { return g_netFrames > seen; }, kFrameWaitMs)) {
            return false;
        }
        pulledAfter = g_netFrames;
        return true && g_lib->Gesknam_PullImage(h, frame.data(), 24, &w, &hh) == 0 && w == 1920;
    };
    // Its 1920 x 1080 frames see the same field of the deep scene as the cooled USB camera's.
    QVERIFY(pull());
    const int first = sharpestPlaneColumn(frame, s);
    // Tried once a frame: QTRY's macros evaluate their condition again after it held, and a second
    // pull can find the sweep back at the first plane.
    QVERIFY(waitFor([&] { return pull() && sharpestPlaneColumn(frame, s) != first; }, kSweepSeenMs));
    SimNet_SetFocus(8);
    const int before = g_netFrames;
    QVERIFY(waitFor([&] { return g_netFrames > before + 1; }, kFrameWaitMs));
    QVERIFY(pull());
    QCOMPARE(sharpestPlaneColumn(frame, s), 10);
}

QTEST_GUILESS_MAIN(TstSimFocusSweep)
#include "tst_simfocussweep.moc"
