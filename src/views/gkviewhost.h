// What the views and the cameras use of the main window: the parent of their dialogs and message
// boxes, the folder the file dialogs start in, the next file name by the save rules, and the tabs
// the cameras show their frames, snapshots and processing results in. The main window implements
// it and installs it; without one, dialogs have no parent, the home folder is offered, no
// automatic name can be made and frames go nowhere. It is the cameras' host as well: what a
// camera asks for is answered here from the tabs.
#pragma once

#include <QImage>
#include <QString>

#include "auxrecttypes.h"
#include "gkcamerahost.h"

class GkView;
class QWidget;

class GkViewHost : public GkCameraHost
{
public:
    virtual ~GkViewHost();

    virtual QWidget *hostWindow() const = 0;
    virtual QString lastFolder() const = 0;
    virtual void setLastFolder(QString const &folder) = 0;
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
    // A save made without a dialog (a quick save) failed: the picture was not written (reason
    // says why, in the user's language), or it was and its measurements could not be stored in
    // it. The user is told once, after the caller (a camera's frame handler) has returned.
    virtual void reportSaveFailure(QString const &path, bool pictureWritten, QString const &reason);
    // The processing tool bar's buttons usable again (true) or not.
    virtual void resetAdvStatus(bool enable);
    // The running live processing has ended: its tab leaves the processing state.
    virtual void endProcessing();

    // The camera's requests, answered from the tabs: a frame to the current tab unless it is an
    // image tab, a picture and the rectangles to the live view, a quick save through the live
    // view's save path.
    void showFrame(void *data, int width, int height) override;
    void showOnLiveView(QImage const &picture) override;
    void showLiveRect(eAuxRectType type, bool shown) override;
    QString quickSave(QImage const &picture, bool fromPreview, double scale) override;

    // Installs the host for the views and the cameras alike.
    static void install(GkViewHost *host);
    static GkViewHost *current();
    // The installed host's current view when it is the live view (type 0), otherwise null.
    static GkView *currentLiveView();
};
