#pragma once

// A file descriptor closed when it goes out of scope.

#include <unistd.h>

namespace karvel::transfer {

struct UniqueFd final
{
    int fd = -1;

    explicit UniqueFd(int descriptor = -1) : fd(descriptor) {}
    ~UniqueFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            if (fd >= 0)
                ::close(fd);
            fd = other.Release();
        }
        return *this;
    }

    bool Ok() const { return fd >= 0; }
    // Hands the descriptor over (to fdopendir, say) without closing it.
    int Release()
    {
        const int released = fd;
        fd = -1;
        return released;
    }
};

} // namespace karvel::transfer
