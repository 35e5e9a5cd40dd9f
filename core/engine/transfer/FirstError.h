#pragma once

// Why a folder's transfer failed: the errno of the first of its parts that failed, told in the
// log. A folder goes on past a failed part, so later failures do not replace the first.

namespace karvel::transfer {

// A failure no errno names (a mount point in the way, a source written to meanwhile, a walk
// broken off): the folder failed, with no reason to tell.
inline constexpr int kUnnamedFailure = -1;

class FirstError
{
public:
    // Notes a part's result (0 or its errno); passes it on.
    int Note(int error)
    {
        if (m_error == 0)
            m_error = error;
        return error;
    }
    bool Ok() const { return m_error == 0; }
    // 0, the errno, or kUnnamedFailure.
    int Error() const { return m_error; }

private:
    int m_error = 0;
};

} // namespace karvel::transfer
