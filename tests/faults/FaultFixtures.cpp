/*
 * Shared helpers for the fault tests: files of a given size filled from a seeded generator, chmod,
 * the runner's command line, the space used on a file system, and a check of the runner's exit
 * status and log against the items that did not arrive. Setup failures throw std::system_error
 * carrying errno, so a broken fixture stops the test rather than letting it run on a half-made
 * tree.
 */
#include "FaultFixtures.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>

namespace karvel::test {

namespace {

// errno is read when the exception is built, so each caller calls this straight after the call
// that failed, before anything else can change errno.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

void WriteSizedFile(const std::string& path, std::int64_t bytes, unsigned seed)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        Fail("create " + path);
    // The same seed always gives the same bytes, so a file can be rebuilt or compared, and items
    // given different seeds differ.
    std::mt19937_64 random(seed);
    // A 64 KiB chunk is refilled on every pass. For 300000 bytes that is four full chunks (262144
    // bytes) and then a last write of 37856.
    std::string chunk(1 << 16, '\0');
    for (std::int64_t written = 0; written < bytes;) {
        // The chunk size is a multiple of 8, so each pass fills every byte of the chunk.
        for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
            const std::uint64_t value = random();
            std::memcpy(chunk.data() + i, &value, 8);
        }
        const auto part = static_cast<std::streamsize>(std::min<std::int64_t>(bytes - written, chunk.size()));
        out.write(chunk.data(), part);
        written += part;
    }
    // A failed write leaves the stream's error state set, so one check after the flush catches a
    // failure in any earlier write.
    if (!out.flush())
        Fail("write " + path);
}

void SetMode(const std::string& path, unsigned mode)
{
    if (::chmod(path.c_str(), mode) != 0)
        Fail("chmod " + path);
}

// For example, sources a and b moved to d give --source a --source b --destination d --move --yes,
// followed by the extra arguments.
std::vector<std::string> SieveArguments(const std::vector<std::string>& sources, const std::string& destination,
                                        bool move, const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments;
    for (const std::string& source : sources) {
        arguments.push_back("--source");
        arguments.push_back(source);
    }
    arguments.push_back("--destination");
    arguments.push_back(destination);
    if (move) {
        arguments.push_back("--move");
        arguments.push_back("--yes");
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::int64_t BytesUsed(const std::string& path)
{
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) != 0)
        Fail("statvfs " + path);
    // Used bytes are (total blocks − free blocks) × fragment size. f_bfree also counts blocks
    // reserved for root as free.
    return static_cast<std::int64_t>(fs.f_blocks - fs.f_bfree) * static_cast<std::int64_t>(fs.f_frsize);
}

void ExpectTruthfulReport(const std::vector<std::string>& notTakenIn, const RunnerResult& result)
{
    // A runner that was killed has no meaningful status or log. An ASSERT in a void function
    // returns at once, so nothing below it is checked.
    ASSERT_FALSE(result.killed);
    if (notTakenIn.empty()) {
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(result.ErrorLines().empty()) << result.out;
        return;
    }
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    for (const std::string& name : notTakenIn) {
        // The line that names the item (a name may hold a line break of its own).
        bool named = false;
        // Each occurrence of the name is tried until one sits on a line with "Error" before it,
        // e.g. "CopyFile Error (Access Denied) on secret.txt". A mention on any other line does
        // not count.
        for (std::size_t at = result.out.find(name); at != std::string::npos && !named;
             at = result.out.find(name, at + 1)) {
            // The at == 0 guard keeps at - 1 from wrapping around. Only the text before the start
            // of the name is searched for its line, so a line break inside the name does not
            // matter.
            const std::size_t newline = at == 0 ? std::string::npos : result.out.rfind('\n', at - 1);
            const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
            const std::string before = result.out.substr(lineStart, at - lineStart);
            named = before.find("Error") != std::string::npos;
        }
        EXPECT_TRUE(named) << "no error line names " << name << "\n" << result.out;
    }
}

} // namespace karvel::test
