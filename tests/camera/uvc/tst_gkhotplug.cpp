// The UVC device table, the ids and names the watcher builds from what the bus reports, and its
// hot-plug: one enumeration for each batch of notices, announced on the GUI thread.
#include <QtTest>

#include "gkhotplug.h"
#include "gkuvcbackend.h"
#include "gkuvcsimbackend.h"
#include "testsettings.h"

namespace {

// Vendor and product id of one listed camera. They are looked up as a pair, since one vendor
// appears here with several products and 0547 is a vendor as well as a product.
struct Pair
{
    unsigned short vendor;
    unsigned short product;
};

// The cameras the system lists, written out once more from the product list.
const Pair kListed[] = {
    { 0x1e4e, 0x0100 }, { 0x1e4e, 0x0102 }, { 0x05e3, 0x0510 }, { 0x1b17, 0x6689 },
    { 0x0603, 0x3140 }, { 0x0ac8, 0x3420 }, { 0x0ac8, 0x3450 }, { 0x0ac8, 0x3610 },
    { 0x0ac8, 0x3370 }, { 0x04fc, 0x2000 }, { 0x1e4e, 0x0568 }, { 0x0c45, 0x6366 },
    { 0x053a, 0x9230 }, { 0x058f, 0x3822 }, { 0x0ac8, 0x8610 }, { 0x0ac8, 0x8450 },
    { 0x1b17, 0x8689 }, { 0x0ac8, 0x8371 }, { 0x0ac8, 0x8370 }, { 0x5001, 0x0547 },
    { 0x0c45, 0x6367 }, { 0x1b17, 0x3346 }, { 0x0547, 0xabcd }, { 0x0547, 0xabce },
    { 0x0bda, 0x3038 }, { 0x088f, 0x5132 },
};

// An id is 0x, the bus and port location without its leading zeros, then vendor and product as
// four hex digits each: bus 1, port path 1.4 gives 01140000, cut to 1140000, and with 0c45 and
// 6366 the first entry. The order is that of the enumeration and is compared as such.
const QVector<QString> kBuiltInIds
    = { "0x11400000c456366", "0x320000050010547", "0x23100000547abcd" };
// Index by index the names for kBuiltInIds. The first is the name the device reports; the other
// two come from the product ids 0547 and abcd.
const QVector<QString> kBuiltInNames = { "Simulated UVC Camera", "ORLEX2400QRZ", "ZEBRIN2400A" };

// Fills in what uniqueId() and cameraName() are tested with. The device number is fixed at 9,
// which matters to a location only if the port path cannot be packed, so the ids made here depend
// on bus and ports.
GkUvcDeviceInfo device(unsigned short vendor, unsigned short product, int bus, QString ports)
{
    GkUvcDeviceInfo d;
    d.vendorId = vendor;
    d.productId = product;
    d.busNumber = bus;
    d.deviceNumber = 9;
    d.portPath = ports;
    d.name = "Camera";
    return d;
}

} // namespace

class TstGkHotplug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceTable_data();
    void deviceTable();
    void neighboursOfTheTableAreNotListed();

    void builtInDevicesAreListed();
    void idText_data();
    void idText();
    void locationText_data();
    void locationText();
    void locationId_data();
    void locationId();
    void identicalCamerasDifferByLocation();
    void namesByProductId_data();
    void namesByProductId();
    void deviceAttributes_data();
    void deviceAttributes();

    void arrivalAndRemovalOfAKeyboard();
    void batchOfNoticesIsOneEnumeration();
    void removedCameraLeavesTheList();

private:
    TemporarySettings m_settings;
    GkUvcSimBackend *m_sim = nullptr;
};

void TstGkHotplug::initTestCase()
{
    qRegisterMetaType<QVector<QString>>();
}

void TstGkHotplug::init()
{
    m_sim = new GkUvcSimBackend;
    GkUvcBackend::install(m_sim);
}

void TstGkHotplug::cleanup()
{
    // The backend is taken out of use before it is deleted; the other way round the installed
    // pointer would dangle. The watchers are locals of the tests and are gone by now.
    GkUvcBackend::install(nullptr);
    delete m_sim;
    m_sim = nullptr;
}

