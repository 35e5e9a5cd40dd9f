#pragma once

// The run log: every line carries the time of day in front, "[hh:mm:ss] ".

#include "core/engine/RunView.h"

#include <ctime>
#include <string>

namespace karvel {

// "[14:05:09] " for that time of day (24-hour clock).
std::string TimeStamp(const std::tm& local);

// The text with nothing in it that could break or garble a line: a line break becomes the two
// characters "\n", a backslash "\\", any other control character (C0, DEL, C1, and the
// bidirectional marks and embeddings that reorder a line) and any byte that is not part of
// valid UTF-8 "\xHH" per byte. Reversible: every escape starts with a backslash.
std::string EscapeForLog(const std::string& text);

// Writes one time-stamped line, its message escaped as above; lineBreak is false only for the run's last line.
void LogLine(RunView& view, const std::string& message, bool lineBreak = true);

// "Karvel v2.03, build#106." from the program's version.
std::string VersionLine();

} // namespace karvel
