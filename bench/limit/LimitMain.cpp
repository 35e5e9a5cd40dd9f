// karvel-limit: the least a sieve can do. It makes the same bins as a sieve run and does
// nothing per item but the one call the transfer needs, streaming each source's listing.
// The benchmark times it beside karvel-sieve and the standard tools on the same data.

#include "LimitBins.h"
#include "LimitTransfer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace karvel::bench;

// Defaults: copy, letter bins, an fsync per copy, and "_Misc" as the catch-all.
struct Options
{
    BinRule rule = BinRule::Letter;
    bool move = false;
    bool countOnly = false;
    bool flush = true;
    long flushBatch = 0; // > 0: moves across file systems and copies, one syncfs per this many copies
    std::string catchAllName = "_Misc";
    std::string destination;
    std::vector<std::string> sources;
};

int Usage()
{
    std::fputs("usage: karvel-limit [--by letter|date] [--copy|--move] [--no-flush | --flush-batch N]\n"
               "                    [--catch-all NAME]\n"
               "                    --destination DIR --source DIR [--source DIR ...]\n"
               "       karvel-limit --count --source DIR [--source DIR ...]\n",
               stderr);
    return 2;
}

// Options may come in any order and later ones override earlier. An option that needs a value but
// is last falls through to the unknown branch and fails the parse. Any --by value other than
// "date" means letters.
bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--move") {
            options.move = true;
        } else if (arg == "--copy") {
            options.move = false;
        } else if (arg == "--count") {
            options.countOnly = true;
        } else if (arg == "--no-flush") {
            options.flush = false;
        } else if (arg == "--flush-batch" && hasValue) {
            // A non-numeric value reads as 0, which leaves batching off.
            options.flushBatch = std::atol(argv[++i]);
        } else if (arg == "--by" && hasValue) {
            const std::string_view by = argv[++i];
            options.rule = by == "date" ? BinRule::Date : BinRule::Letter;
        } else if (arg == "--catch-all" && hasValue) {
            options.catchAllName = argv[++i];
        } else if (arg == "--destination" && hasValue) {
            options.destination = argv[++i];
        } else if (arg == "--source" && hasValue) {
            options.sources.emplace_back(argv[++i]);
        } else {
            return false;
        }
    }
    return !options.sources.empty() && (options.countOnly || !options.destination.empty());
}

bool Listed(const char* name)
{
    // One test covers both the entries of the directory itself and hidden files.
    return name[0] != '.'; // hidden names, "." and ".." alike
}

// A source that cannot be opened counts as 0 entries, with no message.
long CountEntries(const std::string& source)
{
    DIR* listing = opendir(source.c_str());
    long count = 0;
    while (listing) {
        const dirent* entry = readdir(listing);
        if (!entry) {
            closedir(listing);
            break;
        }
        count += Listed(entry->d_name) ? 1 : 0;
    }
    return count;
}

// Across file systems with a shared flush: the sources of a batch are removed only after one
// syncfs has put all of the batch's copies on the disk.
long FlushAndRemove(int sourceFd, int destinationFd, std::vector<std::string>& pending)
{
    // When syncfs fails, no source is removed and every pending item counts as a failure, so its
    // copy and its source both remain.
    long failures = 0;
    if (syncfs(destinationFd) != 0) {
        std::perror("syncfs");
        failures += static_cast<long>(pending.size());
    } else {
        for (const std::string& name : pending)
            failures += RemoveSource(sourceFd, name.c_str()) == 0 ? 0 : 1;
    }
    pending.clear();
    return failures;
}

// Returns the number of failed items; a source that cannot be opened counts as one.
long SieveSource(const std::string& source, const Options& options, LimitBins& bins, int destinationFd)
{
    DIR* listing = opendir(source.c_str());
    if (!listing) {
        std::perror(source.c_str());
        return 1;
    }
    const int sourceFd = dirfd(listing);
    struct stat sourceStat = {};
    struct stat destinationStat = {};
    fstat(sourceFd, &sourceStat);
    fstat(destinationFd, &destinationStat);
    // One st_dev comparison per source decides for all its items whether a move is a rename or a
    // copy and removal.
    const TransferOptions transfer{sourceStat.st_dev != destinationStat.st_dev, options.flush};
    // Batching applies only to moves across file systems; a move within one is a rename with no
    // data to flush.
    const bool batched = options.move && transfer.acrossFileSystems && options.flushBatch > 0;

    std::vector<std::string> pending;
    long failures = 0;
    long copied = 0;
    while (const dirent* entry = readdir(listing)) {
        if (!Listed(entry->d_name)) {
            continue;
        }
        const int binFd = bins.BinFor(sourceFd, entry->d_name);
        // ENOENT stays as the error when BinFor gave -1, so such an item is reported and counted.
        int error = ENOENT;
        if (binFd >= 0 && batched) {
            error = CopyForMove(sourceFd, entry->d_name, binFd);
            if (error == 0) {
                pending.emplace_back(entry->d_name);
            }
            // Only successful copies join the batch; with a batch of 100 the flush comes as the
            // 100th of them is added.
            if (static_cast<long>(pending.size()) >= options.flushBatch) {
                failures += FlushAndRemove(sourceFd, destinationFd, pending);
            }
        } else if (binFd >= 0) {
            error = options.move ? MoveItem(sourceFd, entry->d_name, binFd, transfer)
                                 : CopyItem(sourceFd, entry->d_name, entry->d_type, binFd);
            // Copies with a shared flush: one syncfs per batch of copies, as the sieve does.
            if (!options.move && options.flushBatch > 0 && ++copied % options.flushBatch == 0) {
                syncfs(destinationFd);
            }
        }
        if (error != 0) {
            std::fprintf(stderr, "%s: %s\n", entry->d_name, std::strerror(error));
            ++failures;
        }
    }
    // The last, partial batch, flushed before its sources are removed.
    if (!pending.empty()) {
        failures += FlushAndRemove(sourceFd, destinationFd, pending);
    }
    // Covers the copies after the last full batch: with a batch of 100 and 250 copies, syncfs ran
    // after 100 and 200, and this one covers the last 50.
    if (!options.move && options.flushBatch > 0 && copied % options.flushBatch != 0) {
        syncfs(destinationFd);
    }
    closedir(listing);
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options)) {
        return Usage();
    }
    long total = 0;
    for (const std::string& source : options.sources) {
        // Totals only; with --count this number is all the run prints.
        total += CountEntries(source); // the sieve counts first, for its progress bar
    }
    if (options.countOnly) {
        std::printf("%ld\n", total);
        return 0;
    }
    // The destination is opened once; its descriptor serves the bins, the st_dev comparison and
    // every syncfs.
    const int destinationFd = open(options.destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (destinationFd < 0) {
        std::perror(options.destination.c_str());
        return 2;
    }
    long failures = 0;
    {
        // The block closes the bins' descriptors, through the destructor, before the destination's
        // descriptor is closed.
        LimitBins bins(destinationFd, options.rule, options.catchAllName);
        for (const std::string& source : options.sources) {
            failures += SieveSource(source, options, bins, destinationFd);
        }
        // Runs after all sources, so a letter bin filled by any source is kept.
        bins.RemoveEmpty();
    }
    close(destinationFd);
    // 1 when any item failed; usage errors and an unopenable destination returned 2 above.
    return failures == 0 ? 0 : 1;
}
