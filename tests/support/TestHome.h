#pragma once

// Runs in tests keep their journals, their Trash and their settings in a home of the build's
// own, never in the home of whoever runs the tests. Every test program's main calls this first.

namespace karvel::test {

void KeepTestsOutOfTheHome();

} // namespace karvel::test
