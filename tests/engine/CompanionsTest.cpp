#include "core/engine/Companions.h"

#include "SieveFixture.h"
#include "core/engine/DateMask.h"
#include "core/engine/DryRun.h"
#include "tests/support/PhotoFixtures.h"

#include <map>

namespace karvel::test {
namespace {

using Strings = std::vector<std::string>;

DirEntry File(const std::string& name)
{
    return {name, EntryKind::File};
}

ItemFacts Dated()
{
    ItemFacts facts;
    facts.dateSource = DateSource::Taken;
    facts.date.tm_year = 121;
    return facts;
}

Companions Listed(const Strings& names)
{
    Companions companions;
    for (const auto& name : names)
        companions.Add(File(name));
    companions.EndOfListing();
    return companions;
}

// Which picture each name of one source follows: by stem, the extensions in any case.
TEST(CompanionsTest, FollowTheFirstPictureOfTheirStem)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"IMG_1234.HEIC", ""}, // the lead
        {"IMG_1234.xmp", "IMG_1234.HEIC"},
        {"IMG_1234.XMP", "IMG_1234.HEIC"},
        {"IMG_1234.HEIC.xmp", "IMG_1234.HEIC"},
        {"IMG_1234.heic.XMP", "IMG_1234.HEIC"},
        {"IMG_1234.aae", "IMG_1234.HEIC"},
        {"IMG_1234.THM", "IMG_1234.HEIC"},
        {"IMG_1234.HEIC.json", "IMG_1234.HEIC"},
        {"IMG_1234.HEIC.supplemental-metadata.json", "IMG_1234.HEIC"},
        {"IMG_1234.MOV", "IMG_1234.HEIC"}, // a Live Photo's movie
        {"IMG_1234.mov", "IMG_1234.HEIC"},
        {"IMG_1234.JPG.xmp", ""}, // names a picture that is not there
        {"IMG_1234.json", ""},    // export metadata names the whole picture
        {"IMG_1234.mp4", ""},     // not a Live Photo's movie
        {"IMG_1234.txt", ""},     // not a companion
        {"img_1234.xmp", ""},     // the stem matches exactly
        {"IMG_1234 (2).xmp", ""}, // another stem
        {"screen.png", ""},       // a lead of its own
        {"screen.MOV", ""},       // a PNG has no Live Photo
        {"screen.png.xmp", "screen.png"},
        {"RAW_1.dng", ""}, // a raw file listed before its JPEG leads
        {"RAW_1.JPG", "RAW_1.dng"},
        {"RAW_1.MOV", "RAW_1.dng"}, // the JPEG makes it a Live Photo; the pair goes by the first
        {"trip.2021.xmp", "trip.2021.jpg"},
        {"trip.2021.jpg", ""},
        {"orphan.xmp", ""},
    };
    Strings listing;
    for (const auto& [name, lead] : cases)
        listing.push_back(name);
    Companions companions = Listed(listing);
    for (const auto& [name, lead] : cases) {
        if (lead.empty())
            companions.LeadDecided(name, Dated());
    }
    for (const auto& [name, lead] : cases) {
        const std::string* found = companions.DecidedLeadOf(name);
        EXPECT_EQ(found ? *found : std::string(), lead) << name;
    }
}

// A companion listed before its picture comes right after it; one whose picture never comes,
// at the end; a stop leaves a picture's held companions with it.
TEST(CompanionsTest, ComeRightAfterTheirPicture)
{
    const Strings listing = {"IMG_1.xmp", "IMG_1.MOV", "notes.txt", "IMG_1.HEIC", "IMG_1.aae", "IMG_2.xmp"};
    const auto order = [&](const Strings& removed, const std::string& stopAfter) {
        Companions companions = Listed(listing);
        Strings visited;
        const int error = VisitInPictureOrder(
            companions,
            [&](const EntryVisit& each) {
                for (const auto& name : listing) {
                    if (std::find(removed.begin(), removed.end(), name) == removed.end() && !each(File(name)))
                        break;
                }
                return 0;
            },
            [&](const DirEntry& entry) {
                visited.push_back(entry.name);
                return entry.name != stopAfter;
            });
        EXPECT_EQ(error, 0);
        return visited;
    };
    EXPECT_EQ(order({}, ""), (Strings{"notes.txt", "IMG_1.HEIC", "IMG_1.xmp", "IMG_1.MOV", "IMG_1.aae", "IMG_2.xmp"}));
    // The picture went away after the map was made: its companions still come, at the end.
    EXPECT_EQ(order({"IMG_1.HEIC"}, ""), (Strings{"notes.txt", "IMG_2.xmp", "IMG_1.xmp", "IMG_1.MOV", "IMG_1.aae"}));
    EXPECT_EQ(order({}, "notes.txt"), (Strings{"notes.txt"}));
    EXPECT_EQ(order({}, "IMG_1.HEIC"), (Strings{"notes.txt", "IMG_1.HEIC"}));
}

