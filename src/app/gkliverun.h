// The live run of a camera: one live stitching or depth-of-field fusion run from its start to its
// end (the engine and the context it calls back with, the run number that tells its reports from
// an earlier run's, its tab, the coalescing of the stitching reports, automatic exposure off while
// it runs). It is the camera's frame sink; its engines report to it; what the user must see of it
// goes out by signal. Its owner is the window that hosts the camera.
#pragma once

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "eadvmode.h"
#include "edftypes.h"
#include "gkframesink.h"
#include "imageprostitch.h"

class CEdfPro;
class CGkProcessor;
class GkCamera;
class GkView;

class GkLiveRun : public QObject, public GkFrameSink
{
    Q_OBJECT

public:
    // The camera whose frames feed the run and whose automatic exposure the run switches: the run
    // attaches itself as its frame sink, lets it go when either goes, and ends when the camera
    // closes.
    explicit GkLiveRun(GkCamera *camera);
    ~GkLiveRun() override;

    // Starts a run of the mode for the camera's frames while none runs; while one runs, ends it,
    // whatever the mode.
    void toggle(eAdvMode mode);
    // Ends the running run: its last result into its tab, the tab out of processing.
    void finish();
    // Ends the running run, or with none running tells the host that processing ended.
    void stop();
    // The run failed: it ends, the processing tool bar is reset and the user is told, in the
    // words of the message key when one is given, else the engine's own failure message.
    void fail(char const *key);
    bool running() const;
    // The camera whose frames feed the run; null once it is gone.
    GkCamera *camera() const;
    // The tab of the running run; null while none runs.
    GkView *runView() const;
    // Reports of the running stitching posted to the GUI thread and not yet taken: 0 or 1.
    int backlog() const;
    // The camera's frame into the running engine, which copies it; nothing without one.
    void pushFrame(void *data, int width, int height, int channelBits) override;

    // The fusion engine's callbacks, run on its worker thread: they copy what must outlive the
    // call and emit the run's report signals; nothing else. The context is the run's, given to
    // the engine.
    static void edfCallback(
        void *context, int status, void *data, int rowStep, int width, int height, int type);
    static void edfEventCallback(void *context, eImageproEdfEvent event);
    // The stitching engine's callbacks, run on its workers. A report is kept as the run's latest
    // (the blend and growth flags of the reports it replaces kept with it) and one event is
    // posted while none is pending, so that a slow GUI thread meets one report, never a backlog.
    static void stitchCallback(void *context,
                               void *data,
                               int rowStep,
                               int canvasWidth,
                               int canvasHeight,
                               int frameWidth,
                               int frameHeight,
                               int type,
                               int x,
                               int y,
                               eImageproStitchQuality quality,
                               float focus,
                               bool newBlend,
                               bool expanded);
    static void stitchEventCallback(void *context, eImageproStitchEvent event);
    // A fused picture of 24-bit pixels, rowStep bytes a row, copied into an RGB888 picture of
    // its own (rows padded to 4 bytes); null when there is no memory for it.
    static QImage resultImage(const void *data, int rowStep, int width, int height);

    // The running fusion or stitching engine; at most one engine is set.
    CEdfPro *m_pEdf = nullptr;
    CGkProcessor *m_pStitch = nullptr;
    // The number of the latest run; what an engine reports carries its run's number, and
    // reports of any other run are dropped.
    int m_nRun = 0;

public slots:
    // What a run's engine reported, taken on the GUI thread; a report of any other run than the
    // running one is dropped.
    void takeEdfResult(int run, int status, QImage result);
    void takeEdfEvent(int run, int event);
    void takeStitchReport(int run);
    void takeStitchEvent(int run, int event);

signals:
    // What the engines report, emitted on their workers and taken by the slots above, queued. A
    // fused picture of a run: RGB888, rows padded to 4 bytes as the fusion view reads them,
    // copied on the engine's thread; a null picture when the engine had none.
    void showEdfImage(int run, int status, QImage result);
    // The fusion engine of a run stopped on an error (1) or for lack of memory (2).
    void doEdfEvent(int run, int event);
    // The stitching of a run has a report waiting (its latest).
    void showStitchImage(int run);
    // An event of the stitching engines of a run.
    void doStitchEvent(int run, int event);
    // The run ended on a failure the user is to be told of, in these words; emitted once the run
    // is over, so that nothing of it is touched from inside a message's own event loop.
    void failed(QString text);
    // The stitching engine began (true) or ended (false) enlarging the mosaic: for the run's
    // canvas, which shows that it is busy.
    void expandingChanged(bool expanding);

protected:
    // Makes and starts a fusion engine (method 0, the two callbacks, this context). Throws what
    // making or starting it throws: no memory, the image library's error, no thread.
    virtual CEdfPro *startEdfEngine(void *context);
    // Makes a stitching engine for frames of width x height into a mosaic of eight frame sizes,
    // with the two callbacks and this context, not started. Throws what making it throws (a
    // mosaic that cannot be allocated).
    virtual CGkProcessor *makeStitchEngine(void *context, int width, int height);

private:
    // What the engine of one run hands back to its callbacks. The size of the latest result is
    // written by the engine's worker and read once the worker has ended.
    struct RunContext;

    // One start for both engines: the engine first, so that no tab is opened for one that
    // cannot be made; then the tab, then automatic exposure off.
    void start(eAdvMode mode, int width, int height);
    // The fusion engine's last result, read once its worker has ended, into the run's tab.
    void presentLastResult(CEdfPro *engine);
    // Ends the run as the processing tool bar would: the bar is reset, which ends the run
    // through the window, and whatever still runs ends too.
    void endRunWithBar();
    // A run turns automatic exposure off (the exposure would follow the scene while frames are
    // combined); when it ends, automatic exposure comes back as it was.
    void switchAutoExposureOffForRun();
    void restoreAutoExposure();

    QPointer<GkCamera> m_pCamera;
    RunContext *m_pRunContext = nullptr;
    QPointer<GkView> m_pRunView;
    QMetaObject::Connection m_expanding; // to the running stitching's canvas
    bool m_bAutoExpBeforeRun = false;
    bool m_bInToggle = false; // the tool bar's reset calls the run back while a run starts
};
