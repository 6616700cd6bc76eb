/*
 * Holds the one installed host as a plain pointer it doesn't own, and gives the optional host
 * calls defaults that do nothing.
 */
#include "gkcamerahost.h"

namespace {

GkCameraHost *g_cameraHost = nullptr;

} // namespace

GkCameraHost::~GkCameraHost()
{
    // A host replaced by a later install must not clear its successor's registration.
    if (g_cameraHost == this) {
        g_cameraHost = nullptr;
    }
}

void GkCameraHost::showFrame(void *, int, int) { }

void GkCameraHost::showOnLiveView(QImage const &) { }

void GkCameraHost::showLiveRect(eAuxRectType, bool) { }

QString GkCameraHost::quickSave(QImage const &, bool, double)
{
    return QString();
}

void GkCameraHost::toggleLiveRun(GkCamera *, eAdvMode) { }

void GkCameraHost::endLiveRun(GkCamera *) { }

void GkCameraHost::install(GkCameraHost *host)
{
    // The host replaced here is not deleted; null leaves none installed.
    g_cameraHost = host;
}

GkCameraHost *GkCameraHost::current()
{
    return g_cameraHost;
}
