// What the USB-camera tests share: a view host that makes real live and image views and names
// files by the save rules, a camera opened on one simulated model with deterministic frames, the
// library's put log, and library entries replaced for a test and put back after it.
#pragma once

#include <QScopedPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include "buildinfo.h"
#include "geskcam_sim.h"
#include "gkimageview.h"
#include "gklibloader.h"
#include "gkpresentwidget.h"
#include "gksavepanel.h"
#include "gkucamera.h"
#include "gkvideoview.h"
#include "gkviewhost.h"
#include "simlog.h"

// The simulated models, in the library's order.
enum SimModel : int {
    kCooledColour = 0, // 3840x2160, 1920x1080, 1280x720; binning, cooling, fan, trigger count
    kMonochrome = 1, // 2732x2048, 1366x1024; software trigger only, stills at full size only
    kBasicColour = 2, // 1280x960, 640x480; no trigger, cooling, binning or bit depth
};

class TestHost : public GkViewHost
{
public:
    TestHost()
    {
        SSParam rules;
        rules.imagePath = m_dir.path() + "/images";
        rules.imagePrefix = "cam";
        rules.imageRules = 4; // counter
        rules.imageType = 1; // PNG
        rules.videoPath = m_dir.path() + "/videos";
        rules.videoPrefix = "rec";
        rules.videoRules = 4;
        m_namer.setParams(rules);
        install(this);
    }

    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return m_dir.path(); }
    void setLastFolder(QString const &) override { }
    QString getSaveFileName(bool video) override
    {
        ++nameRequests;
        return m_namer.getFileName(video);
    }
    bool withLayer() const override { return layer; }
    GkView *currentView() const override { return current; }
    double getResolution() const override { return resolution; }
    GkView *createVideoView() override
    {
        if (!live) {
            live.reset(new GkVideoView(true));
            live->resize(800, 600);
        }
        return live.data();
    }
    GkView *createImageView(bool unsaved) override
    {
        images.emplace_back(new GkImageView(unsaved));
        return images.back().get();
    }
    void addViewTab(GkView *view, QString, int width, int height, double, bool makeCurrent) override
    {
        view->setInitSize(width, height);
        if (makeCurrent) {
            current = view;
        }
    }
    GkView *videoView() const override { return live.data(); }

    // The live view follows the camera's requests as the coordinator connects them.
    void follow(GkUCamera &camera)
    {
        GkVideoView *video = live.data();
        QObject::connect(&camera,
                         &GkUCamera::waitingPicture,
                         video,
                         QOverload<const QImage &>::of(&GkVideoView::present));
        QObject::connect(&camera, &GkUCamera::waitingPicture, video, &GkView::fitWindow);
        QObject::connect(&camera, &GkUCamera::autoExposureRectHidden, video, [video](bool hidden) {
            video->hideAuxRect(ART_AUTOEXPOSURE, hidden);
        });
    }
    void endProcessing() override { ++processingEnded; }

    // The picture the live view shows, as the user sees its pixels.
    QImage shown() const
    {
        GkPresentWidget *canvas = live->m_pCanvas;
        const QSize size = canvas->getFrameSize();
        QImage image(size, QImage::Format_RGB888);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                image.setPixel(x, y, canvas->getImageValue(x, y));
            }
        }
        return image;
    }

    QString folder() const { return m_dir.path(); }

    QScopedPointer<GkVideoView> live;
    std::vector<std::unique_ptr<GkImageView>> images;
    GkView *current = nullptr;
    bool layer = true;
    double resolution = 0.0;
    int nameRequests = 0;
    int processingEnded = 0;

private:
    QTemporaryDir m_dir;
    GkSavePanel m_namer { false };
};

// The put calls the library received since the last clear, one a line.
// The one attached device of a model, after every other was taken away.
inline GeskcamDevice attachOnly(int model)
{
    SimUsb_DetachAll();
    SimUsb_Attach(model);
    GeskcamDevice devices[GESKCAM_MAX] = {};
    const unsigned n = g_lib->Geskcam_Enum(devices);
    return n == 1 ? devices[0] : GeskcamDevice {};
}

// Lets the simulated camera make n frames and waits until the camera has pulled them all.
inline bool stepFrames(GkUCamera &camera, int n, int timeoutMs = 60000)
{
    for (int i = 0; i < n; ++i) {
        const int before = camera.m_nPulled;
        SimUsb_Step(1);
        QElapsedTimer waited;
        waited.start();
        while (camera.m_nPulled == before) {
            if (waited.elapsed() > timeoutMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }
    return true;
}

// A library entry replaced for the scope of a test.
template<typename Fn>
class EntryOverride
{
public:
    EntryOverride(Fn &entry, Fn replacement)
        : m_entry(entry)
        , m_saved(entry)
    {
        m_entry = replacement;
    }
    ~EntryOverride() { m_entry = m_saved; }
    Fn original() const { return m_saved; }

private:
    Fn &m_entry;
    Fn m_saved;
};

// The mean absolute difference of two pictures of the same size, 0 to 255.
inline double meanDifference(QImage const &a, QImage const &b)
{
    if (a.size() != b.size() || a.isNull()) {
        return 255.0;
    }
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i) {
            sum += std::abs(int(p[i]) - int(q[i]));
        }
    }
    return sum / (double(x.width()) * x.height() * 3);
}
