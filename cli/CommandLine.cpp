#include "CommandLine.h"

#include "ExitCodes.h"
#include "core/engine/BinRules.h"
#include "core/system/MiscFunctions.h"
#include "core/wizard/SettingsJob.h"
#include "karvel/Version.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

namespace karvel::cli {
namespace {

// What loading a settings file would show in boxes goes to stderr.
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

} // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv)
{
    CLI::App app{"Sieves the files and folders directly inside the source directories into bins (sub-directories)\n"
                 "of the destination, by first character or by last-modified date. The log goes to stdout.\n"
                 "Exit status: 0 every item went through, 1 an item failed, 2 refused input, 130 stopped.",
                 "karvel-sieve"};
    app.set_version_flag("-V,--version", VersionText());

    const auto flag = [&app](const std::string& names, const std::string& help) { return app.add_flag(names, help); };
    std::vector<std::string> sources;
    std::string destination, by = "smart", catchAll, mask, settings, videoClock, undated;
    app.add_option("--settings", settings,
                   "Take the job from a settings file saved by the Karvel window (Karvel2.ini),\n"
                   "as the window reads it at start; the options given beside it win")
        ->type_name("FILE")
        ->check(CLI::Validator(CLI::ExistingFile).description("")); // the help shows "FILE", not "FILE:FILE"
    app.add_option("-s,--source", sources, "A source directory; repeat for more, taken in order")
        ->type_name("DIR")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-d,--destination", destination, "The directory the bins are made in")->type_name("DIR");
    app.add_option("-b,--by", by,
                   "Bins by first character (smart: only bins that get items; all: keeps\n"
                   "# to Z alike, empty ones removed) or by date (default: smart)")
        ->check(CLI::IsMember({"smart", "all", "date"}));
    auto* catchAllOption = app.add_option("-c,--catch-all", catchAll,
                                          "Bin for names that begin with neither digit nor letter (default: " +
                                              std::string(kDefaultCatchAllName) + ")")
                               ->type_name("NAME");
    auto* firstCharacter = flag("-f,--first-character", "Instead of a catch-all, a bin per other first character");
    catchAllOption->excludes(firstCharacter);
    app.add_option("-m,--mask", mask,
                   "Date mask for --by date, e.g. yyyy-mm (default: " + std::string(kDefaultDateMask) +
                       ");\n\\ / : * ? \" < > | are removed, as in the window")
        ->type_name("MASK");
    flag("--date-taken", "With --by date: photos and videos by the date they were taken, where\n"
                         "the file holds one; other items by their modification date");
    app.add_option("--video-clock", videoClock,
                   "With --date-taken: the clock of a movie header's time: utc (phones, the\n"
                   "default) or local (many cameras); a movie's own creation date with its\n"
                   "offset comes first either way")
        ->check(CLI::IsMember({"utc", "local"}));
    app.add_option("--undated", undated,
                   "With --date-taken: the bin for photos and videos that hold no date taken\n"
                   "(default: by modification date); cleaned as --catch-all is")
        ->type_name("NAME");
    auto* copy = flag("--copy", "Copy the items (default)");
    auto* move = flag("--move", "Move the items; asks first, unless --yes");
    copy->excludes(move);
    flag("--no-files", "Copy mode: leave files where they are");
    flag("--no-folders", "Copy mode: leave folders where they are");
    std::string onClash;
    app.add_option("--on-clash", onClash,
                   "When the bin holds another item of the name: keep-both (\"name (2).ext\"),\n"
                   "replace (the old one to the Trash) or leave (it stays in its source);\n"
                   "without it a copy replaces a file and a move is refused")
        ->type_name("WHAT")
        ->check(CLI::IsMember({"keep-both", "replace", "leave"}));
    flag("-y,--yes", "Answer yes to the move question");
    flag("-n,--dry-run", "Show each item and its bin (with --date-taken also the date it went by);\n"
                         "make, copy and move nothing; with --undo, what would go back");
    auto* history = flag("--history", "List the kept runs, newest first: id, time, sources, destination,\n"
                                      "mode and items done");
    std::string undoId;
    auto* undo = app.add_option("--undo", undoId,
                                "Take back a run (default: the newest): moved items go back to their\n"
                                "sources, copies are removed, replaced files come back from the Trash;\n"
                                "asks first, unless --yes")
                     ->type_name("[ID]")
                     ->expected(0, 1);
    history->excludes(undo);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return {std::nullopt, app.exit(error)}; // --help, --version
        std::cerr << "karvel-sieve: " << error.what() << "\n\n" << app.help();
        return {std::nullopt, kExitRefused};
    }

    StderrMessages messages;
    // Before any option applies the job is the runner's (kRunnerJob), or the one a saved
    // settings file gives; the options given override it.
    RunnerRequest request{settings.empty() ? SieveJob() : ReadSieveJobFromSettings(settings, messages)};
    SieveJob& job = request.job;
    job.EnhancedFileIO = IsWindowsNT();
    if (app.count("--source")) {
        job.Sources.clear();
        for (auto& source : sources)
            job.Sources.push_back(AddBackslash(source));
    }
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
    if (app.count("--undated") && !IsSafeBinName(job.UndatedBin)) {
        std::cerr << "karvel-sieve: --undated: \"" << undated << "\" is not a folder name once cleaned\n";
        return {std::nullopt, kExitRefused};
    }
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
    request.assumeYes = app.count("--yes") > 0;
    request.dryRun = app.count("--dry-run") > 0;
    request.history = app.count("--history") > 0;
    if (app.count("--undo"))
        request.undo = undoId;
    return {std::move(request), kExitDone};
}

} // namespace karvel::cli
