/*
 * Upper-cases UTF-8 text one character at a time, whatever the process locale. DecodeOne checks
 * and decodes one character, ToUpper maps it through the C.UTF-8 case tables, and AppendUtf8
 * writes the result back as UTF-8. A byte that does not start a valid character is copied through
 * unchanged, and decoding starts again at the next byte.
 */
#include "core/engine/Utf8Case.h"

#include <locale.h>
#include <wctype.h>

namespace karvel {
namespace {

// Decodes one UTF-8 character at text[pos]; 0 when the bytes there are not valid UTF-8
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t DecodeOne(const std::string& text, std::size_t pos, char32_t& out)
{
    // Offsets are relative to pos. Each caller passes a pos inside the text, and later bytes are
    // read only after the length check below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    // The lead byte sets the length. 0xC2–0xDF starts two bytes, 0xE0–0xEF three and 0xF0–0xF4
    // four. Continuation bytes, 0xC0/0xC1 (only overlong forms of ASCII) and 0xF5 and above are
    // refused.
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, "é".
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // This catches the overlong forms the lead-byte test lets through. E0 80 80 decodes to 0,
    // which is below 0x800, so it is refused.
    const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    out = value;
    return length;
}

// Writes the shortest encoding. ToUpper never hands it a surrogate or a value above U+10FFFF.
void AppendUtf8(std::string& out, char32_t value)
{
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

char32_t ToUpper(char32_t value)
{
    // C.UTF-8 carries Unicode's case tables whatever locale the user runs under.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // For ASCII, or when C.UTF-8 is missing, only a–z change. Other characters are then left as
    // they are.
    if (value < 0x80 || !unicode)
        return (value >= 'a' && value <= 'z') ? value - ('a' - 'A') : value;
    const wint_t upper = towupper_l(static_cast<wint_t>(value), unicode);
    // A mapping into the surrogates or beyond Unicode cannot be encoded; keep the character.
    return (upper > 0x10FFFF || (upper >= 0xD800 && upper <= 0xDFFF)) ? value : static_cast<char32_t>(upper);
}

} // namespace

std::string FirstCharacterUpper(const std::string& name)
{
    if (name.empty())
        return {};
    char32_t value = 0;
    // When the name does not begin with valid UTF-8, its lead byte is returned untouched.
    if (DecodeOne(name, 0, value) == 0)
        return name.substr(0, 1);
    std::string out;
    AppendUtf8(out, ToUpper(value));
    return out;
}

std::string UpperCased(const std::string& text)
{
    std::string out;
    // This is only a starting size: an upper-case form may take more or fewer bytes.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t value = 0;
        const std::size_t length = DecodeOne(text, pos, value);
        // A bad byte is kept and the scan steps one byte on.
        if (length == 0) {
            out.push_back(text[pos++]);
            continue;
        }
        AppendUtf8(out, ToUpper(value));
        pos += length;
    }
    return out;
}

} // namespace karvel
