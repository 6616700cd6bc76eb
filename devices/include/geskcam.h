// Public interface of the USB camera library (liborvanta): the records it fills and every entry
// point it exports. The application never links against it; it resolves these names at run time.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
// C linkage keeps each exported name unmangled, so a run-time lookup by the plain string
// "Geskcam_Open" finds it. Without it a C++ build would export a name that also encodes the
// parameter types.
#define GESKCAM_EXTERN extern "C"
#else
#define GESKCAM_EXTERN
#endif
// Default visibility keeps a function exported even when the library is built with hidden symbols.
// As the application looks the names up at run time, no linker reports a renamed function, and a
// changed parameter list must be matched by hand in the caller's function pointer type.
#define GESKCAM_API GESKCAM_EXTERN __attribute__((visibility("default")))

// Statuses are 32-bit HRESULT-style codes: 0 is success, negative values are failures.
#define GESKCAM_S_OK 0
// The cast matters: 0x80004001 does not fit a signed 32-bit integer, so the bare literal is
// unsigned and positive. As int32_t it is -2147467263, which makes a test for status < 0 work.
#define GESKCAM_E_NOTIMPL ((int32_t)0x80004001) // the camera has no such setting
#define GESKCAM_E_POINTER ((int32_t)0x80004003)
#define GESKCAM_E_FAIL ((int32_t)0x80004005)
#define GESKCAM_E_UNEXPECTED ((int32_t)0x8000FFFF) // not allowed in the current state
#define GESKCAM_E_HANDLE ((int32_t)0x80070006)
#define GESKCAM_E_INVALIDARG ((int32_t)0x80070057)

#define GESKCAM_MAX 16 // records that Geskcam_Enum fills at most
#define GESKCAM_MAXRES 16

// Model flags.
#define GESKCAM_FLAG_MONO 0x00000010u
#define GESKCAM_FLAG_BINSKIP 0x00000020u
#define GESKCAM_FLAG_TEC 0x00000080u // cooling with a target temperature
#define GESKCAM_FLAG_FAN 0x00010000u
#define GESKCAM_FLAG_TEC_ONOFF 0x00020000u
#define GESKCAM_FLAG_TRIGGER_MASK 0x00180000u // bits 19 and 20: trigger kind 0..3
// Moves bits 19 and 20 down to 0 and 1. A flag word holding 0x00100000 gives kind 2, and one
// holding 0x00180000 gives kind 3.
#define GESKCAM_TRIGGER_KIND(flag) (((flag) >> 19) & 3u)
#define GESKCAM_FLAG_TRIGGER_NOCOUNT 0x00200000u // Geskcam_Trigger takes 0 or 1 frames only

// Events of the stream callback.
#define GESKCAM_EVENT_EXPOSURE 0x0001u
#define GESKCAM_EVENT_TEMPTINT 0x0002u
#define GESKCAM_EVENT_IMAGE 0x0004u
// Event codes are plain numbers, not bits to combine: 5 is also 4 | 1, so testing with & would
// take a still for an image or an exposure event. Compare with ==.
#define GESKCAM_EVENT_STILLIMAGE 0x0005u
#define GESKCAM_EVENT_ERROR 0x0080u

// Options of Geskcam_put_Option / Geskcam_get_Option.
#define GESKCAM_OPTION_HISTOGRAM 5
#define GESKCAM_OPTION_BITDEPTH 6
#define GESKCAM_OPTION_FAN 7
#define GESKCAM_OPTION_TEC 8
// The shift by one leaves 0 free for video mode, so source 0 is stored as 1 and source 2 as 3.
// Subtract 1 after reading a value above 0.
#define GESKCAM_OPTION_TRIGGER 11 // 0 video mode, source + 1 trigger mode
// Whole tenths, so -10.5 degrees is passed as -105.
#define GESKCAM_OPTION_TECTARGET 15 // tenths of a degree Celsius
#define GESKCAM_OPTION_BANDWIDTH 17 // share of the USB bandwidth the stream may take, per cent

