// The UVC device object on the simulated cameras and their request log: the kind and the model
// defaults from the id, the automatic-mode probes, the colour-temperature rule, the exposure
// range kept from the first query, the region and the register access of the maker's models,
// every operation per kind, the frame callback, and stopping while a frame is being handed on.
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#include "gkhotplug.h"
#include "gkscmoslnx.h"
#include "gkuvcsimbackend.h"
#include "testsettings.h"
#include "uvcrequests.h"

using namespace uvctest;

namespace {

using Operation = std::function<QString(GKSCMOSLNX &)>;

// Runs a query with three outputs and gives them back as one text. An untouched -7 shows apart
// from a written 0, which is how the tables tell an operation that does nothing from one that
// answers zeros.
QString range(std::function<void(long *, long *, long *)> query)
{
    // Outputs an operation leaves alone keep this value.
    long min = -7, max = -7, def = -7;
    query(&min, &max, &def);
    return QString("%1 %2 %3").arg(min).arg(max).arg(def);
}

QString flag(bool b)
{
    return b ? "true" : "false";
}

// Every operation of the device object, by name; each answers what it returns or gives out.
const QMap<QString, Operation> &operations()
{
    // Built on the first call and kept, so the returned reference stays valid. The keys are the
    // names the rows of everyOperationPerKind() use, and the arguments are chosen so that they can
    // be recognised in the request log.
    static const QMap<QString, Operation> ops = {
        { "isAutoExposureSupport", [](GKSCMOSLNX &d) { return flag(d.isAutoExposureSupport()); } },
        { "setAutoExposure",
          [](GKSCMOSLNX &d) {
              // Switched off, since the cameras of the tests have it on after construction; the
              // request then differs from that of the probe.
              d.setAutoExposure(false);
              return QString();
          } },
        { "isBacklightCompensationSupport",
          [](GKSCMOSLNX &d) { return flag(d.isBacklightCompensationSupport()); } },
        { "setBacklightCompensation",
          [](GKSCMOSLNX &d) {
              d.setBacklightCompensation(true);
              return QString();
          } },
        { "getDefaultTarget",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultTarget(a, b, c); });
          } },
        { "setTarget",
          [](GKSCMOSLNX &d) {
              d.setTarget(12);
              return QString();
          } },
        { "getExposureTime", [](GKSCMOSLNX &d) { return QString::number(d.getExposureTime()); } },
        { "getGain", [](GKSCMOSLNX &d) { return QString::number(d.getGain()); } },
        { "getDefaultExposureTime",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultExposureTime(a, b, c); });
          } },
        { "setExposureTime",
          [](GKSCMOSLNX &d) {
              // On the standard camera 1000 becomes step 3, sent as 8: the times double with each
              // step from 122, and step 3 is 977. The other two kinds send 1000 as it is.
              d.setExposureTime(1000);
              return QString();
          } },
        { "getDefaultGain",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultGain(a, b, c); });
          } },
        { "setGain",
          [](GKSCMOSLNX &d) {
              d.setGain(5);
              return QString();
          } },
        { "isGainSupported", [](GKSCMOSLNX &d) { return flag(d.isGainSupported()); } },
        { "isWBSupp", [](GKSCMOSLNX &d) { return flag(d.isWBSupp()); } },
        { "setWBMode",
          [](GKSCMOSLNX &d) {
              // Manual mode, which on the register model is the same write as switching the
              // automatic white balance off: register 8 to 0.
              d.setWBMode(WBMODE_MANUAL);
              return QString();
          } },
        { "getDefaultWBRed",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultWBRed(a, b, c); });
          } },
        { "setWBRed",
          [](GKSCMOSLNX &d) {
              d.setWBRed(30);
              return QString();
          } },
        { "getDefaultWBBlue",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultWBBlue(a, b, c); });
          } },
        { "setWBBlue",
          [](GKSCMOSLNX &d) {
              // 31, not the 30 of the red gain, so that a mix-up of registers 69 and 71 shows.
              d.setWBBlue(31);
              return QString();
          } },
        { "isAutoWhiteBalanceSupport",
          [](GKSCMOSLNX &d) { return flag(d.isAutoWhiteBalanceSupport()); } },
        { "setAutoWhiteBalance",
          [](GKSCMOSLNX &d) {
              d.setAutoWhiteBalance(false);
              return QString();
          } },
        { "getDefaultColorTempture",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultColorTempture(a, b, c); });
          } },
        { "setColorTempture",
          [](GKSCMOSLNX &d) {
              d.setColorTempture(5000);
              return QString();
          } },
        { "isTemptureSupported", [](GKSCMOSLNX &d) { return flag(d.isTemptureSupported()); } },
        { "setROI",
          [](GKSCMOSLNX &d) {
              // Four different numbers, so that the edges can be told apart: the register model
              // gets left 1, right 1 + 3 = 4, top 2, bottom 2 + 4 = 6.
              d.setROI(QRectF(1, 2, 3, 4));
              return QString();
          } },
        { "getDefaultHue",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultHue(a, b, c); });
          } },
        { "setHue",
          [](GKSCMOSLNX &d) {
              d.setHue(10);
              return QString();
          } },
        { "getDefaultSaturation",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultSaturation(a, b, c); });
          } },
        { "setSaturation",
          [](GKSCMOSLNX &d) {
              d.setSaturation(9);
              return QString();
          } },
        { "getDefaultBrightness",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultBrightness(a, b, c); });
          } },
        { "setBrightness",
          [](GKSCMOSLNX &d) {
              d.setBrightness(11);
              return QString();
          } },
        { "getDefaultContrast",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultContrast(a, b, c); });
          } },
        { "setContrast",
          [](GKSCMOSLNX &d) {
              d.setContrast(7);
              return QString();
          } },
        { "getDefaultGamma",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultGamma(a, b, c); });
          } },
        { "setGamma",
          [](GKSCMOSLNX &d) {
              d.setGamma(150);
              return QString();
          } },
        { "getPowerFrequency",
          [](GKSCMOSLNX &d) { return QString::number(d.getPowerFrequency()); } },
        { "setPowerFrequency",
          [](GKSCMOSLNX &d) {
              // Written as 1 to register 6, but as 2 to the power control of the standard camera,
              // where UVC has 1 for 50 Hz and 2 for 60 Hz.
              d.setPowerFrequency(POWER_60HZ);
              return QString();
          } },
        { "setColorMode",
          [](GKSCMOSLNX &d) {
              d.setColorMode(COLOR_GREY);
              return QString();
          } },
        { "setFlipMode",
          [](GKSCMOSLNX &d) {
              d.setFlipMode(FLIP_VERTICAL, 1);
              return QString();
          } },
        { "getDefaultSharpness",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultSharpness(a, b, c); });
          } },
        { "setSharpness",
          [](GKSCMOSLNX &d) {
              d.setSharpness(4);
              return QString();
          } },
        { "getDefaultDenoise",
          [](GKSCMOSLNX &d) {
              return range([&](long *a, long *b, long *c) { d.getDefaultDenoise(a, b, c); });
          } },
        { "setDenoise",
          [](GKSCMOSLNX &d) {
              d.setDenoise(2);
              return QString();
          } },
    };
    return ops;
}

