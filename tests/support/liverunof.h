// What a test reads of a camera's live run (the frame sink attached to it): the run, its engines
// and its number, none before the run is made.
#pragma once

#include "gkcamera.h"
#include "gkliverun.h"

inline GkLiveRun *liveRunOf(const GkCamera *camera)
{
    return camera ? dynamic_cast<GkLiveRun *>(camera->frameSink()) : nullptr;
}

inline CGkProcessor *stitchEngineOf(const GkCamera *camera)
{
    const GkLiveRun *run = liveRunOf(camera);
    return run ? run->m_pStitch : nullptr;
}

inline CEdfPro *edfEngineOf(const GkCamera *camera)
{
    const GkLiveRun *run = liveRunOf(camera);
    return run ? run->m_pEdf : nullptr;
}

inline int runNumberOf(const GkCamera *camera)
{
    const GkLiveRun *run = liveRunOf(camera);
    return run ? run->m_nRun : 0;
}
