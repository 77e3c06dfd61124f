// The velmo command as a careless or hostile user drives it: every problem is named, nothing
// escapes as a crash, and the drawing is saved before anything is printed.

#include "CliFixture.h"

#include <functional>
#include <streambuf>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// Runs the command with wrong, damaged and extreme input and looks at three things: the exit
// status, what stderr says, and which files are left in the fixture's folder. One test walks a
// table of single mistakes with their expected messages; another multiplies a list of awkward
// values by a list of command lines and asks only for an orderly end. Between them stand tests for
// quoting in scripts, for a tampered measurement and for an output stream that refuses every
// write. Scripts, drawings and results share one folder, so a test that runs many commands has to
// clear away or tolerate what earlier runs left.
class VelmoSafety : public testing::CliFixture {
protected:
    // The parcel measured, with the first triangle tag's first length replaced by `length`.
    fs::path MeasuredWithLength(const std::string& length) {
        const fs::path measured = folder_ / "measured.dxf";
        // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
        EXPECT_EQ(Run({"auto", drawing_.string(), "--at", "10000,10000", "-o", measured.string()}),
                  kExitDone);
        std::string bytes = ReadBytes(measured);
        // Searches in three stages: the entities section, the first LT_VELMO after it, then the
        // group code 1010. Starting at the section keeps an earlier mention of the name, such as
        // one in the tables, from being taken for a tag.
        const std::size_t tag = bytes.find("1010", bytes.find("LT_VELMO", bytes.find("ENTITIES")));
        // In DXF a group code and its value stand on successive lines, so the value starts just
        // after the code's line end.
        const std::size_t value = bytes.find('\n', tag) + 1;
        // Replaces the text up to the next line feed but not the line feed itself, so the pairs of
        // code and value stay in step.
        bytes.replace(value, bytes.find('\n', value) - value, length);
        WriteBytes(measured, bytes);
        return measured;
    }
};

