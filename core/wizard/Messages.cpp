/*
 * Holds the catalogue of boxes shown before and around a run, and builds the texts that carry a
 * reason only known at run time. MessageFor hands out a row of one constexpr table indexed by
 * MessageId, so each box's title and text are string_views into static storage that stay valid for
 * the whole program. The builders below join their lines with CR LF like the fixed texts, and
 * WatchNotStartedText quotes the settings path with ShellWord so the command it shows can be
 * pasted into a shell as it stands.
 */
#include "core/wizard/Messages.h"

#include "core/engine/SieveJob.h"
#include "core/wizard/UserServices.h"

#include <iterator>

namespace karvel {
namespace {

using enum MessageLook;

constexpr std::string_view kNoDestination = "You need to specify a Destination directory for\r\n"
                                            "the processed items to be placed into.";

constexpr std::string_view kNotWritable = "The Destination directory does not appear to be writeable.\r\n"
                                          "\r\n"
                                          "Make sure this directory is not located on a ready-only\r\n"
                                          "medium like a CD-ROM, a write-disabled floppy disk, or\r\n"
                                          "a directory that you do not have write permissions for.";

constexpr std::string_view kMakeDestination = "The Destination directory does not exist.\r\n"
                                              "\r\n"
                                              "Would you like it to be created?";

constexpr std::string_view kRootSource = "A selected Source directory could be the root of\r\n"
                                         "a drive. Sieving on a possible Source directory\r\n"
                                         "is not permitted due to possible accidents.\r\n"
                                         "\r\n"
                                         "The root of the file system (/) and every mount\r\n"
                                         "point are considered a root.";

constexpr std::string_view kDefaultDateFormat =
    "The currently selected Directory Mode is to create directories based\r\n"
    "on the datetime information on processed files, but the formatting\r\n"
    "textbox appears to be blank.\r\n"
    "\r\n"
    "Would you like the default of dd-mm-yyyy to be set?";
// The box promises a default mask by name, so this fails the build if kDefaultDateMask from
// SieveJob.h ever changes without this text changing with it.
static_assert(kDefaultDateFormat.find(kDefaultDateMask) != std::string_view::npos, "the box names the default mask");

constexpr std::string_view kConfirmMove = "You have selected MOVE FILES as the copy mode. All\r\n"
                                          "of the files in the source directories will be MOVED to\r\n"
                                          "the destination directory.\r\n"
                                          "\r\n"
                                          "Do you really want to do this?";

constexpr std::string_view kFormattingCodes = "Characters that don't match any of the following will be\r\n"
                                              "inserted as-is into the directory name.\r\n"
                                              "\r\n"
                                              "\th\t\t- Hour without leading zero (eg. 5am = 5)\r\n"
                                              "\thh\t\t- Hour with leading zero (eg. 5am = 05)\r\n"
                                              "\tm / mm\t\t- Minute, directly after h or hh (eg. hhmmss)\r\n"
                                              "\ts\t\t- Second without leading zero (eg. 4:08 = 8)\r\n"
                                              "\tss\t\t- Second with leading zero (eg. 4:08 = 08)\r\n"
                                              "\td\t\t- Day without leading zero (eg. 1 = Monday)\r\n"
                                              "\tdd\t\t- Day with leading zero (eg. 01 = Monday)\r\n"
                                              "\tm\t\t- Month without leading zero\r\n"
                                              "\tmm\t\t- Month with leading zero\r\n"
                                              "\tmmm\t\t- Month name abbreviated (eg. 2 = Feb)\r\n"
                                              "\tmmmm\t\t- Month name full (eg. 2 = February)\r\n"
                                              "\tyy\t\t- Year; last two digits (eg. 1979 = 79)\r\n"
                                              "\tyyyy\t\t- Year; full (eg. 1979 = 1979)\r\n"
                                              "\tLong Time\t- System-defined long time format.\r\n"
                                              "\tLong Date\t- System-defined long date format.\r\n"
                                              "\r\n"
                                              "DO NOT insert any of the following characters\r\n"
                                              "into the formatting textbox:     \\ / : * ? \" < > | ";

} // namespace

// The table is read by position: row n is MessageId value n, so a new id needs its row at the same
// place. Rows that give no fourth value keep defaultNo false; only the move confirmation, the undo
// question and the start-without-journal question default to No.
const MessageBoxText& MessageFor(MessageId id)
{
    // One row per MessageId, in its order.
    static constexpr MessageBoxText kBoxes[] = {
        {Information, "No Destination Specified", kNoDestination},
        {Information, "No Source Directories", "You need to specify at least one Source directory."},
        {Warning, "Destination is a Source..", "The selected destination directory appears to be in the source list!"},
        {Information, kApplicationTitle, "You need to specify a Catch-All directory."},
        {Information, kApplicationTitle, "You need to specify a directory for photos and videos without a date taken."},
        {Information, "No Items to Process", "You need to select which items should be processed."},
        {Error, kApplicationTitle, kNotWritable},
        {Question, "Destination Not Found", kMakeDestination},
        {Warning, "Possible root Source directory", kRootSource},
        {Question, "No DateTime Formatting", kDefaultDateFormat},
        {Question, "Clear Source List", "Really clear the source list?"},
        {Question, "Process Mode: Move", kConfirmMove, true},
        {Warning, kApplicationTitle, "Only directories are supported."},
        {Warning, "Not Directory", "Only a directory can be specified as the destination."},
        {Question, "Undo Run", "Undo the run?", true},
        {Warning, kApplicationTitle, "This run keeps no journal and cannot be undone."},
        {Question, "No Run Journal", "This run can keep no journal and could not be undone.", true},
        {Warning, "Keep Sorting", "The watch was not started."},
        {Warning, "Keep Sorting", "The watch was not stopped."},
        {Information, "Formatting Codes", kFormattingCodes},
    };
    // This checks only the row count against the last id, FormattingCodes; it cannot see two rows
    // swapped, so the order above must be kept by hand.
    static_assert(std::size(kBoxes) == static_cast<std::size_t>(MessageId::FormattingCodes) + 1);
    // The reference points into a function-local static, so callers may keep it past this call.
    return kBoxes[static_cast<std::size_t>(id)];
}

namespace {

// A path as one word of a shell command line.
std::string ShellWord(const std::string& path)
{
    // A path made only of these characters needs no quoting and comes back bare, so
    // "/home/u/watch.ini" is shown unchanged.
    if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=%@,") ==
        std::string::npos)
        return path;
    // Any other path goes in single quotes, where the shell takes every character literally except
    // the quote itself.
    std::string word = "'";
    for (const char c : path)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

} // namespace

std::string WatchJobNotWrittenText(const std::string& why)
{
    // The why text is shown inside parentheses on its own line.
    return "The job for the watch could not be written\r\n(" + why +
           "),\r\nso new items will not be sorted as they arrive.";
}

std::string WatchNotStartedText(const std::string& error, const std::string& watchIniPath)
{
    // Offers two ways to start the watch by hand: enabling the user unit named by kWatchUnit, or
    // running the sieve in watch mode in a terminal with the same settings file.
    return "The user service manager did not start the watch:\r\n" + error +
           "\r\n\r\nTo start it, run:\r\n\tsystemctl --user enable --now " + kWatchUnit +
           "\r\nor keep this running in a terminal:\r\n\tkarvel-sieve --watch --yes --settings " +
           ShellWord(watchIniPath);
}

std::string WatchNotStoppedText(const std::string& error)
{
    // Gives the matching disable command for the same unit that WatchNotStartedText names.
    return "The user service manager did not stop the watch:\r\n" + error +
           "\r\n\r\nTo stop it, run:\r\n\tsystemctl --user disable --now " + kWatchUnit;
}

std::string StartWithoutJournalText(const std::string& why)
{
    // Shown with AskStartWithoutJournal, which defaults to No.
    return "This run can keep no journal (" + why + "),\r\nso it could not be undone.\r\n\r\nStart it all the same?";
}

} // namespace karvel
