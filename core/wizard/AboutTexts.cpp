/*
 * Formats the build's version numbers with snprintf into 32-byte buffers: minor padded to two
 * digits, revision to three, and the caption prefixed with the program name.
 */
#include "core/wizard/AboutTexts.h"

#include <cstdio>

namespace karvel {

std::string VersionText(int major, int minor)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", major, minor);
    return text;
}

std::string BuildText(int revision)
{
    char text[32];
    std::snprintf(text, sizeof text, "#%03d", revision);
    return text;
}

std::string MainWindowCaption(int major, int minor)
{
    return "Karvel v" + VersionText(major, minor);
}

} // namespace karvel
