// Every entry point that libgesknam exports.
#include "gesknam.h"
#include "gesknam_sim.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "common.h"
#include "handles.h"
#include "mp4writer.h"
#include "netlibrary.h"
#include "netmodel.h"
#include "specimen.h"
#include "testcontrols.h"

using namespace simnet;

namespace {

// ORVANTA_SIM_FOCUS=sweep, set when the library loads: the camera looks at the deep scene and its
// focus sweeps by itself, as with the USB cameras.
const bool g_focusSweep = sim::sweepFocusWhenAsked(netControls());

// ORVANTA_SIM_STAGE=serpentine: the large specimen under a scan by itself, as with the USB
// cameras.
const bool g_serpentine = sim::scanSerpentineWhenAsked(netControls(), kSensorWidth, kSensorHeight);

// The specimen is made from the moment the library is loaded, as with the USB cameras.
const bool g_prepared = (sim::Specimen::prepare(), true);

// An open video file as the handle table holds it. OpenVideo adds one to the table only after its
// writer has opened, so the writer is not null in a video found by its handle.
struct Video
{
    // Held around the writer's write and close, so that they run one at a time; waiting for room
    // does not take it.
    std::mutex mutex;
    std::unique_ptr<sim::Mp4Writer> writer;
};

// The table is made at the first call, and C++ guarantees that this happens once even when several
// threads arrive together.
sim::HandleTable<Video> &videos()
{
    static sim::HandleTable<Video> table(0x7a000000u);
    return table;
}

Library &library()
{
    return Library::instance();
}

// Returns a shared reference, so a camera found here outlives a Gesknam_Close from another thread
// until the caller has finished with it. The result is null when the table has no such handle,
// which each caller turns into GESKNAM_E_HANDLE.
std::shared_ptr<NetCamera> camera(HGesknam h)
{
    return library().handles().find(h);
}

using sim::copyText;

} // namespace

GESKNAM_API int Gesknam_Enum(GesknamDevice *pDevices, int nCapacity)
{
    if (!pDevices || nCapacity < 1) {
        return 0;
    }
    // There is one simulated camera, so at most the first record of the array is written, however
    // large nCapacity is.
    return library().discovered(pDevices) ? 1 : 0;
}

GESKNAM_API int32_t Gesknam_Init(PGESKNAM_EVENT_CALLBACK fn, void *ctx)
{
    // Discovery comes before any stream: the specimen is made meanwhile.
    sim::Specimen::prepare();
    return library().init(fn, ctx);
}

GESKNAM_API void Gesknam_Fini(void)
{
    library().fini();
}

GESKNAM_API HGesknam Gesknam_Open(const GesknamDevice *pDevice)
{
    // A null record is refused before the pending fault is looked at, so such a call does not use
    // up a SIMNET_FAIL_OPEN.
    if (!pDevice || netControls().takeFailure(SIMNET_FAIL_OPEN)) {
        return nullptr;
    }
    GesknamDevice found;
    // Only the id of the caller's record counts: the camera is looked up again and opened with the
    // record found now, so one that has disappeared since the enumeration cannot be opened from an
    // old record. The comparison is bounded by the field, as an id may fill all 64 bytes without a
    // NUL.
    if (!library().discovered(&found)
        || std::strncmp(found.id, pDevice->id, sizeof(found.id)) != 0) {
        return nullptr;
    }
    // One caller at a time.
    bool busy = false;
    library().handles().forEach([&](NetCamera &) { busy = true; });
    if (busy) {
        return nullptr;
    }
    int width = 0;
    int height = 0;
    library().frameSize(&width, &height);
    return static_cast<HGesknam>(
        library().handles().add(std::make_shared<NetCamera>(found, width, height)));
}

GESKNAM_API void Gesknam_Close(HGesknam h)
{
    // The handle leaves the table before the stream is stopped, so calls that arrive during the
    // stop already get GESKNAM_E_HANDLE. An unknown handle is ignored.
    const auto cam = library().handles().remove(h);
    if (cam) {
        cam->stop();
    }
}

GESKNAM_API int32_t Gesknam_StartPullModeWithCallback(HGesknam h, void *ctx)
{
    const auto cam = camera(h);
    if (!cam) {
        return GESKNAM_E_HANDLE;
    }
    if (netControls().takeFailure(SIMNET_FAIL_START)) {
        return GESKNAM_E_FAIL;
    }
    // The function comes from Gesknam_Init and the context from this call, so Gesknam_Init must
    // have been given a callback before a stream can start.
    const PGESKNAM_EVENT_CALLBACK fn = library().callback();
    if (!fn) {
        return GESKNAM_E_UNEXPECTED; // the library was not started
    }
    return cam->start(fn, ctx);
}

