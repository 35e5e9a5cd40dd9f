#pragma once

// The folders a run was given, each opened once at its start as the user named it: everything
// below them is reached relative to these descriptors, never by path again.

#include "core/engine/transfer/SafeNames.h"

#include <vector>

namespace karvel {

struct RunFolders
{
    transfer::HeldFolderPtr destination;          // nullptr when it could not be opened
    std::vector<transfer::HeldFolderPtr> sources; // in the job's order; nullptr where not opened
};

} // namespace karvel
