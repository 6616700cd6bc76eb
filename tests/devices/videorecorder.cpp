// A recording in a process of its own, for the tests that end one as a user's machine may: under a
// file-size limit (writes then fail with EFBIG, as on a full disk) or by killing the process.
// Writes frames of noise stamped 1000 / fps ms apart through libgesknam, each once the writer has
// room for it, and says on its standard output what happened, a line at a time:
//   videorecorder PATH WIDTH HEIGHT FPS FRAMES LIMIT_BYTES (0 for none) [hold]
//   "wrote N" after the N-th frame was taken, "refused N" when the N-th was not,
//   "closed STATUS ERRNO FRAMES DURATION_MS" with what Gesknam_CloseVideoReport told.
// With "hold" the recording is not closed after the last frame: the process waits to be killed,
// as a camera's recording waits for frames that do not come.
#include "gesknam.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    const bool hold = argc == 8 && std::strcmp(argv[7], "hold") == 0;
    if (argc != 7 && !hold) {
        std::fprintf(stderr,
                     "usage: videorecorder PATH WIDTH HEIGHT FPS FRAMES LIMIT_BYTES [hold]\n");
        return 2;
    }
    const char *path = argv[1];
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    const int fps = std::atoi(argv[4]);
    const int frames = std::atoi(argv[5]);
    const long long limitBytes = std::atoll(argv[6]);
    if (width < 1 || height < 1 || fps < 1 || frames < 1 || limitBytes < 0) {
        return 2;
    }
    if (limitBytes > 0) {
        // Ignored, so that a write past the limit fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(limitBytes);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return 2;
        }
    }
    const HGesknamVideo video = Gesknam_OpenVideo(width, height, fps, 10000000, 100, path, 0);
    if (!video) {
        std::printf("open failed\n");
        return 1;
    }
    // Incompressible, so that the file grows at the full bit rate.
    const std::size_t stride = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
    std::vector<unsigned char> rgb(stride * static_cast<std::size_t>(height));
    unsigned state = 1;
    for (int i = 0; i < frames; ++i) {
        for (unsigned char &byte : rgb) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<unsigned char>(state >> 24);
        }
        const unsigned stampMs = static_cast<unsigned>(static_cast<long long>(i) * 1000 / fps);
        // Like a program converting a file, not a camera: it waits for the writer.
        const int32_t room = Gesknam_WaitVideo(video, 300000);
        if (room != GESKNAM_S_OK
            || Gesknam_WriteVideo(video, rgb.data(), stampMs) != GESKNAM_S_OK) {
            std::printf("refused %d\n", i + 1);
            std::fflush(stdout);
            break;
        }
        std::printf("wrote %d\n", i + 1);
        std::fflush(stdout);
    }
    while (hold) {
        pause();
    }
    GesknamVideoReport report = {};
    report.size = sizeof(report);
    const int32_t closed = Gesknam_CloseVideoReport(video, &report);
    std::printf("closed %d %d %u %u\n",
                static_cast<int>(closed),
                static_cast<int>(report.osError),
                report.frames,
                report.durationMs);
    return 0;
}
