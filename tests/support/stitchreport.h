// The one trampoline from the stitching engine's report callback, with its fourteen arguments,
// to a member of the context of an engine test or a benchmark that takes the report whole.
// Plain C++: the engines' own builds (the sanitizers) have no Qt beyond QtTest.
#pragma once

#include "imageprostitch.h"

// An ImageproStitchCallback whose user pointer is a Context: the report goes to its member take,
// on the engine's worker thread.
template<typename Context, void (Context::*take)(const GkStitchReport &)>
void stitchReportTrampoline(void *user,
                            void *mosaicData,
                            int,
                            int mosaicWidth,
                            int mosaicHeight,
                            int frameWidth,
                            int frameHeight,
                            int,
                            int frameX,
                            int frameY,
                            eImageproStitchQuality quality,
                            float focusValue,
                            bool newBlend,
                            bool expanded)
{
    GkStitchReport report;
    report.data = mosaicData;
    report.mosaicWidth = mosaicWidth;
    report.mosaicHeight = mosaicHeight;
    report.frameWidth = frameWidth;
    report.frameHeight = frameHeight;
    report.frameX = frameX;
    report.frameY = frameY;
    report.quality = int(quality);
    report.focus = focusValue;
    report.newBlend = newBlend;
    report.expanded = expanded;
    (static_cast<Context *>(user)->*take)(report);
}
