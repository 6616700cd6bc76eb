// Public interface of the network camera library (libgesknam): discovery, streaming, numbered
// parameters, and the MP4 video writer that records from every camera kind.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define GESKNAM_EXTERN extern "C"
#else
#define GESKNAM_EXTERN
#endif
#define GESKNAM_API GESKNAM_EXTERN __attribute__((visibility("default")))

#define GESKNAM_S_OK 0
#define GESKNAM_S_FALSE 1 // nothing was done, and nothing failed (a video writer's queue was full)
#define GESKNAM_E_NOTIMPL ((int32_t)0x80004001)
#define GESKNAM_E_POINTER ((int32_t)0x80004003)
#define GESKNAM_E_FAIL ((int32_t)0x80004005)
#define GESKNAM_E_UNEXPECTED ((int32_t)0x8000FFFF)
#define GESKNAM_E_HANDLE ((int32_t)0x80070006)
#define GESKNAM_E_INVALIDARG ((int32_t)0x80070057)
#define GESKNAM_E_WRITE ((int32_t)0x8007001D) // the video file could not be written

#define GESKNAM_MAX 64 // records that Gesknam_Enum fills at most
#define GESKNAM_PARA_COUNT 64

// Events of the callback given to Gesknam_Init.
#define GESKNAM_EVENT_ENUM 0x0001u // the device list changed
#define GESKNAM_EVENT_PARA 0x0003u // the parameter whose id is the event's parameter changed
#define GESKNAM_EVENT_IMAGE 0x0004u
#define GESKNAM_EVENT_ERROR 0x0080u

// White-balance kind in GesknamDevice::flag.
#define GESKNAM_FLAG_WBGAIN 0x00000040u // by red, green and blue gains
#define GESKNAM_FLAG_AWBONLY 0x00000020u // by the automatic white balance alone

// Parameter ids.
#define GESKNAM_PARA_EXPOTIME 1 // microseconds
#define GESKNAM_PARA_AGAIN 2 // per cent
#define GESKNAM_PARA_AEXPOTARGET 3
#define GESKNAM_PARA_TEMP 4
#define GESKNAM_PARA_TINT 5
#define GESKNAM_PARA_CONTRAST 6
#define GESKNAM_PARA_HUE 7
#define GESKNAM_PARA_SATURATION 8
#define GESKNAM_PARA_BRIGHTNESS 9
#define GESKNAM_PARA_GAMMA 10
#define GESKNAM_PARA_AEXPO 11
#define GESKNAM_PARA_AWB 12
#define GESKNAM_PARA_BINSKIP 13 // 0 bin, 1 skip
#define GESKNAM_PARA_HZ 14 // 0 AC 60 Hz, 1 AC 50 Hz, 2 DC
#define GESKNAM_PARA_LOWLIGHT 17
#define GESKNAM_PARA_SHARPNESS 18
#define GESKNAM_PARA_WBGAIN_R 19
#define GESKNAM_PARA_WBGAIN_G 20
#define GESKNAM_PARA_WBGAIN_B 21
#define GESKNAM_PARA_DENOISE 22
#define GESKNAM_PARA_CHROME 128 // 1 monochrome
#define GESKNAM_PARA_VFLIP 129
#define GESKNAM_PARA_HFLIP 130

#pragma pack(push, 1)
typedef struct GesknamParaRange
{
    int32_t notSupported; // 0 = supported
    int32_t minimum;
    int32_t maximum;
    int32_t defValue;
} GesknamParaRange;

// One discovered camera, 1672 bytes; byte offsets are part of the interface.
typedef struct GesknamDevice
{
    char id[64]; // unique id, UTF-8
    char addr[64]; // network address, text
    char displayname[256]; // offset 128, UTF-8, NUL-terminated
    char model[64];
    char serial[64];
    char firmware[32];
    uint32_t maxWidth;
    uint32_t maxHeight;
    uint8_t reserved[92];
    uint32_t flag; // offset 644
    GesknamParaRange para[GESKNAM_PARA_COUNT]; // offset 648, indexed by parameter id
} GesknamDevice;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(GesknamDevice) == 1672, "device record size");
static_assert(offsetof(GesknamDevice, displayname) == 128, "display name offset");
static_assert(offsetof(GesknamDevice, flag) == 644, "flag offset");
static_assert(offsetof(GesknamDevice, para) == 648, "parameter table offset");
#endif

