#pragma once

// A program started with standard input, output or error closed would hand those numbers to
// the first files it opens: a journal opened as descriptor 1 would get the log written into it.

namespace karvel {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first thing in
// main, before any other file is opened. False when one could not be filled.
bool FillClosedStandardDescriptors();

} // namespace karvel
