// The program's one UVC manager for the session tests: made again over another backend, and
// brought back to the simulated cameras' built-in state.
#pragma once

#include "gkhotplug.h"
#include "gkscamera.h"
#include "gkscmoscameralnx.h"
#include "gkuvcbackend.h"
#include "gkuvcsimbackend.h"

namespace uvctest {

// The manager goes; the next camera list makes one over this backend (null: the machine's own).
inline void useUvcBackend(GkUvcBackend *backend)
{
    delete GkSCameraF::m_pSCam;
    GkSCameraF::m_pSCam = nullptr;
    GkUvcBackend::install(backend);
}

// The simulated cameras back to their built-in state, in step mode, and the manager's list with
// them.
inline void resetUvcSim(GkUvcSimBackend &sim)
{
    sim.reset();
    sim.setStepMode(true);
    if (auto *manager = qobject_cast<GKSCMOSCAMERALNX *>(GkSCameraF::m_pSCam)) {
        sim.drainMonitor();
        manager->hotplug()->enumCam();
    }
}

} // namespace uvctest
