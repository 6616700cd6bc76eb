#include "gkviewhost.h"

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
