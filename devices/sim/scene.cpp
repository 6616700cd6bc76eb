/*
 * Numbers scenes uniquely and maps scene ids to the shared specimens.
 */
#include "scene.h"

#include <atomic>

#include "largespecimen.h"
#include "specimen.h"

namespace sim {

uint64_t Scene::newSerial()
{
    // Counts from 1, so no scene gets 0.
    static std::atomic<uint64_t> next { 1 };
    return next++;
}

bool isScene(int id)
{
    return id == kSceneSmear || id == kSceneDeep || id == kSceneLarge;
}

const Scene &sceneFor(int id)
{
    if (id == kSceneLarge) {
        return LargeSpecimen::shared();
    }
    // Ids isScene rejects land here too.
    return Specimen::shared();
}

} // namespace sim
