/*
 * Runs the real main window for tests and reads back what it shows. A session goes in order:
 * loadLibraries, makeSettings, startWindow, then closeWindow or tearDownWindow, and dropSettings
 * last. The steps share the window, its settings and a temporary folder, and those between start
 * and close use the window without checking that it exists. The free functions turn a canvas into
 * a QImage and compare pictures. A QVERIFY in a helper returns from that helper only, so the
 * calling test runs on.
 */
#include "sessionfixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QSettings>
#include <QtTest>

#include <cmath>
#include <cstring>

#include "buildinfo.h"
#include "gkadvbar.h"
#include "gkcamlistpanel.h"
#include "gkcapturepanel.h"
#include "gklabel.h"
#include "gkpanel.h"
#include "gkpresentwidget.h"
#include "gkvideoview.h"
#include "maploader.h"
#include "modalwatch.h"

QImage pixelsOf(GkPresentWidget *canvas, int every)
{
    // QSize division rounds to nearest, yet the last sample stays inside the frame: 7 pixels at
    // every 4 give 1.75, so 2 columns, read at 0 and 4.
    const QSize size = canvas->getFrameSize() / every;
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            image.setPixel(x, y, canvas->getImageValue(every * x, every * y));
        }
    }
    return image;
}

// Both are brought to RGB888 first, so storage format makes no difference; two null images count
// as the same.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    const QImage ca = a.convertToFormat(QImage::Format_RGB888);
    const QImage cb = b.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < ca.height(); ++y) {
        // Compares only the bytes that hold pixels, as QImage pads its lines to 4 bytes: at width
        // 5, 15 bytes count and the 16th is padding.
        if (std::memcmp(ca.constScanLine(y), cb.constScanLine(y), size_t(ca.width()) * 3) != 0) {
            return false;
        }
    }
    return true;
}

// Channel 0, 1 or 2 picks red, green or blue, and 3 the average of the three; a null image gives
// 0.
double meanOf(const QImage &image, int channel)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int rgb[3] = { qRed(p), qGreen(p), qBlue(p) };
            sum += channel == 3 ? (rgb[0] + rgb[1] + rgb[2]) / 3.0 : rgb[channel];
        }
    }
    return image.isNull() ? 0 : sum / (double(image.width()) * image.height());
}

// Averaged over pixels and channels: pixels that differ by 3 in red alone give 1. Pictures that
// cannot be compared give 255, the largest difference there is, so they fail a test for closeness.
double meanDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull()) {
        return 255.0;
    }
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

// Does nothing unless GK_TEST_ARTIFACTS names a folder, which is made when it is not there.
void keepArtefact(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("GK_TEST_ARTIFACTS");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    QVERIFY(image.save(QDir(folder).filePath(name)));
}

bool SessionFixture::loadLibraries()
{
    if (!m_loader.initLoader(GK_APP_OUTPUT_DIR)) {
        return false;
    }
    MainWindow::s_languageFolder = GK_SOURCE_DIR "/i18n";
    g_langcnt = 15;
    return true;
}

void SessionFixture::makeSettings(Saves saves)
{
    const bool videos = saves == Saves::PicturesAndVideos;
    m_settings.reset(new TemporarySettings);
    m_dir.reset(new QTemporaryDir);
    QDir(m_dir->path()).mkpath("images");
    if (videos) {
        QDir(m_dir->path()).mkpath("videos");
    }
    // Pending values are written out at the latest when s is destroyed, at the end of this
    // function.
    QSettings s(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                QString::fromLocal8Bit(get__APP_NAME()));
    s.setValue("SettingLang", "en");
    s.setValue("DefaultWorkDir", m_dir->path());
    s.setValue("SavePath_Image", m_dir->filePath("images"));
    s.setValue("SavePrefix_Image", "img");
    s.setValue("SaveRules_Image", 4);
    s.setValue("SaveType_Image", 1);
    if (videos) {
        s.setValue("SavePath_Video", m_dir->filePath("videos"));
        s.setValue("SavePrefix_Video", "rec");
        s.setValue("SaveRules_Video", 4);
    }
}

void SessionFixture::setSetting(const QString &key, const QVariant &value)
{
    QSettings(QString::fromLocal8Bit(get__APP_ORG_NAME()), QString::fromLocal8Bit(get__APP_NAME()))
        .setValue(key, value);
}