TEST_F(VelmoSafety, MessagesNameTheProblem) {
    struct Case {
        const char* name;
        // May be empty, written {} in the table, when the case needs no more than the example
        // drawing; the loop tests it before calling, as calling an empty std::function throws.
        std::function<void(const fs::path&)> prepare;
        std::vector<std::string> args;  // "@" before a name puts it in the folder
        int status;
        std::string message;  // a part of what stderr says; "" for nothing
    };
    // Captures the text by value because the returned function is stored in the table and runs
    // long after this call has ended.
    const auto script = [](std::string text) {
        return [text](const fs::path& dir) { WriteBytes(dir / "steps.txt", text); };
    };
    // Shared by the script cases, which differ only in what their steps.txt holds.
    const std::vector<std::string> runScript = {"script", "@parcel.dxf", "@steps.txt", "-o",
                                                "@out.dxf"};
    const std::vector<Case> cases = {
        {"unknown command",
         {},
         {"frobnicate", "@parcel.dxf"},
         kExitUsage,
         "unknown command 'frobnicate'; see velmo --help"},
        {"unknown command in a script", script("max\nfrobnicate --at 1,2\n"), runScript, kExitUsage,
         "steps.txt:2: unknown command 'frobnicate'; see velmo --help"},
        {"byte order mark before a script", script("\xEF\xBB\xBFmax\n"), runScript, kExitDone, ""},
        {"--help in a script", script("auto --help\n"), runScript, kExitUsage,
         "steps.txt:1: --help is not a step of a script; run velmo auto --help"},
        {"# inside quotes",
         script("auto --at 10000,10000 --split angles --set \"M_Layer=A#1\" # comment\n"),
         runScript, kExitDone, ""},
        {"CR line ends in a script", script("max\rmax\r"), runScript, kExitDone, ""},
        {"a folder as the script",
         [](const fs::path& dir) { fs::create_directory(dir / "steps.txt"); }, runScript,
         kExitUsage, "is a folder, not a script file"},
        {"empty drawing name", {}, {"info", ""}, kExitUsage, "the drawing's name is empty"},
        {"empty drawing name to measure",
         {},
         {"auto", "", "--at", "1,1", "-o", "@out.dxf"},
         kExitUsage,
         "name is empty"},
        {"negative arrow",
         {},
         {"move-number", "@parcel.dxf", "--window", "0,0,1,1", "--to", "1,1", "--arrow", "-400",
          "-o", "@out.dxf"},
         kExitUsage,
         "--arrow \"-400\""},
        {"a Jw_cad drawing",
         [](const fs::path& dir) {
             // The length is given because a string built from a plain literal would end at the
             // first NUL: 8 letters and 3 NULs make 11 bytes. The DWG case does the same with 6 +
             // 3 = 9.
             WriteBytes(dir / "lot.jww", std::string("JwwData.\0\0\0", 11));
         },
         {"info", "@lot.jww"},
         kExitFailed,
         "lot.jww is a Jw_cad drawing (JWW), not DXF: save it as DXF in Jw_cad"},
        {"a DWG drawing",
         [](const fs::path& dir) { WriteBytes(dir / "lot.dwg", std::string("AC1032\0\0\0", 9)); },
         {"info", "@lot.dwg"},
         kExitFailed,
         "lot.dwg is a DWG drawing, not DXF"},
        {"a text file",
         [](const fs::path& dir) { WriteBytes(dir / "notes.dxf", "lot 12\n"); },
         {"info", "@notes.dxf"},
         kExitFailed,
         "notes.dxf is not a DXF drawing"},
        {"--settings that does not exist",
         {},
         {"auto", "@parcel.dxf", "--at", "1,1", "--settings", "@none.ini", "-o", "@out.dxf"},
         kExitUsage,
         "--settings"},
        {"--settings that cannot be decoded",
         [](const fs::path& dir) {
             // The bytes FF and FE never occur in UTF-8, so this value cannot be read as such
             // text.
             WriteBytes(dir / "bad.ini", "[LT_Velmo]\nKeta1=\xff\xfe\x80\n");
         },
         {"auto", "@parcel.dxf", "--at", "1,1", "--settings", "@bad.ini", "-o", "@out.dxf"},
         kExitUsage,
         "--settings"},
        {"--settings that is a folder",
         [](const fs::path& dir) { fs::create_directory(dir / "dir.ini"); },
         {"auto", "@parcel.dxf", "--at", "1,1", "--settings", "@dir.ini", "-o", "@out.dxf"},
         kExitUsage,
         "--settings"},
        {"--settings in a script step", script("auto --at 10000,10000 --settings x.ini\n"),
         runScript, kExitUsage, "steps.txt:1: a step takes no --settings"},
        {"--set of a number that is not one",
         {},
         {"auto", "@parcel.dxf", "--at", "1,1", "--set", "M_Taka1=abc", "-o", "@out.dxf"},
         kExitUsage,
         "--set M_Taka1: the value must be a number above 0"},
        {"--set beyond the range",
         {},
         {"auto", "@parcel.dxf", "--at", "1,1", "--set", "Keta1=9", "-o", "@out.dxf"},
         kExitUsage,
         "--set Keta1: the value must be a whole number from 0 to 6"},
        {"--set with a line feed",
         {},
         {"auto", "@parcel.dxf", "--at", "1,1", "--set", "M_Layer=a\nb", "-o", "@out.dxf"},
         kExitUsage,
         "--set M_Layer: the value holds a line break"},
        {"--set with a carriage return",
         {},
         {"auto", "@parcel.dxf", "--at", "1,1", "--set", "M_Layer=a\rb", "-o", "@out.dxf"},
         kExitUsage,
         "--set M_Layer"},
        {"a script saved in Shift_JIS",
         script("auto --at 10000,10000 --set M_Layer=\x8b\x81\x90\xcf\n"),  // 求積 in CP932
         runScript, kExitUsage, "steps.txt:1: --set M_Layer: the value is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        // Adds the case's name to each failure below, which would otherwise show only the line in
        // the loop.
        SCOPED_TRACE(c.name);
        if (c.prepare) {
            c.prepare(folder_.path());
        }
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            // Turns "@parcel.dxf" into the path of parcel.dxf in the folder. Other arguments pass
            // unchanged, including the empty names that two cases are about.
            args.push_back(arg.starts_with("@") ? In(arg.substr(1)) : arg);
        }
        EXPECT_EQ(Run(args), c.status) << err_.str();
        // An empty expectation has to be compared for equality, since a search for "" succeeds in
        // any text and would let an unexpected message through.
        if (c.message.empty()) {
            EXPECT_EQ(err_.str(), "");
        } else {
            EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        }
        // One case makes steps.txt a folder, which would stand in the way of the next script.
        // remove_all takes a file or a folder and does not mind when there is nothing to remove.
        // Other files, such as out.dxf, stay for the following cases, so this loop cannot check
        // whether a result was saved.
        fs::remove_all(folder_ / "steps.txt");
    }
}

