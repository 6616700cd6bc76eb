#include "scene.h"

#include "largespecimen.h"
#include "specimen.h"

namespace sim {

const Scene *sceneById(int id)
{
    switch (id) {
    case kSceneCellSmear:
        return &Specimen::shared();
    case kSceneLargeSpecimen:
        return &LargeSpecimen::shared();
    default:
        return nullptr;
    }
}

} // namespace sim
