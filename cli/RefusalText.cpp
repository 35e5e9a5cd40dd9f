/*
 * Maps a refused check's MessageId to the runner's one-line wording, with the path and the errno's
 * text where the message is about one. Any other id falls back to the window's own message text
 * flattened onto one line.
 */
#include "RefusalText.h"

#include "core/engine/Transfers.h"

#include <cerrno>

namespace karvel::cli {
namespace {

constexpr const char* kRemoved = "once \\ / : * ? \" < > | are removed";

// The window's text on one line.
std::string OneLine(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // Line breaks become one space, never at the start or after a space, and carriage returns
        // vanish: "A\r\n\r\nB" becomes "A B".
        if (c == '\n')
            out += out.empty() || out.back() == ' ' ? "" : " ";
        else if (c != '\r')
            out.push_back(c);
    }
    return out;
}

} // namespace

std::string RefusalText(MessageId id, const std::string& path, int error)
{
    const std::string named = "'" + path + "': ";
    switch (id) {
    case MessageId::WarnNoSources:
        return "no source directory given (--source DIR)";
    case MessageId::OnlyDirectoriesSupported:
        return "source " + named + ApiErrorText(error);
    case MessageId::WarnNoDestination:
        return "no destination directory given (--destination DIR)";
    case MessageId::AskMakeDestination:
        return "destination " + named + "does not exist";
    case MessageId::WarnDestinationNotWritable:
        // ENOENT reads as a missing destination; with error 0 no reason in parentheses follows.
        if (error == ENOENT)
            return "destination " + named + "does not exist";
        return "destination " + named + "cannot be written in" + (error != 0 ? " (" + ApiErrorText(error) + ")" : "");
    case MessageId::WarnRootSource:
        return "source " + named + "is the root of a file system, which is never sieved";
    case MessageId::AskDefaultDateFormat:
        return std::string("--by date needs a date mask, and the one given is empty ") + kRemoved;
    case MessageId::WarnNoCatchAll:
        return std::string("--by smart needs a catch-all name, and the one given is empty ") + kRemoved;
    case MessageId::WarnNoItemsToProcess:
        return "--no-files with --no-folders leaves nothing to sieve";
    default:
        return OneLine(MessageFor(id).text);
    }
}

} // namespace karvel::cli