// Geskcam_Trigger without end.
#define GESKCAM_TRIGGER_ENDLESS 0xffffu

typedef struct GeskcamResolution
{
    unsigned width;
    unsigned height;
} GeskcamResolution;

// One resolution table serves both preview and stills. An index is valid for a preview below
// `preview` and for a still below `still`, and neither count may exceed GESKCAM_MAXRES, the length
// of res.
typedef struct GeskcamModel
{
    const char *name;
    uint32_t flag;
    unsigned maxspeed; // highest frame-speed level
    unsigned preview; // number of preview resolutions
    unsigned still; // number of still resolutions: the first `still` entries of res
    GeskcamResolution res[GESKCAM_MAXRES];
} GeskcamModel;

typedef struct GeskcamDevice
{
    char displayname[64]; // UTF-8, NUL-terminated
    char id[64]; // given to Geskcam_Open
    // A pointer, not an embedded record: copying a GeskcamDevice copies only the address, and both
    // copies share one model description.
    const GeskcamModel *model;
} GeskcamDevice;

// Holds four edges, unlike Geskcam_put_Roi, which takes an offset and a size.
typedef struct GeskcamRect
{
    int left;
    int top;
    int right;
    int bottom;
} GeskcamRect;

// The struct is only declared here, so callers can hold and pass the handle but not look inside
// it. Its layout can change without touching them.
typedef struct GeskcamHandle_ *HGeskcam;

// Callbacks run on the library's own threads.
typedef void (*PGESKCAM_EVENT_CALLBACK)(unsigned nEvent, void *ctx);
// The notice does not say what was attached or removed. A receiver finds out by calling
// Geskcam_Enum again and comparing the ids.
typedef void (*PGESKCAM_HOTPLUG)(void *ctx);
typedef void (*PIGESKCAM_TEMPTINT_CALLBACK)(const int nTemp, const int nTint, void *ctx);
// The four arrays of 256 bins arrive grey first, then blue, green and red.
typedef void (*PIGESKCAM_HISTOGRAM_CALLBACK)(
    const float *aHistY, const float *aHistB, const float *aHistG, const float *aHistR, void *ctx);

GESKCAM_API HGeskcam Geskcam_Open(const char *id);
GESKCAM_API void Geskcam_Close(HGeskcam h);
// An array parameter is really a pointer, so the compiler does not enforce the length. Pass room
// for all GESKCAM_MAX records, however few cameras are expected.
GESKCAM_API unsigned Geskcam_Enum(GeskcamDevice pti[GESKCAM_MAX]);
// The callback receives an event code and ctx but no pixels. The receiver fetches them with
// Geskcam_PullImage after GESKCAM_EVENT_IMAGE and with Geskcam_PullStillImage after
// GESKCAM_EVENT_STILLIMAGE. What ctx points to must outlive the last event.
GESKCAM_API int32_t Geskcam_StartPullModeWithCallback(HGeskcam h,
                                                      PGESKCAM_EVENT_CALLBACK fn,
                                                      void *ctx);
// Neither the buffer's length nor a row stride is passed, so the caller must allocate enough for
// the current resolution and `bits` beforehand. The width and height come back only with the
// pixels, too late to size the buffer.
GESKCAM_API int32_t
Geskcam_PullImage(HGeskcam h, void *pImageData, int bits, unsigned *pnWidth, unsigned *pnHeight);
// Size this buffer for the resolution given to Geskcam_Snap, which can differ from the preview's.
GESKCAM_API int32_t Geskcam_PullStillImage(
    HGeskcam h, void *pImageData, int bits, unsigned *pnWidth, unsigned *pnHeight);
