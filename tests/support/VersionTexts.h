#pragma once

// The version texts the program shows, made from the build's version header, so that a version
// bump changes no test but the one that pins them to the literal texts (the wizard's texts test).

#include "karvel/Version.h"

#include <cstdio>
#include <string>

namespace karvel::test {

// "2.03": the minor number with at least two digits.
inline std::string VersionNumber()
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", kVersionMajor, kVersionMinor);
    return text;
}

// "#106": the revision with at least three digits.
inline std::string BuildNumber()
{
    char text[32];
    std::snprintf(text, sizeof text, "#%03d", kVersionRevision);
    return text;
}

// "Karvel v2.03", the main window's caption.
inline std::string VersionCaption()
{
    return "Karvel v" + VersionNumber();
}

// "Karvel v2.03, build#106.", the run log's first line.
inline std::string VersionLogLine()
{
    return VersionCaption() + ", build" + BuildNumber() + ".";
}

// "karvel-sieve 2.3.106", the runner's --version.
inline std::string RunnerVersion()
{
    return "karvel-sieve " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

} // namespace karvel::test