void TstGkHotplug::deviceTable_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<bool>("listed");
    for (const Pair &p : kListed) {
        QTest::addRow("%04x:%04x", p.vendor, p.product) << int(p.vendor) << int(p.product) << true;
    }
    QTest::addRow("zero") << 0 << 0 << false;
    QTest::addRow("keyboard") << 0x1234 << 0x5678 << false;
}

void TstGkHotplug::deviceTable()
{
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(bool, listed);
    QCOMPARE(match_pid_vid(ushort(vendor), ushort(product)), listed);
}

void TstGkHotplug::neighboursOfTheTableAreNotListed()
{
    // Vendor and product swapped, and each vendor with another listed camera's product.
    for (const Pair &p : kListed) {
        // 5001:0547 turns into 0547:5001 here, and 0547 is itself a listed vendor, so a lookup
        // that tests the vendor alone or ignores the order would be caught.
        QVERIFY2(!match_pid_vid(p.product, p.vendor),
                 qPrintable(QString::asprintf("%04x:%04x", p.product, p.vendor)));
    }
    // Both halves stand in the table, 0c45 with 6366 and 6367 and 0100 with 1e4e, but in different
    // rows. Two separate lookups would accept the pair; the match has to be on one row.
    QVERIFY(!match_pid_vid(0x0c45, 0x0100));
    QVERIFY(!match_pid_vid(0x1e4e, 0x6366));
}

void TstGkHotplug::builtInDevicesAreListed()
{
    GkHotplug watcher;
    QSignalSpy plugs(&watcher, &GkHotplug::devicePlug);
    // Called directly, with no event loop running: the one announcement must have been made by the
    // time the call returns. The attached keyboard has to be missing from both lists.
    watcher.enumCam();
    QCOMPARE(plugs.count(), 1);
    QCOMPARE(plugs.at(0).at(0).value<QVector<QString>>(), kBuiltInIds);
    QCOMPARE(plugs.at(0).at(1).value<QVector<QString>>(), kBuiltInNames);
}

void TstGkHotplug::idText_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    // Four digits are needed because an id puts vendor and product side by side without a
    // separator: 0ac8 written as ac8 would shift the digits and make ids ambiguous.
    QTest::addRow("leadingZero") << 0x0ac8 << "0ac8";
    QTest::addRow("threeZeros") << 0x0100 << "0100";
    QTest::addRow("small") << 0x0001 << "0001";
    QTest::addRow("lowerCase") << 0xABCD << "abcd";
}

void TstGkHotplug::idText()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(GkHotplug::idText(ushort(id)), text);
}

void TstGkHotplug::locationText_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    QTest::addRow("oneZero") << "0a1"
                             << "a1";
    QTest::addRow("onlyZero") << "0"
                              << "";
    QTest::addRow("eightDigits") << "01140000"
                                 << "1140000";
    QTest::addRow("noZero") << "14200000"
                            << "14200000";
    // The two zeros in front are dropped and the one behind the 1 stays, since a later zero holds
    // a position: 1140000 without its zeros would be another location.
    QTest::addRow("innerZerosKept") << "0010"
                                    << "10";
}

void TstGkHotplug::locationText()
{
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QCOMPARE(GkHotplug::locationText(hex), text);
}

