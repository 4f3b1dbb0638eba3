// The assistant's answer to a handshake challenge: both sides compute it the
// same way, so these numbers change only together with the assistant.
#pragma once

#include <cstdint>

namespace assistkey {
constexpr int32_t kSteps1 = 37;
constexpr int32_t kSteps2 = 11;
constexpr int32_t kSteps3 = 23;
constexpr int32_t kShift1 = 7;
constexpr int32_t kShift2 = 29;
constexpr uint32_t kConst1 = 0x5BD1E995u;
constexpr uint32_t kConst2 = 0x27D4EB2Fu;
}  // namespace assistkey
