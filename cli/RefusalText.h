#pragma once

// The runner's one line for input the checks refuse, in a shell tool's words: what is wrong,
// and the path it is about, where there is one.

#include "core/wizard/Messages.h"

#include <string>

namespace karvel::cli {

// path: as shown (escaped); error: the errno that tells why, or 0.
std::string RefusalText(MessageId id, const std::string& path, int error);

} // namespace karvel::cli