GESKNAM_API int32_t Gesknam_Stop(HGesknam h)
{
    const auto cam = camera(h);
    return cam ? cam->stop() : GESKNAM_E_HANDLE;
}

// The fault code for an id is 0x10000 plus the id, so ids above 0xFFFF are kept away from it:
// 0xFFFF0001 becomes -65535 as an int, and the sum would be 1, the code of SIMNET_FAIL_OPEN.
GESKNAM_API int32_t Gesknam_get_Para(HGesknam h, unsigned nId, int *pValue)
{
    const auto cam = camera(h);
    if (!cam) {
        return GESKNAM_E_HANDLE;
    }
    // A failed read leaves the variable as the caller had it.
    if (nId <= 0xFFFFu && netControls().takeFailure(SIMNET_FAIL_GETPARA(nId))) {
        return GESKNAM_E_FAIL;
    }
    return cam->get(nId, pValue);
}

GESKNAM_API int32_t Gesknam_put_Para(HGesknam h, unsigned nId, int nValue)
{
    const auto cam = camera(h);
    if (!cam) {
        return GESKNAM_E_HANDLE;
    }
    // Logged before the camera judges the value, so a refused put appears in the log too, while a
    // put on an unknown handle does not.
    netControls().log("Gesknam_put_Para " + std::to_string(nId) + " " + std::to_string(nValue));
    return cam->put(nId, nValue);
}

GESKNAM_API int32_t Gesknam_get_Device(HGesknam h, GesknamDevice *pDevice)
{
    const auto cam = camera(h);
    if (!cam) {
        return GESKNAM_E_HANDLE;
    }
    if (!pDevice) {
        return GESKNAM_E_POINTER;
    }
    *pDevice = cam->record();
    return GESKNAM_S_OK;
}

GESKNAM_API int32_t Gesknam_get_Size(HGesknam h, int *pWidth, int *pHeight)
{
    const auto cam = camera(h);
    if (!cam) {
        return GESKNAM_E_HANDLE;
    }
    if (!pWidth || !pHeight) {
        return GESKNAM_E_POINTER;
    }
    // Taken after the pointer checks, so a call with a null pointer leaves the fault pending for
    // the next good one.
    if (netControls().takeFailure(SIMNET_FAIL_GETSIZE)) {
        return GESKNAM_E_FAIL;
    }
    *pWidth = cam->width();
    *pHeight = cam->height();
    return GESKNAM_S_OK;
}

GESKNAM_API int32_t
Gesknam_PullImage(HGesknam h, void *pImageData, int bits, int *pnWidth, int *pnHeight)
{
    const auto cam = camera(h);
    if (!cam) {
        return GESKNAM_E_HANDLE;
    }
    // Taken before the camera sees the buffer and bits, so a call with bad arguments also uses up
    // the fault.
    if (netControls().takeFailure(SIMNET_FAIL_PULL)) {
        return GESKNAM_E_FAIL;
    }
    return cam->pull(pImageData, bits, pnWidth, pnHeight);
}

GESKNAM_API int32_t Gesknam_PriFlag(unsigned flag, unsigned value)
{
    // The flag goes to the same log as the parameter puts and has no other effect here; no open
    // camera is needed.
    netControls().log("Gesknam_PriFlag " + std::to_string(flag) + " " + std::to_string(value));
    return GESKNAM_S_OK;
}

GESKNAM_API HGesknamVideo Gesknam_OpenVideo(
    int width, int height, int fps, int bitRate, int keyInterval, const char *path, int flags)
{
    if (!path || flags != 0) {
        return nullptr;
    }
    auto video = std::make_shared<Video>();
    video->writer = sim::Mp4Writer::open(width, height, fps, bitRate, keyInterval, path);
    if (!video->writer) {
        return nullptr;
    }
    return static_cast<HGesknamVideo>(videos().add(std::move(video)));
}

GESKNAM_API int32_t Gesknam_WriteVideo(HGesknamVideo v, const void *pData, unsigned timeMs)
{
    const auto video = videos().find(v);
    if (!video) {
        return GESKNAM_E_HANDLE;
    }
    if (!pData) {
        return GESKNAM_E_POINTER;
    }
    // A write that found the video just before a close removed it may get the lock after that
    // close; the writer is still alive through the shared reference and answers
    // GESKNAM_E_UNEXPECTED.
    std::lock_guard<std::mutex> lock(video->mutex);
    return video->writer->write(pData, timeMs);
}

// A result of 0 reserves nothing: another thread's write may take the free place first. A close
// during the wait ends it with GESKNAM_E_UNEXPECTED.
GESKNAM_API int32_t Gesknam_WaitVideo(HGesknamVideo v, unsigned timeoutMs)
{
    const auto video = videos().find(v);
    if (!video) {
        return GESKNAM_E_HANDLE;
    }
    // Not under the video's lock: a write from another thread goes on while this one waits.
    return video->writer->waitForRoom(timeoutMs);
}