// What the run tells of a picture reaches its companions: its new stem, or that it stayed.
TEST(CompanionsTest, TakeThePicturesOutcome)
{
    Companions companions = Listed({"IMG_1.HEIC", "IMG_1.HEIC.xmp", "IMG_1.MOV", "IMG_1.dng", "a.jpg", "a.xmp"});
    EXPECT_EQ(companions.NameInBin("IMG_1.MOV"), "IMG_1.MOV");
    companions.PicturePlaced("IMG_1.HEIC", "IMG_1 (2).HEIC");
    companions.PicturePlaced("a.jpg", "a.jpg");
    companions.PictureLeft("a.jpg");
    const std::map<std::string, std::string> expected = {{"IMG_1.HEIC", "IMG_1.HEIC"},
                                                         {"IMG_1.HEIC.xmp", "IMG_1 (2).HEIC.xmp"},
                                                         {"IMG_1.MOV", "IMG_1 (2).MOV"},
                                                         {"IMG_1.dng", "IMG_1 (2).dng"},
                                                         {"a.xmp", "a.xmp"}};
    for (const auto& [name, inBin] : expected)
        EXPECT_EQ(companions.NameInBin(name), inBin) << name;
    EXPECT_TRUE(companions.LeftWithPicture("a.xmp"));
    EXPECT_FALSE(companions.LeftWithPicture("IMG_1.MOV"));
}

class CompanionRunTest : public SieveFixture
{
protected:
    // A Live Photo with sidecars, dated July 2021, whose picture's name the bin holds already.
    SieveJob LivePhotoMeetingItsNamesake(const std::vector<std::string>& sidecars, NameClash clash)
    {
        MakePicture(source + "IMG_1234.HEIC");
        WriteTags(source + "IMG_1234.HEIC", {"-DateTimeOriginal=2021:07:04 18:30:00"});
        MakeMovie(source + "IMG_1234.MOV", "qt  ");
        for (const auto& name : sidecars)
            WriteFile(source + name, name);
        MakeDirectory(destination + "2021-07");
        WriteFile(destination + "2021-07/IMG_1234.HEIC", "an earlier picture of that name");
        SieveJob job = Job(DirectoryMode::ByDate, true);
        job.DateMask = "yyyy-mm";
        job.UseDateTaken = true;
        job.OnClash = clash;
        return job;
    }
};