TEST_F(VelmoSafety, AHashInsideQuotesIsPartOfTheValue) {
    // Holds two hashes: the one inside the quotes belongs to the layer's name, the one after the
    // blank starts a comment.
    WriteBytes(folder_ / "steps.txt", "auto --at 10000,10000 --set \"M_Layer=A#1\" # the layer\n");
    ASSERT_EQ(Run({"script", drawing_.string(), In("steps.txt"), "-o", In("out.dxf")}), kExitDone)
        << err_.str();
    // The line feeds on both sides make the name fill its whole line in the DXF. A value cut at
    // the hash would give "A", and one that kept its quotes would not match either.
    EXPECT_NE(ReadBytes(folder_ / "out.dxf").find("\nA#1\n"), std::string::npos);
}

TEST_F(VelmoSafety, AValueTooLargeForTheTableIsNamed) {
    // 1e308 is still a finite double, the largest being about 1.8e308, so it reads as a valid
    // length and the trouble only shows when the table is made.
    const fs::path measured = MeasuredWithLength("1e308");
    EXPECT_EQ(Run({"table", measured.string(), "--at", "0,0", "-o", In("table.dxf")}), kExitFailed);
    EXPECT_NE(err_.str().find("value too large for the table: 1e+308"), std::string::npos)
        << err_.str();
    // A table that cannot be written in full must leave no drawing behind.
    EXPECT_FALSE(fs::exists(folder_ / "table.dxf"));
}