// The requests of one query for a control. The third value comes from the current one, not from a
// default request, so the default in such a range follows what was set last, as
// numberedBrightness() shows.
QStringList gets(const QString &control)
{
    return { "min " + control, "max " + control, "cur " + control };
}

// The order of the pairs is kept, since the request log is compared line by line.
QStringList regWrites(std::initializer_list<std::pair<int, long>> writes)
{
    QStringList lines;
    for (const auto &w : writes) {
        lines << registerWrite(w.first, w.second);
    }
    return lines;
}

// Stands for the UVC camera: it records who sent each frame and what it was. It may stand for a
// camera still busy with its frame when the stream is stopped: the slot then stays inside until
// the test says it is about to stop (stopping), and a moment more, in which a stop that does not
// wait for it returns; however loaded the machine, the stop is asked for while the slot is inside.
class FrameSink : public QObject
{
    Q_OBJECT

public:
    // These fields are not atomic: the tests read them on the thread the slot runs on, or after
    // the stream has stopped. The sender has to be noted inside the slot, as sender() holds just
    // there.
    QObject *from = nullptr;
    QImage image;
    int count = 0;
    bool busyAtStop = false;
    // The two flags cross threads while a slot is running: the test sets stopping for the slot to
    // see, and the slot sets inside for the test.
    std::atomic<bool> stopping { false };
    std::atomic<bool> inside { false };

public slots:
    void onImageCome(QImage img)
    {
        // Set first and cleared last, so that inside covers the whole handling of the frame.
        inside = true;
        from = sender();
        image = img;
        ++count;
        if (busyAtStop) {
            using Clock = std::chrono::steady_clock;
            // Bounded, so that a test that failed before its stop does not keep the thread here.
            const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
            while (!stopping && Clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        inside = false;
    }
};

// A device of the standard camera's controls and formats under other USB ids.
GkUvcSimBackend::DeviceDef twinOfStandard(const QString &key, uint16_t vendor, uint16_t product)
{
    // A copy of the first built-in device, so its controls can be changed without touching the
    // original. The port below is the same for all twins; a test that adds several gives the later
    // ones ports of their own.
    GkUvcSimBackend::DeviceDef def = GkUvcSimBackend::builtInDevices().first();
    def.key = key;
    def.vendorId = vendor;
    def.productId = product;
    def.portPath = "4";
    return def;
}

} // namespace

class TstGkScmosLnx : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void kindFromTheId_data();
    void kindFromTheId();
    void modelDefaults_data();
    void modelDefaults();
    void automaticModesProbed_data();
    void automaticModesProbed();
    void unknownIdDoesNothing();
    void temperatureSupport_data();
    void temperatureSupport();
    void exposureRangeAskedOnce();
    void regionRegisters();
    void registerAccess();
    void registerAccessKeepsTheGamma();
    void noRegisterAccessSendsNothing();
    void numberedBrightness();
    void everyOperationPerKind_data();
    void everyOperationPerKind();
    void streamsAndResolutions_data();
    void streamsAndResolutions();
    void frameCallback_data();
    void frameCallback();
    void stopWaitsForTheFrameBeingHandedOn();

private:
    QString idOf(const QString &key) const;

    TemporarySettings m_settings;
    GkUvcSimBackend *m_sim = nullptr;
};

void TstGkScmosLnx::init()
{
    // Made anew for every data row. The _data functions run before this, while m_sim is still
    // null, which is why rows carry a device key and the test asks idOf() for the id.
    m_sim = new GkUvcSimBackend;
    GkUvcBackend::install(m_sim);
}

void TstGkScmosLnx::cleanup()
{
    GkUvcBackend::install(nullptr);
    delete m_sim;
    m_sim = nullptr;
}

QString TstGkScmosLnx::idOf(const QString &key) const
{
    for (const GkUvcDeviceInfo &d : m_sim->devices()) {
        if (d.key == key) {
            return GkHotplug::uniqueId(d);
        }
    }
    return QString();
}

