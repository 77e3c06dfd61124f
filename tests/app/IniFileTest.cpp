/*
 * Checks how INI text is read, edited and put on disk. The IniRead, IniWrite and IniEncoding tests
 * stay in memory: FromBytes parses, ReadString and WriteString look up or change lines, and
 * ToBytes returns the bytes for an exact comparison. The IniSave tests use a file in a temporary
 * folder and expect a save to replace it as a whole or leave the old contents. Those that need
 * size limits, permissions or symbolic links are built on Unix only.
 */
#include "dxf/AtomicFile.h"
#include "app/IniFile.h"
#include "app/NumberText.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#ifdef __unix__
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmo {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// The whole text must be an optional sign and ASCII digits within the range of int; otherwise the
// result is empty rather than partial or clamped. So 1e3 does not give 1, and 2147483648, one
// above the largest int, does not give 2147483647.
TEST(ParseInteger, AcceptsSignedDecimalIntegersOnly) {
    struct Case {
        const char* text;
        std::optional<int> expected;
    };
    for (const Case& c :
         {Case{"0", 0}, Case{"7", 7}, Case{"-12", -12}, Case{"+3", 3}, Case{"007", 7},
          Case{"2147483647", 2147483647}, Case{"-2147483648", -2147483647 - 1},
          Case{"2147483648", std::nullopt}, Case{"", std::nullopt}, Case{"-", std::nullopt},
          Case{"1.0", std::nullopt}, Case{"0x10", std::nullopt}, Case{"$10", std::nullopt},
          Case{"1e3", std::nullopt}, Case{"1 2", std::nullopt}, Case{" 1", std::nullopt},
          Case{"+-1", std::nullopt}, Case{"１", std::nullopt},
          Case{"99999999999999999999", std::nullopt}}) {
        EXPECT_EQ(ParseInteger(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(IniRead, NamesIgnoreCaseAndValuesLoseBlanksAndQuotes) {
    // The first match wins: TOP = 12 hides the later Top=99, and the second [Form] section is not
    // searched, so its Left=7 is not found. A value starts after the first equals sign, which
    // leaves 90=x whole.
    const IniFile file = IniFile::FromBytes(
        "top=1\r\n"
        "[form]\r\n"
        "  TOP = 12 \r\n"
        "Top=99\r\n"
        "; Left=5\r\n"
        "#Left=6\r\n"
        "Quoted=\" spaced \"\r\n"
        "Single='x'\r\n"
        "Half=\"open\r\n"
        "Empty=\r\n"
        "NoEquals\r\n"
        "[ LT_Velmo ]\r\n"
        "Kakudo=90=x\r\n"
        "[Form]\r\n"
        "Left=7\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    // An empty value and a missing key differ: Empty= gives an empty string, NoEquals gives
    // nothing. Quotes go only as a pair, so Half keeps its single one.
    for (const Case& c : {Case{"Form", "Top", "12"}, Case{"FORM", "top", "12"},
                          Case{"Form", "Left", std::nullopt}, Case{"Form", "Quoted", " spaced "},
                          Case{"Form", "Single", "x"}, Case{"Form", "Half", "\"open"},
                          Case{"Form", "Empty", ""}, Case{"Form", "NoEquals", std::nullopt},
                          Case{"lt_velmo", "Kakudo", "90=x"}, Case{"Other", "Top", std::nullopt}}) {
        EXPECT_EQ(file.ReadString(c.section, c.key), c.expected)
            << "[" << c.section << "] " << c.key;
    }
}

TEST(IniWrite, ChangesOnlyTheLinesOfTheWrittenKeys) {
    // Mixed line ends and a last line without one show that untouched lines stay as they are,
    // while Yajirusi must gain a line end before Leader can follow it.
    const std::string original =
        "; settings\r\n"
        "[Other]\n"
        "Top=1\n"
        "\n"
        "[Form]\r\n"
        "top = 10\r\n"
        "Unknown=x\r\n"
        "\r\n"
        "[LT_Velmo]\r\n"
        "Kakudo=\"180.0\"\r\n"
        "Yajirusi=400.0";
    IniFile file = IniFile::FromBytes(original);
    file.WriteString("Form", "Top", "20");
    // A new key goes after the section's last key, before the blank line that sets off the next
    // section.
    file.WriteString("Form", "Left", "30");
    file.WriteString("LT_Velmo", "Kakudo", "180.0");
    file.WriteString("LT_Velmo", "Leader", "1");
    file.WriteString("New", "Key", "v");
    EXPECT_EQ(file.ToBytes(),
              "; settings\r\n"
              "[Other]\n"
              "Top=1\n"
              "\n"
              "[Form]\r\n"
              "top = 20\r\n"
              "Unknown=x\r\n"
              "Left=30\r\n"
              "\r\n"
              "[LT_Velmo]\r\n"
              "Kakudo=\"180.0\"\r\n"
              "Yajirusi=400.0\r\n"
              "Leader=1\r\n"
              "[New]\r\n"
              "Key=v\r\n");
}

TEST(IniWrite, NewLinesFollowTheFilesLineEnd) {
    IniFile lf = IniFile::FromBytes("[Form]\nTop=1\n");
    lf.WriteString("Form", "Left", "2");
    EXPECT_EQ(lf.ToBytes(), "[Form]\nTop=1\nLeft=2\n");

    IniFile fresh;
    fresh.WriteString("Form", "Top", "1");
    EXPECT_EQ(fresh.ToBytes(), "[Form]\r\nTop=1\r\n");

    IniFile headerOnly = IniFile::FromBytes("[Form]");
    headerOnly.WriteString("Form", "Top", "1");
    EXPECT_EQ(headerOnly.ToBytes(), "[Form]\r\nTop=1\r\n");
}

TEST(IniWrite, AnyValueReadsBackAsWritten) {
    for (const char* value : {"", " lead", "trail ", "\"quoted\"", "'single'", "\"half", "a\"b\"",
                              "x=y", "; not a comment", "[not a section]", "全ﾃﾞｰﾀｰ", "\t"}) {
        IniFile file;
        file.WriteString("S", "Key", value);
        // Reading strips outer blanks and paired quotes, so such values have to be stored in a
        // form that survives this. Parsing the bytes again tests that stored form and not what the
        // object holds in memory.
        const IniFile back = IniFile::FromBytes(file.ToBytes());
        EXPECT_EQ(back.ReadString("S", "Key"), std::optional<std::string>(value))
            << "value \"" << value << "\"";
    }
}

TEST(IniWrite, RefusesWhatCouldNotBeReadBack) {
    // Most of these texts would change the structure when parsed again: a line break starts
    // another line, an equals sign in the key moves the split, a ] ends the header early.
    IniFile file = IniFile::FromBytes("[S]\r\nKey=old\r\n");
    EXPECT_THROW(file.WriteString("S", "Key", "two\r\nlines"), IniError);
    // The length 5 is needed because a string built from the pointer alone would stop at the NUL.
    EXPECT_THROW(file.WriteString("S", "Key", std::string("nul\0x", 5)), IniError);
    EXPECT_THROW(file.WriteString("S", "A=B", "v"), IniError);
    EXPECT_THROW(file.WriteString("S]", "Key", "v"), IniError);
    EXPECT_THROW(file.WriteString("S", "Key", "\xff"), IniError);
    EXPECT_EQ(file.ToBytes(), "[S]\r\nKey=old\r\n");
}

TEST(IniEncoding, DetectedFromTheBytes) {
    EXPECT_EQ(IniFile::FromBytes("[S]\r\nK=v\r\n").Encoding(), IniEncoding::Utf8);
    EXPECT_EQ(IniFile::FromBytes("\xEF\xBB\xBF[S]\r\nK=v\r\n").Encoding(),
              IniEncoding::Utf8WithBom);
    // 95 cannot start a UTF-8 character, so these bytes are read as CP932. After a byte order mark
    // such bytes are an error, since the mark settles the encoding. A lone 81 is a CP932 lead byte
    // without its second byte and fits neither.
    EXPECT_EQ(IniFile::FromBytes("[S]\r\nK=\x95\xB6\x8E\x9A\r\n").Encoding(), IniEncoding::Cp932);
    EXPECT_THROW(IniFile::FromBytes("\xEF\xBB\xBF[S]\r\nK=\x95\xB6\r\n"), IniError);
    EXPECT_THROW(IniFile::FromBytes("[S]\r\nK=\x81\r\n"), IniError);
}

TEST(IniEncoding, BomIsKept) {
    IniFile file = IniFile::FromBytes("\xEF\xBB\xBF[S]\r\nK=v\r\n");
    EXPECT_EQ(file.ReadString("S", "K"), "v");
    file.WriteString("S", "K", "文字");
    EXPECT_EQ(file.ToBytes(), "\xEF\xBB\xBF[S]\r\nK=文字\r\n");
}

TEST(IniEncoding, Cp932FileIsReadAndWrittenInCp932) {
    // "; 設定" (a comment), a layer "文字", and a value whose second byte is 0x5C ("表").
    const std::string original =
        "; \x90\xDD\x92\xE8\r\n"
        "[LT_Velmo]\r\n"
        "M_Layer=\x95\xB6\x8E\x9A\r\n"
        "Other=\x95\x5C\r\n";
    IniFile file = IniFile::FromBytes(original);
    ASSERT_EQ(file.Encoding(), IniEncoding::Cp932);
    EXPECT_EQ(file.ReadString("LT_Velmo", "M_Layer"), "文字");
    EXPECT_EQ(file.ReadString("LT_Velmo", "Other"), "表");
    EXPECT_EQ(file.ToBytes(), original);

    // Values are passed in as UTF-8 whatever the file holds. Here each half-width kana becomes one
    // byte, CD DE D9 D3, and ① becomes 87 40.
    file.WriteString("LT_Velmo", "M_Layer", "ﾍﾞﾙﾓ①");
    file.WriteString("LT_Velmo", "T_Layer", "高さ");
    EXPECT_EQ(file.ToBytes(),
              "; \x90\xDD\x92\xE8\r\n"
              "[LT_Velmo]\r\n"
              "M_Layer=\xCD\xDE\xD9\xD3\x87\x40\r\n"
              "Other=\x95\x5C\r\n"
              "T_Layer=\x8D\x82\x82\xB3\r\n");
}

TEST(IniEncoding, ValueCp932CannotHoldIsRefusedNamingKeyAndCharacter) {
    IniFile file = IniFile::FromBytes("[S]\r\nK=\x95\xB6\r\n");
    // These four bytes are valid UTF-8 for U+1F600, so WriteString takes them; the failure comes
    // when ToBytes converts to CP932. A caller has to expect IniError from both.
    file.WriteString("S", "M_Layer", "layer\xF0\x9F\x98\x80");
    try {
        file.ToBytes();
        FAIL() << "a character outside CP932 was written";
    } catch (const IniError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("M_Layer"), std::string::npos) << message;
        EXPECT_NE(message.find("U+1F600"), std::string::npos) << message;
    }
}

class IniSave : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path target = folder / "velmo.ini";
    const std::string old = "[Form]\r\nTop=1\r\n";

    void SetUp() override { WriteBytes(target, old); }

    bool OnlyTargetInFolder() const {
        int entries = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(folder.path())) {
            ++entries;
        }
        return entries == 1;
    }
};

TEST_F(IniSave, ReplacesTheFileAndLeavesNoTemporaryFile) {
    IniFile file = *IniFile::Load(target);
    file.WriteString("Form", "Top", "2");
    file.Save(target);
    EXPECT_EQ(ReadBytes(target), "[Form]\r\nTop=2\r\n");
    EXPECT_TRUE(OnlyTargetInFolder());
}

TEST_F(IniSave, MissingFileLoadsAsNothingAndFolderAsError) {
    // A missing file is an ordinary result, an empty optional; a folder at the path throws.
    EXPECT_FALSE(IniFile::Load(folder / "missing.ini").has_value());
    std::filesystem::create_directory(folder / "folder.ini");
    EXPECT_THROW(IniFile::Load(folder / "folder.ini"), IniError);
}

#ifdef __unix__
TEST_F(IniSave, FailedWriteKeepsTheOldFile) {
    // A file size limit makes every write beyond a few bytes fail, also for root.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, which by default ends the process; ignored, the write
    // returns an error instead.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // Only the soft limit is lowered, so an unprivileged process can raise it again.
    tight.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    EXPECT_THROW(dxf::WriteFileAtomically(target, "[Form]\r\nTop=2\r\nLeft=3\r\n"), std::system_error);
    // The limit covers the whole process, so it goes back before anything else is written.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadBytes(target), old);
    EXPECT_TRUE(OnlyTargetInFolder()) << "the temporary file was left behind";
}

TEST_F(IniSave, ReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    }
    // The target itself stays writable; without write permission on the folder no new file can be
    // created beside it, and that is the failure expected here.
    std::filesystem::permissions(
        folder.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_THROW(dxf::WriteFileAtomically(target, "new"), std::system_error);
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadBytes(target), old);
}

TEST_F(IniSave, SymbolicLinkStaysAndItsTargetIsReplaced) {
    const auto link = folder / "link.ini";
    std::filesystem::create_symlink(target, link);
    ::chmod(target.c_str(), 0640);
    // A rename onto the link's own path would put a plain file in place of the link, so the write
    // has to go to the file it points to.
    dxf::WriteFileAtomically(link, "new");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "permissions carried over";
}
#endif

}  // namespace
}  // namespace velmo