// A stream whose every write fails, as standard output does when the disk is full.
class FailingBuffer : public std::streambuf {
protected:
    // Without a put area each single character comes here, and eof reports it as failed.
    int_type overflow(int_type) override { return traits_type::eof(); }
    // Blocks of characters come here instead; taking 0 of them makes the stream set its bad bit.
    // Both overrides are needed for every kind of write to fail.
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST_F(VelmoSafety, TheDrawingIsSavedBeforeAnythingIsPrinted) {
    FailingBuffer failing;
    std::ostream out(&failing);
    std::ostringstream err;
    const fs::path result = folder_ / "out.dxf";
    // Calls RunVelmo directly so that the failing stream can be passed as its output.
    EXPECT_EQ(RunVelmo({"auto", drawing_.string(), "--at", "10000,10000", "-o", result.string()},
                       out, err),
              kExitFailed);
    // The status is a failure although the drawing exists: the lost output is reported, but the
    // saved work is kept. The message therefore has to say that the files were written, or a user
    // would take the status to mean that nothing was saved.
    EXPECT_TRUE(fs::exists(result));
    EXPECT_NE(err.str().find("cannot write the output"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("the files were written"), std::string::npos) << err.str();
}

// Every command with hostile values in each of its options: the command ends with a status
// and a message, never a crash. The folder is the working folder, so that whatever a value
// names stays in it.
TEST_F(VelmoSafety, HostileOptionsNeverCrash) {
#ifdef _WIN32
    GTEST_SKIP() << "its fixture needs symbolic links, which the MinGW library cannot make";
#endif
    // A link that points to itself: following it never reaches a file, so the system reports an
    // error instead of opening it.
    fs::create_symlink("loop", folder_ / "loop");
    WriteBytes(folder_ / "steps.txt", "max\n");
    // Besides broken text these include numbers beyond a double (1e999) and beyond 64 bits (twenty
    // nines), finite ones whose arithmetic can overflow (1e308), names longer than common file
    // systems allow, and a terminal escape sequence. With 30 command lines the 20 values make 600
    // runs.
    const std::vector<std::string> hostile = {
        "a\nb",
        "a\rb",
        "\xff\xfe\x80",
        "",
        "1e308",
        "1e999",
        "-1e308",
        "nan",
        "inf",
        "-inf",
        "99999999999999999999",
        "1e308,1e308",
        "nan,1",
        "inf,inf,inf,inf",
        "-1,-1,1e308,1e308",
        std::string(5000, 'x'),
        std::string(5000, 'x') + ".dxf",
        "loop",
        "\x1b[2J",
        "=1+1",
    };
    // "{}" is where the hostile value goes.
    const std::vector<std::vector<std::string>> commands = {
        {"info", "{}"},
        {"convert", "{}", "-o", "o.dxf"},
        {"convert", "parcel.dxf", "-o", "{}"},
        {"split", "parcel.dxf", "--at", "{}", "-o", "o.dxf"},
        {"auto", "parcel.dxf", "--at", "{}", "-o", "o.dxf"},
        {"auto", "parcel.dxf", "--at", "10000,10000", "-o", "{}"},
        {"auto", "parcel.dxf", "--at", "10000,10000", "--settings", "{}", "-o", "o.dxf"},
        {"auto", "parcel.dxf", "--at", "10000,10000", "--set", "M_Taka1={}", "-o", "o.dxf"},
        {"auto", "parcel.dxf", "--at", "10000,10000", "--set", "{}", "-o", "o.dxf"},
        {"auto", "parcel.dxf", "--at", "10000,10000", "--number", "{}", "-o", "o.dxf"},
        {"one", "parcel.dxf", "--at", "{}", "-o", "o.dxf"},
        {"group", "parcel.dxf", "--window", "{}", "-o", "o.dxf"},
        {"two-sides", "parcel.dxf", "--pick", "{}", "--pick", "1,1", "-o", "o.dxf"},
        {"table", "parcel.dxf", "--at", "{}", "-o", "o.dxf"},
        {"table", "parcel.dxf", "--at", "0,0", "--select", "{}", "-o", "o.dxf"},
        {"table", "parcel.dxf", "--at", "0,0", "--csv", "{}", "-o", "o.dxf"},
        {"max", "{}"},
        {"max", "parcel.dxf", "--settings", "{}"},
        {"baseline", "parcel.dxf", "--pick", "{}", "-o", "o.dxf"},
        {"baseline", "parcel.dxf", "--pick", "3000,-150", "--a", "{}", "--side", "10000,5000", "-o",
         "o.dxf"},
        {"baseline", "parcel.dxf", "--pick", "3000,-150", "--side", "{}", "-o", "o.dxf"},
        {"rotate-text", "parcel.dxf", "--pick", "{}", "-o", "o.dxf"},
        {"rotate-text", "parcel.dxf", "--pick", "0,0", "--angle", "{}", "-o", "o.dxf"},
        {"move-number", "parcel.dxf", "--window", "{}", "--to", "1,1", "-o", "o.dxf"},
        {"move-number", "parcel.dxf", "--window", "0,0,1,1", "--to", "{}", "-o", "o.dxf"},
        {"move-number", "parcel.dxf", "--window", "0,0,1,1", "--to", "1,1", "--arrow", "{}", "-o",
         "o.dxf"},
        {"length", "parcel.dxf", "--pick", "{}", "-o", "o.dxf"},
        {"script", "parcel.dxf", "{}", "-o", "o.dxf"},
        {"script", "{}", "steps.txt", "-o", "o.dxf"},
        {"{}", "parcel.dxf"},
    };
    // The working folder belongs to the whole process, so it is kept here and put back after the
    // loops; later tests would otherwise start in this test's folder.
    const fs::path home = fs::current_path();
    fs::current_path(folder_.path());
    for (const auto& command : commands) {
        for (const std::string& value : hostile) {
            std::vector<std::string> args;
            for (const std::string& arg : command) {
                args.push_back(arg == "{}" ? value : arg);
            }
            const int status = Run(args);
            // Any of the three statuses will do, because some values are valid for some commands:
            // "a\nb", for instance, can be a file name. The check is that the run ends in an
            // orderly way, not which way.
            EXPECT_TRUE(status == kExitDone || status == kExitFailed || status == kExitUsage)
                << ::testing::PrintToString(args) << status;
            if (status != kExitDone) {
                EXPECT_FALSE(err_.str().empty()) << ::testing::PrintToString(args);
            }
            // A message that quotes a value must not pass on its raw escape character, which a
            // terminal would obey: "\x1b[2J" clears the screen.
            EXPECT_EQ(err_.str().find("\x1b"), std::string::npos) << ::testing::PrintToString(args);
        }
    }
    // Reached even after failed checks, since the loops use only EXPECT, which carries on.
    fs::current_path(home);
    // Looks once, after all the runs, for entries marked velmo-tmp at the top level of the folder;
    // failed and successful runs alike must have cleared theirs away.
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
        EXPECT_EQ(entry.path().string().find("velmo-tmp"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace velmo
