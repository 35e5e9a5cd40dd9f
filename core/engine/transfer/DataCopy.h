#pragma once

// Moving the bytes of one open file into another at the fastest path the file systems offer:
// a reflink clone, an in-kernel copy (copy_file_range, then sendfile), plain read/write last.

#include <cstdint>
#include <sys/types.h>

namespace karvel::transfer {

// Copies size bytes from the start of in to out (both at offset 0). Returns 0 or the errno.
// A source that shrinks meanwhile ends the copy early; bytes added meanwhile are not taken.
int CopyFileData(int in, int out, std::int64_t size, dev_t sourceDevice, bool crossDevice);

} // namespace karvel::transfer