void TstGkScmosLnx::kindFromTheId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("kind");
    QTest::addRow("standard") << kStandardId << 2;
    QTest::addRow("registerModel") << kRegisterId << 3;
    QTest::addRow("cameraB") << kCameraBId << 4;
    QTest::addRow("abce") << "0x23100000547abce" << 4;
    // Holds 50010547 and, behind it, 0547abcd. Both texts match a model, the first kind 3 and the
    // second kind 4, and kind 4 has to win.
    QTest::addRow("bothTextsLaterWins") << "0x500105470547abcd" << 4;
}

void TstGkScmosLnx::kindFromTheId()
{
    QFETCH(QString, id);
    QFETCH(int, kind);
    GKSCMOSLNX device(id);
    QCOMPARE(device.type(), kind);
}

void TstGkScmosLnx::modelDefaults_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QList<long>>("defaults"); // hue, saturation, brightness, contrast, gamma
    QTest::addColumn<bool>("autoExposure");
    QTest::addColumn<bool>("autoWhiteBalance");
    // Ids no capture device has: the table alone decides.
    const QString at = "0x5100000";
    QTest::addRow("0c456366") << at + "0c456366" << QList<long> { 0, 64, 0, 32, 100 } << false
                              << false;
    QTest::addRow("1b176689") << at + "1b176689" << QList<long> { 0, 80, 0, 80, 142 } << false
                              << false;
    QTest::addRow("0ac83420") << at + "0ac83420" << QList<long> { 0, 6, 0, 20, 150 } << false
                              << false;
    QTest::addRow("0ac83450") << at + "0ac83450" << QList<long> { 0, 32, 0, 16, 100 } << false
                              << false;
    QTest::addRow("0ac83370") << at + "0ac83370" << QList<long> { 0, 64, 0, 32, 100 } << false
                              << false;
    QTest::addRow("0ac83610") << at + "0ac83610" << QList<long> { 0, 48, 0, 21, 75 } << false
                              << false;
    QTest::addRow("1e4e0568") << at + "1e4e0568" << QList<long> { 50, 55, 30, 50, 55 } << false
                              << false;
    // Here the table itself claims both automatic modes. With a device attached the probe has the
    // last word, as automaticModesProbed() shows for the white balance of this model.
    QTest::addRow("0bda3038") << at + "0bda3038" << QList<long> { 0, 64, 0, 50, 300 } << true
                              << true;
    QTest::addRow("other") << at + "12345678" << QList<long> { 0, 64, 0, 19, 100 } << false
                           << false;
    // The maker's models start with both modes; the table row of their ids is "other".
    QTest::addRow("registerModel")
        << "0x5100000" + QString("50010547") << QList<long> { 0, 64, 0, 19, 100 } << true << true;
}

void TstGkScmosLnx::modelDefaults()
{
    QFETCH(QString, id);
    QFETCH(QList<long>, defaults);
    QFETCH(bool, autoExposure);
    QFETCH(bool, autoWhiteBalance);
    GKSCMOSLNX device(id);
    // Without a capture nothing is probed, so the values below come from the id alone.
    QVERIFY(!device.m_pCapture);
    QCOMPARE((QList<long> { device.m_lDftHue,
                            device.m_lDftSaturation,
                            device.m_lDftBrightness,
                            device.m_lDftContrast,
                            device.m_lDftGamma }),
             defaults);
    QCOMPARE(device.isAutoExposureSupport(), autoExposure);
    QCOMPARE(device.isAutoWhiteBalanceSupport(), autoWhiteBalance);
}

void TstGkScmosLnx::automaticModesProbed_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("autoExposure");
    QTest::addColumn<bool>("autoWhiteBalance");
    QTest::addColumn<QStringList>("probes");
    // The camera is asked which automatic exposure it has, then that mode is set.
    const QStringList both
        = { "res ct.aemode", "set ct.aemode 8", "cur ct.aemode", "set pu.awb 1", "cur pu.awb" };
    // The resolution answer is a mask of modes: 1 manual, 2 automatic, 4 shutter priority, 8
    // aperture priority. The standard camera gets 8; the mode is read back after it is set, and
    // the white balance is set and read back in the same way.
    QTest::addRow("standardOffersBoth") << kStandardKey << true << true << both;
    // The mask 1 | 2 = 3 has no 8 in it, so mode 2 is sent instead.
    QTest::addRow("fullAutomaticOnly")
        << "1b17:6689" << true << true
        << QStringList { "res ct.aemode", "set ct.aemode 2", "cur ct.aemode", "set pu.awb 1",
                         "cur pu.awb" };
    // Manual and shutter priority: nothing sets the time by itself.
    QTest::addRow("noAutomaticMode")
        << "0ac8:3370" << false << true
        << QStringList { "res ct.aemode", "cur ct.aemode", "set pu.awb 1", "cur pu.awb" };
    // The device offers automatic exposure; this model is known not to have it.
    QTest::addRow("0ac83420KeepsItOff") << "0ac8:3420" << false << true << both;
    // The table sets both, but the device is asked, and its answer holds.
    QTest::addRow("0bda3038WithoutAwb") << "0bda:3038" << true << false << both;
    // The maker's models are not probed.
    QTest::addRow("registerModel") << kRegisterKey << true << true << QStringList();
}

