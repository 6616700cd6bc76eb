// UVC control requests: their layout, the unit ids learnt from the descriptors, exposure steps,
// signed controls, and what a failed or odd answer gives. The requests go to the simulated
// cameras, which answer as UVC devices do (by unit id, stalling on what they lack).
#include <QtTest>

#include <cerrno>

#include "gkuvcbackend.h"
#include "gkuvcsimbackend.h"
#include "testsettings.h"
#include "uvccameracontrol.h"

namespace {

using Def = GkUvcSimBackend::DeviceDef;

// A device that keeps the last request it was sent and answers every GET with a fixed value; its
// descriptors are whatever the test gives.
class RecordingDevice : public GkUvcDevice
{
public:
    QVector<GkUvcFormat> formats() const override { return {}; }
    int activeFormat() const override { return -1; }
    int setFormat(int) override { return EINVAL; }
    int streamOn() override { return EINVAL; }
    int dequeue(int, GkUvcBuffer *) override { return ENODEV; }
    void requeue(const GkUvcBuffer &) override { }
    void streamOff() override { }
    // Goes into the low byte of wIndex, so a request for unit 7 must carry 0x0703.
    int interfaceNumber() const override { return 3; }
    QByteArray controlDescriptors() const override { return descriptors; }
    // The request is copied before a GET is answered, so last holds what the caller sent and never
    // the answer. The return is true in every case, so failures can't be tested with this device;
    // those tests use the simulated cameras.
    bool controlRequest(GkUvcControlRequest *request) override
    {
        last = *request;
        if (!request->isSet()) {
            // Handed back whole, even when it is wider than wLength, which leaves the cutting to
            // the code under test.
            request->data = answer;
        }
        return true;
    }

    QByteArray descriptors;
    uint64_t answer = 0;
    GkUvcControlRequest last;
};

// Takes ints so that bytes above 127, such as 0x81, can be listed without a cast; char(b) keeps
// the low eight bits.
QByteArray descriptor(std::initializer_list<int> bytes)
{
    QByteArray d;
    for (int b : bytes) {
        d.append(char(b));
    }
    return d;
}

} // namespace

// Each test opens a device, wraps it in a UVCCameraControl and compares what the control returns
// with what the device was sent or now holds. The simulated backend is built anew for each data
// row, so added devices, overrides and logs don't reach the next one.
class TstUvcCameraControl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestLayout();
    // QtTest pairs this with unitIdsFromDescriptors by the _data suffix; renaming one without the
    // other leaves the test without its rows.
    void unitIdsFromDescriptors_data();
    void unitIdsFromDescriptors();
    void missingProcessingUnitDescriptor();

    void exposureStepWritesPowerOfTwo_data();
    void exposureStepWritesPowerOfTwo();
    void exposureStep_data();
    void exposureStep();
    void exposureRangeInSteps();
    void signedControlsAreSignExtended();
    void automaticModes();

    void failedRequests();
    void oddAnswersArePassedOn();
    void registerAccessThroughGammaAndHue();

private:
    std::unique_ptr<GkUvcDevice> open(const QString &key);
    Def withExposure(long minimum, long maximum, long current) const;

    TemporarySettings m_settings;
    // Owned here: created in init() and deleted in cleanup().
    GkUvcSimBackend *m_sim = nullptr;
};

void TstUvcCameraControl::init()
{
    m_sim = new GkUvcSimBackend;
    GkUvcBackend::install(m_sim);
}

void TstUvcCameraControl::cleanup()
{
    // Uninstalled before it is deleted, so that the backend in use is at no time a dangling
    // pointer. Devices opened by a test are locals of the test function and are already gone by
    // now, even when a QVERIFY returned early.
    GkUvcBackend::install(nullptr);
    delete m_sim;
    m_sim = nullptr;
}

// Looks the key up among the devices listed at this moment, so a device made by a test must be
// added first. Gives null for an unknown key.
std::unique_ptr<GkUvcDevice> TstUvcCameraControl::open(const QString &key)
{
    for (const GkUvcDeviceInfo &d : m_sim->devices()) {
        if (d.key == key) {
            return m_sim->open(d);
        }
    }
    return nullptr;
}