typedef struct GesknamEventExtra
{
    uint32_t size; // bytes of this record
    int32_t value; // the new value of a changed parameter, else 0
} GesknamEventExtra;

typedef struct GesknamHandle_ *HGesknam;
typedef struct GesknamVideo_ *HGesknamVideo;

// Runs on a library thread. Device-list events carry the context given to Gesknam_Init; the events
// of an open camera carry the context given to Gesknam_StartPullModeWithCallback.
typedef void (*PGESKNAM_EVENT_CALLBACK)(unsigned nEvent,
                                        unsigned nParam,
                                        void *ctx,
                                        GesknamEventExtra *pExtra);

GESKNAM_API int Gesknam_Enum(GesknamDevice *pDevices, int nCapacity);
GESKNAM_API int32_t Gesknam_Init(PGESKNAM_EVENT_CALLBACK fn, void *ctx);
GESKNAM_API void Gesknam_Fini(void);
GESKNAM_API void Gesknam_Close(HGesknam h);
// What a closed video file holds, filled by Gesknam_CloseVideoReport.
typedef struct GesknamVideoReport
{
    uint32_t size; // bytes of this record, set by the caller
    int32_t osError; // errno of the write that failed (ENOSPC, EFBIG, EIO...); 0 when none did
    uint32_t frames; // frames the file holds whole, every one of them playable
    uint32_t durationMs; // the time those frames span
    uint32_t taken; // frames the writer took
    uint32_t dropped; // frames it did not take, its queue being full (GESKNAM_S_FALSE)
} GesknamVideoReport;

// Finishes the file; 0 when every frame and the file's index were written. The file is written in
// fragments of a second at most, each with its own index: after a failed write (a full disk, a
// removed drive) it is cut back to the fragments written whole before the failure, which play.
GESKNAM_API int32_t Gesknam_CloseVideo(HGesknamVideo v);
// Gesknam_CloseVideo, and what the file holds into *pReport (unless null) whatever it returns
// but GESKNAM_E_HANDLE. A report whose size is below sizeof(GesknamVideoReport) is not filled.
GESKNAM_API int32_t Gesknam_CloseVideoReport(HGesknamVideo v, GesknamVideoReport *pReport);
// width and height in pixels; bitRate in bits per second; keyInterval in frames; flags must be 0.
// The path is UTF-8 and always names a local file.
GESKNAM_API HGesknamVideo Gesknam_OpenVideo(
    int width, int height, int fps, int bitRate, int keyInterval, const char *path, int flags);
// One frame of the opened size: 24 bits a pixel in red, green, blue order, rows padded to 4 bytes,
// stamped with the time it was captured. The file's clock has 5 ms ticks; a frame whose stamp falls
// on the tick of the frame before it, or earlier, takes the next tick. The call copies the frame
// and never waits for the encoder: while the writer is behind and its queue full the frame is not
// taken (GESKNAM_S_FALSE), which the report counts. GESKNAM_E_WRITE once a write to the file has
// failed.
GESKNAM_API int32_t Gesknam_WriteVideo(HGesknamVideo v, const void *pData, unsigned timeMs);
// Waits up to timeoutMs until Gesknam_WriteVideo would take a frame: 0 then, GESKNAM_S_FALSE when
// the time ran out, the writer's failure once a write failed. For callers that may wait (a
// program converting a file), not for a camera's frames.
GESKNAM_API int32_t Gesknam_WaitVideo(HGesknamVideo v, unsigned timeoutMs);
GESKNAM_API HGesknam Gesknam_Open(const GesknamDevice *pDevice);
GESKNAM_API int32_t Gesknam_StartPullModeWithCallback(HGesknam h, void *ctx);
GESKNAM_API int32_t Gesknam_Stop(HGesknam h);
GESKNAM_API int32_t Gesknam_get_Para(HGesknam h, unsigned nId, int *pValue);
GESKNAM_API int32_t Gesknam_put_Para(HGesknam h, unsigned nId, int nValue);
GESKNAM_API int32_t Gesknam_get_Device(HGesknam h, GesknamDevice *pDevice);
GESKNAM_API int32_t Gesknam_get_Size(HGesknam h, int *pWidth, int *pHeight);
// Frames are 24 bits a pixel in blue, green, red order, rows padded to 4 bytes.
GESKNAM_API int32_t
Gesknam_PullImage(HGesknam h, void *pImageData, int bits, int *pnWidth, int *pnHeight);
GESKNAM_API int32_t Gesknam_PriFlag(unsigned flag, unsigned value);
