#pragma once

// The user's service manager answered by systemctl --user: the program is run with its
// arguments as a vector (no shell), and waited for.

#include "core/wizard/UserServices.h"

namespace karvel {

class SystemdUserServices final : public UserServices
{
public:
    ServiceOutcome EnableAndStart(const std::string& unit) override;
    ServiceOutcome StopAndDisable(const std::string& unit) override;
};

} // namespace karvel