void TstGkHotplug::locationId_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("devnum");
    QTest::addColumn<QString>("ports");
    QTest::addColumn<uint>("location");
    // The bus fills the top byte and each port tier one hex digit below it, from the left: bus 1,
    // path 1.4 gives 01, 1, 4 and four zeros. Six digits remain, hence at most six tiers and ports
    // up to 15.
    QTest::addRow("twoTiers") << 1 << 5 << "1.4" << 0x01140000u;
    QTest::addRow("oneTier") << 3 << 2 << "2" << 0x03200000u;
    QTest::addRow("sixTiers") << 2 << 7 << "1.2.3.4.5.6" << 0x02123456u;
    QTest::addRow("port15") << 1 << 5 << "15.15" << 0x01ff0000u;
    QTest::addRow("bus255") << 255 << 5 << "1" << 0xff100000u;
    // Path 0 on its own is the root hub and packs to no tiers. The result ends in 0, not in device
    // number 1, which tells it from a fallback.
    QTest::addRow("rootHub") << 4 << 1 << "0" << 0x04000000u;
    // Port 17 does not fit one hex digit, so the path is dropped as a whole and the device number
    // takes the low digits: bus 1, device 5. The first port digit is then 0, which among the
    // packed paths above just the root hub has.
    QTest::addRow("port17FallsBack") << 1 << 5 << "1.17" << 0x01000005u;
    QTest::addRow("sevenTiersFallBack") << 1 << 6 << "1.1.1.1.1.1.1" << 0x01000006u;
    QTest::addRow("port0FallsBack") << 1 << 7 << "1.0" << 0x01000007u;
    QTest::addRow("noPathFallsBack") << 1 << 8 << "" << 0x01000008u;
}

void TstGkHotplug::locationId()
{
    QFETCH(int, bus);
    QFETCH(int, devnum);
    QFETCH(QString, ports);
    QFETCH(uint, location);
    QCOMPARE(GkHotplug::locationId(bus, devnum, ports), location);
}

void TstGkHotplug::identicalCamerasDifferByLocation()
{
    // Same model on the same bus: the second port digit is the whole difference, 1110000 against
    // 1120000.
    const QString a = GkHotplug::uniqueId(device(0x0c45, 0x6366, 1, "1.1"));
    const QString b = GkHotplug::uniqueId(device(0x0c45, 0x6366, 1, "1.2"));
    QCOMPARE(a, QString("0x11100000c456366"));
    QCOMPARE(b, QString("0x11200000c456366"));

    // Through the watcher: a second camera of the same model on another port.
    GkUvcSimBackend::DeviceDef twin = GkUvcSimBackend::builtInDevices().at(0);
    // The copy keeps 0c45:6366; key, bus and port are changed. Bus 2, port 1 gives location
    // 02100000 and so the second id looked for below.
    twin.key = "twin";
    twin.busNumber = 2;
    twin.portPath = "1";
    m_sim->addDevice(twin);
    GkHotplug watcher;
    QSignalSpy plugs(&watcher, &GkHotplug::devicePlug);
    watcher.enumCam();
    const QVector<QString> ids = plugs.at(0).at(0).value<QVector<QString>>();
    QCOMPARE(ids.size(), 4);
    QVERIFY(ids.contains("0x11400000c456366"));
    QVERIFY(ids.contains("0x21000000c456366"));
}

void TstGkHotplug::namesByProductId_data()
{
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("name");
    QTest::addRow("registerModel") << 0x5001 << 0x0547 << "ORLEX2400QRZ";
    // The maker's names go by the product id: an unlisted vendor with 0547 gets the same name as
    // 5001:0547.
    QTest::addRow("productIdAlone") << 0x1234 << 0x0547 << "ORLEX2400QRZ";
    QTest::addRow("modelB") << 0x0547 << 0xabce << "ZEBRIN2400B";
    QTest::addRow("modelA") << 0x0547 << 0xabcd << "ZEBRIN2400A";
    QTest::addRow("ownName") << 0x0c45 << 0x6366 << "Camera";
}

void TstGkHotplug::namesByProductId()
{
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(QString, name);
    QCOMPARE(GkHotplug::cameraName(device(ushort(vendor), ushort(product), 1, "1")), name);
}

