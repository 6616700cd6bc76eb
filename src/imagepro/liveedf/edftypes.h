// The fusion methods, the event codes and the two callback types of the depth-of-field fusion
// engine, shared by the engine, its fusers and whoever owns an engine.
#pragma once

// The method given to the engine; any value not listed makes an engine without a fuser, whose
// results are empty.
enum eImageproEdfMethod {
    EDF_PYRAMID = 0, // Laplacian pyramid, the larger coefficient wins; what the camera uses
    EDF_PYRAMID_BLEND = 1, // Laplacian pyramid, coefficients blended by luminance contrast
    EDF_STACK = 2, // multi-scale focus measure blended through a smooth weight map
    EDF_PYRAMID_MAX = 4, // as EDF_PYRAMID
};

// Sent once, from the worker, as it stops after a failure.
enum eImageproEdfEvent {
    EDF_EVENT_ERROR = 1, // any failure other than those below
    EDF_EVENT_NOMEM = 2, // out of memory (the image library's code -4, or std::bad_alloc)
    EDF_EVENT_SIZE = 3, // a frame of another size than the run's first; the result so far stays
};

// A new result: (user, status 0, first byte of the first row or null when empty, bytes per row,
// width, height, image type code 16 = 8-bit three channels, red first).
typedef void (*ImageproEdfCallback)(
    void *user, int status, void *data, int rowStep, int width, int height, int type);

typedef void (*ImageproEdfEventCallback)(void *user, eImageproEdfEvent event);