// Copies the first built-in camera and changes only its exposure control. The key and port path
// are replaced so that the copy can stand beside the original.
GkUvcSimBackend::DeviceDef
TstUvcCameraControl::withExposure(long minimum, long maximum, long current) const
{
    Def def = GkUvcSimBackend::builtInDevices().at(0);
    def.key = "custom";
    def.portPath = "3";
    for (GkUvcSimBackend::Control &c : def.controls) {
        if (c.unitIndex == 1 && c.selector == 4) {
            c.minimum = minimum;
            c.maximum = maximum;
            // A control that hasn't been set yet answers GetCur with its default, so this becomes
            // the current value the test reads.
            c.defaultValue = current;
        }
    }
    return def;
}

void TstUvcCameraControl::requestLayout()
{
    RecordingDevice device;
    // The fourth byte is the unit's id, here 7 rather than the fallback 2, so the check of wIndex
    // shows that the id was really learnt.
    device.descriptors = descriptor({ 11, 0x24, 0x05, 0x07, 1, 0, 0, 2, 0, 0, 0 });
    UVCCameraControl control(&device);

    QVERIFY(control.setValue(0x1234, UVCCameraControl::kContrast));
    QCOMPARE(device.last.bmRequestType, uint8_t(0x21));
    QCOMPARE(device.last.bRequest, uint8_t(0x01));
    // The selector, 3 for contrast, sits in the high byte; the low byte stays 0.
    QCOMPARE(device.last.wValue, uint16_t(0x0300));
    QCOMPARE(device.last.wIndex, uint16_t(0x0703)); // unit 7, interface 3
    QCOMPARE(device.last.wLength, uint16_t(2));
    QCOMPARE(device.last.data, uint64_t(0x1234));

    // Only the control's own bytes are sent.
    QVERIFY(control.setValue(0x1ff, UVCCameraControl::kPowerLineFrequency));
    QCOMPARE(device.last.data, uint64_t(0xff));

    // Five bytes of ones against a 2-byte read: the result must be cut to 0xffff, and must not
    // turn into -1 through sign extension.
    device.answer = 0xffffffffffULL;
    QCOMPARE(control.getDataFor(0x83, 2, 9, 2), 0xffffL);
    QCOMPARE(device.last.bmRequestType, uint8_t(0xa1));
    QCOMPARE(device.last.bRequest, uint8_t(0x83));
    QCOMPARE(device.last.wValue, uint16_t(0x0900));
}

// Rows give the descriptor bytes and the ids expected for terminal and processing unit. Where a
// descriptor isn't found, the expected id is the fallback, 1 or 2. In otherTypesSkipped the 0x25
// descriptor has 0x05 and 0x02 where a processing unit has its subtype and id, so a parser that
// ignored the type byte would learn 2 instead of 6.
void TstUvcCameraControl::unitIdsFromDescriptors_data()
{
    QTest::addColumn<QByteArray>("descriptors");
    QTest::addColumn<int>("terminal");
    QTest::addColumn<int>("unit");

    const QByteArray header = descriptor({ 13, 0x24, 0x01, 0, 1, 0x33, 0, 0, 0, 0, 0, 1, 1 });
    const QByteArray terminal
        = descriptor({ 18, 0x24, 0x02, 4, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0 });
    const QByteArray unit = descriptor({ 11, 0x24, 0x05, 6, 4, 0, 0, 2, 0, 0, 0 });
    QTest::addRow("both") << header + terminal + unit << 4 << 6;
    QTest::addRow("firstOfEachKept")
        << header + terminal + unit + descriptor({ 11, 0x24, 0x05, 9, 4, 0, 0, 2, 0, 0, 0 }) << 4
        << 6;
    // Endpoint and other descriptors are passed over.
    QTest::addRow("otherTypesSkipped") << descriptor({ 7, 0x05, 0x81, 3, 16, 0, 8 })
            + descriptor({ 5, 0x25, 0x05, 0x02, 0x05 })
            + unit << 1 << 6;
    QTest::addRow("none") << QByteArray() << 1 << 2;
    // What a broken device might send: a zero length (which must not loop), a length past the
    // end, a descriptor too short to hold an id.
    QTest::addRow("zeroLength") << header + descriptor({ 0, 0x24, 0x02, 4 }) + unit << 1 << 2;
    // The terminal before the broken descriptor is kept. Id 6 is not taken, although its byte is
    // present, because the stated 40 bytes aren't there.
    QTest::addRow("lengthPastEnd") << terminal + descriptor({ 40, 0x24, 0x05, 6 }) << 4 << 2;
    // Reading the id regardless would take the next descriptor's first byte, 11, as the terminal's
    // id. The short one is stepped over by its length and the unit after it is still found.
    QTest::addRow("tooShortForId") << descriptor({ 3, 0x24, 0x02 }) + unit << 1 << 6;
}

