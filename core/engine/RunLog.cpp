#include "core/engine/RunLog.h"

#include "core/system/FileServices.h"
#include "karvel/Version.h"

#include <cstdio>

namespace karvel {

std::string TimeStamp(const std::tm& local)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

void LogLine(RunView& view, const std::string& message, bool lineBreak)
{
    view.AppendLogLine(TimeStamp(LocalNow()) + message, lineBreak);
}

std::string VersionLine()
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Karvel v%d.%02d, build#%03d.", kVersionMajor, kVersionMinor,
                  kVersionRevision);
    return buffer;
}

} // namespace karvel