// A camera roll's companions in a real run, copied and moved: each with its picture, whatever
// date it holds itself; a companion without its picture by its own date.
TEST_F(CompanionRunTest, GoToTheirPicturesBin)
{
    const std::map<std::string, std::string> expected = {
        {"IMG_1234.HEIC", "2021-07"},      {"IMG_1234.MOV", "2021-07"}, // its own date says 2020-01
        {"IMG_1234.xmp", "2021-07"},       {"IMG_1234.HEIC.XMP", "2021-07"},
        {"IMG_1234.aae", "2021-07"},       {"IMG_1234.HEIC.supplemental-metadata.json", "2021-07"},
        {"IMG_1234.heic.json", "2021-07"}, {"scan.png", "Undated"},
        {"scan.png.xmp", "Undated"},       {"screen.png", "2018-05"},
        {"screen.mov", "2020-01"}, // no Live Photo beside a PNG
        {"orphan.xmp", "2001-01"},         {"notes.txt", "2001-01"},
    };
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        TempDir again;
        source = again / "src/";
        destination = again / "dst/";
        MakeDirectory(source);
        MakeDirectory(destination);
        MakePicture(source + "IMG_1234.HEIC");
        WriteTags(source + "IMG_1234.HEIC", {"-DateTimeOriginal=2021:07:04 18:30:00"});
        MakePicture(source + "screen.png");
        WriteTags(source + "screen.png", {"-DateTimeOriginal=2018:05:01 10:00:00"});
        MakePicture(source + "scan.png");
        for (const char* movie : {"IMG_1234.MOV", "screen.mov"}) {
            MakeMovie(source + movie, "qt  ");
            WriteTags(source + movie, {"-Keys:CreationDate=2020:01:02 10:00:00+01:00"});
        }
        // A raw file and its JPEG with dates of their own: together, by whichever leads.
        MakePicture(source + "RAW_7.tif");
        WriteTags(source + "RAW_7.tif", {"-DateTimeOriginal=2015:03:03 10:00:00"});
        MakePicture(source + "RAW_7.jpg");
        WriteTags(source + "RAW_7.jpg", {"-DateTimeOriginal=2016:04:04 10:00:00"});
        for (const auto& [name, bin] : expected) {
            if (!Exists(source + name))
                WriteFile(source + name, name);
        }
        for (const auto& [name, bin] : expected)
            SetModifiedTime(source + name, 2001, 1, 1);
        SieveJob job = Job(DirectoryMode::ByDate, move);
        job.DateMask = "yyyy-mm";
        job.UseDateTaken = true;
        job.UndatedBin = "Undated";

        std::map<std::string, std::string> planned;
        std::map<std::string, std::string> notes;
        PlanSieve(job, [&](const PlannedItem& item) {
            planned[item.name] = item.bin;
            notes[item.name] = DateNote(job, item);
        });
        EXPECT_EQ(notes["IMG_1234.MOV"], "with IMG_1234.HEIC: date taken");
        EXPECT_EQ(notes["scan.png.xmp"], "with scan.png: no date taken");
        EXPECT_EQ(notes["orphan.xmp"], "date modified");

        const RunOutcome outcome = Run(job);
        EXPECT_FALSE(outcome.anyFailed) << ::testing::PrintToString(view.Messages());
        std::map<std::string, std::string> placed;
        for (const auto& bin : ListNames(destination)) {
            for (const auto& name : ListNames(destination + bin))
                placed[name] = bin;
        }
        EXPECT_EQ(placed.size(), expected.size() + 2); // nothing lost, nothing twice
        for (const auto& [name, bin] : expected)
            EXPECT_EQ(placed[name], bin) << name;
        EXPECT_EQ(placed["RAW_7.tif"], placed["RAW_7.jpg"]);
        EXPECT_TRUE(placed["RAW_7.jpg"] == "2015-03" || placed["RAW_7.jpg"] == "2016-04") << placed["RAW_7.jpg"];
        EXPECT_EQ(planned, placed); // the dry run named the same bins
        EXPECT_EQ(ListNames(source).size(), move ? 0u : expected.size() + 2);
    }
}

// Under keep both, a picture that takes a free name gives its stem to its companions, so that
// they still go together in the bin.
TEST_F(CompanionRunTest, TakeThePicturesNewStem)
{
    const SieveJob job = LivePhotoMeetingItsNamesake({"IMG_1234.xmp", "IMG_1234.HEIC.json"}, NameClash::KeepBoth);

    const RunOutcome outcome = Run(job);

    EXPECT_FALSE(outcome.anyFailed) << ::testing::PrintToString(view.Messages());
    EXPECT_EQ(ListNames(destination + "2021-07"), (Strings{"IMG_1234 (2).HEIC", "IMG_1234 (2).HEIC.json",
                                                           "IMG_1234 (2).MOV", "IMG_1234 (2).xmp", "IMG_1234.HEIC"}));
    EXPECT_EQ(ReadFile(destination + "2021-07/IMG_1234.HEIC"), "an earlier picture of that name");
    EXPECT_TRUE(ListNames(source).empty());
}

// Under leave, a picture whose name is taken stays in its source, and its companions with it.
TEST_F(CompanionRunTest, StayWithAPictureThatIsLeft)
{
    const SieveJob job = LivePhotoMeetingItsNamesake({"IMG_1234.xmp"}, NameClash::Leave);

    const RunOutcome outcome = Run(job);

    EXPECT_FALSE(outcome.anyFailed) << ::testing::PrintToString(view.Messages());
    EXPECT_EQ(outcome.itemsLeft, 3);
    EXPECT_EQ(ListNames(destination + "2021-07"), Strings{"IMG_1234.HEIC"});
    EXPECT_EQ(ListNames(source), (Strings{"IMG_1234.HEIC", "IMG_1234.MOV", "IMG_1234.xmp"}));
}

} // namespace
} // namespace karvel::test
