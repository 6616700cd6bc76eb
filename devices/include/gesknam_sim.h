// Test controls of the simulated network camera inside libgesknam. The application never calls
// them.
#pragma once

#include "gesknam.h"

#define SIMNET_FAIL_OPEN 1
#define SIMNET_FAIL_START 2
#define SIMNET_FAIL_PULL 3
#define SIMNET_FAIL_GETSIZE 4
// Gesknam_get_Para of this one id fails once.
#define SIMNET_FAIL_GETPARA(id) (0x10000 + (int)(id))

// Back to the state after loading: the camera present with its built-in record, 1920x1080 frames,
// free-running stream, no pending fault, an empty put log, stage and focus at 0, light on, the
// cell smear without a focus sweep or a stage path (ORVANTA_SIM_FOCUS=sweep at load starts a sweep
// over the deep scene, ORVANTA_SIM_STAGE=serpentine a scan of the large specimen, as in
// liborvanta).
GESKNAM_API void SimNet_Reset(void);
// The camera appears or disappears; the device-list event follows when the library is started.
GESKNAM_API void SimNet_SetPresent(int present);
// Record of the next enumeration: white-balance kind and the support of one parameter id.
GESKNAM_API void SimNet_SetFlags(uint32_t flag);
GESKNAM_API void SimNet_SetParaSupported(unsigned id, int supported);
// The frame size of the next open, limited to 1 to the sensor's 3840x2160; Gesknam_get_Size and
// Gesknam_PullImage follow it. An open camera keeps its size.
GESKNAM_API void SimNet_SetFrameSize(int width, int height);
GESKNAM_API void SimNet_FailNext(int what);
// Raises the error event on the open camera.
GESKNAM_API int SimNet_DeviceError(void);

GESKNAM_API void SimNet_SetStepMode(int on);
GESKNAM_API void SimNet_Step(int n);
// 1 once the open camera's stream has sent each frame its steps allow, raised all their events and
// waits for something new; 0 while it is at work, or runs on its own clock (outside step mode).
GESKNAM_API int SimNet_Settled(void);

// The simulated microscope, as SimUsb_SetScene, SimUsb_SetStage, SimUsb_SetStagePath and
// SimUsb_FramePosition do it for the USB cameras.
#define SIMNET_SCENE_CELLSMEAR 0
#define SIMNET_SCENE_DEEP 1
#define SIMNET_SCENE_LARGE 2
GESKNAM_API int SimNet_SetScene(int scene);
GESKNAM_API int SimNet_SetStage(double x, double y);
GESKNAM_API int SimNet_SetStagePath(const double *xy, int points, double pxPerFrame);
GESKNAM_API int SimNet_FramePosition(int index, double *x, double *y);
// Also ends a focus sweep.
GESKNAM_API void SimNet_SetFocus(double z);
GESKNAM_API void SimNet_SetLight(double level);

// Every video writer of the process encodes at most one frame in intervalMs milliseconds from now
// on (0: as fast as it can, as after loading and SimNet_Reset): a writer slower than the camera,
// whose queue fills, so that frames are not taken.
GESKNAM_API void SimNet_SetVideoEncodeInterval(unsigned intervalMs);

// Every Gesknam_put_Para received since the last clear, one line each: "Gesknam_put_Para 1 10000".
GESKNAM_API int SimNet_GetLog(char *buf, int cap);
GESKNAM_API void SimNet_ClearLog(void);
