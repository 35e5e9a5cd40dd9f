#pragma once

// The line format of a run journal: one record per line, its fields separated by single
// spaces, each field percent-escaped so that any bytes (a name need not be UTF-8 and may hold
// a line break) come back exactly, and no raw byte below 0x21 stands inside a field; the line
// closed by the CRC-32 of what precedes it. A line cut short by a kill or a power cut, or
// garbled, fails its check and is never misread: after the last sound line it is a torn tail,
// between sound lines it is damage.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace karvel::journal {

using Record = std::vector<std::string>;

std::uint32_t Crc32(std::string_view bytes);

// Bytes up to a space, '%', control and non-ASCII bytes as %HH; the empty field as "%-".
std::string EscapeField(std::string_view field);

// Appends the field, escaped, to out.
void AppendField(std::string& out, std::string_view field);

// Appends one whole line of the fields, line break included, to out (no copies on the way:
// a run writes one for every item).
void AppendRecord(std::string& out, std::initializer_list<std::string_view> fields);

// One whole line, line break included.
std::string EncodeRecord(const Record& fields);

// Visits the records of a journal's text in order, up to the first line that is unterminated
// or fails its check, or until visit returns false. Returns the length of the sound part.
std::size_t ForEachRecord(std::string_view text, const std::function<bool(Record&)>& visit);

// What a whole scan of a journal's text found.
struct RecordScan
{
    std::size_t soundEnd = 0;          // the end of the last sound line: what follows is a torn tail
    std::vector<std::int64_t> damaged; // lines (from 1) that fail their check with sound lines after them
};

// Visits every sound record of a journal's text in order with its line number (from 1), past
// damaged lines, until visit returns false.
RecordScan ScanRecords(std::string_view text, const std::function<bool(Record&, std::int64_t)>& visit);

// The records of a journal's text, up to the first line that is unterminated or fails its check.
// validBytes, when given, receives the length of the sound part.
std::vector<Record> DecodeRecords(std::string_view text, std::size_t* validBytes = nullptr);

} // namespace karvel::journal
