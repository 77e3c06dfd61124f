// Every file a command writes is checked before anything is written: the drawing, its backup
// and --csv are never a file the command reads nor another file it writes.

#include "cli/OutputPaths.h"

#include "CliFixture.h"

#include <functional>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using testing::WriteBytes;

// Each test starts with its own temporary folder and a new copy of parcel.dxf, made by the SetUp
// of the base.
class OutputPathRules : public testing::CliFixture {};

// Runs each refused command line for real and compares the folder before and after. Snapshot takes
// names as well as bytes, so a changed file, a new output and a leftover temporary file would all
// show.
TEST_F(OutputPathRules, RefusedWritesLeaveEveryFileAsItWas) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so the rest is still compiled on Windows but does not run.
    GTEST_SKIP() << "its fixture needs symbolic links, which the MinGW library cannot make";
#endif
    // Each case in a folder of its own that holds parcel.dxf; "@" before an argument puts it in
    // that folder.
    struct Case {
        const char* name;
        // May be empty, for cases that need only parcel.dxf.
        std::function<void(const fs::path&)> prepare;
        std::vector<std::string> args;
        // kExitUsage is for a request the path rules forbid, including one that --force would
        // allow. kExitFailed is for a path that cannot serve as an output file at all, such as a
        // folder or a link that leads to itself.
        int status;
        // A part of the error text, enough to show that the run was refused for the expected
        // reason and not for another one.
        const char* message;
    };
    const auto measured = [](const fs::path& dir) {
        // As after velmo auto parcel.dxf --in-place: the result, and the original as .bak.
        fs::copy_file(dir / "parcel.dxf", dir / "parcel.bak");
    };
    // The returned function runs later, in the case loop, so it holds its own copy of the text.
    // Only the pointer to `name` is copied, which is enough for a string literal.
    const auto file = [](const char* name, std::string text) {
        return [name, text](const fs::path& dir) { WriteBytes(dir / name, text); };
    };
    // In the first case, saving to an existing parcel.dxf would keep the old file as parcel.bak,
    // and parcel.bak is the very drawing being read.
    const std::vector<Case> cases = {
        {"the input is the output's backup",
         measured,
         {"auto", "@parcel.bak", "--at", "10000,10000", "-o", "@parcel.dxf"},
         kExitUsage,
         "parcel.bak, which is the drawing"},
        {"convert swaps a drawing and its backup",
         measured,
         {"convert", "@parcel.bak", "-o", "@parcel.dxf"},
         kExitUsage,
         "which is the drawing"},
        {"--csv is the drawing",
         {},
         {"table", "@parcel.dxf", "--at", "0,0", "-o", "@out.dxf", "--csv", "@parcel.dxf"},
         kExitUsage,
         "--csv"},
        {"--csv is the drawing saved in place",
         {},
         {"table", "@parcel.dxf", "--at", "0,0", "--in-place", "--csv", "@parcel.dxf"},
         kExitUsage,
         "--csv"},
        {"--csv is the backup",
         measured,
         {"table", "@parcel.dxf", "--at", "0,0", "--in-place", "--csv", "@parcel.bak"},
         kExitUsage,
         "also the backup"},
        {"--csv is -o",
         {},
         {"table", "@parcel.dxf", "--at", "0,0", "-o", "@out.dxf", "--csv", "@out.dxf"},
         kExitUsage,
         "also -o"},
        {"-o is the settings file",
         file("my.ini", "[LT_Velmo]\n"),
         {"auto", "@parcel.dxf", "--at", "10000,10000", "-o", "@my.ini", "--settings", "@my.ini"},
         kExitUsage,
         "the settings file"},
        {"-o is the script",
         file("steps.txt", "max\n"),
         {"script", "@parcel.dxf", "@steps.txt", "-o", "@steps.txt"},
         kExitUsage,
         "the script"},
        {"-o is a link to the drawing",
         [](const fs::path& dir) { fs::create_symlink(dir / "parcel.dxf", dir / "link.dxf"); },
         {"convert", "@parcel.dxf", "-o", "@link.dxf"},
         kExitUsage,
         "--in-place"},
        {"a step's --csv is the script",
         [](const fs::path& dir) {
             WriteBytes(dir / "steps.txt", "auto --at 10000,10000\ntable --at 0,0 --csv " +
                                               (dir / "steps.txt").string());
         },
         {"script", "@parcel.dxf", "@steps.txt", "-o", "@out.dxf"},
         kExitUsage,
         "steps.txt:2: "},
        {"two steps write one CSV",
         [](const fs::path& dir) {
             // The same table line appears twice, so steps 2 and 3 name one CSV and the later
             // would overwrite the earlier.
             const std::string table = "table --at 0,0 --csv " + (dir / "t.csv").string() + "\n";
             WriteBytes(dir / "steps.txt", "auto --at 10000,10000\n" + table + table);
         },
         {"script", "@parcel.dxf", "@steps.txt", "-o", "@out.dxf"},
         kExitUsage,
         "also --csv"},
        {"the backup is a folder",
         [](const fs::path& dir) { fs::create_directory(dir / "parcel.bak"); },
         {"convert", "@parcel.dxf", "--in-place"},
         kExitFailed,
         "a folder"},
        {"-o is a folder",
         [](const fs::path& dir) { fs::create_directory(dir / "out"); },
         {"convert", "@parcel.dxf", "-o", "@out"},
         kExitFailed,
         "a folder"},
        {"-o is a link to itself",
         [](const fs::path& dir) { fs::create_symlink("loop.dxf", dir / "loop.dxf"); },
         {"convert", "@parcel.dxf", "-o", "@loop.dxf"},
         kExitFailed,
         "cannot examine"},
        {"--in-place on a read-only drawing",
         [](const fs::path& dir) {
             // Called without options, permissions() replaces all the mode bits, so nobody keeps
             // the right to write.
             fs::permissions(dir / "parcel.dxf", fs::perms::owner_read | fs::perms::group_read);
         },
         {"convert", "@parcel.dxf", "--in-place"},
         kExitUsage,
         "--force"},
        {"--in-place on a drawing named as its own backup",
         [](const fs::path& dir) { fs::rename(dir / "parcel.dxf", dir / "parcel.bak"); },
         {"convert", "@parcel.bak", "--in-place"},
         kExitUsage,
         "its own backup"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = folder_ / ("case" + std::to_string(++number));
        fs::create_directory(dir);
        fs::copy_file(drawing_, dir / "parcel.dxf");
        // Calling an empty std::function would throw.
        if (c.prepare) {
            c.prepare(dir);
        }
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            // In the first case "@parcel.bak" becomes the full path of parcel.bak in the folder
            // case1, while "10000,10000" passes unchanged.
            args.push_back(arg.starts_with("@") ? (dir / arg.substr(1)).string() : arg);
        }
        // Taken after `prepare`, so that only what the run itself does can make a difference.
        const auto before = Snapshot(dir);
        EXPECT_EQ(Run(args), c.status) << err_.str();
        // Run clears the captured output first, so a message from an earlier case cannot satisfy
        // this check.
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_EQ(Snapshot(dir), before);
    }
}

