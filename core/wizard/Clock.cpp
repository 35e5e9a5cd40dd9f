#include "core/wizard/Clock.h"

#include <chrono>

namespace karvel {

std::int64_t SteadyClock::SteadyMilliseconds() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace karvel
