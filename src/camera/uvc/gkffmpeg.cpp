#include "gkffmpeg.h"

#include <dlfcn.h>

#include <mutex>

namespace {

// The very ABI the headers describe: the library of their major version, as the linker would
// have named it.
#define GK_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

struct Loaded
{
    GkFfmpeg table;
    bool ok = false;
    QString error;
};

const Loaded &loaded()
{
    static Loaded s;
    static std::once_flag once;
    std::call_once(once, [] {
        // libswscale builds on libavutil, and so does libavcodec: libavutil first, so that a
        // missing one is named as itself.
        const char *const files[] = {
            GK_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
            GK_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
            GK_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
        };
        void *handles[3] = {};
        for (int i = 0; i < 3; ++i) {
            // Kept loaded for the process's life: decoders on any thread may use them.
            handles[i] = dlopen(files[i], RTLD_NOW | RTLD_LOCAL);
            if (!handles[i]) {
                const char *why = dlerror();
                s.error = QStringLiteral("%1 could not be loaded").arg(QLatin1String(files[i]));
                if (why) {
                    s.error += QStringLiteral(": ") + QString::fromLocal8Bit(why);
                }
                return;
            }
        }
        auto find = [&handles](const char *name) -> void * {
            for (void *h : handles) {
                if (void *f = dlsym(h, name)) {
                    return f;
                }
            }
            return nullptr;
        };
        bool all = true;
#define GK_FFMPEG_FIND(name) \
    s.table.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
    if (!s.table.name && all) { \
        all = false; \
        s.error = QStringLiteral("FFmpeg's libraries lack %1").arg(QLatin1String(#name)); \
    }
        GK_FFMPEG_FUNCTIONS(GK_FFMPEG_FIND)
#undef GK_FFMPEG_FIND
        s.ok = all;
    });
    return s;
}

} // namespace

const GkFfmpeg *GkFfmpeg::get()
{
    const Loaded &l = loaded();
    return l.ok ? &l.table : nullptr;
}

QString GkFfmpeg::error()
{
    return loaded().error;
}
