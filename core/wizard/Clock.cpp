/*
 * The real clock reads the engine's steady millisecond time.
 */
#include "core/wizard/Clock.h"

#include "core/engine/SteadyTime.h"

namespace karvel {

std::int64_t SteadyClock::SteadyMilliseconds() const
{
    return SteadyNowMilliseconds();
}

} // namespace karvel