TEST_F(OutputPathRules, ForceReplacesAReadOnlyDrawingAndKeepsItsBackup) {
#ifdef _WIN32
    GTEST_SKIP() << "read-only is a file attribute on Windows, which the save does not carry over";
#endif
    // Read before the run, since the save replaces the drawing.
    const std::string original = testing::ReadBytes(drawing_);
    fs::permissions(drawing_, fs::perms::owner_read | fs::perms::group_read);
    ASSERT_EQ(Run({"auto", drawing_.string(), "--at", "10000,10000", "--in-place", "--force"}),
              kExitDone)
        << err_.str();
    EXPECT_EQ(testing::ReadBytes(folder_ / "parcel.bak"), original);
    EXPECT_NE(testing::ReadBytes(drawing_), original);
    // The new drawing takes over the read-only mode of the old one, so the next in-place save
    // needs --force again.
    EXPECT_EQ(fs::status(drawing_).permissions() & fs::perms::owner_write, fs::perms::none);
}

// A save killed after its backup was linked and before the new drawing took the name leaves the
// backup as a second link to the drawing; the next save goes ahead and keeps the original.
TEST_F(OutputPathRules, ABackupLinkedToTheDrawingByAKilledSaveIsNoObstacle) {
    const std::string original = testing::ReadBytes(drawing_);
    // Both names now lead to the same data. Writing into the existing file would change the backup
    // too, so the checks below pass only if the save puts a separate file under the drawing's
    // name.
    fs::create_hard_link(drawing_, folder_ / "parcel.bak");
    ASSERT_EQ(Run({"auto", drawing_.string(), "--at", "10000,10000", "--in-place"}), kExitDone)
        << err_.str();
    EXPECT_EQ(testing::ReadBytes(folder_ / "parcel.bak"), original);
    EXPECT_NE(testing::ReadBytes(drawing_), original);
}