void TstGkScmosLnx::automaticModesProbed()
{
    QFETCH(QString, key);
    QFETCH(bool, autoExposure);
    QFETCH(bool, autoWhiteBalance);
    QFETCH(QStringList, probes);
    m_sim->addDevice(twinOfStandard("0ac8:3420", 0x0ac8, 0x3420));
    GkUvcSimBackend::DeviceDef noAwb = twinOfStandard("0bda:3038", 0x0bda, 0x3038);
    noAwb.portPath = "5";
    noAwb.controls.removeLast(); // the automatic white balance
    m_sim->addDevice(noAwb);
    for (const auto &modes : { std::make_tuple("1b17:6689", 0x1b17, 0x6689, 1 | 2, "6"),
                               std::make_tuple("0ac8:3370", 0x0ac8, 0x3370, 1 | 4, "7") }) {
        GkUvcSimBackend::DeviceDef def = twinOfStandard(
            std::get<0>(modes), uint16_t(std::get<1>(modes)), uint16_t(std::get<2>(modes)));
        def.portPath = std::get<4>(modes);
        // The first control is the exposure mode, and its resolution is the mask the probe reads.
        // With 1 | 4 = 5 neither 8 nor 2 is there, so no mode is set and automatic exposure counts
        // as missing.
        def.controls.first().resolution = std::get<3>(modes);
        // The copied default need not be in the new mask; manual, 1, is in both.
        def.controls.first().defaultValue = 1;
        m_sim->addDevice(def);
    }
    // Before the device is made, as the probes under test are sent by its constructor.
    m_sim->clearLog();

    GKSCMOSLNX device(idOf(key));
    QVERIFY(device.m_pCapture);
    QCOMPARE(device.isAutoExposureSupport(), autoExposure);
    QCOMPARE(device.isAutoWhiteBalanceSupport(), autoWhiteBalance);
    QCOMPARE(requestLines(*m_sim, key), probes);
}

void TstGkScmosLnx::unknownIdDoesNothing()
{
    // The standard camera's id but with product 6367. The object must take the calls below without
    // a capture: queries answer empty, zero or POWER_DC, and outputs stay as they were.
    GKSCMOSLNX device("0x11400000c456367");
    QVERIFY(!device.m_pCapture);
    QVERIFY(!device.startSCMOSCamera());
    QVERIFY(device.getSupportResolution().isEmpty());
    QCOMPARE(device.getResolution(), QSize(0, 0));
    QCOMPARE(range([&](long *a, long *b, long *c) { device.getDefaultGain(a, b, c); }),
             QString("-7 -7 -7"));
    QCOMPARE(device.getPowerFrequency(), POWER_DC);
    device.setPreviewResolution(1);
    device.stopSCMOSCamera();
    // The camera at that very location must not have been asked in its place.
    QVERIFY(m_sim->requestLog(kStandardKey).isEmpty());
}

void TstGkScmosLnx::temperatureSupport_data()
{
    QTest::addColumn<long>("min");
    QTest::addColumn<long>("max");
    QTest::addColumn<long>("def");
    QTest::addColumn<bool>("supported");
    // A range counts as usable if its minimum is above 0 and the default lies between minimum and
    // maximum. The rows break this in different ways, and the last one keeps it.
    QTest::addRow("minimumNotAboveZero") << 0L << 100L << 50L << false;
    QTest::addRow("defaultAbove") << 2800L << 6500L << 7000L << false;
    QTest::addRow("defaultBelow") << 2800L << 6500L << 2000L << false;
    QTest::addRow("maximumBelowMinimum") << 6500L << 2800L << 4600L << false;
    QTest::addRow("usable") << 2800L << 6500L << 4600L << true;
}

void TstGkScmosLnx::temperatureSupport()
{
    QFETCH(long, min);
    QFETCH(long, max);
    QFETCH(long, def);
    QFETCH(bool, supported);
    // Unit 2, selector 10 is the colour temperature, pu.wbtemp in the log. The default is given
    // through GetCur, because the current value is what the query takes for it.
    m_sim->overrideAnswer(kStandardKey, 2, 10, GkUvcControlRequest::GetMin, min);
    m_sim->overrideAnswer(kStandardKey, 2, 10, GkUvcControlRequest::GetMax, max);
    m_sim->overrideAnswer(kStandardKey, 2, 10, GkUvcControlRequest::GetCur, def);
    GKSCMOSLNX device(kStandardId);
    QCOMPARE(device.isTemptureSupported(), supported);
}

void TstGkScmosLnx::exposureRangeAskedOnce()
{
    // Steps 0, 3 and 2: the device's values 1, 8 and 4.
    m_sim->overrideAnswer(kStandardKey, 1, 4, GkUvcControlRequest::GetMin, 1);
    m_sim->overrideAnswer(kStandardKey, 1, 4, GkUvcControlRequest::GetMax, 8);
    m_sim->overrideAnswer(kStandardKey, 1, 4, GkUvcControlRequest::GetCur, 4);
    GKSCMOSLNX device(kStandardId);
    // Drops the probes of the constructor, so the log holds the exposure requests alone.
    m_sim->clearLog();
    for (int call = 0; call < 2; ++call) {
        // Times double with the step: 122 for step 0, 488 for step 2, 977 for step 3. The text has
        // minimum, maximum, default.
        QCOMPARE(range([&](long *a, long *b, long *c) { device.getDefaultExposureTime(a, b, c); }),
                 QString("122 977 488"));
    }
    // One set of requests for two calls: the second is answered from the kept range.
    QCOMPARE(requestLines(*m_sim, kStandardKey), gets("ct.exposure"));
    // What is kept are the steps, not the times given out; code that uses these fields has to
    // convert.
    QCOMPARE(device.m_lExpMin, 0L);
    QCOMPARE(device.m_lExpMax, 3L);
    QCOMPARE(device.m_lExpDef, 2L);
}