void TstUvcCameraControl::unitIdsFromDescriptors()
{
    QFETCH(QByteArray, descriptors);
    QFETCH(int, terminal);
    QFETCH(int, unit);
    RecordingDevice device;
    device.descriptors = descriptors;
    UVCCameraControl control(&device);
    QCOMPARE(control.unitID(1), terminal);
    QCOMPARE(control.unitID(2), unit);
    // Index 3 isn't learnt from these descriptors and is the same in every row; indexes outside
    // the table, -1 and 8, give 0 instead of a read out of bounds.
    QCOMPARE(control.unitID(3), 3);
    QCOMPARE(control.unitID(-1), 0);
    QCOMPARE(control.unitID(8), 0);
}

void TstUvcCameraControl::missingProcessingUnitDescriptor()
{
    Def def = GkUvcSimBackend::builtInDevices().at(0);
    def.key = "noUnit";
    def.portPath = "3";
    // With no id to learn, the control has to fall back on 2, and the simulated camera has to
    // accept requests there.
    def.processingUnitId = 0;
    m_sim->addDevice(def);
    std::unique_ptr<GkUvcDevice> device = open("noUnit");
    QVERIFY(device);
    UVCCameraControl control(device.get());
    QCOMPARE(control.unitID(2), 2);

    QVERIFY(control.setContrast(40));
    QCOMPARE(m_sim->requestLog("noUnit").last().unitId, 2);
    QCOMPARE(m_sim->controlValue("noUnit", 2, 3), 40L);

    // The built-in camera names its processing unit 3: requests go there.
    std::unique_ptr<GkUvcDevice> camera = open("0c45:6366");
    UVCCameraControl other(camera.get());
    QVERIFY(other.setContrast(40));
    QCOMPARE(m_sim->requestLog("0c45:6366").last().unitId, 3);
}

// The step is an exponent, held to 0..31 before the shift: 3 gives 1 << 3 = 8, -4 is taken as 0
// and gives 1, 40 is taken as 31 and gives 0x80000000, the top bit of the 4-byte value.
void TstUvcCameraControl::exposureStepWritesPowerOfTwo_data()
{
    QTest::addColumn<long>("step");
    QTest::addColumn<qulonglong>("written");
    QTest::addRow("step3") << 3L << 8ULL;
    QTest::addRow("step0") << 0L << 1ULL;
    QTest::addRow("negative") << -4L << 1ULL;
    QTest::addRow("step31") << 31L << 0x80000000ULL;
    QTest::addRow("above31") << 40L << 0x80000000ULL;
}

void TstUvcCameraControl::exposureStepWritesPowerOfTwo()
{
    QFETCH(long, step);
    QFETCH(qulonglong, written);
    std::unique_ptr<GkUvcDevice> device = open("0c45:6366");
    UVCCameraControl control(device.get());
    // The result is left unchecked: some rows write values far outside a usual range, and only the
    // request as logged matters here.
    control.setExposure(step);
    // Relies on the SET being the last request setExposure() sends.
    const GkUvcSimBackend::Request r = m_sim->requestLog("0c45:6366").last();
    QCOMPARE(r.code, int(GkUvcControlRequest::SetCur));
    QCOMPARE(r.unitId, 1);
    QCOMPARE(r.selector, 4);
    QCOMPARE(r.length, 4);
    QCOMPARE(qulonglong(r.value), written);
}

// The step is the base-2 logarithm rounded down: 156 lies between 128 and 256 and gives 7, 1000 is
// still below 1024 and gives 9. Zero and negative values, which have no logarithm, give 0.
void TstUvcCameraControl::exposureStep_data()
{
    QTest::addColumn<long>("value");
    QTest::addColumn<long>("step");
    QTest::addRow("zero") << 0L << 0L;
    QTest::addRow("negative") << -5L << 0L;
    QTest::addRow("one") << 1L << 0L;
    QTest::addRow("156") << 156L << 7L;
    QTest::addRow("1000") << 1000L << 9L;
    QTest::addRow("1024") << 1024L << 10L;
    QTest::addRow("largest32") << 0x7fffffffL << 30L;
}

