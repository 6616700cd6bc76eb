// What the views and the cameras use of the main window: the parent of their dialogs and message
// boxes, the folder the file dialogs start in, the next file name by the save rules, and the tabs
// the cameras show their frames, snapshots and processing results in. The main window implements
// it and installs it; without one, dialogs have no parent, the home folder is offered, no
// automatic name can be made and frames go nowhere.
#pragma once

#include <QString>

#include "auxrecttypes.h"

class GkView;
class QWidget;

class GkViewHost
{
public:
    virtual ~GkViewHost();

    virtual QWidget *hostWindow() const = 0;
    virtual QString lastFolder() const = 0;
    virtual void setLastFolder(QString const &folder) = 0;
    // The next image or video name by the save rules; empty, after a warning, when none can be
    // made.
    virtual QString getSaveFileName(bool video) = 0;
    // Whether saved pictures keep their shapes as a layer (true) or have them burnt in.
    virtual bool withLayer() const = 0;

    // The tabs, for the cameras. A host without tabs (the views' own tests) keeps the defaults:
    // no views, resolution 0, and nothing done.
    // The view of the current tab, or null.
    virtual GkView *currentView() const;
    // The resolution (pixels per metre) that measurements use now: the current processing or
    // image view's own, else the chosen calibration's; 0 when none.
    virtual double getResolution() const;
    // The resolution of the calibration chosen in the measurement tool bar, whichever tab is
    // current; 0 when none is chosen.
    virtual double calibrationResolution() const;
    // A new live view (one at most: an existing one is given again) or image view, not yet a tab.
    virtual GkView *createVideoView();
    virtual GkView *createImageView(bool unsaved);
    // A new depth-of-field fusion view whose live picture starts in corner pos, not yet a tab.
    virtual GkView *createEdfView(ePOS pos);
    // A new live-stitching view, not yet a tab.
    virtual GkView *createStitchView();
    virtual void addViewTab(
        GkView *view, QString title, int width, int height, double resolution, bool makeCurrent);
    // The live view's tab, or null; the tab of the running live processing, or null.
    virtual GkView *videoView() const;
    virtual GkView *processingView() const;
    // The running live processing has ended: its tab leaves the processing state.
    virtual void endProcessing();
    // A save made without a dialog (a quick save) failed: the picture was not written (reason
    // says why, in the user's language), or it was and its measurements could not be stored in
    // it. The user is told once, after the caller (a camera's frame handler) has returned.
    virtual void reportSaveFailure(QString const &path, bool pictureWritten, QString const &reason);
    // The processing tool bar's buttons usable again (true) or not.
    virtual void resetAdvStatus(bool enable);

    static void install(GkViewHost *host);
    static GkViewHost *current();
    // The installed host's current view when it is the live view (type 0), otherwise null.
    static GkView *currentLiveView();
};
