// The process as a whole: it starts only with both camera libraries beside the executable, found
// from the executable's folder whatever the working directory, and never on a search path; its
// first window comes without the libraries that only a stream, a recording or a stitch needs.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TstStartup : public QObject
{
    Q_OBJECT

private slots:
    void libraries_data();
    void libraries();
    void searchPathIsNotUsed();
    void firstWindowWithoutCodecLibraries();

private:
    // A folder holding a copy of the executable and the named libraries.
    static bool stage(const QString &folder, const QString &usbLibrary, const QString &netLibrary);
    static void prepare(QProcess &process,
                        const QString &program,
                        const QString &workDir,
                        const QString &config);
};

bool TstStartup::stage(const QString &folder, const QString &usbLibrary, const QString &netLibrary)
{
    const QString exe = folder + "/orvantalite";
    if (!QFile::copy(GK_APP_EXE, exe)) {
        return false;
    }
    QFile::setPermissions(exe, QFile::permissions(GK_APP_EXE));
    if (!usbLibrary.isEmpty() && !QFile::copy(usbLibrary, folder + "/liborvanta.so")) {
        return false;
    }
    if (!netLibrary.isEmpty() && !QFile::copy(netLibrary, folder + "/libgesknam.so")) {
        return false;
    }
    return true;
}

void TstStartup::prepare(QProcess &process,
                         const QString &program,
                         const QString &workDir,
                         const QString &config)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The child keeps its settings in the test's folder, never in the user's.
    env.insert("XDG_CONFIG_HOME", config);
    env.remove("LD_LIBRARY_PATH");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    process.setProgram(program);
}

void TstStartup::libraries_data()
{
    QTest::addColumn<QString>("usbLibrary");
    QTest::addColumn<QString>("netLibrary");
    QTest::addColumn<bool>("starts");

    QTest::addRow("bothPresent") << GK_USB_LIBRARY << GK_NET_LIBRARY << true;
    QTest::addRow("usbMissing") << QString() << GK_NET_LIBRARY << false;
    QTest::addRow("networkMissing") << GK_USB_LIBRARY << QString() << false;
    QTest::addRow("bothMissing") << QString() << QString() << false;
    QTest::addRow("usbLacksAnEntry") << GK_USB_WITHOUT_SNAP << GK_NET_LIBRARY << false;
}

void TstStartup::libraries()
{
    QFETCH(QString, usbLibrary);
    QFETCH(QString, netLibrary);
    QFETCH(bool, starts);

    QTemporaryDir app, elsewhere, config;
    QVERIFY(stage(app.path(), usbLibrary, netLibrary));
    QProcess process;
    // Started from another folder, and by a path relative to it.
    const QString relative = QDir(elsewhere.path()).relativeFilePath(app.path() + "/orvantalite");
    prepare(process, relative, elsewhere.path(), config.path());
    process.start();
    QVERIFY(process.waitForStarted());
    if (starts) {
        // It runs its event loop until told to end.
        QVERIFY(!process.waitForFinished(3000));
        process.kill();
        process.waitForFinished();
    } else {
        // It ends on its own before any window, with -1.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 255);
    }
}

void TstStartup::searchPathIsNotUsed()
{
    QTemporaryDir app, libs, config;
    QVERIFY(stage(app.path(), QString(), QString()));
    QVERIFY(QFile::copy(GK_USB_LIBRARY, libs.path() + "/liborvanta.so"));
    QVERIFY(QFile::copy(GK_NET_LIBRARY, libs.path() + "/libgesknam.so"));
    QProcess process;
    prepare(process, app.path() + "/orvantalite", app.path(), config.path());
    QProcessEnvironment env = process.processEnvironment();
    env.insert("LD_LIBRARY_PATH", libs.path());
    process.setProcessEnvironment(env);
    process.start();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 255);
}

void TstStartup::firstWindowWithoutCodecLibraries()
{
    // FFmpeg (with every codec's libraries) is loaded by the first stream or recording and
    // OpenCV's video module by the first stitch: none of them before the window is up.
    QTemporaryDir config;
    QProcess process;
    prepare(process, GK_APP_EXE, QFileInfo(GK_APP_EXE).absolutePath(), config.path());
    process.start();
    QVERIFY(process.waitForStarted());
    // Running its event loop, as when both libraries are there.
    QVERIFY(!process.waitForFinished(3000));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    process.kill();
    process.waitForFinished();
    QVERIFY(mapped.contains("libQt5Widgets"));
    for (const char *library : { "libavcodec",
                                 "libavformat",
                                 "libavutil",
                                 "libswscale",
                                 "libopencv_video",
                                 "libopencv_dnn" }) {
        QVERIFY2(!mapped.contains(library), library);
    }
}

QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
