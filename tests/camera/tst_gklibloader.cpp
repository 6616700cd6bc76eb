// The loader of the camera libraries: which folder it loads from, what it resolves, and when it
// refuses.
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

#include "gklibloader.h"

// Each test fills a temporary folder with copies of test libraries, lets a fresh loader read it,
// and checks both the result of initLoader and which entry pointers were set.
class TstGKLibLoader : public QObject
{
    Q_OBJECT

private slots:
    void loadsBothFromFolder();
    void usbLibraryMissing();
    void networkLibraryMissing();
    void entryThatIsCalledMissing();
    void entriesNeverCalledMayBeMissing();

private:
    // An empty path leaves that library out of the folder. The copies get fixed names, whatever
    // the source file is called, because the loader is given only the folder.
    static QString folderWith(QTemporaryDir &dir, const QString &usb, const QString &net)
    {
        if (!usb.isEmpty()) {
            QFile::copy(usb, dir.path() + "/liborvanta.so");
        }
        if (!net.isEmpty()) {
            QFile::copy(net, dir.path() + "/libgesknam.so");
        }
        return dir.path();
    }
};

void TstGKLibLoader::loadsBothFromFolder()
{
    // Declared before the loader so that it is destroyed after it: the folder is deleted only once
    // the loader is gone.
    QTemporaryDir dir;
    GKLibLoader loader;
    QVERIFY(loader.initLoader(folderWith(dir, GK_USB_LIBRARY, GK_NET_LIBRARY)));
    QCOMPARE(g_lib, &loader);
    QVERIFY(loader.m_pGeskcamLib->isLoaded());
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link; a library of the same name from elsewhere would not match.
    QCOMPARE(QFileInfo(loader.m_pGeskcamLib->fileName()).canonicalFilePath(),
             QFileInfo(dir.path() + "/liborvanta.so").canonicalFilePath());
    // Names made of the prefix and a suffix, the plain name, and the one resolved out of order.
    QVERIFY(loader.Geskcam_Open);
    QVERIFY(loader.Geskcam_get_FrameRate);
    QVERIFY(loader.Geskcam_get_FanMaxSpeed);
    QVERIFY(loader.Geskcam_get_MaxSpeed);
    QVERIFY(loader.Geskcam_put_Roi);
    QVERIFY(loader.DllputPrivateFlag);
    QVERIFY(loader.Gesknam_Enum);
    QVERIFY(loader.Gesknam_PriFlag);
    QVERIFY(loader.Gesknam_get_Device);
    // The entries reach the library: its enumeration answers through the table.
    GeskcamDevice devices[GESKCAM_MAX];
    QVERIFY(loader.Geskcam_Enum(devices) > 0);
}

void TstGKLibLoader::usbLibraryMissing()
{
    QTemporaryDir dir;
    GKLibLoader loader;
    QVERIFY(!loader.initLoader(folderWith(dir, QString(), GK_NET_LIBRARY)));
    // The global pointer is set even when loading fails, so a non-null g_lib does not mean that
    // the entries can be called.
    QCOMPARE(g_lib, &loader);
    // The network library is not even tried.
    QVERIFY(!loader.m_pGesknamLib);
    QVERIFY(!loader.Geskcam_Open);
    QVERIFY(!loader.Gesknam_Enum);
}

void TstGKLibLoader::networkLibraryMissing()
{
    QTemporaryDir dir;
    GKLibLoader loader;
    QVERIFY(!loader.initLoader(folderWith(dir, GK_USB_LIBRARY, QString())));
    // USB entries stay resolved after the failure; only the result of initLoader tells that the
    // set is incomplete.
    QVERIFY(loader.Geskcam_Open);
    QVERIFY(loader.Geskcam_HotPlug);
    QVERIFY(!loader.Gesknam_Enum);
    QVERIFY(!loader.Gesknam_OpenVideo);
}

void TstGKLibLoader::entryThatIsCalledMissing()
{
    QTemporaryDir dir;
    GKLibLoader loader;
    // One missing entry that is needed is enough for a refusal, though both libraries are there
    // and other entries resolve.
    QVERIFY(!loader.initLoader(folderWith(dir, GK_USB_WITHOUT_SNAP, GK_NET_LIBRARY)));
    QVERIFY(!loader.Geskcam_Snap);
    QVERIFY(loader.Geskcam_Open);
}

void TstGKLibLoader::entriesNeverCalledMayBeMissing()
{
    QTemporaryDir dir;
    GKLibLoader loader;
    QVERIFY(loader.initLoader(folderWith(dir, GK_USB_WITHOUT_UNUSED, GK_NET_LIBRARY)));
    // These pointers stay null after a successful load, so code that starts to use one has to
    // check it first or make it required.
    QVERIFY(!loader.Geskcam_put_Size);
    QVERIFY(!loader.Geskcam_get_MaxSpeed);
    QVERIFY(!loader.Geskcam_put_Roi);
    QVERIFY(!loader.Geskcam_get_Roi);
    QVERIFY(!loader.DllputPrivateFlag);
    // A missing entry does not stop the others from being resolved.
    QVERIFY(loader.Geskcam_get_FanMaxSpeed);
}

QTEST_GUILESS_MAIN(TstGKLibLoader)
#include "tst_gklibloader.moc"
