// The side panels of the camera dock, which the coordinator holds: made once, fitted to the open
// camera (the variants its kind shows, from one table, and those its controls make visible), bound
// to it, showing the values, ranges and support it reports, usable or not, and collapsed as
// stored.
#pragma once

#include <cstdint>

#include "camerakind.h"

class GkCamera;
class GkCtrlPanel;

class GkSidePanels
{
public:
    explicit GkSidePanels(GkCtrlPanel &coordinator);

    // Makes all 22 panels, every variant but the first of each hidden, the current ones those of
    // a USB camera, all but the camera list and the capture panel collapsed.
    void create();
    // The current panels bound to the camera both ways (GkPanel::bindTo), and their signals that
    // the coordinator handles itself connected to it; or all that broken.
    void bind(GkCamera *camera, bool on);

    // The variants of the camera's kind become the current panels, each shown as the camera has
    // its controls; the capture panel lists its resolutions; the active panels are those shown.
    void fit(const GkCamera &camera);
    // The camera's values, ranges and support on the current panels. Every setter is announced to
    // the camera, which may change its set (or close) meanwhile: the set is copied first.
    void showParams(const GkCamera &camera);
    // The current panels' controls usable or not; the capture panel's snapshot box only when the
    // camera's snapshots have its preview's resolutions.
    void enable(bool on, const GkCamera *camera);
    // The collapsed state of each current panel, stored under its key or restored (a panel never
    // stored takes its default).
    void saveStates() const;
    void loadStates();

private:
    void wireToCoordinator(bool on);

    struct Row;
    static const Row *row(CameraKind kind, uint32_t netFlags);

    GkCtrlPanel &m_c;
};
