// The machine's own UVC backend: USB devices and their changes from libudev, capture and controls
// over V4L2. The driver between us and the camera clamps, rounds and caches the controls, so the
// register access of the maker's own models cannot be carried and none is offered.
#pragma once

#include "gkuvcbackend.h"

struct udev;
struct udev_monitor;
class GkV4l2Calls;

class GkUvcV4l2Backend : public GkUvcBackend
{
public:
    explicit GkUvcV4l2Backend(GkV4l2Calls *calls = nullptr);
    ~GkUvcV4l2Backend() override;
    GkUvcV4l2Backend(const GkUvcV4l2Backend &) = delete;
    GkUvcV4l2Backend &operator=(const GkUvcV4l2Backend &) = delete;

    QVector<GkUvcDeviceInfo> devices() override;
    int monitorFd() const override;
    int drainMonitor() override;
    std::unique_ptr<GkUvcDevice> open(const GkUvcDeviceInfo &device) override;
    bool hasRegisterAccess() const override { return false; }

private:
    GkV4l2Calls *m_pCalls = nullptr;
    struct udev *m_pUdev = nullptr;
    struct udev_monitor *m_pMonitor = nullptr;
};
