/*
 * Encodes and decodes the journal's line format. AppendField escapes a field, AppendRecord and
 * EncodeRecord join fields with single spaces and close the line with a space, the CRC as eight
 * lowercase hex digits and a line break. DecodeLine checks that CRC before it splits the body back
 * into fields through UnescapeField. ForEachRecord stops at the first line that is unterminated or
 * fails its check. ScanRecords reads past failing lines and reports as damaged only those with a
 * sound line after them. Crc32 shares one set of tables, built on its first call.
 */
#include "core/engine/journal/JournalFormat.h"

#include <array>
#include <cstdio>

namespace karvel::journal {
namespace {

// Slicing by eight: eight tables, eight bytes a step. A run checksums every record it writes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is the CRC of each single byte, computed bit by bit. Each later table t is table t-1
// pushed through one more zero byte, so Crc32 can fold eight bytes with eight lookups.
CrcTables MakeCrcTables()
{
    CrcTables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (std::size_t t = 1; t < 8; ++t)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    }
    return tables;
}

// The value of one hex digit in either case, or -1.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reverses AppendField. The lone field "%-" is the empty string, and an empty slice means two
// spaces in a row, so it is rejected. Each '%' needs two hex digits after it: "a%20b" gives "a b",
// while "a%2" or "a%zz" fails.
bool UnescapeField(std::string_view text, std::string& out)
{
    out.clear();
    if (text == "%-")
        return true;
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x21)
            return false; // never written raw: a garbled line
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // With i at the '%', i + 2 must still lie inside the text.
        if (i + 2 >= text.size())
            return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// Expects at least one byte of body, a space and eight hex digits, so at least 10 bytes. Only the
// body is summed, not the space before the CRC.
bool DecodeLine(std::string_view line, Record& record)
{
    // "<fields> <crc as 8 hex digits>"
    if (line.size() < 10 || line[line.size() - 9] != ' ')
        return false;
    const std::string_view body = line.substr(0, line.size() - 9);
    std::uint32_t crc = 0;
    for (char c : line.substr(line.size() - 8)) {
        const int digit = HexValue(c);
        if (digit < 0)
            return false;
        crc = crc * 16 + static_cast<std::uint32_t>(digit);
    }
    if (crc != Crc32(body))
        return false;
    // The record is cleared only once the checksum matches. Every field must unescape, or the
    // whole line counts as damaged.
    record.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = body.find(' ', start);
        std::string field;
        if (!UnescapeField(body.substr(start, space == std::string_view::npos ? space : space - start), field))
            return false;
        record.push_back(std::move(field));
        if (space == std::string_view::npos)
            return true;
        start = space + 1;
    }
}

} // namespace

// Starts from all ones and inverts at the end. Eight bytes are folded at a time: the first four
// are XORed into the running value, the last four are looked up directly. The rest go one byte at
// a time, so 11 bytes take one eight-byte step and three single steps.
std::uint32_t Crc32(std::string_view bytes)
{
    static const CrcTables t = MakeCrcTables();
    std::uint32_t c = 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        const std::uint32_t low = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                       std::uint32_t{p[3]} << 24);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static bool NeedsEscape(unsigned char byte)
{
    // Space, control bytes, DEL, bytes from 0x80 and '%' itself. This keeps a field free of spaces
    // and line breaks.
    return byte <= 0x20 || byte >= 0x7F || byte == '%';
}

void AppendField(std::string& out, std::string_view field)
{
    // The empty field gets a mark of its own, so a line never holds two spaces in a row and never
    // ends in a space.
    if (field.empty()) {
        out += "%-";
        return;
    }
    static const char* const kHex = "0123456789ABCDEF";
    // plain marks where the run of bytes not yet copied begins. Such runs are appended whole, so
    // "a b" gives "a", then "%20", then "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        if (!NeedsEscape(byte))
            continue;
        out.append(field.data() + plain, i - plain);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
        plain = i + 1;
    }
    out.append(field.data() + plain, field.size() - plain);
}

std::string EscapeField(std::string_view field)
{
    std::string out;
    AppendField(out, field);
    return out;
}

void AppendRecord(std::string& out, std::initializer_list<std::string_view> fields)
{
    // The CRC covers only this record's bytes, from start on, not whatever out already held.
    const std::size_t start = out.size();
    for (const std::string_view field : fields) {
        // Each field writes at least one byte ("%-" when empty), so out has grown after the first
        // field and every later field gets its separator.
        if (out.size() != start)
            out.push_back(' ');
        AppendField(out, field);
    }
    // " %08x\n" needs 11 bytes with its terminator.
    char crc[12];
    std::snprintf(crc, sizeof crc, " %08x\n", Crc32(std::string_view(out).substr(start)));
    out += crc;
}

std::string EncodeRecord(const Record& fields)
{
    std::string line;
    for (const auto& field : fields) {
        if (!line.empty())
            line.push_back(' ');
        AppendField(line, field);
    }
    char crc[12];
    std::snprintf(crc, sizeof crc, " %08x\n", Crc32(line));
    return line + crc;
}

std::size_t ForEachRecord(std::string_view text, const std::function<bool(Record&)>& visit)
{
    // Ends as the offset just past the last sound line: that is the returned length.
    std::size_t start = 0;
    Record record;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // The same record object is reused, because DecodeLine clears it before it fills it.
        if (end == std::string_view::npos || !DecodeLine(text.substr(start, end - start), record))
            break; // unterminated or damaged: torn
        start = end + 1;
        if (!visit(record))
            break;
    }
    return start;
}

RecordScan ScanRecords(std::string_view text, const std::function<bool(Record&, std::int64_t)>& visit)
{
    RecordScan scan;
    // Failing lines wait here until a sound line follows. Failing lines that no sound line follows
    // are left out, as part of the torn tail.
    std::vector<std::int64_t> failing; // since the last sound line
    std::size_t start = 0;
    std::int64_t line = 0;
    Record record;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        ++line;
        // The unterminated tail is counted in line but never reported.
        if (end == std::string_view::npos)
            break; // unterminated: the tail
        const bool sound = DecodeLine(text.substr(start, end - start), record);
        start = end + 1;
        if (!sound) {
            failing.push_back(line);
            continue;
        }
        scan.soundEnd = start;
        scan.damaged.insert(scan.damaged.end(), failing.begin(), failing.end());
        failing.clear();
        if (!visit(record, line))
            break;
    }
    return scan;
}

std::vector<Record> DecodeRecords(std::string_view text, std::size_t* validBytes)
{
    std::vector<Record> records;
    // Each record is moved out. The visitor's record is cleared by the next DecodeLine, so nothing
    // is lost.
    const std::size_t valid = ForEachRecord(text, [&](Record& record) {
        records.push_back(std::move(record));
        return true;
    });
    if (validBytes)
        *validBytes = valid;
    return records;
}

} // namespace karvel::journal
