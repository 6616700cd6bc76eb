// The live run a camera's frames feed (live stitching or depth-of-field fusion), as the camera
// sees it: the camera forwards to it and knows neither the engines nor their views. The class
// that owns the run lives a floor above, with the views; the camera host makes it.
#pragma once

#include <QImage>

#include <atomic>

#include "eadvmode.h"

class GkView;

class GkLiveProcess
{
public:
    virtual ~GkLiveProcess();

    // Starts a run of the mode for frames of width x height while none runs; while one runs,
    // ends it, whatever the mode.
    virtual void toggle(eAdvMode mode, int width, int height) = 0;
    // Ends the running run: its last result into its tab, the tab out of processing.
    virtual void finish() = 0;
    // The run failed: it ends, the processing tool bar is reset and the user is told, in the
    // words of the message key when one is given, else the engine's own failure message.
    virtual void fail(char const *key) = 0;
    virtual bool running() const = 0;
    // The tab of the running run; null while none runs.
    virtual GkView *runView() const = 0;
    // Reports of the running stitching posted to the GUI thread and not yet taken: 0 or 1.
    virtual int backlog() const = 0;
    // Feeds the running engine, which copies the frame; nothing without one.
    virtual void push(void *data, int width, int height, int flag) = 0;

    // What a run's engine reported, taken on the GUI thread; a report of any other run than the
    // running one is dropped.
    virtual void takeEdfResult(int run, int status, QImage result) = 0;
    virtual void takeEdfEvent(int run, int event) = 0;
    virtual void takeStitchReport(int run) = 0;
    virtual void takeStitchEvent(int run, int event) = 0;

    // A run holds the frames (the recording leaves them); any thread.
    bool holdsFrames() const { return m_bHoldsFrames; }

protected:
    std::atomic<bool> m_bHoldsFrames { false };
};
