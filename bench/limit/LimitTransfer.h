#pragma once

// The least each transfer can cost: one call per item where the file system allows it, the
// fastest copy call it offers otherwise. All paths are names relative to directory descriptors.
// Every function returns 0 or the errno of the call that failed.

namespace karvel::bench {

struct TransferOptions
{
    bool acrossFileSystems = false; // rename cannot work: copy, flush, then remove the source
    bool flush = true;              // fsync each copy before its source is removed
};

int MoveItem(int sourceFd, const char* name, int binFd, const TransferOptions& options);
int CopyItem(int sourceFd, const char* name, unsigned char type, int binFd);

} // namespace karvel::bench
