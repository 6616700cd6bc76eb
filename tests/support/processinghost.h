// The main window as a live run sees it, for the tests of the camera's road without the window:
// the live run it makes for the camera (whose engines a test can replace), the views the run
// asked for, the tabs they were added as, and a processing tool bar whose reset, like the real
// one, stops the run it started by calling the run back. A test adds the making of its kind of
// view.
#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "gkcamera.h"
#include "gkliverun.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkview.h"
#include "gkviewhost.h"

class ProcessingHost;

// A live run whose engines the host's hooks make when set: one that throws as it is made, or one
// that fails on its worker.
class HookedRun : public GkLiveRun
{
public:
    HookedRun(GkCamera *camera, ProcessingHost *host)
        : GkLiveRun(camera)
        , m_host(host)
    { }

protected:
    CEdfPro *startEdfEngine(void *context) override;
    CGkProcessor *makeStitchEngine(void *context, int width, int height) override;

private:
    ProcessingHost *m_host = nullptr;
};

class ProcessingHost : public GkViewHost
{
public:
    struct Tab
    {
        GkView *view = nullptr;
        QString title;
        QSize size;
        double resolution = 0;
        bool current = false;
    };

    // action: the tool bar's action of the run (ADV_EDF, ADV_STITCH); resolution: the
    // calibration's, in pixels per metre.
    ProcessingHost(eAdvMode action, double resolution)
        : m_action(action)
        , m_resolution(resolution)
    {
        install(this);
    }
    ~ProcessingHost() override { install(nullptr); }
    QWidget *hostWindow() const override { return nullptr; }
    QString lastFolder() const override { return QString(); }
    void setLastFolder(QString const &) override { }
    QString getSaveFileName(bool) override { return QString(); }
    bool withLayer() const override { return true; }
    GkView *currentView() const override { return current; }
    double calibrationResolution() const override { return m_resolution; }
    void addViewTab(
        GkView *view, QString title, int width, int height, double res, bool makeCurrent) override
    {
        view->setInitSize(width, height);
        view->getMManager()->m_dResolution = res;
        tabs.append({ view, title, QSize(width, height), res, makeCurrent });
        if (makeCurrent) {
            current = view;
        }
    }
    GkView *processingView() const override
    {
        for (const auto &view : views) {
            if (view->m_bProcessing) {
                return view.get();
            }
        }
        return nullptr;
    }
    void endProcessing() override
    {
        ++ended;
        if (GkView *view = processingView()) {
            view->setProcessing(false);
        }
    }
    void resetAdvStatus(bool enable) override
    {
        resets.append(enable);
        if (barRunning && run) {
            barRunning = false;
            run->toggle(m_action);
        }
    }
    // The run of the camera's frames, made on first use as the main window makes it: a failure
    // is told in a message box.
    GkLiveRun *liveRun()
    {
        if (!run) {
            run = std::make_unique<HookedRun>(camera, this);
            QObject::connect(run.get(), &GkLiveRun::failed, run.get(), [](QString const &text) {
                GkMessageBox(nullptr, text, MSG_OK, MSG_OK).display();
            });
        }
        return run.get();
    }

    // The engines' makers a test puts in place of the run's own; none: the run's own.
    std::function<CEdfPro *(void *)> makeEdfEngine;
    std::function<CGkProcessor *(void *, int, int)> makeStitchEngine;
    int edfEngines = 0; // fusion engines asked for

    std::vector<std::unique_ptr<GkView>> views;
    QList<Tab> tabs;
    QList<bool> resets;
    GkView *current = nullptr;
    int ended = 0;
    bool barRunning = false; // the tool bar started the run it would stop when reset
    GkCamera *camera = nullptr;
    std::unique_ptr<GkLiveRun> run;

private:
    eAdvMode m_action = ADV_EDF;
    double m_resolution = 0;
};

inline CEdfPro *HookedRun::startEdfEngine(void *context)
{
    ++m_host->edfEngines;
    return m_host->makeEdfEngine ? m_host->makeEdfEngine(context)
                                 : GkLiveRun::startEdfEngine(context);
}

inline CGkProcessor *HookedRun::makeStitchEngine(void *context, int width, int height)
{
    return m_host->makeStitchEngine ? m_host->makeStitchEngine(context, width, height)
                                    : GkLiveRun::makeStitchEngine(context, width, height);
}
