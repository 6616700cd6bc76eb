// The simulated network camera model: its device record with the parameter table, as discovery
// reports it.
#pragma once

#include "gesknam.h"

namespace simnet {

constexpr int kSensorWidth = 3840;
constexpr int kSensorHeight = 2160;
constexpr int kFrameWidth = 1920; // binned two by two, unless a test asks for another size
constexpr int kFrameHeight = 1080;
constexpr double kFullFps = 30;
constexpr int kMaxId = 130; // ids 128 to 130 have no entry in the record's table

// The record with the white-balance kind of `flag`: the gains or the temperature and tint are
// supported to match it.
GesknamDevice makeRecord(uint32_t flag);

// Range and default of an id, also of the ids outside the record's table; false for unknown ids.
bool paraRange(const GesknamDevice &record, unsigned id, int *minimum, int *maximum, int *defValue);

} // namespace simnet
