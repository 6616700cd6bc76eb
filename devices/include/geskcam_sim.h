// Test controls of the simulated USB cameras inside liborvanta. Tests and benchmarks use them to
// choose what is attached, to inject faults and to move the simulated microscope; the application
// never calls them.
#pragma once

#include "geskcam.h"

// What SimUsb_FailNext makes fail once.
#define SIMUSB_FAIL_OPEN 1
#define SIMUSB_FAIL_START 2
#define SIMUSB_FAIL_STOP 3
#define SIMUSB_FAIL_PUTESIZE 4
#define SIMUSB_FAIL_GETSIZE 5
#define SIMUSB_FAIL_SNAP 6
#define SIMUSB_FAIL_TRIGGER 7
#define SIMUSB_FAIL_PULL 8

typedef struct SimControlInfo
{
    char name[32];
    int32_t minimum;
    int32_t maximum;
    int32_t defValue;
} SimControlInfo;

// Back to the state after loading: the built-in models attached (serials 1, 2, 3 in model order),
// free-running streams, no pending fault, an empty put log, stage and focus at 0, light on, the
// smear (scene 0) without focus breathing, a focus sweep or a stage path. Open cameras stay open.
GESKCAM_API void SimUsb_Reset(void);

GESKCAM_API int SimUsb_ModelCount(void);
GESKCAM_API const GeskcamModel *SimUsb_Model(int model);
// The controls a model answers, with their ranges and defaults; anything else answers
// not-supported.
GESKCAM_API int SimUsb_ControlCount(int model);
GESKCAM_API int SimUsb_Control(int model, int index, SimControlInfo *pInfo);

// Attaches a new device of a model; returns its serial (> 0), or -1. The hot-plug callback follows.
GESKCAM_API int SimUsb_Attach(int model);
// Removes a device; an open one stops streaming and raises the error event first.
GESKCAM_API int SimUsb_Detach(int serial);
GESKCAM_API void SimUsb_DetachAll(void);
// The serial of the device whose id is given, or -1.
GESKCAM_API int SimUsb_Serial(const char *id);
// Raises the error event on an open device.
GESKCAM_API int SimUsb_DeviceError(int serial);
GESKCAM_API void SimUsb_FailNext(int what);

// In step mode a stream makes a frame only when SimUsb_Step allows one, with no waiting for
// exposure or read-out, so that frame contents and counts are repeatable.
GESKCAM_API void SimUsb_SetStepMode(int on);
// Allows every open stream n more frames (step mode only).
GESKCAM_API void SimUsb_Step(int n);
// 1 once every hot-plug notice has been delivered and every open stream has made each frame that
// its steps, triggers and stills allow, raised all their events and waits for something new, so
// that nothing more comes until a test asks for it; 0 while one is still at work, or runs on its
// own clock (outside step mode, streaming untriggered). A test waits for it to know that what it
// allowed has all been delivered.
GESKCAM_API int SimUsb_Settled(void);

// The stage, in specimen pixels, within +-4194304 on either axis; frames follow fractions of a
// pixel. Places the stage and ends a path. Returns 0, or -1 for a position that is not finite or
// out of range; the stage then stays where it was.
GESKCAM_API int SimUsb_SetStage(double x, double y);
// The stage moves along the polyline through the points (x, y pairs), pxPerFrame for every frame
// a stream makes, and stays at the last point; one point is a jump. Returns 0, or -1 for fewer
// than 1 (or more than 1048576) points, a coordinate that is not finite or out of range, or a
// speed outside (0, 1000]; the stage then stays where it was. In step mode each SimUsb_Step(1)
// makes one frame at the next place.
GESKCAM_API int SimUsb_SetStagePath(const double *xy, int points, double pxPerFrame);
// Where the stage was for the index-th frame made since the path (or position) was set, 0 the
// first. Returns 0, or -1 for a frame not made yet or older than the last 100000.
GESKCAM_API int SimUsb_FramePosition(int index, double *x, double *y);

// Focus position, and the light (1 normal, 0 when the light path is blocked). The focus also ends
// a focus sweep that ORVANTA_SIM_FOCUS=sweep started.
GESKCAM_API void SimUsb_SetFocus(double z);
GESKCAM_API void SimUsb_SetLight(double level);

// What lies under the microscope: 0 the cell smear; 1 the deep scene, a relief over 15 depths of
// field (heights -150 to 150 focus units) in which every point blurs by its own distance from the
// focus, its 1920 x 1080 field seen whole by a 3840 x 2160 sensor at stage (0, 0); 2 the large
// specimen, which never repeats within the stage's range. Returns 0, or -1 for an unknown scene,
// which keeps the current one.
#define SIMUSB_SCENE_CELLSMEAR 0
#define SIMUSB_SCENE_DEEP 1
#define SIMUSB_SCENE_LARGE 2
GESKCAM_API int SimUsb_SetScene(int scene);
// Focus breathing in the deep scene: the picture is magnified by 1 + perFocusUnit x focus about the
// frame centre (0 at start). Returns 0, or -1 for a value that is not finite.
GESKCAM_API int SimUsb_SetBreathing(double perFocusUnit);
// What the open device `serial` would deliver now with every point in focus and without random
// noise (same size, binning, flips, white balance, colour, gamma, level range, gain, hot pixels)
// into rgb, rows `stride` bytes apart; and the height of the specimen under each pixel into
// depth, rows depthStride floats apart, unless depth is null. Returns 0, or non-zero for an
// unknown or closed device, a null rgb, or a stride below width x 3 (depthStride below width);
// nothing is written beyond stride x height bytes and depthStride x height floats.
GESKCAM_API int
SimUsb_RenderTruth(int serial, unsigned char *rgb, int stride, float *depth, int depthStride);

// Every put call received since the last clear, one line each: "Geskcam_put_ExpoTime 10000".
// Returns the length of the whole log; writes at most cap - 1 characters and a NUL.
GESKCAM_API int SimUsb_GetLog(char *buf, int cap);
GESKCAM_API void SimUsb_ClearLog(void);
