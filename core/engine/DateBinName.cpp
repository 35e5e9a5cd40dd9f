/*
 * Decides whether a folder name could have come from a date mask. It reads the mask into pieces
 * with the same code rules as FormatDateMask, then matches the name against them with
 * backtracking. Each piece is a literal character, a number with a digit count and a range, or a
 * list of month names. The month names are produced by FormatDateMask itself, so locale and
 * spelling agree. The whole-mask "Long Date" and "Long Time" forms have no codes to read, so a
 * sample date is formatted and the name is compared with it by shape alone.
 */
#include "core/engine/DateBinName.h"

#include "core/engine/DateMask.h"
#include "core/engine/Utf8Case.h"

#include <cctype>
#include <ctime>
#include <vector>

namespace karvel {
namespace {

// One piece of a mask: a character as it stands, a number, or one of a few words.
struct Piece
{
    // Read only when maxDigits is 0 and words is empty; a lone 'y' keeps literal 'y' here, just as
    // FormatDateMask copies it.
    char literal = 0;
    // minDigits 2 demands a leading zero; maxDigits 0 marks the piece as a literal or a word list.
    int minDigits = 0, maxDigits = 0;
    int least = 0, most = 0;
    std::vector<std::string> words;
};

// At least 1, since pos is inside the mask; for "yyyy-mm" at 0 it gives 4.
std::size_t RunLength(const std::string& mask, std::size_t pos)
{
    std::size_t end = pos;
    while (end < mask.size() && mask[end] == mask[pos])
        ++end;
    return end - pos;
}

Piece Number(bool twoDigits, int least, int most)
{
    Piece piece;
    piece.minDigits = twoDigits ? 2 : 1;
    piece.maxDigits = 2;
    piece.least = least;
    piece.most = most;
    return piece;
}

// Day 1 of each month in 2000; the masks "mmm" and "mmmm" hold no 'd', so FormatDateMask gives the
// form used without a day.
std::vector<std::string> MonthNames(bool abbreviated)
{
    std::vector<std::string> names;
    std::tm moment{};
    moment.tm_mday = 1;
    moment.tm_year = 100;
    for (int month = 0; month < 12; ++month) {
        moment.tm_mon = month;
        names.push_back(FormatDateMask(moment, abbreviated ? "mmm" : "mmmm"));
    }
    return names;
}

// The same reading of the mask as FormatDateMask, with what each code can put in the name.
std::vector<Piece> PiecesOf(const std::string& mask)
{
    // Tracks, as FormatDateMask does, whether the previous run was an hour, which turns a
    // following 'm' into minutes.
    std::vector<Piece> pieces;
    bool afterHour = false;
    for (std::size_t pos = 0; pos < mask.size();) {
        const char code = mask[pos];
        const std::size_t run = RunLength(mask, pos);
        std::size_t used = 1;
        bool isHour = false;
        Piece piece;
        piece.literal = code;
        switch (code) {
        case 'h':
            used = run >= 2 ? 2 : 1;
            piece = Number(used == 2, 0, 23);
            isHour = true;
            break;
        case 's':
            used = run >= 2 ? 2 : 1;
            piece = Number(used == 2, 0, 59);
            break;
        case 'd':
            used = run >= 2 ? 2 : 1;
            piece = Number(used == 2, 1, 31);
            break;
        case 'm':
            // "hhmm" reads hour then minute 0–59, but "hh:mm" reads a month, because the ':'
            // clears afterHour.
            if (afterHour && run <= 2) {
                used = run;
                piece = Number(used == 2, 0, 59);
            } else if (run >= 3) {
                // "mmmmm" takes 4 as the full name; the leftover 'm' is read on the next pass as a
                // month number.
                used = run >= 4 ? 4 : 3;
                piece = Piece{};
                piece.words = MonthNames(used == 3);
            } else {
                used = run;
                piece = Number(used == 2, 1, 12);
            }
            break;
        case 'y':
            // "yyyy" needs exactly four digits; "yyy" becomes "yy" followed by a literal 'y'.
            if (run >= 4) {
                used = 4;
                piece = Number(true, 0, 9999);
                piece.minDigits = piece.maxDigits = 4;
            } else if (run >= 2) {
                used = 2;
                piece = Number(true, 0, 99);
            }
            break;
        default:
            break;
        }
        pieces.push_back(std::move(piece));
        afterHour = isHour;
        pos += used;
    }
    return pieces;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Pieces from index on against the name from pos on; numbers of one or two digits make
// several readings, so each is tried (masks are short: this stays small).
bool Matches(const std::vector<Piece>& pieces, std::size_t index, const std::string& name, std::size_t pos)
{
    // Success only when the last piece ends exactly at the end of the name.
    if (index == pieces.size())
        return pos == name.size();
    const Piece& piece = pieces[index];
    // Every month name is tried with the rest of the pieces, because a short name can be a prefix
    // of a longer one.
    if (!piece.words.empty()) {
        for (const auto& word : piece.words)
            if (name.compare(pos, word.size(), word) == 0 && Matches(pieces, index + 1, name, pos + word.size()))
                return true;
        return false;
    }
    if (piece.maxDigits == 0)
        return pos < name.size() && name[pos] == piece.literal && Matches(pieces, index + 1, name, pos + 1);
    int value = 0;
    // Tries one digit, then two: "dm" against "112" first tries d=1 with m=12 and can fall back to
    // d=11 with m=2; a four-digit year allows only its four-digit reading.
    for (int digits = 1; digits <= piece.maxDigits && pos + digits <= name.size(); ++digits) {
        const char c = name[pos + digits - 1];
        if (!IsDigit(c))
            return false;
        value = value * 10 + (c - '0');
        if (digits >= piece.minDigits && value >= piece.least && value <= piece.most &&
            Matches(pieces, index + 1, name, pos + digits))
            return true;
    }
    return false;
}

// Runs of digits become "0", of letters (and any byte of a multi-byte character) "a".
std::string Shape(const std::string& text)
{
    // For example, "17 September 2020" becomes "0 a 0" and "13:14:15" becomes "0:0:0"; other
    // characters are kept one for one, so "--" stays "--".
    std::string shape;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast avoids passing a negative char to isalpha; bytes of 0x80 and above count as
        // letters, so UTF-8 month names collapse like ASCII ones.
        const char kind = IsDigit(c) ? '0' : (std::isalpha(byte) || byte >= 0x80) ? 'a' : c;
        if (shape.empty() || shape.back() != kind || (kind != '0' && kind != 'a'))
            shape.push_back(kind);
    }
    return shape;
}

} // namespace

bool CouldBeDateBin(const std::string& mask, const std::string& name)
{
    if (name.empty())
        return false;
    // The same upper-cased whole-mask test that FormatDateMask uses to pick the locale formats.
    const std::string whole = UpperCased(mask);
    if (whole == "LONG TIME" || whole == "LONG DATE") {
        // 2020-09-17 13:14:15; every field has two digits, and any run of digits collapses to one
        // '0', so the exact day doesn't change the shape.
        std::tm sample{};
        sample.tm_year = 120;
        sample.tm_mon = 8;
        sample.tm_mday = 17;
        sample.tm_hour = 13;
        sample.tm_min = 14;
        sample.tm_sec = 15;
        return Shape(name) == Shape(FormatDateMask(sample, mask));
    }
    return Matches(PiecesOf(mask), 0, name, 0);
}

} // namespace karvel
