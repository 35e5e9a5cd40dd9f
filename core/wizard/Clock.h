#pragma once

// The clock the statistics read. SteadyClock is the real one; tests may supply their own.

#include <cstdint>

namespace karvel {

class Clock
{
public:
    virtual ~Clock() = default;

    // Milliseconds of the steady clock, the same scale as RunState::StartTimeMs.
    virtual std::int64_t SteadyMilliseconds() const = 0;
};

class SteadyClock final : public Clock
{
public:
    std::int64_t SteadyMilliseconds() const override;
};

} // namespace karvel