void SessionFixture::startWindow()
{
    m_window.reset(new MainWindow);
    m_window->resize(1400, 1000);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
}

void SessionFixture::closeWindow()
{
    MessageWatch refuse(MSG_PROMPT_NO);
    QVERIFY(m_window->close());
    m_window.reset();
    // deleteLater waits for an event loop to come round; this carries out the pending deletions
    // now, before the next step of the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Takes the window down without calling its close(); with no window it only carries out the
// pending deletions.
void SessionFixture::tearDownWindow()
{
    if (m_window) {
        GkTabWidget *tabs = m_window->m_pTabWidget;
        // Runs from the last tab down, because removing one shifts the indexes of those after it.
        for (int i = tabs->count() - 1; i >= 0; --i) {
            auto *view = qobject_cast<GkView *>(tabs->widget(i));
            if (view && view->type() != 0) {
                // removeTab only takes the page out of the tabs, so the view is deleted here by
                // hand.
                tabs->removeTab(i);
                delete view;
            }
        }
        if (tabs->count() > 0) {
            tabs->closeWidgetAt(0);
        }
        m_window.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SessionFixture::dropSettings()
{
    m_dir.reset();
    m_settings.reset();
}

QStringList SessionFixture::listNames() const
{
    QStringList names;
    for (const GKCamList &entry : m_window->m_pCtrlPanel->m_pCamListPanel->getCamList()) {
        names << entry.name;
    }
    return names;
}

// Hidden labels are passed over, so an entry counts only while it is meant to be seen; null when
// there is none.
GkLabel *SessionFixture::listEntry(const QString &name) const
{
    for (GkLabel *label : m_window->m_pCtrlPanel->m_pCamListPanel->findChildren<GkLabel *>()) {
        if (!label->isHidden() && label->text() == name) {
            return label;
        }
    }
    return nullptr;
}

// With waitMs of 0 or less it looks just once.
bool SessionFixture::clickEntry(const QString &name, int waitMs)
{
    if (waitMs > 0 && !QTest::qWaitFor([&] { return listEntry(name) != nullptr; }, waitMs)) {
        return false;
    }
    // Looked up afresh, since events handled during the wait may have replaced labels.
    GkLabel *label = listEntry(name);
    if (!label) {
        return false;
    }
    QTest::mouseClick(label, Qt::LeftButton);
    return true;
}

QComboBox *SessionFixture::previewBox() const
{
    return m_window->m_pCtrlPanel->m_pCapturePanel->findChild<QComboBox *>("previewBox");
}

// A null image when the window has no GkVideoView to show.
QImage SessionFixture::livePicture(int every) const
{
    auto *view = qobject_cast<GkVideoView *>(m_window->videoView());
    return view ? pixelsOf(view->m_pCanvas, every) : QImage();
}

int SessionFixture::tabOf(QWidget *view) const
{
    return m_window->m_pTabWidget->indexOf(view);
}

// The action is a position in the bar's list of actions and must lie within it.
void SessionFixture::clickProcessing(int action)
{
    GkAdvBar *bar = m_window->m_pAdvBar;
    QAction *button = bar->actions()[action];
    QVERIFY(button->isEnabled());
    QTest::mouseClick(bar->widgetForAction(button), Qt::LeftButton);
}

QString SessionFixture::saveThroughDialog(const QString &path)
{
    // Set up before the save starts, because a modal dialog holds up onSaveImage until it is
    // answered.
    ModalWatch watch([path](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            dialog->selectFile(path);
            // Called by name because QFileDialog makes accept protected.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    m_window->onSaveImage();
    return m_window->m_pTabWidget->tabText(m_window->m_pTabWidget->currentIndex());
}

// The status call is a toggle, so it is made only on a folded panel. The panel must contain a
// group box, whose enabled state is the result.
bool SessionFixture::unfold(GkPanel *panel)
{
    if (panel->isCollapse()) {
        panel->changePanelStatus();
    }
    return panel->findChild<QGroupBox *>()->isEnabled();
}

// Stops at the first step that fails; n of 0 or less runs none and gives true.
bool SessionFixture::repeat(int n, const std::function<bool()> &step)
{
    for (int i = 0; i < n; ++i) {
        if (!step()) {
            return false;
        }
    }
    return true;
}