void TstGkHotplug::deviceAttributes_data()
{
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("bus");
    QTest::addColumn<QByteArray>("devnum");
    QTest::addColumn<QByteArray>("devpath");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("ports");

    const QByteArray none; // the attribute is missing
    // The line end after each value, as sysfs files have it, must be cut off before the numbers
    // and the name are read.
    QTest::addRow("plain") << QByteArray("0c45\n") << QByteArray("6366\n")
                           << QByteArray("USB Camera\n") << none << QByteArray("1\n")
                           << QByteArray("4\n") << QByteArray("1.4\n") << true << "USB Camera"
                           << "1.4";
    QTest::addRow("modelWhenNoProduct")
        << QByteArray("0c45") << QByteArray("6366") << none << QByteArray("USB_Camera")
        << QByteArray("1") << QByteArray("4") << QByteArray("1") << true << "USB_Camera"
        << "1";
    QTest::addRow("noNameAtAll") << QByteArray("0c45") << QByteArray("6366") << none << none
                                 << QByteArray("1") << QByteArray("4") << QByteArray("1") << true
                                 << ""
                                 << "1";
    // Each of the two bad bytes turns into one U+FFFD, three bytes in UTF-8. The literals are
    // split before Cam because C and a are hex digits and would be taken into the escape.
    QTest::addRow("invalidUtf8Replaced")
        << QByteArray("0c45") << QByteArray("6366")
        << QByteArray("\xff\xfe"
                      "Cam")
        << none << QByteArray("1") << QByteArray("4") << QByteArray("1") << true
        << QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd"
                             "Cam")
        << "1";
    // Line end, tab, escape and the right-to-left override are replaced by spaces, and a run of
    // them by one: tab and escape before [31m leave a single space.
    QTest::addRow("controlsDropped") << QByteArray("0c45") << QByteArray("6366")
                                     << QByteArray("Cam\nEvil\t\x1b[31m\xe2\x80\xae"
                                                   "x")
                                     << none << QByteArray("1") << QByteArray("4")
                                     << QByteArray("1") << true << "Cam Evil [31m x"
                                     << "1";
    QTest::addRow("longNameCut") << QByteArray("0c45") << QByteArray("6366") << QByteArray(300, 'n')
                                 << none << QByteArray("1") << QByteArray("4") << QByteArray("1")
                                 << true << QString(GkUvcDeviceInfo::kMaxNameLength, 'n') << "1";
    // A path that cannot be parsed does not reject the device; it comes out empty, and
    // locationId() falls back to the device number for an empty path.
    QTest::addRow("badPortPath") << QByteArray("0c45") << QByteArray("6366") << QByteArray("C")
                                 << none << QByteArray("1") << QByteArray("4") << QByteArray("1.x")
                                 << true << "C"
                                 << "";
    QTest::addRow("noVendor") << none << QByteArray("6366") << QByteArray("C") << none
                              << QByteArray("1") << QByteArray("4") << QByteArray("1") << false
                              << ""
                              << "";
    QTest::addRow("vendorNotHex") << QByteArray("zz45") << QByteArray("6366") << QByteArray("C")
                                  << none << QByteArray("1") << QByteArray("4") << QByteArray("1")
                                  << false << ""
                                  << "";
    // Five digits: stored in 16 bits without a check, 10c45 would become 0c45, a listed vendor.
    QTest::addRow("vendorTooLong")
        << QByteArray("10c45") << QByteArray("6366") << QByteArray("C") << none << QByteArray("1")
        << QByteArray("4") << QByteArray("1") << false << ""
        << "";
    QTest::addRow("productSigned")
        << QByteArray("0c45") << QByteArray("-636") << QByteArray("C") << none << QByteArray("1")
        << QByteArray("4") << QByteArray("1") << false << ""
        << "";
    QTest::addRow("busZero") << QByteArray("0c45") << QByteArray("6366") << QByteArray("C") << none
                             << QByteArray("0") << QByteArray("4") << QByteArray("1") << false << ""
                             << "";
    // The bus has one byte of the location, so 255 is the largest and 256 would run out of it.
    QTest::addRow("bus256") << QByteArray("0c45") << QByteArray("6366") << QByteArray("C") << none
                            << QByteArray("256") << QByteArray("4") << QByteArray("1") << false
                            << ""
                            << "";
    QTest::addRow("noDeviceNumber")
        << QByteArray("0c45") << QByteArray("6366") << QByteArray("C") << none << QByteArray("1")
        << none << QByteArray("1") << false << ""
        << "";
}