void TstUvcCameraControl::exposureStep()
{
    QFETCH(long, value);
    QFETCH(long, step);
    QCOMPARE(UVCCameraControl::exposureStep(value), step);
}

void TstUvcCameraControl::exposureRangeInSteps()
{
    m_sim->addDevice(withExposure(1, 1000, 156));
    std::unique_ptr<GkUvcDevice> device = open("custom");
    UVCCameraControl control(device.get());
    // Starting at -1, which no expected result equals, shows that all three are really written.
    long current = -1, minimum = -1, maximum = -1;
    control.getExposure(&current, &minimum, &maximum);
    QCOMPARE(minimum, 0L);
    QCOMPARE(maximum, 9L);
    QCOMPARE(current, 7L);

    // A current value of 0 (some cameras answer it in automatic mode) is step 0.
    m_sim->overrideAnswer("custom", 1, 4, GkUvcControlRequest::GetCur, 0);
    control.getExposure(&current, &minimum, &maximum);
    QCOMPARE(current, 0L);
}

void TstUvcCameraControl::signedControlsAreSignExtended()
{
    std::unique_ptr<GkUvcDevice> device = open("0c45:6366");
    UVCCameraControl control(device.get());
    long current = 0, minimum = 0, maximum = 0;
    control.getBrightness(&current, &minimum, &maximum);
    QCOMPARE(minimum, -64L);
    QCOMPARE(maximum, 64L);
    QCOMPARE(current, 0L);

    QVERIFY(control.setBrightness(-20));
    // The log keeps the raw two bytes: 65536 - 20 = 65516 = 0xffec.
    QCOMPARE(m_sim->requestLog("0c45:6366").last().value, uint64_t(0xffec));
    // controlValue() goes by unit index, where 2 is the processing unit, while the log holds the
    // id on the device, which is 3 for this camera.
    QCOMPARE(m_sim->controlValue("0c45:6366", 2, 2), -20L);
    control.getBrightness(&current, &minimum, &maximum);
    QCOMPARE(current, -20L);

    QVERIFY(control.setHue(-180));
    control.getHue(&current, &minimum, &maximum);
    QCOMPARE(current, -180L);
    QCOMPARE(minimum, -180L);

    // An unsigned 2-byte control keeps values above 32767.
    Def wide = GkUvcSimBackend::builtInDevices().at(0);
    wide.key = "wide";
    wide.portPath = "4";
    for (GkUvcSimBackend::Control &c : wide.controls) {
        // Contrast is unsigned. Sign-extended by mistake, 40000 would come back as 40000 - 65536 =
        // -25536.
        if (c.unitIndex == 2 && c.selector == 3) {
            c.maximum = 60000;
            c.defaultValue = 40000;
        }
    }
    m_sim->addDevice(wide);
    std::unique_ptr<GkUvcDevice> wideDevice = open("wide");
    UVCCameraControl wideControl(wideDevice.get());
    wideControl.getContrast(&current, &minimum, &maximum);
    QCOMPARE(current, 40000L);
    QCOMPARE(maximum, 60000L);
}

void TstUvcCameraControl::automaticModes()
{
    std::unique_ptr<GkUvcDevice> device = open("0c45:6366");
    UVCCameraControl control(device.get());
    QVERIFY(control.setAutoExposure(false));
    // The mode is stored as 1 for manual and 8 for automatic, not as 0 and 1, so the raw value is
    // checked as well as the getter.
    QCOMPARE(m_sim->controlValue("0c45:6366", 1, 2), 1L);
    QVERIFY(!control.getAutoExposure());
    QVERIFY(control.setAutoExposure(true));
    QCOMPARE(m_sim->controlValue("0c45:6366", 1, 2), 8L);
    QVERIFY(control.getAutoExposure());

    QVERIFY(control.setAutoWhiteBalance(false));
    QVERIFY(!control.getAutoWhiteBalance());
    QVERIFY(control.setAutoWhiteBalance(true));
    QVERIFY(control.getAutoWhiteBalance());

    long hz = -1;
    QVERIFY(control.setHz(2));
    control.getHz(&hz);
    QCOMPARE(hz, 2L);
}