GESKCAM_API int32_t Geskcam_Stop(HGeskcam h);
GESKCAM_API int32_t Geskcam_Snap(HGeskcam h, unsigned nResolutionIndex);
GESKCAM_API int32_t Geskcam_put_Size(HGeskcam h, int nWidth, int nHeight);
GESKCAM_API int32_t Geskcam_get_Size(HGeskcam h, int *pWidth, int *pHeight);
// Takes an index into the model's res table, where Geskcam_put_Size takes the width and height
// themselves.
GESKCAM_API int32_t Geskcam_put_eSize(HGeskcam h, unsigned nResolutionIndex);
GESKCAM_API int32_t Geskcam_get_eSize(HGeskcam h, unsigned *pnResolutionIndex);
// The size of a resolution relative to the largest one, as numerator / denominator (a half-size
// binned resolution gives 1 / 2).
GESKCAM_API int32_t Geskcam_get_ResolutionRatio(HGeskcam h,
                                                unsigned nResolutionIndex,
                                                int *pDenominator,
                                                int *pNumerator);
GESKCAM_API int32_t Geskcam_get_AutoExpoEnable(HGeskcam h, int *bAutoExposure);
GESKCAM_API int32_t Geskcam_put_AutoExpoEnable(HGeskcam h, int bAutoExposure);
GESKCAM_API int32_t Geskcam_get_AutoExpoTarget(HGeskcam h, unsigned short *Target);
GESKCAM_API int32_t Geskcam_put_AutoExpoTarget(HGeskcam h, unsigned short Target);
GESKCAM_API int32_t Geskcam_get_ExpoTime(HGeskcam h, unsigned *Time);
GESKCAM_API int32_t Geskcam_put_ExpoTime(HGeskcam h, unsigned Time);
GESKCAM_API int32_t Geskcam_get_ExpTimeRange(HGeskcam h,
                                             unsigned *nMin,
                                             unsigned *nMax,
                                             unsigned *nDef);
GESKCAM_API int32_t Geskcam_get_ExpoAGain(HGeskcam h, unsigned short *AGain);
GESKCAM_API int32_t Geskcam_put_ExpoAGain(HGeskcam h, unsigned short AGain);
GESKCAM_API int32_t Geskcam_get_ExpoAGainRange(HGeskcam h,
                                               unsigned short *nMin,
                                               unsigned short *nMax,
                                               unsigned short *nDef);
// The status tells only about the request; the temperature and tint found are handed to fn.
GESKCAM_API int32_t Geskcam_AwbOnePush(HGeskcam h, PIGESKCAM_TEMPTINT_CALLBACK fn, void *ctx);
GESKCAM_API int32_t Geskcam_put_TempTint(HGeskcam h, int nTemp, int nTint);
GESKCAM_API int32_t Geskcam_get_TempTint(HGeskcam h, int *nTemp, int *nTint);
GESKCAM_API int32_t Geskcam_put_Hue(HGeskcam h, int Hue);
GESKCAM_API int32_t Geskcam_get_Hue(HGeskcam h, int *Hue);
GESKCAM_API int32_t Geskcam_put_Saturation(HGeskcam h, int Saturation);
GESKCAM_API int32_t Geskcam_get_Saturation(HGeskcam h, int *Saturation);
GESKCAM_API int32_t Geskcam_put_Brightness(HGeskcam h, int Brightness);
GESKCAM_API int32_t Geskcam_get_Brightness(HGeskcam h, int *Brightness);
GESKCAM_API int32_t Geskcam_get_Contrast(HGeskcam h, int *Contrast);
GESKCAM_API int32_t Geskcam_put_Contrast(HGeskcam h, int Contrast);
GESKCAM_API int32_t Geskcam_get_Gamma(HGeskcam h, int *Gamma);
GESKCAM_API int32_t Geskcam_put_Gamma(HGeskcam h, int Gamma);
GESKCAM_API int32_t Geskcam_get_Chrome(HGeskcam h, int *bChrome);
GESKCAM_API int32_t Geskcam_put_Chrome(HGeskcam h, int bChrome);
GESKCAM_API int32_t Geskcam_get_VFlip(HGeskcam h, int *bVFlip);
GESKCAM_API int32_t Geskcam_put_VFlip(HGeskcam h, int bVFlip);
GESKCAM_API int32_t Geskcam_get_HFlip(HGeskcam h, int *bHFlip);
GESKCAM_API int32_t Geskcam_put_HFlip(HGeskcam h, int bHFlip);
GESKCAM_API int32_t Geskcam_put_Speed(HGeskcam h, unsigned short nSpeed);
GESKCAM_API int32_t Geskcam_get_Speed(HGeskcam h, unsigned short *pSpeed);
GESKCAM_API int Geskcam_get_FanMaxSpeed(HGeskcam h);
// Returns the level itself rather than a status. Being unsigned, it cannot carry one of the
// negative failure codes, so do not test it like the calls around it.
GESKCAM_API unsigned Geskcam_get_MaxSpeed(HGeskcam h);
GESKCAM_API unsigned Geskcam_get_MaxBitDepth(HGeskcam h);
GESKCAM_API int32_t Geskcam_put_HZ(HGeskcam h, int nHZ);
GESKCAM_API int32_t Geskcam_get_HZ(HGeskcam h, int *nHZ);
GESKCAM_API int32_t Geskcam_put_Mode(HGeskcam h, int bSkip);
GESKCAM_API int32_t Geskcam_get_Mode(HGeskcam h, int *bSkip);
GESKCAM_API int32_t Geskcam_put_AWBAuxRect(HGeskcam h, const GeskcamRect *pAuxRect);
GESKCAM_API int32_t Geskcam_get_AWBAuxRect(HGeskcam h, GeskcamRect *pAuxRect);
GESKCAM_API int32_t Geskcam_put_AEAuxRect(HGeskcam h, const GeskcamRect *pAuxRect);
GESKCAM_API int32_t Geskcam_get_AEAuxRect(HGeskcam h, GeskcamRect *pAuxRect);
GESKCAM_API int32_t Geskcam_put_Temperature(HGeskcam h, short nTemperature);
GESKCAM_API int32_t Geskcam_get_Temperature(HGeskcam h, short *pTemperature);
GESKCAM_API int32_t Geskcam_put_LevelRange(HGeskcam h,
                                           unsigned short aLow[4],
                                           unsigned short aHigh[4]);
