// The UVC device manager on the simulated cameras: its list is there when it is made, every
// hot-plug enumeration rebuilds it with one announcement, and it makes the device objects.
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "gkhotplug.h"
#include "gkscmoscameralnx.h"
#include "gkscmoslnx.h"
#include "gkuvcsimbackend.h"
#include "testsettings.h"
#include "uvcrequests.h"

using namespace uvctest;

namespace {

QStringList listed(GKSCMOSCAMERA &manager)
{
    QStringList lines;
    for (const tagGKSCMOSDev &d : manager.enumSCMOSDevice()) {
        // Id and name in one line, so a comparison also catches names that no longer belong to
        // their ids.
        lines << d.id + " " + d.name;
    }
    return lines;
}

} // namespace

class TstGkScmosCameraLnx : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listedWhenMade();
    void everyEnumerationRebuildsTheList();
    void makesDeviceObjects_data();
    void makesDeviceObjects();

private:
    TemporarySettings m_settings;
    GkUvcSimBackend *m_sim = nullptr;
};

void TstGkScmosCameraLnx::init()
{
    qRegisterMetaType<QVector<QString>>();
    m_sim = new GkUvcSimBackend;
    GkUvcBackend::install(m_sim);
}

void TstGkScmosCameraLnx::cleanup()
{
    GkUvcBackend::install(nullptr);
    delete m_sim;
    m_sim = nullptr;
}

void TstGkScmosCameraLnx::listedWhenMade()
{
    // No event loop runs before the list is read, so the constructor itself has to fill it rather
    // than wait for a first notice.
    GKSCMOSCAMERALNX manager;
    // The keyboard is not a camera of the table.
    QCOMPARE(listed(manager),
             QStringList({ kStandardId + " Simulated UVC Camera",
                           kRegisterId + " ORLEX2400QRZ",
                           kCameraBId + " ZEBRIN2400A" }));
    // The test makes no start() call: the manager has set its watcher going itself.
    QVERIFY(manager.hotplug()->isRunning());
}

void TstGkScmosCameraLnx::everyEnumerationRebuildsTheList()
{
    GKSCMOSCAMERALNX manager;
    QSignalSpy announced(&manager, &GKSCMOSCAMERA::scmosHotPlug);

    QVERIFY(m_sim->unplug(kCameraBKey));
    QVERIFY(announced.wait(30000));
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.first().first().toString(), QString());
    // Read right after the announcement, so the new list must be in place by the time the signal
    // has been delivered.
    QCOMPARE(listed(manager),
             QStringList({ kStandardId + " Simulated UVC Camera", kRegisterId + " ORLEX2400QRZ" }));

    // A device that is no camera still makes an enumeration: the same list, announced once.
    QVERIFY(m_sim->unplug("1234:5678"));
    QVERIFY(announced.wait(30000));
    QCOMPARE(announced.count(), 2);
    QCOMPARE(manager.enumSCMOSDevice().size(), 2);

    QVERIFY(m_sim->plug(kCameraBKey));
    QVERIFY(announced.wait(30000));
    QCOMPARE(announced.count(), 3);
    QCOMPARE(manager.enumSCMOSDevice().last().id, kCameraBId);

    // The list is the watcher's, index by index.
    emit manager.hotplug()->devicePlug({ "0x1a", "0x2b" }, { "one", "two" });
    // No wait: the signal is handled within the emit, so the manager has taken the new list and
    // announced it when the emit returns. Neither id is looked up in the device table.
    QCOMPARE(announced.count(), 4);
    QCOMPARE(listed(manager), QStringList({ "0x1a one", "0x2b two" }));
}

void TstGkScmosCameraLnx::makesDeviceObjects_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("capture");
    QTest::addRow("standard") << kStandardId << 2 << true;
    QTest::addRow("registerModel") << kRegisterId << 3 << true;
    QTest::addRow("cameraB") << kCameraBId << 4 << true;
    // Vendor 0c45 and the place of the standard camera but product 6367, which no attached device
    // has: the object is still made, of kind 2, and just fails to start.
    QTest::addRow("notAttached") << "0x11400000c456367" << 2 << false;
}

void TstGkScmosCameraLnx::makesDeviceObjects()
{
    QFETCH(QString, id);
    QFETCH(int, kind);
    QFETCH(bool, capture);
    GKSCMOSCAMERALNX manager;
    // The caller owns the object that is made; declared after the manager, it is deleted before
    // it.
    std::unique_ptr<GkSCMOS> device(manager.createSCMOSCamera(id));
    QVERIFY(device);
    QCOMPARE(device->type(), kind);
    QCOMPARE(device->startSCMOSCamera(), capture);
    // Called for the unattached id as well, so stopping has to cope with a capture that did not
    // start.
    device->stopSCMOSCamera();
}

QTEST_GUILESS_MAIN(TstGkScmosCameraLnx)
#include "tst_gkscmoscameralnx.moc"
