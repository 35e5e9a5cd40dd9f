/*
 * Turns karvel-sieve's command line into a RunnerRequest with CLI11. The options are declared on a
 * CLI::App and parsed. They are then laid one by one over a job that starts either default-built
 * or read from a saved settings file, so only options actually given change it. CLI11 prints help
 * and version, which yield exit code 0 and no request. A parse error is printed on one line with a
 * hint and yields kExitRefused. So do an --undated name that is no folder name once cleaned, a
 * --since time that cannot be read, and --watch with --dry-run.
 */
#include "CommandLine.h"

#include "ExitCodes.h"
#include "core/engine/BinRules.h"
#include "core/engine/undo/UndoRun.h"
#include "core/system/MiscFunctions.h"
#include "core/wizard/SettingsJob.h"
#include "karvel/Version.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

namespace karvel::cli {
namespace {

// What loading a settings file would show in boxes goes to stderr.
// CLI11's message on one line.
std::string OneLine(std::string text)
{
    // Each line break becomes a space and trailing spaces are dropped, so "bad value\n" becomes
    // "bad value" and the hint printed after it follows on the next line.
    for (char& c : text) {
        if (c == '\n')
            c = ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Prints each message the settings reader would show in a box on stderr and answers every question
// No, so reading a settings file never agrees to anything.
class StderrMessages final : public MessageBoxes
{
public:
    MessageAnswer ShowMessage(MessageId, const MessageBoxText& box) override
    {
        std::cerr << "karvel-sieve: settings: " << box.text << "\n";
        return box.look == MessageLook::Question ? MessageAnswer::No : MessageAnswer::Ok;
    }
};

std::string VersionText()
{
    return "karvel-sieve " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
           std::to_string(kVersionRevision);
}

// The help within 80 columns: an option's line shows its value's name and no more (which
// options exclude which is told in the descriptions and the manual page).
class HelpFormatter final : public CLI::Formatter
{
public:
    // Leaves 24 columns for the option names before the descriptions begin.
    HelpFormatter() { column_width(24); }

    // Flags (type size 0) and options without a type name get nothing after their names; the rest
    // get only their value's name, e.g. " DIR".
    std::string make_option_opts(const CLI::Option* option) const override
    {
        if (option->get_type_size() == 0 || option->get_type_name().empty())
            return {};
        return " " + option->get_type_name();
    }

    // The usage is fixed text giving the four ways to call the program, not built from the
    // declared options.
    std::string make_usage(const CLI::App*, std::string) const override
    {
        return "Usage: karvel-sieve -s DIR [-s DIR]... -d DIR [OPTION]...\n"
               "  or:  karvel-sieve -s DIR [-s DIR]... -d DIR --watch [OPTION]...\n"
               "  or:  karvel-sieve --history\n"
               "  or:  karvel-sieve --undo [ID] [--since TIME] [--dry-run] [--yes]\n";
    }
};

} // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv)
{
    CLI::App app{"Sieves the files and folders lying directly inside the source directories into\n"
                 "bins, the sub-directories of the destination, by first character or by date.\n"
                 "The log goes to stdout. Exit status: 0 every item went through, 1 an item\n"
                 "failed, 2 refused input, 130 stopped.",
                 "karvel-sieve"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "Print this help and quit");
    app.set_version_flag("-V,--version", VersionText(), "Print the version and quit");

    // Shorthand for a flag with no value; the returned CLI::Option is kept wherever another option
    // excludes or needs it.
    const auto flag = [&app](const std::string& names, const std::string& help) { return app.add_flag(names, help); };
    std::vector<std::string> sources;
    // by starts as "smart", but it reaches the job only when --by is given, so a settings file's
    // mode is otherwise kept.
    std::string destination, by = "smart", catchAll, mask, settings, videoClock, undated;
    // ExistingFile is checked at parse time, so a missing settings file is a parse error and ends
    // with kExitRefused.
    app.add_option("--settings", settings,
                   "Take the job from a settings file the window saved\n"
                   "(Karvel2.ini); the options given beside it win")
        ->type_name("FILE")
        ->check(CLI::Validator(CLI::ExistingFile).description(""));
    // expected(1) with TakeAll: each -s takes one directory and every repetition is kept in order,
    // so "-s a -s b" gives {a, b}.
    app.add_option("-s,--source", sources, "A source directory; repeat for more, taken in order")
        ->type_name("DIR")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-d,--destination", destination, "The directory the bins are made in")->type_name("DIR");
    // IsMember rejects any other word during parsing, which is what keeps kModes.at below from
    // throwing; the same holds for --on-clash and kClashes.
    app.add_option("-b,--by", by,
                   "Bins by first character (smart, the default, and all\n"
                   "alike make # to Z first and remove those left empty;\n"
                   "smart refuses an empty catch-all name) or by date")
        ->type_name("smart|all|date")
        ->check(CLI::IsMember({"smart", "all", "date"}).description(""));
    auto* catchAllOption = app.add_option("-c,--catch-all", catchAll,
                                          "Bin for names that begin with neither digit nor\n"
                                          "letter (default: " +
                                              std::string(kDefaultCatchAllName) + ")")
                               ->type_name("NAME");
    auto* firstCharacter = flag("-f,--first-character", "A bin per other first character, not a catch-all");
    // -c and -f cannot both be given, so the two UseCatchAll assignments below never meet in one
    // run.
    catchAllOption->excludes(firstCharacter);
    app.add_option("-m,--mask", mask,
                   "Date mask for --by date, e.g. yyyy-mm (default:\n" + std::string(kDefaultDateMask) +
                       "); \\ / : * ? \" < > | are removed, as in the\nwindow")
        ->type_name("MASK");
    flag("--date-taken", "With --by date: photos and videos by the date they\n"
                         "were taken, where the file holds one; other items\n"
                         "by their modification date");
    app.add_option("--video-clock", videoClock,
                   "With --date-taken: a movie header's clock, utc\n"
                   "(phones, the default) or local (many cameras); a\n"
                   "movie's own creation date with its offset comes first")
        ->type_name("utc|local")
        ->check(CLI::IsMember({"utc", "local"}).description(""));
    app.add_option("--undated", undated,
                   "With --date-taken: the bin for photos and videos that\n"
                   "hold no date taken (default: by modification date)")
        ->type_name("NAME");
    auto* copy = flag("--copy", "Copy the items (default)");
    auto* move = flag("--move", "Move the items; asks first, unless --yes");
    copy->excludes(move);
    flag("--no-files", "Leave files where they are (copy or move)");
    flag("--no-folders", "Leave folders where they are (copy or move)");
    std::string onClash;
    app.add_option("--on-clash", onClash,
                   "When the bin holds another item of the name:\n"
                   "keep-both (\"name (2).ext\"), replace (the old one to\n"
                   "the Trash) or leave (it stays in its source);\n"
                   "without it a copy replaces a file and a move is\n"
                   "refused")
        ->type_name("keep-both|replace|leave")
        ->check(CLI::IsMember({"keep-both", "replace", "leave"}).description(""));
    flag("-y,--yes", "Answer yes to the move or undo question");
    flag("-n,--dry-run", "Show each item and its bin (with --date-taken also\n"
                         "the date it went by); make, copy and move nothing;\n"
                         "with --undo, what would go back");
    auto* history = flag("--history", "List the kept runs, newest first: id, time,\n"
                                      "sources, destination, mode and items done");
    std::string undoId;
    // expected(0, 1) lets --undo stand without a value; undoId then stays empty, which the request
    // carries as "the newest run".
    auto* undo = app.add_option("--undo", undoId,
                                "Take back a run (default: the newest): moved items\n"
                                "go back, copies are removed, replaced files come\n"
                                "back from the Trash; asks first, unless --yes")
                     ->type_name("[ID]")
                     ->expected(0, 1);
    history->excludes(undo);
    std::string since;
    app.add_option("--since", since,
                   "With --undo: only what the run took from this local\n"
                   "time on, as --history prints it (a watch, say)")
        ->type_name("TIME")
        ->needs(undo);
    auto* watch = flag("--watch", "Keep sorting: the items there, then each new item\n"
                                  "once it has settled; never a download under way;\n"
                                  "ends with SIGTERM, SIGINT or SIGHUP (exit 130)");
    // settle is copied into the request even without --watch, where the runner ignores it;
    // CLI::Range keeps it between 1 second and a day.
    int settle = 5;
    app.add_option("--settle", settle,
                   "With --watch: an item unchanged this long, and held\n"
                   "open by no writer, has settled (default 5)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 86400).description(""))
        ->needs(watch);
    // A watch cannot be combined with --history or --undo, while --settle and --since in turn
    // require --watch and --undo.
    watch->excludes(history);
    watch->excludes(undo);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 signals --help and --version by an error whose exit code is 0; app.exit prints the
        // text and returns that 0.
        if (error.get_exit_code() == 0)
            return {std::nullopt, app.exit(error)}; // --help, --version
        // Any other parse error is reported on one line followed by the hint, and nothing is run.
        std::cerr << "karvel-sieve: " << OneLine(error.what()) << "\nTry 'karvel-sieve --help'.\n";
        return {std::nullopt, kExitRefused};
    }

    // messages must live through the settings read on the next line, which reports through it.
    StderrMessages messages;
    // Before any option applies the job is the runner's (kRunnerJob), or the one a saved
    // settings file gives; the options given override it.
    RunnerRequest request{settings.empty() ? SieveJob() : ReadSieveJobFromSettings(settings, messages)};
    SieveJob& job = request.job;
    // Set from IsWindowsNT() on every run, overriding whatever a settings file held.
    job.EnhancedFileIO = IsWindowsNT();
    // Any --source replaces the settings file's sources as a whole rather than adding to them;
    // each gets AddBackslash like the job's other paths.
    if (app.count("--source")) {
        job.Sources.clear();
        for (auto& source : sources)
            job.Sources.push_back(AddBackslash(source));
    }
    // An empty --destination is kept empty rather than passed to AddBackslash.
    if (app.count("--destination"))
        job.Destination = destination.empty() ? destination : AddBackslash(destination);
    if (app.count("--by")) {
        static const std::map<std::string, DirectoryMode> kModes{
            {"smart", DirectoryMode::Smart}, {"all", DirectoryMode::AllLetters}, {"date", DirectoryMode::ByDate}};
        job.DirectoryMode = kModes.at(by);
    }
    if (app.count("--catch-all")) {
        job.UseCatchAll = true;
        job.CatchAllName = catchAll;
    }
    if (app.count("--first-character"))
        job.UseCatchAll = false;
    if (app.count("--mask"))
        job.DateMask = mask;
    if (app.count("--date-taken"))
        job.UseDateTaken = true;
    if (app.count("--video-clock"))
        job.VideoClock = videoClock == "local" ? VideoClock::Local : VideoClock::Utc;
    if (app.count("--undated"))
        job.UndatedBin = undated;
    // The window cleans these boxes the same way before a run.
    StripInvalidNameChars(job.CatchAllName);
    StripInvalidNameChars(job.DateMask);
    StripInvalidNameChars(job.UndatedBin);
    // The undated bin is judged after cleaning and only when given here, while the message quotes
    // the value as typed.
    if (app.count("--undated") && !IsSafeBinName(job.UndatedBin)) {
        std::cerr << "karvel-sieve: --undated: \"" << undated << "\" is not a folder name once cleaned\n";
        return {std::nullopt, kExitRefused};
    }
    // Because --copy and --move exclude each other, MoveItems ends up true exactly when --move was
    // given.
    if (app.count("--copy") || app.count("--move"))
        job.MoveItems = app.count("--move") > 0;
    if (app.count("--no-files"))
        job.ProcessFiles = false;
    if (app.count("--no-folders"))
        job.ProcessFolders = false;
    if (app.count("--on-clash")) {
        static const std::map<std::string, NameClash> kClashes{
            {"keep-both", NameClash::KeepBoth}, {"replace", NameClash::Replace}, {"leave", NameClash::Leave}};
        job.OnClash = kClashes.at(onClash);
    }
    // These runner switches come only from the command line, never from a settings file.
    request.assumeYes = app.count("--yes") > 0;
    request.dryRun = app.count("--dry-run") > 0;
    request.history = app.count("--history") > 0;
    if (app.count("--undo"))
        request.undo = undoId;
    // --since must read back as a local time in the form --history prints; the parsed value,
    // seconds since the epoch, goes into undoSince.
    if (app.count("--since")) {
        const auto time = ParseLocalRunTime(since);
        if (!time) {
            std::cerr << "karvel-sieve: --since: \"" << since
                      << "\" is not a local time as --history prints it (YYYY-MM-DD hh:mm:ss)\n";
            return {std::nullopt, kExitRefused};
        }
        request.undoSince = *time;
    }
    request.watch = app.count("--watch") > 0;
    request.settleSeconds = settle;
    // Checked after parsing because CLI11 is not told that these two exclude each other.
    if (request.watch && request.dryRun) {
        std::cerr << "karvel-sieve: --watch: a watch cannot be a dry run\nTry 'karvel-sieve --help'.\n";
        return {std::nullopt, kExitRefused};
    }
    return {std::move(request), kExitDone};
}

} // namespace karvel::cli