void TstGkScmosLnx::regionRegisters()
{
    GKSCMOSLNX device(kRegisterId);
    // The edges are summed first and then cut to whole numbers: 10.7 + 100.5 = 111.2 gives 111,
    // 20.2 + 50.9 = 71.1 gives 71. Cutting position and size first would give 110 and 70.
    device.setROI(QRectF(10.7, 20.2, 100.5, 50.9));
    QCOMPARE(m_sim->registerValue(kRegisterKey, 113), 10);
    QCOMPARE(m_sim->registerValue(kRegisterKey, 114), 111);
    QCOMPARE(m_sim->registerValue(kRegisterKey, 115), 20);
    QCOMPARE(m_sim->registerValue(kRegisterKey, 116), 71);
}

void TstGkScmosLnx::registerAccess()
{
    GKSCMOSLNX device(kRegisterId);
    m_sim->clearLog();
    device.geskham_fbs_put(12, 300);
    // The whole list of requests for one register write is compared, values and order, and then
    // the value that arrived in the register.
    QCOMPARE(requestLines(*m_sim, kRegisterKey), registerWrite(12, 300));
    QCOMPARE(m_sim->registerValue(kRegisterKey, 12), 300);

    m_sim->clearLog();
    long value = 0;
    device.geskham_fbs_get(12, &value);
    QCOMPARE(value, 300L);
    QCOMPARE(requestLines(*m_sim, kRegisterKey), registerRead(12));

    // The hue control carries 16 bits; the register's value is their signed reading.
    device.geskham_fbs_put(72, 0xfffe);
    // 0xfffe is 65534 unsigned and -2 as a signed 16-bit number; callers get the signed one, so
    // values from 0x8000 on come back negative.
    device.geskham_fbs_get(72, &value);
    QCOMPARE(value, -2L);

    // Without an output nothing is read.
    m_sim->clearLog();
    device.geskham_fbs_get(12, nullptr);
    QVERIFY(m_sim->requestLog(kRegisterKey).isEmpty());
}

void TstGkScmosLnx::registerAccessKeepsTheGamma()
{
    // The mains frequency of this model is a register; its gamma control is its real gamma.
    GKSCMOSLNX device(kCameraBId);
    device.setGamma(150);
    // Each of the three register accesses from here on uses the gamma control on its way, and
    // would leave its own value there if the gamma were not read before and written back after.
    QCOMPARE(device.getPowerFrequency(), POWER_50HZ);
    device.setPowerFrequency(POWER_60HZ);
    QCOMPARE(m_sim->registerValue(kCameraBKey, 6), int(POWER_60HZ));
    QCOMPARE(device.getPowerFrequency(), POWER_60HZ);
    QCOMPARE(m_sim->controlValue(kCameraBKey, 2, 9), 150L);
}

void TstGkScmosLnx::noRegisterAccessSendsNothing()
{
    // Wraps the simulated bus but gives no register access; it has to be installed before the
    // device is made.
    NoRegisterBackend v4l2Like(m_sim);
    GkUvcBackend::install(&v4l2Like);
    GKSCMOSLNX device(kRegisterId);
    QVERIFY(device.m_pCapture);
    m_sim->clearLog();
    device.geskham_fbs_put(12, 300);
    device.setFlipMode(FLIP_HORIZONTAL, 1);
    device.setROI(QRectF(1, 2, 3, 4));
    device.setPowerFrequency(POWER_DC);
    // 99 would stay if the read were skipped without an answer; a read that is not possible has to
    // give 0.
    long value = 99;
    device.geskham_fbs_get(12, &value);
    QCOMPARE(value, 0L);
    // Register 12 still holds 16, as checked below, so a 0 here shows that it was not read. The 50
    // Hz after it is likewise the reading 0.
    QCOMPARE(device.getExposureTime(), 0L);
    QCOMPARE(device.getPowerFrequency(), POWER_50HZ);
    QVERIFY(m_sim->requestLog(kRegisterKey).isEmpty());
    QCOMPARE(m_sim->registerValue(kRegisterKey, 12), 16);
    // Back to the simulator before the local wrapper goes out of scope. If a check above fails,
    // the test returns earlier and cleanup() takes the wrapper out.
    GkUvcBackend::install(m_sim);
}

void TstGkScmosLnx::numberedBrightness()
{
    GKSCMOSLNX device(kStandardId);
    m_sim->clearLog();
    // Number 17 is the brightness. The get sends all three requests though it returns the current
    // value alone.
    device.geskham_nxp_put(17, 12);
    long value = 0;
    device.geskham_nxp_get(17, &value);
    QCOMPARE(value, 12L);
    // The third number is 12, the value just set, where a fresh camera gives 0.
    QCOMPARE(range([&](long *a, long *b, long *c) { device.geskham_nxp_range(17, a, b, c); }),
             QString("-64 64 12"));
    QCOMPARE(requestLines(*m_sim, kStandardKey),
             QStringList { "set pu.brightness 12" } + gets("pu.brightness")
                 + gets("pu.brightness"));

    // Every other number does nothing.
    m_sim->clearLog();
    device.geskham_nxp_put(16, 12);
    value = 5;
    device.geskham_nxp_get(18, &value);
    QCOMPARE(value, 5L);
    QCOMPARE(range([&](long *a, long *b, long *c) { device.geskham_nxp_range(0, a, b, c); }),
             QString("-7 -7 -7"));
    QVERIFY(m_sim->requestLog(kStandardKey).isEmpty());
}

