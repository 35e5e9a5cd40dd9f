#pragma once

// The message boxes shown before a run: one entry per box, with its look, title and text.
// Multi-line texts join their lines with CR LF, as the boxes show them.

#include <string>
#include <string_view>

namespace karvel {

enum class MessageLook
{
    Information,
    Warning,
    Error,
    Question,
};

enum class MessageId
{
    WarnNoDestination,
    WarnNoSources,
    WarnDestinationIsSource,
    WarnNoCatchAll,
    WarnNoUndatedBin,
    WarnNoItemsToProcess,
    WarnDestinationNotWritable,
    AskMakeDestination, // the destination does not exist
    WarnRootSource,
    AskDefaultDateFormat,
    AskClearSourceList,
    AskConfirmMove,
    OnlyDirectoriesSupported, // adding a file to the source list
    OnlyDirectoryDestination, // dropping a file on the destination box
    AskUndoRun,               // its text names the run: the box is given it
    WarnNoUndo,               // a run without a journal; the text gives the reason
    AskStartWithoutJournal,   // before a run that could keep no journal; the text gives the reason
    WarnWatchNotStarted,      // the keep-sorting box on Finish; the text gives the reason and what to run
    WarnWatchNotStopped,      // the same, cleared
    FormattingCodes,          // the date-format help box; stays last (MessageFor checks its table by it)
};

struct MessageBoxText
{
    MessageLook look;
    std::string_view title; // the application title "Karvel2" where the box has none of its own
    std::string_view text;
    // A question whose Yes cannot be taken back lightly defaults to No, so a stray Enter
    // (say, a second press meant for the window) never answers it.
    bool defaultNo = false;
};

inline constexpr std::string_view kApplicationTitle = "Karvel2";

const MessageBoxText& MessageFor(MessageId id);

// The text of AskStartWithoutJournal with the reason the journal cannot be kept.
std::string StartWithoutJournalText(const std::string& why);

// The texts of WarnWatchNotStarted: the watch's job could not be written, or the user's service
// manager did not start the watch (with the commands that start it by hand).
std::string WatchJobNotWrittenText(const std::string& why);
std::string WatchNotStartedText(const std::string& error, const std::string& watchIniPath);
// The text of WarnWatchNotStopped, with the command that stops it by hand.
std::string WatchNotStoppedText(const std::string& error);

} // namespace karvel
