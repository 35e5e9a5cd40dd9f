#pragma once

// Photos and videos with known dates inside, made by the tools a photographer would use:
// ImageMagick draws the picture, exiftool writes the tags. Movies are built here by hand, as
// small as a valid file can be, and exiftool writes their dates too.

#include <cstdint>
#include <string>
#include <vector>

namespace karvel::test {

// A tiny picture; its format follows the extension of the name (jpg, tif, png, webp, heic, avif).
void MakePicture(const std::string& path);
// A movie of the given brand ("isom", "qt  ", "3gp4"): file type, media data (holes, as a
// sparse file), then the movie header with the given creation time (seconds since 1904 in UTC,
// 0 for none) as cameras write them.
void MakeMovie(const std::string& path, const std::string& brand, std::uint32_t created = 0,
               std::uint64_t mediaBytes = 16);
// A wall-clock moment read as UTC, in seconds since 1904-01-01, as a movie header holds it.
std::uint32_t MovieHeaderSeconds(int year, int month, int day, int hour, int minute);
// Writes tags with exiftool, e.g. {"-DateTimeOriginal=2021:07:04 18:30:00"}; throws on failure.
void WriteTags(const std::string& path, const std::vector<std::string>& assignments);
// Replaces the first occurrence of `from` in the file's bytes by `to` (of the same length).
void ReplaceInFile(const std::string& path, const std::string& from, const std::string& to);
// Where `text` first occurs in the file, or std::string::npos.
std::size_t FindInFile(const std::string& path, const std::string& text);
// Runs a program with arguments, without a shell; returns its exit status.
int RunProgram(const std::vector<std::string>& arguments);

} // namespace karvel::test
