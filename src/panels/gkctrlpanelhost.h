// What the coordinator of the camera dock needs of the main window beyond the view host
// (gkviewhost.h): the chosen calibration whichever tab is current, the dock bar, the status bar,
// and the removal of a live view whose camera has gone. The main window implements it and
// installs it; without one the calibration reads 0 and the rest does nothing.
#pragma once

#include <QString>

class GkView;

class GkCtrlPanelHost
{
public:
    virtual ~GkCtrlPanelHost();

    // Pixels per metre of the chosen calibration, 0 when none is chosen.
    virtual double calibrationResolution() const = 0;
    // The dock bar takes the coordinator's active panels anew.
    virtual void reLayoutActions() = 0;
    virtual void updateStatusBar() = 0;
    virtual void showStatusMessage(const QString &text) = 0;
    // Takes the live view's tab away without asking: its camera was closed by an error or by
    // its removal, and a live view without a camera would keep the panels usable.
    virtual void discardLiveView() = 0;
    // A processing tab is closing: when it is the running processing's, the run ends with it.
    virtual void liveRunTabClosed(GkView *view);

    static void install(GkCtrlPanelHost *host);
    static GkCtrlPanelHost *current();
};
