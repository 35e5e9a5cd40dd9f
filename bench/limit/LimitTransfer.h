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
// The two halves of a move across file systems whose flush is shared by a batch of items:
// the copy (not flushed), and, once the batch is flushed, the removal of the source.
int CopyForMove(int sourceFd, const char* name, int binFd);
int RemoveSource(int sourceFd, const char* name);
int CopyItem(int sourceFd, const char* name, unsigned char type, int binFd);

} // namespace karvel::bench
