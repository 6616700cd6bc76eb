/*
 * Holds one program-wide pointer to the installed host, which the destructor clears only if it
 * still points to the dying object.
 */
#include "gkctrlpanelhost.h"

namespace {

GkCtrlPanelHost *g_ctrlHost = nullptr;

} // namespace

GkCtrlPanelHost::~GkCtrlPanelHost()
{
    if (g_ctrlHost == this) {
        g_ctrlHost = nullptr;
    }
}

void GkCtrlPanelHost::liveRunTabClosed(GkView *) { }

void GkCtrlPanelHost::install(GkCtrlPanelHost *host)
{
    g_ctrlHost = host;
}

GkCtrlPanelHost *GkCtrlPanelHost::current()
{
    return g_ctrlHost;
}
