#pragma once

// The steady clock in milliseconds: the scale of RunState::StartTimeMs and of every elapsed
// time the run's statistics show. It never jumps when the wall clock is set.

#include <cstdint>

namespace karvel {

std::int64_t SteadyNowMilliseconds();

} // namespace karvel
