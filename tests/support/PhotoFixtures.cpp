/*
 * Builds media files for tests: pictures and tags come from the convert and exiftool programs,
 * started through RunProgram without a shell, and movies are put together byte by byte from
 * big-endian boxes. Run turns a nonzero exit into an exception, so each fixture step either
 * succeeds or stops the test. The byte helpers at the end go through ReadFile, so a missing file
 * throws.
 */
#include "tests/support/PhotoFixtures.h"

#include "tests/support/TempDir.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace karvel::test {
namespace {

std::string U32(std::uint32_t value)
{
    // Big-endian: 0x12345678 gives the bytes 12 34 56 78 in that order, and each cast keeps only
    // the low eight bits.
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string Box(const std::string& type, const std::string& body)
{
    // The size counts the box's own eight header bytes, so a 12-byte ftyp body makes a 20-byte
    // box.
    return U32(static_cast<std::uint32_t>(8 + body.size())) + type + body;
}

void Run(const std::vector<std::string>& arguments)
{
    if (RunProgram(arguments) != 0)
        throw std::runtime_error("failed: " + arguments[0] + " " + arguments.back());
}

} // namespace

int RunProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks the program up on PATH; a failed start and a death by signal both give
    // -1.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void MakePicture(const std::string& path)
{
    Run({"convert", "-size", "8x8", "xc:#336699", path});
}

std::uint32_t MovieHeaderSeconds(int year, int month, int day, int hour, int minute)
{
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    // timegm reads the fields as UTC, and the constant moves the count from the 1970 epoch to the
    // 1904 one that the movie header uses.
    return static_cast<std::uint32_t>(timegm(&utc) + 2082844800LL);
}

void MakeMovie(const std::string& path, const std::string& brand, std::uint32_t created, std::uint64_t mediaBytes)
{
    // Version 0 movie header: creation and modification time, time scale 1000, rate 1.0,
    // volume 1.0, the identity matrix, next track 1.
    std::string header = U32(0) + U32(created) + U32(created) + U32(1000) + U32(0) + U32(0x00010000) +
                         std::string("\x01\x00", 2) + std::string(10, '\0');
    for (std::uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
        header += U32(value);
    header += std::string(24, '\0') + U32(1);
    // The media data's box with a 64-bit size, so that any amount fits.
    const std::string media = U32(1) + "mdat" + U32(static_cast<std::uint32_t>((mediaBytes + 16) >> 32)) +
                              U32(static_cast<std::uint32_t>(mediaBytes + 16));
    // Size field 1 means a 64-bit size follows; it is mediaBytes + 16, the box's own 16 header
    // bytes included, so the default 16 makes a 32-byte box.
    const std::string head = Box("ftyp", brand + U32(0x200) + brand) + media;
    WriteFile(path, head);
    // resize_file pads with zeros after the head, 36 bytes for a four-character brand; the file
    // system may keep those zeros as holes, so a large mediaBytes takes little disk space.
    std::filesystem::resize_file(path, head.size() + mediaBytes);
    // Appended after the padding, so the movie box comes last, behind the media data.
    std::ofstream(path, std::ios::binary | std::ios::app) << Box("moov", Box("mvhd", header));
}

void WriteTags(const std::string& path, const std::vector<std::string>& assignments)
{
    // -overwrite_original makes exiftool leave no backup copy beside the file.
    std::vector<std::string> arguments{"exiftool", "-q", "-q", "-overwrite_original"};
    arguments.insert(arguments.end(), assignments.begin(), assignments.end());
    arguments.push_back(path);
    Run(arguments);
}

void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to)
{
    std::string bytes = ReadFile(path);
    const auto at = bytes.find(from);
    // Throws both when from is absent and when the lengths differ, so no byte after the match
    // moves.
    if (at == std::string::npos || from.size() != to.size())
        throw std::runtime_error("nothing to replace in " + path);
    bytes.replace(at, from.size(), to);
    WriteFile(path, bytes);
}

std::size_t FindInFile(const std::string& path, const std::string& text)
{
    return ReadFile(path).find(text);
}

} // namespace karvel::test