void TstGkScmosLnx::everyOperationPerKind_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("result");

    struct Row
    {
        const char *op;
        QStringList requests;
        QString result;
    };
    // Names each row by kind and operation, such as kind3:setGain, so that a failure points to its
    // table line and one row can be run alone.
    const auto rows = [](const QString &key, const char *kind, const QVector<Row> &list) {
        for (const Row &r : list) {
            QTest::addRow("%s:%s", kind, r.op) << key << QString(r.op) << r.requests << r.result;
        }
    };
    // What range() gives if no output was written: the operation does nothing for that kind.
    const QString none = "-7 -7 -7";

    // Kind 2 goes through the standard UVC controls. Of the support questions just the one for the
    // colour temperature asks the camera; the others send nothing. What the other models do by
    // register, such as target, red and blue gain, flip or region, must send nothing either.
    rows(kStandardKey,
         "kind2",
         {
             { "isAutoExposureSupport", {}, "true" },
             { "setAutoExposure", { "set ct.aemode 1" }, "" },
             { "isBacklightCompensationSupport", {}, "false" },
             { "setBacklightCompensation", {}, "" },
             { "getDefaultTarget", {}, none },
             { "setTarget", {}, "" },
             { "getExposureTime", gets("ct.exposure"), "15632" }, // step 7
             { "getGain", gets("pu.gain"), "0" },
             { "getDefaultExposureTime", gets("ct.exposure"), "122 125061 15632" },
             { "setExposureTime", { "set ct.exposure 8" }, "" }, // step 3
             { "getDefaultGain", gets("pu.gain"), "0 100 0" },
             { "setGain", { "set pu.gain 5" }, "" },
             { "isGainSupported", {}, "true" },
             { "isWBSupp", {}, "true" },
             { "setWBMode", {}, "" },
             { "getDefaultWBRed", {}, none },
             { "setWBRed", {}, "" },
             { "getDefaultWBBlue", {}, none },
             { "setWBBlue", {}, "" },
             { "isAutoWhiteBalanceSupport", {}, "true" },
             { "setAutoWhiteBalance", { "set pu.awb 0" }, "" },
             { "getDefaultColorTempture", gets("pu.wbtemp"), "2800 6500 4600" },
             { "setColorTempture", { "set pu.wbtemp 5000" }, "" },
             { "isTemptureSupported", gets("pu.wbtemp"), "true" },
             { "setROI", {}, "" },
             { "getDefaultHue", gets("pu.hue"), "-180 180 0" },
             { "setHue", { "set pu.hue 10" }, "" },
             { "getDefaultSaturation", gets("pu.saturation"), "0 128 64" },
             { "setSaturation", { "set pu.saturation 9" }, "" },
             { "getDefaultBrightness", gets("pu.brightness"), "-64 64 0" },
             { "setBrightness", { "set pu.brightness 11" }, "" },
             { "getDefaultContrast", gets("pu.contrast"), "0 64 32" },
             { "setContrast", { "set pu.contrast 7" }, "" },
             { "getDefaultGamma", gets("pu.gamma"), "72 500 100" },
             { "setGamma", { "set pu.gamma 150" }, "" },
             { "getPowerFrequency", { "cur pu.power" }, "0" },
             { "setPowerFrequency", { "set pu.power 2" }, "" },
             { "setColorMode", {}, "" },
             { "setFlipMode", {}, "" },
             { "getDefaultSharpness", {}, none },
             { "setSharpness", {}, "" },
             { "getDefaultDenoise", {}, none },
             { "setDenoise", {}, "" },
         });
    // Kind 3 answers its ranges from fixed numbers without a request, the colour temperature
    // aside, and reads and sets through registers. Hue and brightness do nothing. Register 12
    // takes the exposure time as it is, so 1000 is written unchanged, with no conversion to steps
    // as for kind 2.
    rows(kRegisterKey,
         "kind3",
         {
             { "isAutoExposureSupport", {}, "true" },
             { "setAutoExposure", registerWrite(7, 0), "" },
             { "isBacklightCompensationSupport", {}, "false" },
             { "setBacklightCompensation", {}, "" },
             { "getDefaultTarget", {}, "0 19 9" },
             { "setTarget", registerWrite(68, 12), "" },
             { "getExposureTime", registerRead(12), "16" },
             { "getGain", registerRead(14), "0" },
             { "getDefaultExposureTime", {}, "1 999 16" },
             { "setExposureTime", registerWrite(12, 1000), "" },
             { "getDefaultGain", {}, "0 63 0" },
             { "setGain", registerWrite(14, 5), "" },
             { "isGainSupported", {}, "true" },
             { "isWBSupp", {}, "true" },
             { "setWBMode", registerWrite(8, 0), "" },
             { "getDefaultWBRed", {}, "0 63 18" },
             { "setWBRed", registerWrite(69, 30), "" },
             { "getDefaultWBBlue", {}, "0 63 20" },
             { "setWBBlue", registerWrite(71, 31), "" },
             { "isAutoWhiteBalanceSupport", {}, "true" },
             { "setAutoWhiteBalance", registerWrite(8, 0), "" },
             { "getDefaultColorTempture", gets("pu.wbtemp"), "2800 6500 5200" },
             { "setColorTempture", { "set pu.wbtemp 5000" }, "" },
             { "isTemptureSupported", gets("pu.wbtemp"), "true" },
             { "setROI", regWrites({ { 113, 1 }, { 114, 4 }, { 115, 2 }, { 116, 6 } }), "" },
             { "getDefaultHue", {}, none },
             { "setHue", {}, "" },
             { "getDefaultSaturation", {}, "0 15 8" },
             { "setSaturation", registerWrite(66, 9), "" },
             { "getDefaultBrightness", {}, none },
             { "setBrightness", {}, "" },
             { "getDefaultContrast", {}, "0 15 8" },
             { "setContrast", registerWrite(67, 7), "" },
             { "getDefaultGamma", {}, "0 63 32" },
             { "setGamma", registerWrite(72, 150), "" },
             { "getPowerFrequency", registerRead(6), "0" },
             { "setPowerFrequency", registerWrite(6, 1), "" },
             { "setColorMode", registerWrite(1, 1), "" },
             { "setFlipMode", registerWrite(4, 1), "" },
             { "getDefaultSharpness", {}, "0 7 3" },
             { "setSharpness", registerWrite(65, 4), "" },
             { "getDefaultDenoise", {}, "0 7 5" },
             { "setDenoise", registerWrite(73, 2), "" },
         });
    // Kind 4 uses the brightness control for the exposure time, and its brightness operations do
    // nothing. Red and blue gain answer 0 0 0, written zeros and not untouched outputs. The mains
    // frequency is a register reached through the gamma control, so each access is framed by
    // reading the gamma, 100, and setting it again.
    rows(kCameraBKey,
         "kind4",
         {
             { "isAutoExposureSupport", {}, "true" },
             { "setAutoExposure", { "set ct.aemode 1" }, "" },
             { "isBacklightCompensationSupport", {}, "false" },
             { "setBacklightCompensation", {}, "" },
             { "getDefaultTarget", {}, none },
             { "setTarget", {}, "" },
             { "getExposureTime", gets("pu.brightness"), "20" },
             { "getGain", gets("pu.gain"), "0" },
             { "getDefaultExposureTime", gets("pu.brightness"), "1 1000 20" },
             { "setExposureTime", { "set pu.brightness 1000" }, "" },
             { "getDefaultGain", gets("pu.gain"), "0 100 0" },
             { "setGain", { "set pu.gain 5" }, "" },
             { "isGainSupported", {}, "true" },
             { "isWBSupp", {}, "true" },
             { "setWBMode", {}, "" },
             { "getDefaultWBRed", {}, "0 0 0" },
             { "setWBRed", {}, "" },
             { "getDefaultWBBlue", {}, "0 0 0" },
             { "setWBBlue", {}, "" },
             { "isAutoWhiteBalanceSupport", {}, "true" },
             { "setAutoWhiteBalance", { "set pu.awb 0" }, "" },
             { "getDefaultColorTempture", gets("pu.wbtemp"), "2800 6500 5000" },
             { "setColorTempture", { "set pu.wbtemp 5000" }, "" },
             { "isTemptureSupported", gets("pu.wbtemp"), "true" },
             { "setROI", {}, "" },
             { "getDefaultHue", {}, none },
             { "setHue", {}, "" },
             { "getDefaultSaturation", gets("pu.saturation"), "0 128 64" },
             { "setSaturation", { "set pu.saturation 9" }, "" },
             { "getDefaultBrightness", {}, none },
             { "setBrightness", {}, "" },
             { "getDefaultContrast", gets("pu.contrast"), "0 64 19" },
             { "setContrast", { "set pu.contrast 7" }, "" },
             { "getDefaultGamma", gets("pu.gamma"), "1 500 100" },
             { "setGamma", { "set pu.gamma 150" }, "" },
             // Gamma is this camera's own: the register access puts back what it found.
             { "getPowerFrequency",
               gets("pu.gamma") + registerRead(6) + QStringList { "set pu.gamma 100" },
               "0" },
             { "setPowerFrequency",
               gets("pu.gamma") + registerWrite(6, 1) + QStringList { "set pu.gamma 100" },
               "" },
             { "setColorMode", {}, "" },
             { "setFlipMode", {}, "" },
             { "getDefaultSharpness", {}, none },
             { "setSharpness", {}, "" },
             { "getDefaultDenoise", {}, none },
             { "setDenoise", {}, "" },
         });
}

