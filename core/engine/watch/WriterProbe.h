#pragma once

// Whether another process still has a file open for writing: a file whose size and times have
// not moved for a while may still be written (a download paused, a copy stalled). The kernel
// refuses a read lease while any writer has the file open, so taking one and handing it back
// at once asks without reading or changing the file.

#include <string>
#include <sys/stat.h>

namespace karvel::watch {

enum class OpenForWriting
{
    No,
    Yes,     // a writer has it open (or the name now holds another file: it is being replaced)
    Unknown, // no lease to be had here: the settle time alone decides
};

// Sets SIGIO to be ignored: a lease is broken by a signal, SIGIO by default, which would end
// the process. Called once before any probe.
void IgnoreLeaseSignals();

// Probes the regular file name directly inside sourceDir, st its lstat. Only where the running
// user may take a lease (the file's owner, or CAP_LEASE); Unknown without trying elsewhere, for
// anything but a regular file, and on a file system that has no leases.
OpenForWriting ProbeWriters(int sourceDir, const std::string& name, const struct stat& st);

} // namespace karvel::watch
