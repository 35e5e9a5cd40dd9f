// How long a stop takes in the middle of a large file that crosses file systems: a file of real
// data in /dev/shm (holes would be copied as holes, at once) sieved onto the disk, stopped once
// some of it has arrived. Copy and move rounds alternate, each on a fresh file.
//
//   karvel-bench-stop [DESTINATION-PARENT] [ROUNDS]   (defaults: $TMPDIR or /tmp, 9)
//
// Prints each round and the median and largest time from the stop to the end of the run.

#include "core/engine/RunState.h"
#include "core/engine/RunView.h"
#include "core/engine/SieveRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class SilentView final : public karvel::RunView
{
public:
    void ShowCurrentFileText(const std::string&) override {}
    void SetProgressValue(std::int32_t value) override { m_value = value; }
    void SetProgressMax(std::int32_t) override {}
    std::int32_t ProgressValue() const override { return m_value; }
    void StartStatisticsTimers() override {}
    void StopStatisticsTimers() override {}
    void RunStatisticsTimersOnce() override {}
    void SetBusyPointer(bool) override {}
    void AppendLogLine(const std::string& line, bool) override
    {
        if (line.find("Stopped during") != std::string::npos)
            abandonedAt = Clock::now();
    }
    Clock::time_point abandonedAt;
    void PumpEvents() override {}

private:
    std::int32_t m_value = 0;
};

constexpr std::int64_t kFileBytes = std::int64_t{2} << 30;
constexpr std::int64_t kStopAfterBytes = std::int64_t{256} << 20;

struct Timing
{
    double abandonedMs = 0; // from the stop to the log line of the abandoned file
    double endedMs = 0;     // from the stop to the end of the run (cleanup and summary included)
    bool abandoned = false;
};

Timing OneRound(const fs::path& destinationParent, bool move, int round)
{
    const fs::path source = fs::path("/dev/shm") / ("karvel-bench-stop-" + std::to_string(::getpid()));
    const fs::path destination = destinationParent / ("karvel-bench-stop-" + std::to_string(round));
    fs::remove_all(source);
    fs::remove_all(destination);
    fs::create_directories(source);
    fs::create_directories(destination);
    {
        const std::vector<char> block(std::size_t{1} << 20, 'b');
        std::FILE* file = std::fopen((source / "big.bin").c_str(), "w");
        for (std::int64_t written = 0; written < kFileBytes; written += static_cast<std::int64_t>(block.size()))
            std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
    }

    karvel::SieveJob job;
    job.MoveItems = move;
    job.Sources = {source.string() + "/"};
    job.Destination = destination.string() + "/";
    karvel::RunState state;
    SilentView view;
    std::thread runner([&] { karvel::RunSieve(view, state, job); });
    while (state.BytesProcessed < kStopAfterBytes)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto stop = Clock::now();
    state.StopRequested = true;
    runner.join();
    Timing timing;
    timing.endedMs = std::chrono::duration<double, std::milli>(Clock::now() - stop).count();
    timing.abandonedMs = std::chrono::duration<double, std::milli>(view.abandonedAt - stop).count();
    timing.abandoned =
        fs::file_size(source / "big.bin") == static_cast<std::uintmax_t>(kFileBytes) && fs::is_empty(destination);
    fs::remove_all(source);
    fs::remove_all(destination);
    return timing;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    const fs::path parent = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    std::vector<double> abandoned[2], ended[2];
    bool allAbandoned = true;
    for (int round = 0; round < rounds; ++round) {
        for (const bool moving : {false, true}) {
            const Timing timing = OneRound(parent, moving, round);
            std::printf("round %d %s: abandoned after %.1f ms, run ended after %.1f ms%s\n", round,
                        moving ? "move" : "copy", timing.abandonedMs, timing.endedMs,
                        timing.abandoned ? "" : " (NOT abandoned)");
            abandoned[moving].push_back(timing.abandonedMs);
            ended[moving].push_back(timing.endedMs);
            allAbandoned = allAbandoned && timing.abandoned;
        }
    }
    for (const bool moving : {false, true}) {
        std::printf("%s, 2 GiB from /dev/shm to %s: abandoned median %.1f ms (max %.1f); run ended median %.1f ms "
                    "(max %.1f)\n",
                    moving ? "move" : "copy", parent.c_str(), Median(abandoned[moving]),
                    *std::max_element(abandoned[moving].begin(), abandoned[moving].end()), Median(ended[moving]),
                    *std::max_element(ended[moving].begin(), ended[moving].end()));
    }
    return allAbandoned ? 0 : 1;
}
