#include "exemain.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QFileInfo>
#include <QLibrary>

#include <thread>

#include "buildinfo.h"
#include "gkappstyle.h"
#include "gklibloader.h"
#include "gkzoom.h"
#include "mainwindow.h"
#include "maploader.h"

#ifdef GK_UVC_SIMULATED
#include "gkuvcsimbackend.h"
#endif

int exe_main(int argc, char **argv)
{
    g_langcnt = 15;
    g_zoomcnt = 12;

    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(get__APP_ORG_NAME()));
    QCoreApplication::setOrganizationDomain(QString::fromLocal8Bit(get__APP_ORG_DOMAIN()));
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(get__APP_NAME()));
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

    // Nothing here draws with OpenGL, yet to choose the window's visual the X11 platform would
    // load the whole GL driver stack (a software one alone is over a hundred megabytes) before
    // the first window shows. A choice the user made in the environment stays; the value is set
    // before the loading thread below starts, so that no thread reads the environment meanwhile.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }

    // The camera libraries, with all the libraries they bring (the video writer's among them),
    // take long to load: a thread of its own loads them while the application object is made,
    // and the loader below finds them in place. The loader alone decides, as before, whether
    // both are there and complete. The folder is the one the application object will name.
    const QString folder
        = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
    QLibrary usbEarly(GKLibLoader::usbLibraryFile(folder));
    QLibrary netEarly(GKLibLoader::netLibraryFile(folder));
    std::thread early([&usbEarly, &netEarly] {
        usbEarly.load();
        netEarly.load();
    });

    QApplication app(argc, argv);
    QApplication::setStyle(new GkAppStyle);
    early.join();

    // Without both camera libraries there is nothing to show: end before any window exists.
    GKLibLoader loader;
    if (!loader.initLoader()) {
        return -1;
    }
#ifdef GK_UVC_SIMULATED
    // The UVC cameras of this build are the simulated ones, in place before the first listing.
    GkUvcSimBackend simulatedUvc;
    GkUvcBackend::install(&simulatedUvc);
#endif

    MapLoader languages;
    MainWindow window;
    // The window keeps the dock sizes and the mouse state from every event of the application.
    app.installEventFilter(&window);
    window.setWindowTitle(QString::fromLocal8Bit(get__APP_NAME()));
    window.resize(1000, 800);

    const QRect desktop = QApplication::desktop()->geometry();
    window.move((desktop.width() - 1000) / 2, (desktop.height() - 800) / 2);
    window.setWindowState(Qt::WindowMaximized);
    window.show();
    return app.exec();
}