void TstUvcCameraControl::failedRequests()
{
    std::unique_ptr<GkUvcDevice> device = open("0c45:6366");
    UVCCameraControl control(device.get());
    long current = -1, minimum = -1, maximum = -1;

    // Fails a single request. The first read gives 0 for the failure and the second the real 32; a
    // caller can't tell a failed read from a true 0 by the value alone.
    m_sim->failOnce(GkUvcSimBackend::CallControlGet, EPIPE);
    QCOMPARE(control.getValueForControl(UVCCameraControl::kContrast), 0L);
    QCOMPARE(control.getValueForControl(UVCCameraControl::kContrast), 32L);
    m_sim->failOnce(GkUvcSimBackend::CallControlSet, EPIPE);
    QVERIFY(!control.setContrast(10));
    QVERIFY(control.setContrast(10));
    // A value the device refuses.
    QVERIFY(!control.setContrast(65));

    // The register camera has no gain control: every value is 0, a set fails.
    std::unique_ptr<GkUvcDevice> registers = open("5001:0547");
    UVCCameraControl noGain(registers.get());
    noGain.getGain(&current, &minimum, &maximum);
    QCOMPARE(current, 0L);
    QCOMPARE(minimum, 0L);
    QCOMPARE(maximum, 0L);
    QVERIFY(!noGain.setGain(1));

    // Without a device, and once the device is gone.
    UVCCameraControl none(nullptr);
    none.getSaturation(&current, &minimum, &maximum);
    QCOMPARE(maximum, 0L);
    QVERIFY(!none.setSaturation(1));
    // The control still holds its device object after this; reads must give 0 and sets must fail.
    m_sim->unplug("0c45:6366");
    control.getSaturation(&current, &minimum, &maximum);
    QCOMPARE(current, 0L);
    QCOMPARE(maximum, 0L);
    QVERIFY(!control.setSaturation(1));
}

void TstUvcCameraControl::oddAnswersArePassedOn()
{
    std::unique_ptr<GkUvcDevice> device = open("0c45:6366");
    UVCCameraControl control(device.get());
    long current = 0, minimum = 0, maximum = 0;

    // 500 is far above the maximum of 64 and comes back unclamped, so callers can't assume that
    // current lies within the range.
    m_sim->overrideAnswer("0c45:6366", 2, 3, GkUvcControlRequest::GetCur, 500);
    control.getContrast(&current, &minimum, &maximum);
    QCOMPARE(current, 500L);
    QCOMPARE(minimum, 0L);
    QCOMPARE(maximum, 64L);

    // Now the minimum exceeds the maximum, and the two are neither swapped nor corrected.
    m_sim->overrideAnswer("0c45:6366", 2, 3, GkUvcControlRequest::GetMin, 200);
    control.getContrast(&current, &minimum, &maximum);
    QCOMPARE(minimum, 200L);
    QCOMPARE(maximum, 64L);
}

void TstUvcCameraControl::registerAccessThroughGammaAndHue()
{
    QVERIFY(m_sim->hasRegisterAccess());
    std::unique_ptr<GkUvcDevice> device = open("5001:0547");
    UVCCameraControl control(device.get());
    // Write: the address by gamma, then the value by hue.
    QVERIFY(control.setGamma(12));
    QVERIFY(control.setHue(500));
    QCOMPARE(m_sim->registerValue("5001:0547", 12), 500);
    QVERIFY(control.setGamma(69));
    // A negative register value needs the sign extension of hue in both directions; it is read
    // back as -3 at the end.
    QVERIFY(control.setHue(-3));
    QCOMPARE(m_sim->registerValue("5001:0547", 69), -3);

    // Read: the address by gamma, then the hue's minimum, maximum and current value.
    m_sim->clearLog();
    QVERIFY(control.setGamma(12));
    long current = 0, minimum = 0, maximum = 0;
    control.getHue(&current, &minimum, &maximum);
    QCOMPARE(current, 500L);
    const QVector<GkUvcSimBackend::Request> log = m_sim->requestLog("5001:0547");
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.at(1).code, int(GkUvcControlRequest::GetMin));
    QCOMPARE(log.at(2).code, int(GkUvcControlRequest::GetMax));
    QCOMPARE(log.at(3).code, int(GkUvcControlRequest::GetCur));
    // The address has to be set again before another register is read, since hue answers for the
    // one chosen last.
    QVERIFY(control.setGamma(69));
    control.getHue(&current, &minimum, &maximum);
    QCOMPARE(current, -3L);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstUvcCameraControl)
#include "tst_uvccameracontrol.moc"
