#pragma once

// The user's own service manager, which runs the watch after the window has closed.
// Implemented by the Qt window (gui/) with systemctl --user; tests record the calls.

#include <string>

namespace karvel {

inline constexpr const char* kWatchUnit = "karvel-watch.service";

struct ServiceOutcome
{
    bool done = true;
    std::string error; // why not, as the service manager said it
};

class UserServices
{
public:
    virtual ~UserServices() = default;

    // Enables the unit and (re)starts it, so that it runs the job as now written.
    virtual ServiceOutcome EnableAndStart(const std::string& unit) = 0;
    virtual ServiceOutcome StopAndDisable(const std::string& unit) = 0;
};

} // namespace karvel