GESKNAM_API int32_t Gesknam_CloseVideo(HGesknamVideo v)
{
    return Gesknam_CloseVideoReport(v, nullptr);
}

GESKNAM_API int32_t Gesknam_CloseVideoReport(HGesknamVideo v, GesknamVideoReport *pReport)
{
    // Removing the handle first lets only one of two closes reach the writer; the other gets
    // GESKNAM_E_HANDLE.
    const auto video = videos().remove(v);
    if (!video) {
        return GESKNAM_E_HANDLE;
    }
    std::lock_guard<std::mutex> lock(video->mutex);
    sim::Mp4Outcome outcome;
    // Blocks until the writer's threads have worked off the queued frames and ended.
    const int32_t closed = video->writer->close(&outcome);
    // Filled after a failed close as well, since that is when the caller needs osError and the
    // count of frames kept.
    if (pReport && pReport->size >= sizeof(GesknamVideoReport)) {
        pReport->osError = outcome.osError;
        pReport->frames = outcome.frames;
        pReport->durationMs = outcome.durationMs;
        pReport->taken = outcome.taken;
        pReport->dropped = outcome.dropped;
    }
    return closed;
}

// Test controls.

GESKNAM_API void SimNet_Reset(void)
{
    library().reset();
    // The interval belongs to the video writers of the whole process, not to the library object,
    // so it is cleared separately.
    sim::setEncodeIntervalMs(0);
}

GESKNAM_API void SimNet_SetVideoEncodeInterval(unsigned intervalMs)
{
    // Writers read the interval before each frame, so files already open follow the change.
    sim::setEncodeIntervalMs(intervalMs);
}

GESKNAM_API void SimNet_SetPresent(int present)
{
    library().setPresent(present != 0);
}

GESKNAM_API void SimNet_SetFlags(uint32_t flag)
{
    library().setFlags(flag);
}

GESKNAM_API void SimNet_SetParaSupported(unsigned id, int supported)
{
    library().setParaSupported(id, supported != 0);
}

GESKNAM_API void SimNet_SetFrameSize(int width, int height)
{
    library().setFrameSize(width, height);
}

GESKNAM_API void SimNet_FailNext(int what)
{
    netControls().failNext(what);
}

GESKNAM_API int SimNet_DeviceError(void)
{
    bool any = false;
    library().handles().forEach([&](NetCamera &c) {
        c.raiseError();
        any = true;
    });
    // With no camera open there is nobody to tell, which is reported as a failure.
    return any ? GESKNAM_S_OK : GESKNAM_E_UNEXPECTED;
}

GESKNAM_API void SimNet_SetStepMode(int on)
{
    // The mode is set before the streams are woken, so that they find the new one when they look.
    netControls().setStepMode(on != 0);
    library().handles().forEach([](NetCamera &c) { c.wake(); });
}

GESKNAM_API void SimNet_Step(int n)
{
    library().handles().forEach([n](NetCamera &c) { c.step(n); });
}

GESKNAM_API int SimNet_Settled(void)
{
    // Stays true when no camera is open, so the answer is then 1.
    bool all = true;
    library().handles().forEach([&all](NetCamera &c) { all = all && c.settled(); });
    return all ? 1 : 0;
}

GESKNAM_API int SimNet_SetScene(int scene)
{
    return netControls().setScene(scene) ? 0 : -1;
}

GESKNAM_API int SimNet_SetStage(double x, double y)
{
    return netControls().setStage(x, y) ? 0 : -1;
}

GESKNAM_API int SimNet_SetStagePath(const double *xy, int points, double pxPerFrame)
{
    return netControls().setStagePath(xy, points, pxPerFrame) ? 0 : -1;
}

GESKNAM_API int SimNet_FramePosition(int index, double *x, double *y)
{
    return netControls().framePosition(index, x, y) ? 0 : -1;
}

GESKNAM_API void SimNet_SetFocus(double z)
{
    netControls().setFocus(z);
}

GESKNAM_API void SimNet_SetLight(double level)
{
    netControls().setLight(level);
}

GESKNAM_API int SimNet_GetLog(char *buf, int cap)
{
    const std::string text = netControls().logText();
    if (buf && cap > 0) {
        copyText(buf, static_cast<size_t>(cap), text);
    }
    // The full length of the log, even when the buffer was null or too small, so a caller can ask
    // for the size first; a terminating NUL is not counted.
    return static_cast<int>(text.size());
}

GESKNAM_API void SimNet_ClearLog(void)
{
    netControls().clearLog();
}
