// The real main window on an offscreen screen, for the tests of a whole session: the camera
// libraries loaded once, each test's own settings and work folder, the window started and closed
// as a user does or taken down without questions, and the camera list and tabs as a user sees
// them. A session test derives from it beside QObject.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>

#include "gkctrlpanel.h"
#include "gklibloader.h"
#include "gktabwidget.h"
#include "mainwindow.h"
#include "testsettings.h"

class GkLabel;
class GkPanel;
class GkPresentWidget;
class QComboBox;

// A canvas's picture, every pixel or every n-th in both directions.
QImage pixelsOf(GkPresentWidget *canvas, int every = 1);
bool samePixels(const QImage &a, const QImage &b);
// The mean absolute difference of two pictures of the same size, 0 to 255.
double meanDifference(const QImage &a, const QImage &b);
// The mean of one channel of a picture (0 red, 1 green, 2 blue; 3 all three), 0 to 255.
double meanOf(const QImage &image, int channel = 3);
// Writes a picture for a person to look at into the folder GK_TEST_ARTIFACTS names, if it names
// one.
void keepArtefact(const QImage &image, const QString &name);

class SessionFixture
{
protected:
    enum class Saves { Pictures, PicturesAndVideos };

    // Once per test program: the camera libraries from the build and the languages from the
    // source tree. False when the libraries did not load.
    bool loadLibraries();
    // Fresh settings and a work folder whose pictures (and recordings) go to folders of their
    // own, named in a fixed way, so that a test knows the files it will find.
    void makeSettings(Saves saves);
    // One more setting for the window to start with.
    void setSetting(const QString &key, const QVariant &value);
    // The window at the size the tests lay out for, shown and exposed.
    void startWindow();
    // Closes the window as the user does, refusing to save snapshots, and waits for nothing.
    void closeWindow();
    // Closes the window without questions: what is not saved is discarded.
    void tearDownWindow();
    // Drops the work folder and the settings.
    void dropSettings();

    QStringList listNames() const;
    // The shown entry of the camera list of that name, or null.
    GkLabel *listEntry(const QString &name) const;
    // Clicks the camera list's entry of that name, once it is shown (a new entry is, once the
    // list's layout has run); false when it is not within waitMs.
    bool clickEntry(const QString &name, int waitMs = 0);
    template<class Camera>
    Camera *cameraAs() const;
    // Lets the open camera make n frames one at a time, each awaited until the camera's counter
    // moves; false when the camera went or a frame did not come within a minute (a busy machine
    // is slow to the first).
    template<class Camera, class Owner, class Count>
    bool stepCounted(int n, Count Owner::*counter, void (*step)(int)) const;
    QComboBox *previewBox() const;
    // The live view's picture, every pixel or every n-th in both directions.
    QImage livePicture(int every = 1) const;
    // The index-th open tab of that kind of view, or null.
    template<class View>
    View *nthTab(int index) const;
    int tabOf(QWidget *view) const;
    // Clicks the processing tool bar's action, which must be enabled.
    void clickProcessing(int action);
    // Saves the current tab through the save dialog, answered with path; the tab's title after.
    QString saveThroughDialog(const QString &path);
    // Unfolds a side panel as the user does; false when its controls are disabled.
    static bool unfold(GkPanel *panel);
    // Takes n steps; false at the first that fails.
    static bool repeat(int n, const std::function<bool()> &step);

    GKLibLoader m_loader;
    QScopedPointer<TemporarySettings> m_settings;
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<MainWindow> m_window;
};

template<class View>
View *SessionFixture::nthTab(int index) const
{
    int seen = 0;
    GkTabWidget *tabs = m_window->m_pTabWidget;
    for (int i = 0; i < tabs->count(); ++i) {
        if (auto *view = qobject_cast<View *>(tabs->widget(i))) {
            if (seen++ == index) {
                return view;
            }
        }
    }
    return nullptr;
}

template<class Camera>
Camera *SessionFixture::cameraAs() const
{
    return qobject_cast<Camera *>(m_window->m_pCtrlPanel->m_pCamera);
}

template<class Camera, class Owner, class Count>
bool SessionFixture::stepCounted(int n, Count Owner::*counter, void (*step)(int)) const
{
    for (int i = 0; i < n; ++i) {
        Camera *cam = cameraAs<Camera>();
        if (!cam) {
            return false;
        }
        const Count before = cam->*counter;
        step(1);
        QElapsedTimer waited;
        waited.start();
        while (cameraAs<Camera>() == cam && cam->*counter == before) {
            if (waited.elapsed() > 60000) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    return true;
}