TEST_F(OutputPathRules, TheCsvIsWrittenBesideTheSavedDrawing) {
    const fs::path csv = folder_ / "rows.csv";
    // This save already creates parcel.bak, so the table command after it has to cope with an
    // existing backup.
    ASSERT_EQ(Run({"auto", drawing_.string(), "--at", "10000,10000", "--in-place"}), kExitDone);
    ASSERT_EQ(Run({"table", drawing_.string(), "--at", "0,0", "--in-place", "--csv", csv.string()}),
              kExitDone)
        << err_.str();
    EXPECT_TRUE(fs::exists(csv));
    EXPECT_TRUE(fs::exists(folder_ / "parcel.bak"));
    // Temporary files carry "velmo-tmp" in their names, and none may be left after a good run. The
    // test folder's own prefix is "velmo-app-", which does not match.
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
        EXPECT_EQ(entry.path().string().find("velmo-tmp"), std::string::npos) << entry.path();
    }
}

TEST(OutputPathsUnit, SameFileByIdentityOrPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "its fixture needs symbolic links, which the MinGW library cannot make";
#endif
    testing::TempFolder folder;
    testing::WriteBytes(folder / "a.dxf", "x");
    fs::create_symlink(folder / "a.dxf", folder / "link.dxf");
    // Both paths exist, so the link is followed to the file it names.
    EXPECT_TRUE(IsSameFile(folder / "a.dxf", folder / "link.dxf"));
    // Neither new.dxf nor the folder sub exists, so there is no file to compare. The answer has to
    // come from the paths, where "sub/.." cancels out. An output that is yet to be created is
    // matched this way.
    EXPECT_TRUE(IsSameFile(folder / "new.dxf", folder / "sub" / ".." / "new.dxf"));
    EXPECT_FALSE(IsSameFile(folder / "a.dxf", folder / "new.dxf"));
}

class BackupWarning : public testing::CliFixture {};

// Something in the way of the backup's own temporary file: the drawing is saved, the old
// backup stays, and the run ends well with a warning that says what happened.
TEST_F(BackupWarning, ABackupThatCannotBeKeptDoesNotStopTheSave) {
    const std::string original = testing::ReadBytes(drawing_);
    // Short text that no drawing would contain, so it is plain at the end whether the old backup
    // survived.
    testing::WriteBytes(folder_ / "parcel.bak", "older");
    // A folder under the name that the save needs for its temporary backup file makes that step
    // fail while the drawing itself can still be written.
    std::filesystem::create_directory(folder_ / "parcel.bak.velmo-tmp");
    ASSERT_EQ(Run({"auto", drawing_.string(), "--at", "10000,10000", "--in-place"}), kExitDone);
    EXPECT_NE(err_.str().find("velmo: warning: " + drawing_.string() + " was saved, but the old"),
              std::string::npos)
        << err_.str();
    EXPECT_NE(err_.str().find("parcel.bak is unchanged"), std::string::npos) << err_.str();
    EXPECT_NE(testing::ReadBytes(drawing_), original);
    EXPECT_EQ(testing::ReadBytes(folder_ / "parcel.bak"), "older");
    // The drawing's own temporary file must be gone, even though the backup step failed.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "parcel.dxf.velmo-tmp"));
}

}  // namespace
}  // namespace velmo