void TstGkScmosLnx::everyOperationPerKind()
{
    QFETCH(QString, key);
    QFETCH(QString, op);
    QFETCH(QStringList, requests);
    QFETCH(QString, result);
    // value() of a missing name gives an empty function, and calling that throws; a misspelt row
    // should fail with its name instead.
    QVERIFY2(operations().contains(op), qPrintable(op));
    GKSCMOSLNX device(idOf(key));
    QVERIFY(device.m_pCapture);
    // The probes of the constructor are not part of the operation.
    m_sim->clearLog();
    // Runs the operation, whose requests are compared next: exactly these, in this order, and an
    // empty list means none at all.
    QCOMPARE(operations().value(op)(device), result);
    QCOMPARE(requestLines(*m_sim, key), requests);
}

void TstGkScmosLnx::streamsAndResolutions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QList<QSize>>("sizes");
    // The sizes in the order of the list; the first is what a new device is set to, and
    // setPreviewResolution() takes an index into it.
    QTest::addRow("kind2") << kStandardKey << QList<QSize> { { 1280, 720 }, { 640, 480 } };
    QTest::addRow("kind3") << kRegisterKey << QList<QSize> { { 1280, 960 }, { 640, 480 } };
    QTest::addRow("kind4") << kCameraBKey << QList<QSize> { { 1920, 1080 }, { 640, 480 } };
}

void TstGkScmosLnx::streamsAndResolutions()
{
    QFETCH(QString, key);
    QFETCH(QList<QSize>, sizes);
    // The sink first: the device, whose stream thread sends to it, goes before it.
    FrameSink sink;
    GKSCMOSLNX device(idOf(key));
    // Connected before the start so that the first frame is not missed. The sink lives on the
    // test's thread, so frames from the stream thread are queued and arrive while QTRY runs the
    // event loop.
    connect(&device, &GkSCMOS::imageCome, &sink, &FrameSink::onImageCome);
    QCOMPARE(device.getSupportResolution(), sizes);
    QCOMPARE(device.getResolution(), sizes.first());
    QVERIFY(device.startSCMOSCamera());
    QTRY_VERIFY_WITH_TIMEOUT(sink.count > 0, 30000);
    QCOMPARE(sink.image.size(), sizes.first());
    QCOMPARE(sink.from, &device);

    // Changing the size during the stream restarts it, which makes the second stream start counted
    // below.
    device.setPreviewResolution(1);
    QCOMPARE(device.getResolution(), sizes.at(1));
    // Frames of the old size may still be queued, so the size is waited for and not checked on the
    // next frame.
    QTRY_COMPARE_WITH_TIMEOUT(sink.image.size(), sizes.at(1), 30000);
    QCOMPARE(m_sim->streamStarts(key), 2);

    device.stopSCMOSCamera();
    // A stop is final: it gives the capture up, and from then on the object answers like one with
    // an unknown id. Starting again takes a new object.
    QVERIFY(!device.m_pCapture);
    QVERIFY(device.getSupportResolution().isEmpty());
    QCOMPARE(device.getResolution(), QSize(0, 0));
    QVERIFY(!device.startSCMOSCamera());
}

