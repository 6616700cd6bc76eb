// Whether the picture generator takes its hand-written AVX2 rows: decided once per process from
// the processor. Tests turn them off to hold them against the plain rows, which give the same
// bytes.
#pragma once

namespace sim {

bool avx2Rows();
// Turning them on takes effect only where the processor has AVX2.
void setAvx2Rows(bool on);

} // namespace sim
