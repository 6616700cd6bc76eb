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

bool TstSimFocusSweep::latest(std::vector<uint8_t> &frame)
{
    const QSize s = m_cam.size();
    frame.assign(strideOf(s.width()) * size_t(s.height()), 0);
    unsigned w = 0, h = 0;
    return waitFor([&] { return m_cam.events().count(GESKCAM_EVENT_IMAGE) > 0; }, 20000)
        && g_lib->Geskcam_PullImage(m_cam.handle(), frame.data(), 24, &w, &h) == 0;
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
    // twice, the same way, within a few seconds.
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
            return bands.size() >= 3;
        }(),
        qPrintable(seen),
        8000);
    qInfo("sharpest plane columns: %d %d %d", bands[0], bands[1], bands[2]);
    QVERIFY2((bands[0] < bands[1] && bands[1] < bands[2])
                 || (bands[0] > bands[1] && bands[1] > bands[2]),
             qPrintable(QString("columns %1 %2 %3").arg(bands[0]).arg(bands[1]).arg(bands[2])));
}

void TstSimFocusSweep::aTestControlEndsTheSweep()
{
    const QSize s = m_cam.size();
    // Focus 8 is the height of the plane at column 337, in the middle of tile column 10.
    SimUsb_SetFocus(8);
    const int before = m_cam.events().count(GESKCAM_EVENT_IMAGE);
    QVERIFY(waitFor([&] { return m_cam.events().count(GESKCAM_EVENT_IMAGE) > before + 1; }));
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
    QTRY_COMPARE(g_lib->Gesknam_Enum(devices, GESKNAM_MAX), 1u);
    const HGesknam h = g_lib->Gesknam_Open(&devices[0]);
    QVERIFY(h);
    QCOMPARE(g_lib->Gesknam_StartPullModeWithCallback(h, nullptr), 0);
    const QSize s(1920, 1080);
    std::vector<uint8_t> frame(strideOf(s.width()) * size_t(s.height()));
    const auto pull = [&] {
        int w = 0, hh = 0;
        return waitFor([] { return g_netFrames > 0; }, 20000)
            && g_lib->Gesknam_PullImage(h, frame.data(), 24, &w, &hh) == 0 && w == 1920;
    };
    // Its 1920 x 1080 frames see the same field of the deep scene as the cooled USB camera's.
    QVERIFY(pull());
    const int first = sharpestPlaneColumn(frame, s);
    QTRY_VERIFY_WITH_TIMEOUT(pull() && sharpestPlaneColumn(frame, s) != first, 8000);
    SimNet_SetFocus(8);
    const int before = g_netFrames;
    QVERIFY(waitFor([&] { return g_netFrames > before + 1; }));
    QVERIFY(pull());
    QCOMPARE(sharpestPlaneColumn(frame, s), 10);
    g_lib->Gesknam_Close(h);
    g_lib->Gesknam_Fini();
}

QTEST_GUILESS_MAIN(TstSimFocusSweep)
#include "tst_simfocussweep.moc"
