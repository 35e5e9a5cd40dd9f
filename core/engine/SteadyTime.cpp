/*
 * Milliseconds from the steady clock's own epoch, meaningful only as differences between readings.
 */
#include "core/engine/SteadyTime.h"

#include <chrono>

namespace karvel {

std::int64_t SteadyNowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace karvel