void TstGkScmosLnx::frameCallback_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Two pixels with hand-written bytes, so that the order of the channels does not depend on the
    // formula of the test.
    QTest::addRow("twoByOne") << 2 << 1;
    // Wider than one step of the row converter, with a rest.
    QTest::addRow("37by3") << 37 << 3;
}

void TstGkScmosLnx::frameCallback()
{
    QFETCH(int, width);
    QFETCH(int, height);
    GKSCMOSLNX device("0x1000000deadbeef");
    FrameSink sink;
    // Direct, so the slot has run when eventCallback() returns and the sink can be read at once.
    connect(&device, &GkSCMOS::imageCome, &sink, &FrameSink::onImageCome, Qt::DirectConnection);

    const size_t bytes = size_t(width) * 4 * size_t(height);
    // From malloc(), because the callback takes the block over and frees it; the test must not.
    auto *block = static_cast<uint8_t *>(std::malloc(bytes));
    QByteArray expected;
    for (size_t i = 0; i < bytes / 4; ++i) {
        // Each channel has its own factor, so a swapped channel or a shifted pixel shows: pixel 1
        // is blue 8, green 15, red 32 and expected as 32, 15, 8. The casts wrap at 256.
        const uint8_t b = uint8_t(i * 7 + 1), g = uint8_t(i * 13 + 2), r = uint8_t(i * 29 + 3);
        block[i * 4] = b;
        block[i * 4 + 1] = g;
        block[i * 4 + 2] = r;
        block[i * 4 + 3] = uint8_t(i * 3); // the alpha is dropped, whatever it holds
        expected.append(char(r)).append(char(g)).append(char(b));
    }
    if (width == 2) {
        // Blue 10, green 20, red 30 and blue 200, green 100, red 50.
        const uint8_t two[] = { 10, 20, 30, 255, 200, 100, 50, 0 };
        // The eight bytes fill the 2 by 1 block exactly; alpha 255 and 0 show that neither end of
        // its range changes a colour.
        std::memcpy(block, two, sizeof two);
        expected = QByteArray("\x1e\x14\x0a\x32\x64\xc8", 6);
    }
    // The callback owns the block and frees it (a leak shows under the address sanitizer).
    GkSCMOS::eventCallback(&device, width, height, block);

    QCOMPARE(sink.count, 1);
    QCOMPARE(sink.from, &device);
    QCOMPARE(sink.image.format(), QImage::Format_RGB888);
    QCOMPARE(sink.image.size(), QSize(width, height));
    QByteArray got;
    // Row by row, since QImage pads its lines to four bytes: 37 pixels are 111 bytes in a line of
    // 112.
    for (int y = 0; y < height; ++y) {
        got.append(reinterpret_cast<const char *>(sink.image.constScanLine(y)), width * 3);
    }
    QCOMPARE(got.toHex(), expected.toHex());

    // Nothing to show: no image, and a block given is still freed.
    GkSCMOS::eventCallback(&device, 0, 1, std::malloc(4));
    GkSCMOS::eventCallback(&device, 2, 1, nullptr);
    QCOMPARE(sink.count, 1);
}

void TstGkScmosLnx::stopWaitsForTheFrameBeingHandedOn()
{
    FrameSink sink;
    sink.busyAtStop = true;
    // On the heap, so that it can be destroyed at a chosen moment, before the sink and before the
    // last look at the count.
    auto device = std::make_unique<GKSCMOSLNX>(kStandardId);
    // The stream thread calls the sink directly: the device goes first on every way out, and a
    // slot held for the stop is let go.
    const auto release = qScopeGuard([&] {
        // The order matters: a slot inside waits for stopping, up to 60 seconds, and destroying
        // the device first would wait for that slot. After a normal run the device is gone and
        // reset() does nothing.
        sink.stopping = true;
        device.reset();
    });
    // Directly on the stream thread: the receiver is still busy with the frame when stop comes.
    connect(
        device.get(), &GkSCMOS::imageCome, &sink, &FrameSink::onImageCome, Qt::DirectConnection);
    QVERIFY(device->startSCMOSCamera());
    // Makes sure a frame is being handled; a stop between two frames would prove nothing.
    QVERIFY(QTest::qWaitFor([&] { return sink.inside.load(); }, 30000));
    // Before the stop, or slot and stop would wait for each other until the slot gives up. The
    // slot stays for another 150 ms, time for a stop that does not wait to return first.
    sink.stopping = true;
    device->stopSCMOSCamera();
    // Still true if the stop had returned without waiting for the slot.
    QVERIFY(!sink.inside);
    // Read after the stop, when the stream thread no longer writes it.
    const int frames = sink.count;
    device.reset();
    // Nothing the test can wait for comes after a frame that must not come: the stream is gone.
    QTest::qWait(100);
    QCOMPARE(sink.count, frames);
}

QTEST_GUILESS_MAIN(TstGkScmosLnx)
#include "tst_gkscmoslnx.moc"