GESKCAM_API int32_t Geskcam_get_LevelRange(HGeskcam h,
                                           unsigned short aLow[4],
                                           unsigned short aHigh[4]);
GESKCAM_API int32_t Geskcam_LevelRangeAuto(HGeskcam h);
GESKCAM_API int32_t Geskcam_GetHistogram(HGeskcam h, PIGESKCAM_HISTOGRAM_CALLBACK fn, void *ctx);
GESKCAM_API int32_t Geskcam_put_Option(HGeskcam h, unsigned iOption, int iValue);
GESKCAM_API int32_t Geskcam_get_Option(HGeskcam h, unsigned iOption, int *piValue);
// Offsets are unsigned: a negative int passed here wraps to a huge value, so clamp it before the
// call.
GESKCAM_API int32_t
Geskcam_put_Roi(HGeskcam h, unsigned xOffset, unsigned yOffset, unsigned xWidth, unsigned yHeight);
GESKCAM_API int32_t Geskcam_get_Roi(
    HGeskcam h, unsigned *pxOffset, unsigned *pyOffset, unsigned *pxWidth, unsigned *pyHeight);
// The count is 16 bits wide and its top value means endless, so 65534 is the largest finite count.
// A larger int is cut silently: 65536 arrives as 0. Models with GESKCAM_FLAG_TRIGGER_NOCOUNT
// accept less still.
GESKCAM_API int32_t Geskcam_Trigger(HGeskcam h, unsigned short nNumber);
// Takes no camera handle, so it can be registered before any camera is open.
GESKCAM_API void Geskcam_HotPlug(PGESKCAM_HOTPLUG fn, void *ctx);
// The rate comes in parts for the caller to divide, which needs a check for a zero nTime first.
GESKCAM_API int32_t Geskcam_get_FrameRate(HGeskcam h,
                                          unsigned *nFrame,
                                          unsigned *nTime,
                                          unsigned *nTotalFrame);
// Has neither a handle nor a status, so a caller cannot tell from the call whether the flag was
// accepted.
GESKCAM_API void DllputPrivateFlag(unsigned flag, unsigned value);
