// The scenes of the simulated USB cameras: the smear keeps its pictures, the deep scene answers
// with its ground truth.
#include <QCryptographicHash>
#include <QtTest>

#include "simcamera.h"

namespace {

constexpr int kCooledColour = 0;
constexpr int kMono = 1;
constexpr int kBasic = 2;

} // namespace

class TstUsbDeepScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void smearPicturesUnchanged_data();
    void smearPicturesUnchanged();

private:
    GKLibLoader m_loader;
    SimCamera *m_cam = nullptr;
    std::vector<uint8_t> m_frame;
};

void TstUsbDeepScene::initTestCase()
{
    QVERIFY(m_loader.initLoader(GK_APP_OUTPUT_DIR));
}

void TstUsbDeepScene::init()
{
    SimUsb_Reset();
    SimUsb_SetStepMode(1);
    m_cam = new SimCamera;
}

void TstUsbDeepScene::cleanup()
{
    delete m_cam;
    m_cam = nullptr;
}

void TstUsbDeepScene::smearPicturesUnchanged_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("sizeIndex");
    QTest::addColumn<double>("focus");
    QTest::addColumn<QPointF>("stage");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<int>("hue");
    QTest::addColumn<bool>("autoExposure");
    QTest::addColumn<QByteArray>("sha1"); // of the first two frames after the start

    QTest::addRow("cooled1080InFocus")
        << kCooledColour << 1 << 0.0 << QPointF(0, 0) << false << false << 0 << false
        << QByteArray("d71edaddfc56d07cd3d638033a66ba613d0a889a");
    QTest::addRow("cooled1080DefocusedFlipped")
        << kCooledColour << 1 << 70.0 << QPointF(100, 37) << true << false << 0 << false
        << QByteArray("cd76a51000c7839328221895bfe7fe07496a4104");
    QTest::addRow("cooled720Binning3")
        << kCooledColour << 2 << -45.0 << QPointF(-300, 5000) << false << false << 0 << true
        << QByteArray("518e23431f2ff7ec3dc6662543b1ab81822b63da");
    QTest::addRow("cooled1080Skip")
        << kCooledColour << 1 << 95.0 << QPointF(3, 3) << false << true << 0 << false
        << QByteArray("36f3af1879dcf0f4cca7e9260dbbb80ca96ff1f4");
    QTest::addRow("mono1366") << kMono << 1 << 50.0 << QPointF(10.5, -7.25) << true << false << 0
                              << false << QByteArray("c61b04f8ec8959b9c49593d352146d858e2da8d9");
    QTest::addRow("basic1280Hue") << kBasic << 0 << 0.0 << QPointF(0, 0) << false << false << 40
                                  << true << QByteArray("60dc9ed275fde1e341dd9ef4e8c8601f5a977d99");
    QTest::addRow("basic640FarOut")
        << kBasic << 1 << 120.0 << QPointF(2000, 1000) << false << false << 0 << false
        << QByteArray("62ceae9d1384c2dc053529fd4071b9f1f95f1165");
}

void TstUsbDeepScene::smearPicturesUnchanged()
{
    QFETCH(int, model);
    QFETCH(int, sizeIndex);
    QFETCH(double, focus);
    QFETCH(QPointF, stage);
    QFETCH(bool, flip);
    QFETCH(bool, skip);
    QFETCH(int, hue);
    QFETCH(bool, autoExposure);
    QFETCH(QByteArray, sha1);
    QVERIFY(m_cam->open(model));
    const HGeskcam h = m_cam->handle();
    QCOMPARE(g_lib->Geskcam_put_eSize(h, unsigned(sizeIndex)), 0);
    g_lib->Geskcam_put_AutoExpoEnable(h, autoExposure ? 1 : 0);
    // A cooler in action changes the dark signal with the time it has run: keep it off.
    g_lib->Geskcam_put_Option(h, GESKCAM_OPTION_TEC, 0);
    if (flip) {
        g_lib->Geskcam_put_HFlip(h, 1);
        g_lib->Geskcam_put_VFlip(h, 1);
    }
    if (skip) {
        QCOMPARE(g_lib->Geskcam_put_Mode(h, 1), 0);
    }
    if (hue) {
        QCOMPARE(g_lib->Geskcam_put_Hue(h, hue), 0);
    }
    SimUsb_SetFocus(focus);
    SimUsb_SetStage(stage.x(), stage.y());
    QVERIFY(m_cam->start());
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(m_cam->nextFrame(m_frame));
        hash.addData(reinterpret_cast<const char *>(m_frame.data()), int(m_frame.size()));
    }
    QCOMPARE(hash.result().toHex(), sha1);
}

QTEST_GUILESS_MAIN(TstUsbDeepScene)
#include "tst_usbdeepscene.moc"
