/*
 * Prepares log lines for the screen and for a file. Each message is stamped with the local time
 * and escaped, so that invalid UTF-8, control bytes, C1 controls and bidi controls appear as \xNN
 * and a newline as \n. KeptRunLog passes every line to its view and also keeps a file copy. Until
 * KeepBeside names the journal, lines are held in memory; then they are written to a file beside
 * that journal, ahead of all later lines. A failing write closes the file and leaves the log on
 * screen only.
 */
#include "core/engine/RunLog.h"

#include "core/engine/Transfers.h"
#include "core/engine/journal/JournalFolder.h"
#include "core/engine/journal/RunJournal.h"
#include "core/engine/transfer/UniqueFd.h"
#include "core/system/FileServices.h"
#include "karvel/Version.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace karvel {

std::string TimeStamp(const std::tm& local)
{
    char buffer[32];
    // Example: 9:05:07 gives "[09:05:07] ", and the trailing space separates the stamp from the
    // message.
    std::snprintf(buffer, sizeof buffer, "[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

namespace {

// The length of the valid UTF-8 sequence at text[pos], or 0 when none starts there.
std::size_t Utf8Length(const std::string& text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    // This default range serves the two-byte leads C2 to DF; C0 and C1 are refused because they
    // could only start overlong forms.
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Example: E0 9F BF is refused because after E0 the second byte must be at least A0.
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 the range 90 to BF excludes overlong forms; after F4 the range 80 to 8F stops
        // at U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // Checks the bounds before reading any continuation byte. Only the second byte has a narrowed
    // range; the later bytes only need the 10xxxxxx pattern.
    if (pos + length > text.size() || byte(pos + 1) < low || byte(pos + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The marks and embeddings that reorder what follows them (U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069): a name could show a false extension, or a line another line's words.
bool IsBidiControl(const std::string& text, std::size_t pos, std::size_t length)
{
    // Every listed control is three bytes starting with E2: U+200E is E2 80 8E, and U+2066 is E2
    // 81 A6.
    if (length != 3 || static_cast<unsigned char>(text[pos]) != 0xE2)
        return false;
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    const auto third = static_cast<unsigned char>(text[pos + 2]);
    if (second == 0x80)
        return third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE);
    return second == 0x81 && third >= 0xA6 && third <= 0xA9;
}

void AppendHex(std::string& out, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
}

} // namespace

std::string EscapeForLog(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const std::size_t length = Utf8Length(text, pos);
        // C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0;
        if (text[pos] == '\\') {
            // Doubling the backslash keeps a literal "\x41" in a name distinct from an escaped
            // byte.
            out += "\\\\";
        } else if (text[pos] == '\n') {
            out += "\\n";
        } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
            // An invalid byte is escaped alone, so decoding starts again at the very next byte.
            AppendHex(out, byte);
        } else if (c1 || IsBidiControl(text, pos, length)) {
            for (std::size_t i = 0; i < length; ++i)
                AppendHex(out, static_cast<unsigned char>(text[pos + i]));
        } else {
            // A valid, visible sequence is copied whole; continue skips the shared step below.
            out.append(text, pos, length);
            pos += length;
            continue;
        }
        // Length 0 means an invalid byte, which takes one step.
        pos += length == 0 ? 1 : length;
    }
    return out;
}

void LogLine(RunView& view, const std::string& message, bool lineBreak)
{
    view.AppendLogLine(TimeStamp(LocalNow()) + EscapeForLog(message), lineBreak);
}

std::string VersionLine()
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Karvel v%d.%02d, build#%03d.", kVersionMajor, kVersionMinor,
                  kVersionRevision);
    return buffer;
}

KeptRunLog::~KeptRunLog()
{
    if (m_file >= 0)
        ::close(m_file);
}

void KeptRunLog::KeepBeside(const std::string& journalId)
{
    m_waiting = false;
    std::string early;
    // Taking the held lines out means they are written once, and later lines no longer wait.
    early.swap(m_early);
    if (journalId.empty())
        return;
    const std::string folder = journal::JournalFolder();
    std::string why;
    const transfer::UniqueFd dir{journal::OpenJournalFolder(folder, false, why)};
    m_file = dir.Ok() ? journal::MakeRunLogFile(dir.fd, journalId) : -1;
    if (m_file < 0) {
        if (why.empty())
            why = ApiErrorText(errno) + " on " + folder + "/" + journal::RunLogFileName(journalId);
        // Through *this: with m_waiting false and m_file below zero, this notice reaches only the
        // screen.
        LogLine(*this, "The run's log is not kept (" + why + ").");
        return;
    }
    // The held lines go first, so the file keeps the run's order.
    Write(early);
}

void KeptRunLog::AppendLogLine(const std::string& line, bool lineBreak)
{
    m_view.AppendLogLine(line, lineBreak);
    // In the file every line ends with a line break, the last one too.
    if (m_waiting)
        m_early.append(line).push_back('\n');
    else if (m_file >= 0)
        Write(line + "\n");
}

void KeptRunLog::Write(const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(m_file, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) { // a full disk: the run goes on, its log on screen only
            ::close(m_file);
            // From now on AppendLogLine skips the file.
            m_file = -1;
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
}

bool ReadKeptRunLog(const std::string& id, std::string& text)
{
    std::string why;
    const transfer::UniqueFd dir{journal::OpenJournalFolder(journal::JournalFolder(), false, why)};
    const transfer::UniqueFd file{dir.Ok() ? journal::OpenRunLogFile(dir.fd, id) : -1};
    if (!file.Ok())
        return false;
    // Clears the text first, so it holds only what this read returns.
    text.clear();
    return journal::ReadWholeFile(file.fd, text);
}

} // namespace karvel