void TstGkHotplug::deviceAttributes()
{
    QFETCH(QByteArray, vendor);
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, bus);
    QFETCH(QByteArray, devnum);
    QFETCH(QByteArray, devpath);
    QFETCH(bool, read);
    QFETCH(QString, shownName);
    QFETCH(QString, ports);
    // constData() of a null array points to an empty string, so a missing attribute has to be told
    // by isNull() and passed on as a null pointer.
    const auto text = [](const QByteArray &a) { return a.isNull() ? nullptr : a.constData(); };
    GkUvcDeviceInfo info;
    QCOMPARE(GkUvcDeviceInfo::fromAttributes(text(vendor),
                                             text(product),
                                             text(name),
                                             text(model),
                                             text(bus),
                                             text(devnum),
                                             text(devpath),
                                             &info),
             read);
    if (read) {
        QCOMPARE(info.vendorId, ushort(0x0c45));
        QCOMPARE(info.productId, ushort(0x6366));
        QCOMPARE(info.name, shownName);
        QCOMPARE(info.portPath, ports);
    }
}

void TstGkHotplug::arrivalAndRemovalOfAKeyboard()
{
    // Before the watcher, which announces to it, so that it outlives the connection.
    QThread *announcedOn = nullptr;
    GkHotplug watcher;
    watcher.start();
    QSignalSpy plugs(&watcher, &GkHotplug::devicePlug);
    connect(&watcher, &GkHotplug::devicePlug, &watcher, [&announcedOn] {
        announcedOn = QThread::currentThread();
    });

    // The keyboard was attached, or this would fail. It is not in the device table, yet its
    // removal is a notice like any other and leads to an enumeration, with the camera list
    // unchanged.
    QVERIFY(m_sim->unplug("1234:5678"));
    QVERIFY(plugs.wait(30000));
    QCOMPARE(plugs.count(), 1);
    QCOMPARE(plugs.last().at(0).value<QVector<QString>>(), kBuiltInIds);
    QCOMPARE(announcedOn, QThread::currentThread());

    QVERIFY(m_sim->plug("1234:5678"));
    QVERIFY(plugs.wait(30000));
    QCOMPARE(plugs.count(), 2);
    QCOMPARE(plugs.last().at(0).value<QVector<QString>>(), kBuiltInIds);
    QCOMPARE(plugs.last().at(1).value<QVector<QString>>(), kBuiltInNames);
}

void TstGkHotplug::batchOfNoticesIsOneEnumeration()
{
    GkHotplug watcher;
    QSignalSpy plugs(&watcher, &GkHotplug::devicePlug);
    // Three notices on the monitor before the event loop sees any of them.
    m_sim->unplug("1234:5678");
    m_sim->plug("1234:5678");
    m_sim->unplug("1234:5678");
    QVERIFY(plugs.wait(30000));
    QCOMPARE(plugs.count(), 1);
    // A later notice of its own, for a camera the list then lacks: the notices are read in
    // order, so an enumeration the batch still owed would come before this one.
    m_sim->unplug("5001:0547");
    const QVector<QString> withoutIt = { kBuiltInIds.at(0), kBuiltInIds.at(2) };
    // Waits for the list, not for the next signal: a second enumeration of the batch would bring
    // the full list first, be passed over here and make the count 3.
    QTRY_VERIFY_WITH_TIMEOUT(plugs.last().at(0).value<QVector<QString>>() == withoutIt, 30000);
    QCOMPARE(plugs.count(), 2);
}

void TstGkHotplug::removedCameraLeavesTheList()
{
    GkHotplug watcher;
    QSignalSpy plugs(&watcher, &GkHotplug::devicePlug);
    m_sim->unplug("5001:0547");
    QVERIFY(plugs.wait(30000));
    // Removing the middle camera closes the gap: the entry behind it moves up, so an index into an
    // older list no longer holds.
    QCOMPARE(plugs.last().at(0).value<QVector<QString>>(),
             QVector<QString>({ kBuiltInIds.at(0), kBuiltInIds.at(2) }));
    m_sim->plug("5001:0547");
    QVERIFY(plugs.wait(30000));
    QCOMPARE(plugs.last().at(0).value<QVector<QString>>().size(), 3);
}

QTEST_GUILESS_MAIN(TstGkHotplug)
#include "tst_gkhotplug.moc"
