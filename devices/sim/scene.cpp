#include "scene.h"

#include "largespecimen.h"
#include "specimen.h"

namespace sim {

bool isScene(int id)
{
    return id == kSceneSmear || id == kSceneDeep || id == kSceneLarge;
}

const Scene &sceneFor(int id)
{
    if (id == kSceneLarge) {
        return LargeSpecimen::shared();
    }
    return Specimen::shared();
}

} // namespace sim
