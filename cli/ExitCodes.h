#pragma once

namespace karvel::cli {

inline constexpr int kExitDone = 0;      // every item went through
inline constexpr int kExitFailed = 1;    // an item or a source did not go through
inline constexpr int kExitRefused = 2;   // refused input: nothing was done
inline constexpr int kExitStopped = 130; // stopped by an interrupt between two items

} // namespace karvel::cli
