#pragma once

// A tiny tmpfs of its own for a test: a full disk or a read-only medium by real means.
// Mounting needs root; Ok() is false (with the reason in Error()) elsewhere.

#include <functional>
#include <string>

namespace karvel::test {

class ScratchMount final
{
public:
    // options as for mount(8) -o, e.g. "size=64k" or "ro"
    ScratchMount(const std::string& directory, const std::string& options);
    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

private:
    std::string m_directory;
    std::string m_error;
};

// Runs fn without privileges: as root in a child process as the user "nobody" (so file modes
// bind), otherwise in place. Returns fn's result, or -1 when the child could not run it.
int RunUnprivileged(const std::function<int()>& fn);

} // namespace karvel::test
