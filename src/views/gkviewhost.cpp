#include "gkviewhost.h"

#include "gkview.h"

namespace {

GkViewHost *g_host = nullptr;

} // namespace

GkViewHost::~GkViewHost()
{
    if (g_host == this) {
        g_host = nullptr;
    }
}

void GkViewHost::install(GkViewHost *host)
{
    g_host = host;
}

GkViewHost *GkViewHost::current()
{
    return g_host;
}

GkView *GkViewHost::currentView() const
{
    return nullptr;
}

double GkViewHost::getResolution() const
{
    return 0.0;
}

double GkViewHost::calibrationResolution() const
{
    return 0.0;
}

GkView *GkViewHost::createVideoView()
{
    return nullptr;
}

GkView *GkViewHost::createImageView(bool)
{
    return nullptr;
}

GkView *GkViewHost::createEdfView(ePOS)
{
    return nullptr;
}

GkView *GkViewHost::createStitchView()
{
    return nullptr;
}

void GkViewHost::addViewTab(GkView *, QString, int, int, double, bool) { }

GkView *GkViewHost::videoView() const
{
    return nullptr;
}

GkView *GkViewHost::processingView() const
{
    return nullptr;
}

void GkViewHost::endProcessing() { }

void GkViewHost::reportSaveFailure(QString const &, bool, QString const &) { }

void GkViewHost::resetAdvStatus(bool) { }

GkView *GkViewHost::currentLiveView()
{
    GkView *view = g_host ? g_host->currentView() : nullptr;
    return view && view->type() == 0 ? view : nullptr;
}
