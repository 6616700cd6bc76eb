// What a test reads of a camera's live run: the run, its engines and its number, none before the
// camera's first start.
#pragma once

#include "gkcamera.h"
#include "gkliverun.h"

inline GkLiveRun *liveRunOf(const GkCamera *camera)
{
    return camera ? dynamic_cast<GkLiveRun *>(camera->liveProcess()) : nullptr;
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
