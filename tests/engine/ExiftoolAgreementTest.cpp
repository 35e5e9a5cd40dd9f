// Karvel's bins beside the bins from exiftool's own reading of the same files: a corpus made
// with ImageMagick and exiftool, read by Karvel's dry run on either video clock and by
// exiftool with and without its -api QuickTimeUTC.

#include "core/engine/DryRun.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <sstream>

namespace karvel::test {
namespace {

using Maker = std::function<void(const std::string&)>;

// Returns a maker that draws a fresh picture at the path it is given and, only when tags were
// passed, writes them with WriteTags; the tags are exiftool-style arguments such as "-Make=Canon".
Maker Picture(std::vector<std::string> tags)
{
    return [tags](const std::string& path) {
        MakePicture(path);
        if (!tags.empty())
            WriteTags(path, tags);
    };
}

// Like Picture, but MakeMovie also takes the brand and the movie header's time; a header of 0
// makes the corpus's movie with no header date.
Maker Movie(std::string brand, std::uint32_t header, std::vector<std::string> tags = {})
{
    return [=](const std::string& path) {
        MakeMovie(path, brand, header);
        if (!tags.empty())
            WriteTags(path, tags);
    };
}

Maker Text(std::string text)
{
    return [text](const std::string& path) { WriteFile(path, text); };
}

struct CorpusFile
{
    std::string name;
    Maker make;
    std::string follows; // the picture whose bin a companion takes
    // A non-empty note flips the utc check: Karvel's utc bin is then expected to differ from the
    // QuickTimeUTC reference, and the note is printed in the table.
    std::string utcNote; // where exiftool's -api QuickTimeUTC reads otherwise than Karvel's utc clock, and why
};

// Made in this order (a sidecar from its picture); all in Europe/Berlin.
std::vector<CorpusFile> Corpus()
{
    const std::string canon = "-Make=Canon";
    return {
        {"camera.jpg", Picture({canon, "-DateTimeOriginal=2021:07:04 23:30:00", "-CreateDate=2021:07:05 08:00:00"}), "",
         ""},
        {"digitized.jpg", Picture({"-CreateDate=2020:05:06 09:00:00"}), "", ""},
        {"zero-original.jpg", Picture({"-DateTimeOriginal#=0000:00:00 00:00:00", "-CreateDate=2020:05:06 10:00:00"}),
         "", ""},
        {"no-date.jpg", Picture({}), "", ""},
        {"phone.heic", Picture({"-Make=Apple", "-DateTimeOriginal=2022:02:03 04:05:06"}), "", ""},
        {"screen.png", Picture({"-DateTimeOriginal=2017:10:09 06:00:00"}), "", ""},
        {"scan.png", Picture({}), "", ""},
        {"web.webp", Picture({"-DateTimeOriginal=2016:09:08 05:00:00"}), "", ""},
        {"android.mp4", Movie("isom", MovieHeaderSeconds(2021, 6, 15, 21, 30)), "", ""},
        {"camera.mp4", Movie("isom", MovieHeaderSeconds(2021, 6, 15, 23, 30), {"-Make=Sony"}), "", ""},
        {"phone.3gp", Movie("3gp4", MovieHeaderSeconds(2020, 12, 31, 22, 30)), "", ""},
        {"iphone.mov",
         Movie("qt  ", MovieHeaderSeconds(2021, 7, 4, 22, 30), {"-Keys:CreationDate=2021:07:04 18:30:00-04:00"}), "",
         ""},
        {"from1970.mp4", Movie("isom", MovieHeaderSeconds(2021, 6, 15, 21, 30) - 2082844800u), "",
         "QuickTimeUTC turns off exiftool's patch of a header counted from 1970: 1955"},
        {"no-header.mp4", Movie("isom", 0), "",
         "a zero header is no date; exiftool with QuickTimeUTC shows it as 1904-01-01"},
        {"IMG_0001.HEIC", Picture({"-DateTimeOriginal=2022:01:01 00:30:00"}), "", ""},
        {"IMG_0001.MOV",
         Movie("qt  ", MovieHeaderSeconds(2021, 12, 31, 22, 30), {"-Keys:CreationDate=2021:12:31 23:30:00+01:00"}),
         "IMG_0001.HEIC", ""},
        {"IMG_0001.xmp",
         [](const std::string& path) {
             // The sidecar's picture is its own name with the last three letters swapped:
             // "IMG_0001.xmp" becomes "IMG_0001.HEIC", which is made earlier in the list.
             const std::string picture = path.substr(0, path.size() - 3) + "HEIC";
             // exiftool -o writes the picture's metadata into a new file at path; a failure
             // throws, which fails the test while the corpus is being made.
             if (RunProgram({"exiftool", "-q", "-q", "-o", path, picture}) != 0)
                 throw std::runtime_error("no sidecar");
         },
         "IMG_0001.HEIC", ""},
        {"IMG_0001.HEIC.supplemental-metadata.json", Text("{\"photoTakenTime\": {\"timestamp\": \"1\"}}"),
         "IMG_0001.HEIC", ""},
        {"IMG_0002.JPG", Picture({}), "", ""},
        {"IMG_0002.mov", Movie("qt  ", 0, {"-Keys:CreationDate=2019:04:05 06:07:08+02:00"}), "IMG_0002.JPG", ""},
        {"IMG_0002.JPG.aae", Text("<plist/>"), "IMG_0002.JPG", ""},
        {"lonely.xmp", Text("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"), "", ""},
        {"notes.txt", Text("2021:07:04 18:30:00"), "", ""},
    };
}

// One row of exiftool's tab-separated output.
struct Reading
{
    // Filled in the order the command asks for the tags after FileName; exiftool's -T prints "-"
    // for a tag a file lacks.
    std::string keysCreation, original, created, mime, modified;
};

std::map<std::string, Reading> ReadWithExiftool(const std::string& dir, const std::string& out, bool quickTimeUtc)
{
    // -T asks for one tab-separated row per file, in the tag order given; -m and -q -q keep
    // warnings out of the rows; the shell is needed for the redirect to out.
    const std::string command = std::string("exiftool -m -q -q -T ") + (quickTimeUtc ? "-api QuickTimeUTC " : "") +
                                "-FileName -Keys:CreationDate -DateTimeOriginal -CreateDate -MIMEType "
                                "-FileModifyDate '" +
                                dir + "' > '" + out + "'";
    // EXPECT rather than ASSERT: after a non-zero exit, whatever rows were written are still
    // parsed and checked.
    EXPECT_EQ(RunProgram({"sh", "-c", command}), 0);
    std::map<std::string, Reading> readings;
    std::istringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields.push_back(cell);
        // A row that does not split into exactly six cells is dropped; that file then has no
        // reading, and the ASSERT in the test names it.
        if (fields.size() == 6)
            readings[fields[0]] = {fields[1], fields[2], fields[3], fields[4], fields[5]};
    }
    return readings;
}

// "YYYY:MM:DD HH..." as the bin "yyyy-mm-dd hh"; empty for "-", zeros or anything else.
std::string HourBin(const std::string& value)
{
    // Needs the "YYYY:MM:DD HH" shape and rejects year 0000 or month 00, so "-" and the zeroed
    // DateTimeOriginal of zero-original.jpg both give empty.
    if (value.size() < 13 || value[4] != ':' || value[7] != ':' || value[10] != ' ' ||
        value.compare(0, 4, "0000") == 0 || value.compare(5, 2, "00") == 0)
        return {};
    // Everything after the hour, time zone included, is dropped: "2021:07:04 18:30:00-04:00" gives
    // "2021-07-04 18".
    return value.substr(0, 4) + "-" + value.substr(5, 2) + "-" + value.substr(8, 2) + " " + value.substr(11, 2);
}

// The reference: a photo or video by Keys:CreationDate, then DateTimeOriginal, then
// CreateDate, else the undated bin; anything else by its modification date.
std::string ReferenceBin(const Reading& reading)
{
    // rfind at 0 is a prefix test; a file that exiftool types as neither image nor video, such as
    // notes.txt or lonely.xmp, takes its hour from FileModifyDate.
    if (reading.mime.rfind("image/", 0) != 0 && reading.mime.rfind("video/", 0) != 0)
        return HourBin(reading.modified);
    // The first tag that HourBin accepts wins, so on camera.jpg DateTimeOriginal 2021:07:04 23:30
    // beats CreateDate and gives "2021-07-04 23".
    for (const std::string* value : {&reading.keysCreation, &reading.original, &reading.created}) {
        if (const std::string bin = HourBin(*value); !bin.empty())
            return bin;
    }
    return "Undated";
}

class ExiftoolAgreementTest : public ::testing::Test
{
protected:
    // Skips when either tool is absent; otherwise it pins TZ to Europe/Berlin, the zone the corpus
    // dates are written for. exiftool runs as a child process and inherits the variable, and tzset
    // makes this process's local time follow it.
    void SetUp() override
    {
        if (RunProgram({"sh", "-c", "command -v exiftool >/dev/null && command -v convert >/dev/null"}) != 0)
            GTEST_SKIP() << "exiftool or ImageMagick's convert is missing (Debian: libimage-exiftool-perl, "
                            "imagemagick); the corpus cannot be made";
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        m_savedZone = zone ? zone : "";
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override
    {
        if (m_hadZone)
            ::setenv("TZ", m_savedZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_savedZone;
};

TEST_F(ExiftoolAgreementTest, EveryFileGoesToTheBinOfExiftoolsReading)
{
    TempDir root;
    const std::string source = root / "corpus/";
    MakeDirectory(source);
    MakeDirectory(root / "dst");
    const std::vector<CorpusFile> corpus = Corpus();
    for (const CorpusFile& file : corpus) {
        // Files are made in list order, so IMG_0001.xmp finds its HEIC; every file then gets the
        // same modification time, which non-media files are binned by.
        file.make(source + file.name);
        SetModifiedTime(source + file.name, 2001, 2, 3, 14);
    }
    const auto plain = ReadWithExiftool(source, root / "exiftool.txt", false);
    const auto quickTimeUtc = ReadWithExiftool(source, root / "exiftool-utc.txt", true);

    std::map<VideoClock, std::map<std::string, std::string>> karvel;
    for (const VideoClock clock : {VideoClock::Utc, VideoClock::Local}) {
        SieveJob job;
        job.DirectoryMode = DirectoryMode::ByDate;
        // The mask matches HourBin's "yyyy-mm-dd hh" form and the undated bin matches
        // ReferenceBin's "Undated", so the bins compare as plain strings.
        job.DateMask = "yyyy-mm-dd hh";
        job.UseDateTaken = true;
        job.UndatedBin = "Undated";
        job.VideoClock = clock;
        job.Sources = {source};
        job.Destination = root / "dst/";
        // PlanSieve reports each planned item with its bin instead of sieving it; the destination
        // must stay empty, as checked after the comparison loop.
        PlanSieve(job, [&](const PlannedItem& item) { karvel[clock][item.name] = item.bin; });
    }

    std::ostringstream table;
    table << "| file | Karvel utc | Karvel local | exiftool | exiftool QuickTimeUTC | note "
             "|\n|---|---|---|---|---|---|\n";
    for (const CorpusFile& file : corpus) {
        SCOPED_TRACE(file.name);
        // A companion is checked against the reading of the file it follows: IMG_0001.MOV is
        // expected in IMG_0001.HEIC's bin, "2022-01-01 00", although its own header is 2021-12-31.
        const std::string reading = file.follows.empty() ? file.name : file.follows;
        ASSERT_TRUE(plain.count(reading) && quickTimeUtc.count(reading));
        const std::string reference = ReferenceBin(plain.at(reading));
        const std::string referenceUtc = ReferenceBin(quickTimeUtc.at(reading));
        EXPECT_EQ(karvel[VideoClock::Local][file.name], reference);
        if (file.utcNote.empty())
            EXPECT_EQ(karvel[VideoClock::Utc][file.name], referenceUtc);
        else
            EXPECT_NE(karvel[VideoClock::Utc][file.name], referenceUtc) << "the note no longer holds";
        table << "| " << file.name << " | " << karvel[VideoClock::Utc][file.name] << " | "
              << karvel[VideoClock::Local][file.name] << " | " << reference << " | " << referenceUtc << " | "
              << (file.follows.empty() ? "" : "with " + file.follows) << (file.utcNote.empty() ? "" : file.utcNote)
              << " |\n";
    }
    EXPECT_TRUE(ListNames(root / "dst").empty());
    std::cout << table.str();
}

} // namespace
} // namespace karvel::test
