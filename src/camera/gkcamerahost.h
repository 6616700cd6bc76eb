// What a camera asks of the layers above it: where its frames are shown, the next file name by
// the save rules and the quick save of a live picture. The main window implements it (through the
// views' host) and installs it; without one, frames go nowhere and no name can be made.
#pragma once

#include <QImage>
#include <QString>

#include "auxrecttypes.h"
#include "eadvmode.h"

class GkCamera;

class GkCameraHost
{
public:
    virtual ~GkCameraHost();

    // The next image or video name by the save rules; empty, after a warning, when none can be
    // made.
    virtual QString getSaveFileName(bool video) = 0;

    // A frame of 24-bit pixels, rows padded to 4 bytes, for the current tab (an image tab ignores
    // it); read within the call only.
    virtual void showFrame(void *data, int width, int height);
    // A picture for the live view whether or not its tab is current, fitted to its window: what
    // a camera that waits for a trigger shows meanwhile.
    virtual void showOnLiveView(QImage const &picture);
    // Shows or hides a region rectangle of the live view.
    virtual void showLiveRect(eAuxRectType type, bool shown);
    // Writes a quick save of the live picture while the live view is current, under the next
    // image name, through the views' one save path, and tells the user of a failure. fromPreview:
    // the picture has the preview's pixels, so the live view's shapes and the layer setting go
    // with it; otherwise it gets the calibration scaled by scale and no shapes. The file written,
    // or empty when none was.
    virtual QString quickSave(QImage const &picture, bool fromPreview, double scale);

    // The live processing of the camera's frames, which the layer above owns and runs: started
    // in mode while none runs, else ended; and ended for a camera whose run should stop. Without
    // a host nothing runs.
    virtual void toggleLiveRun(GkCamera *camera, eAdvMode mode);
    virtual void endLiveRun(GkCamera *camera);

    static void install(GkCameraHost *host);
    static GkCameraHost *current();
};
