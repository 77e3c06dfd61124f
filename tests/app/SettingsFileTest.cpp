/*
 * Runs whole TForm1 windows against a settings file on disk and checks the way from file text to
 * controls and back. A test typically writes the file, starts the form, which reads it on
 * creation, changes controls, and calls FormDestroy, which saves; then it compares the bytes or
 * starts again. The fixture's windows object supplies the screen size and the window's place and
 * collects the error boxes, so a failed load or save shows as an entry there. The table at the end
 * checks CheckSettingValue without a window.
 */
#include "app/IniFile.h"
#include "app/TForm1.h"
#include "dxf/TextEncoding.h"

#include "FormFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef __unix__
#include <signal.h>
#include <sys/resource.h>
#endif

namespace velmo {
namespace {

using testing::FormFixture;
using testing::ReadBytes;
using testing::StateOf;
using testing::WriteBytes;

class SettingsFile : public FormFixture {
protected:
    // The file has to be in place before Start, because the form reads it while it is created.
    TForm1& StartWith(const std::string& contents) {
        WriteBytes(IniPath(), contents);
        return Start();
    }
};

// Every key, each with its default value.
const std::string kAllKeysAsWritten =
    "[Form]\r\n"
    "Top=336\r\n"
    "Left=589\r\n"
    "[LT_Velmo]\r\n"
    "Kakudo=180.0\r\n"
    "Yajirusi=400.0\r\n"
    "Leader=1\r\n"
    "Kyuuseki=0\r\n"
    "AllData=1\r\n"
    "A_Hen=8.0\r\n"
    "B_Hen=10.0\r\n"
    "AutoCheck=1\r\n"
    "Jouritu=3\r\n"
    "Syakudo=3\r\n"
    "Keta1=2\r\n"
    "Keta2=4\r\n"
    "Keta3=2\r\n"
    "M_Layer=H_TEXT\r\n"
    "H_Layer=H_HEN\r\n"
    "T_Layer=H_TAKASA\r\n"
    "Nagasa=1\r\n"
    "Menseki=1\r\n"
    "Goukei=1\r\n"
    "M_Taka1=300\r\n"
    "N_Taka1=400\r\n"
    "Hankei1=500\r\n"
    "M_Taka2=400\r\n"
    "G_Taka=800\r\n"
    "Haba1=1500,3000,3000,3000,4500\r\n"
    "Haba2=1500,3000,3000,4500\r\n"
    "UseTextStyle=1\r\n"
    "SplitMethod=0\r\n"
    "ProgID=BricscadApp.AcadApplication\r\n";

TEST_F(SettingsFile, PathIsTheProgramsWithExtensionIni) {
    TForm1& f = Start();
    EXPECT_EQ(f.SettingsPath(), IniPath());
    // The path is worked out at each call, so a change of the program's path after the start shows
    // at once; a name without an extension gets .ini.
    windows.programPath = folder / "tool";
    EXPECT_EQ(f.SettingsPath(), folder / "tool.ini");
}

TEST_F(SettingsFile, FirstCloseWritesAllKeysInOrder) {
    // Without a file the window stays at its designed place, Left 589 and Top 336; it is not
    // centred as it is when a file lacks these keys.
    Start();
    form->FormDestroy(*form);
    std::string expected = kAllKeysAsWritten;
    // Without a file Edit14 keeps its designed text "400".
    expected.replace(expected.find("Yajirusi=400.0"), 14, "Yajirusi=400");
    EXPECT_EQ(ReadBytes(IniPath()), expected);
    EXPECT_TRUE(windows.errorBoxes.empty());
}

TEST_F(SettingsFile, KeyListFollowsTheWrittenOrder) {
    std::string listed;
    const char* section = "";
    // Both texts are brought to one form, headers whole and keys cut after the equals sign, such
    // as [Form] followed by Top=Left=, so that names and order are compared without values.
    for (const SettingsKey& k : SettingsKeys()) {
        if (std::string(section) != k.section) {
            section = k.section;
            listed += "[" + std::string(section) + "]\r\n";
        }
        listed += std::string(k.key) + "=";
    }
    std::string written;
    // Each line must end in CR LF: if find returned npos, end + 2 would wrap round to 1 and the
    // loop would not end.
    for (std::size_t pos = 0; pos < kAllKeysAsWritten.size();) {
        const std::size_t end = kAllKeysAsWritten.find("\r\n", pos);
        const std::string line = kAllKeysAsWritten.substr(pos, end - pos);
        written += line.front() == '[' ? line + "\r\n" : line.substr(0, line.find('=') + 1);
        pos = end + 2;
    }
    EXPECT_EQ(listed, written);
}

TEST_F(SettingsFile, SetPathAndAppliedValuesOverrideTheProgramsFile) {
    WriteBytes(IniPath(), "[LT_Velmo]\r\nKeta1=5\r\n");
    // No settings file lies beside this program path, so the 5 digits can only come from the path
    // set by hand. That path must be set before FormCreate, which does the reading.
    windows.programPath = folder / "elsewhere" / "velmo.exe";
    form = std::make_unique<TForm1>(windows);
    form->SetSettingsPath(IniPath());
    form->FormCreate(*form);
    EXPECT_EQ(form->LengthRounding().digits, 5);

    // The overrides begin with the file's contents and so still hold Keta1=5, which is why the
    // digits stay at 5 after ApplySettings.
    IniFile overrides = IniFile::Load(IniPath()).value();
    overrides.WriteString(kToolSection, "Kyuuseki", "1");
    form->ApplySettings(overrides);
    EXPECT_EQ(form->RadioGroup1.ItemIndex(), 1);
    EXPECT_EQ(form->LengthRounding().digits, 5);
}

TEST_F(SettingsFile, OnlyToolSectionCentresTheWindow) {
    // Without Left and Top the window is centred by its size of 191 by 295: (1366 - 191) / 2 gives
    // 587 and (768 - 295) / 2 gives 236.
    windows.screen = {1366, 768};
    windows.place = {0, 0, 191, 295};
    StartWith("[LT_Velmo]\r\nKakudo=90\r\n");
    EXPECT_EQ(windows.place.left, (1366 - 191) / 2);
    EXPECT_EQ(windows.place.top, (768 - 295) / 2);
    EXPECT_EQ(form->Edit13.Text(), "90");
}

TEST_F(SettingsFile, WindowLargerThanScreenCentresByIntegerDivisionTowardZero) {
    windows.screen = {100, 100};
    windows.place = {0, 0, 191, 295};
    // Each coordinate falls back by itself: Left=5 is kept and only the missing Top is centred.
    // (100 - 295) / 2 is -97.5, which integer division cuts to -97; rounding down would give -98.
    StartWith("[Form]\r\nLeft=5\r\n");
    EXPECT_EQ(windows.place.left, 5);
    EXPECT_EQ(windows.place.top, -97);
}

TEST_F(SettingsFile, StoredModePicksItsButtonAndTheFieldFollows) {
    struct Case {
        const char* stored;
        int mode;
    };
    // An integer outside 0 to 2 selects mode 0, while text that is no integer gives the default,
    // mode 1.
    for (const Case& c :
         {Case{"0", 0}, Case{"1", 1}, Case{"2", 2}, Case{"7", 0}, Case{"-1", 0}, Case{"x", 1}}) {
        TForm1& f = StartWith(std::string("[LT_Velmo]\r\nNagasa=") + c.stored +
                              "\r\nMenseki=" + c.stored + "\r\nGoukei=" + c.stored + "\r\n");
        // A button's place in its group is its mode, and the groups stand in the same order as the
        // settings below, so one index serves both.
        const std::vector<TRadioButton*> groups[] = {
            {&f.RadioButton1, &f.RadioButton2, &f.RadioButton3},
            {&f.RadioButton4, &f.RadioButton5, &f.RadioButton6},
            {&f.RadioButton7, &f.RadioButton8, &f.RadioButton9}};
        const RoundingSetting settings[] = {f.LengthRounding(), f.AreaRounding(),
                                            f.TotalRounding()};
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(settings[g].mode, c.mode) << "stored " << c.stored << ", group " << g;
            for (int b = 0; b < 3; ++b) {
                EXPECT_EQ(groups[g][static_cast<std::size_t>(b)]->Checked(), b == c.mode)
                    << "stored " << c.stored << ", group " << g << ", button " << b;
            }
        }
    }
    StartWith("[LT_Velmo]\r\nNagasa=7\r\n");
    EXPECT_EQ(form->RadioButton1.Caption(), "切捨");
    EXPECT_TRUE(form->RadioButton1.Checked());
}

TEST_F(SettingsFile, StoredMethodSetsTabCaptionAndWidthEdit) {
    struct Case {
        const char* stored;
        int item;
    };
    // Integers other than 0 select item 1; abc is no integer and gives the default 0. One of the
    // two width edits is enabled at a time, Edit11 for item 0 and Edit20 for item 1.
    for (const Case& c :
         {Case{"0", 0}, Case{"1", 1}, Case{"5", 1}, Case{"-1", 1}, Case{"abc", 0}}) {
        TForm1& f = StartWith(std::string("[LT_Velmo]\r\nKyuuseki=") + c.stored + "\r\n");
        EXPECT_EQ(f.RadioGroup1.ItemIndex(), c.item) << c.stored;
        // The three-sides method keeps the designed caption with its trailing blank.
        EXPECT_EQ(f.TabSheet2.Caption(), c.item == 1 ? " 三斜" : " ﾍﾞﾙﾓ ") << c.stored;
        EXPECT_EQ(f.Edit20.Enabled(), c.item == 1) << c.stored;
        EXPECT_EQ(f.Edit11.Enabled(), c.item == 0) << c.stored;
    }
}

TEST_F(SettingsFile, StoredSplitMethodChoosesTheRegionSplitAndIsWrittenBack) {
    struct Case {
        const char* stored;
        SplitMethod method;
    };
    // Unlike Kyuuseki, a stored 2 does not count as 1: it gives kEars and is therefore written
    // back as 0.
    for (const Case& c : {Case{"0", SplitMethod::kEars}, Case{"1", SplitMethod::kWidestAngles},
                          Case{"2", SplitMethod::kEars}, Case{"abc", SplitMethod::kEars}}) {
        SCOPED_TRACE(c.stored);
        TForm1& f = StartWith(std::string("[LT_Velmo]\r\nSplitMethod=") + c.stored + "\r\n");
        EXPECT_EQ(f.RegionSplitMethod(), c.method);
        f.FormDestroy(f);
        const std::string written = ReadBytes(IniPath());
        EXPECT_NE(written.find(c.method == SplitMethod::kWidestAngles ? "SplitMethod=1\r\n"
                                                                      : "SplitMethod=0\r\n"),
                  std::string::npos);
    }
}

TEST_F(SettingsFile, StoredProgIdNamesTheCadAndIsWrittenBack) {
    TForm1& f = StartWith("[LT_Velmo]\r\nProgID=OtherCad.Application\r\n");
    EXPECT_EQ(f.HostProgId(), "OtherCad.Application");
    f.FormDestroy(f);
    EXPECT_NE(ReadBytes(IniPath()).find("ProgID=OtherCad.Application\r\n"), std::string::npos);

    EXPECT_EQ(StartWith("[LT_Velmo]\r\nKeta1=3\r\n").HostProgId(), kDefaultHostProgId);
}

TEST_F(SettingsFile, MainTabCaptionSurvivesARestart) {
    Start();
    EXPECT_EQ(Restart().TabSheet2.Caption(), " ﾍﾞﾙﾓ ");

    // Settings applied over a window in the base-height method switch it back.
    TForm1& f = StartWith("[LT_Velmo]\r\nKyuuseki=1\r\n");
    IniFile threeSides;
    // One key in an otherwise empty IniFile is enough here; both width edits must switch along
    // with the item.
    threeSides.WriteString(kToolSection, "Kyuuseki", "0");
    f.ApplySettings(threeSides);
    EXPECT_EQ(f.RadioGroup1.ItemIndex(), 0);
    EXPECT_TRUE(f.Edit11.Enabled());
    EXPECT_FALSE(f.Edit20.Enabled());
}

TEST_F(SettingsFile, InvalidOrOutOfRangeValues) {
    // Two rules meet here. Text that is no integer gives the key's default: Top=abc centres the
    // window, Leader=yes stays on, Keta1=2.5 gives 2 digits, and the empty UseTextStyle is on. An
    // integer outside the range goes to the nearest bound: Jouritu=9 becomes 3, Syakudo=-2 becomes
    // 0 and Keta2=99 becomes 6.
    TForm1& f = StartWith(
        "[Form]\r\nTop=abc\r\nLeft=1.5\r\n"
        "[LT_Velmo]\r\n"
        "Leader=yes\r\nAllData=0\r\nAutoCheck=-3\r\n"
        "Jouritu=9\r\nSyakudo=-2\r\n"
        "Keta1=2.5\r\nKeta2=99\r\nKeta3= 5 \r\n"
        "UseTextStyle=\r\n");
    EXPECT_EQ(windows.place.left, (1920 - 191) / 2) << "invalid integer gives the default";
    EXPECT_EQ(windows.place.top, (1080 - 295) / 2);
    EXPECT_TRUE(f.CheckBox3.Checked());
    EXPECT_FALSE(f.CheckBox2.Checked());
    EXPECT_TRUE(f.CheckBox1.Checked()) << "any integer but 0 is true";
    EXPECT_TRUE(f.CheckBox4.Checked());
    EXPECT_EQ(f.UpDown5.Position(), 3);
    // The edit shows 10 to the power of the position: 3 gives 1000 here, and 0 gives 1 for Edit8
    // below.
    EXPECT_EQ(f.Edit17.Text(), "1000");
    EXPECT_EQ(f.UpDown3.Position(), 0);
    EXPECT_EQ(f.Edit8.Text(), "1");
    EXPECT_EQ(f.LengthRounding().digits, 2);
    EXPECT_EQ(f.UpDown6.Position(), 6);
    EXPECT_EQ(f.AreaRounding().digits, 6) << "the digits take the clamped position";
    EXPECT_EQ(f.Edit18.Text(), "6");
    EXPECT_EQ(f.TotalRounding().digits, 5) << "blanks around a value are not part of it";
    EXPECT_TRUE(windows.errorBoxes.empty());
}

TEST_F(SettingsFile, MissingKeysGiveDefaults) {
    TForm1& f = StartWith("[Form]\r\nTop=10\r\nLeft=20\r\n[LT_Velmo]\r\nLeader=0\r\n");
    EXPECT_EQ(windows.place.left, 20);
    EXPECT_EQ(windows.place.top, 10);
    EXPECT_EQ(f.Edit14.Text(), "400.0") << "the default differs from the designed text";
    EXPECT_FALSE(f.Edit14.Enabled());
    EXPECT_EQ(f.Edit13.Text(), "180.0");
    EXPECT_EQ(f.Edit11.Text(), "1500,3000,3000,3000,4500");
    EXPECT_EQ(f.Edit19.Text(), "H_TAKASA");
}

TEST_F(SettingsFile, RestartRestoresEveryControl) {
    TForm1& f = Start();
    windows.MoveWindow(12, -30);
    f.Edit13.EditText("90.5");
    // Typed before CheckBox3 is clicked, because turning the leader off disables Edit14.
    f.Edit14.EditText("250");
    f.CheckBox3.Click();
    f.RadioGroup1.ClickItem(1);
    f.CheckBox2.Click();
    f.Edit1.EditText("3.5");
    f.Edit2.EditText("4.25");
    f.CheckBox1.Click();
    f.UpDown5.ClickDown();
    f.UpDown5.ClickDown();
    f.UpDown3.ClickDown();
    f.UpDown2.ClickUp();
    f.UpDown6.ClickDown();
    f.UpDown1.ClickUp();
    f.Edit12.EditText("文字層");
    // Outer blanks and quotes stored bare would be stripped on reading, so these two texts test
    // the quoting done on saving.
    f.Edit15.EditText(" blanks ");
    f.Edit19.EditText("\"quoted\"");
    f.RadioButton3.Click();
    f.RadioButton4.Click();
    f.RadioButton9.Click();
    f.Edit3.EditText("250");
    f.Edit5.EditText("350");
    f.Edit6.EditText("ﾍﾞﾙﾓ");
    f.Edit9.EditText("");
    f.Edit10.EditText("700");
    // Item 1 was chosen above, so Edit11 is disabled and its text is set directly; a disabled
    // edit's value still has to be saved.
    f.Edit11.SetText("1,2,3,4,5");
    f.Edit20.EditText("1,2,3,4");
    f.CheckBox4.SetChecked(false);
    const auto before = StateOf(f, windows);

    Restart();
    EXPECT_EQ(StateOf(*form, windows), before);
    EXPECT_EQ(form->TabSheet2.Caption(), " 三斜");
    // Two clicks down take UpDown5 from 3 to 1, shown as 10; one click takes UpDown3 from 3 to 2,
    // shown as 100.
    EXPECT_EQ(form->Edit17.Text(), "10");
    EXPECT_EQ(form->Edit8.Text(), "100");
    EXPECT_EQ(form->LengthRounding().mode, 2);
    EXPECT_TRUE(windows.errorBoxes.empty());
}

TEST_F(SettingsFile, OtherLinesAreKeptByteForByte) {
    const std::string original =
        "; written by hand\r\n"
        "[Other]\n"
        "Top=1\n"
        "\n"
        "[Form]\r\n"
        "Top = 100\r\n"
        "Left=200\r\n"
        "Monitor=2\r\n"
        "\r\n"
        "[LT_Velmo]\r\n"
        "Kakudo=45.0\r\n"
        "Unknown=keep me\r\n"
        "; trailing comment\r\n"
        "[Last]\r\n"
        "x=y";
    StartWith(original);
    form->Edit13.EditText("30.0");
    form->FormDestroy(*form);
    const std::string saved = ReadBytes(IniPath());

    // Only the edited Kakudo value and the keys the file lacked may differ. The blanks in Top =
    // 100, the bare line feeds and the missing line end after x=y have to stay.
    std::string expected = original;
    expected.replace(expected.find("Kakudo=45.0"), 11, "Kakudo=30.0");
    // The keys from Yajirusi on are missing from the original; they come in their written order
    // after the section's last key line, before the trailing comment.
    const std::string added = kAllKeysAsWritten.substr(kAllKeysAsWritten.find("Yajirusi"));
    expected.insert(expected.find("; trailing comment"), added);
    EXPECT_EQ(saved, expected);
}

TEST_F(SettingsFile, FileWithAllKeysIsRewrittenIdentically) {
    // A value rebuilt from a number, such as 180 for 180.0, or a changed order would show here.
    StartWith(kAllKeysAsWritten);
    form->FormDestroy(*form);
    EXPECT_EQ(ReadBytes(IniPath()), kAllKeysAsWritten);
}

TEST_F(SettingsFile, Cp932FileStaysCp932) {
    // "; 求積" and M_Layer=文字 in CP932.
    const std::string original = "; \x8B\x81\x90\xCF\r\n[LT_Velmo]\r\nM_Layer=\x95\xB6\x8E\x9A\r\n";
    TForm1& f = StartWith(original);
    EXPECT_EQ(f.Edit12.Text(), "文字");
    f.Edit15.EditText("辺ﾍﾞﾙﾓ");
    f.FormDestroy(f);

    const std::string saved = ReadBytes(IniPath());
    // Added keys must take the file's encoding: UTF-8 text among CP932 bytes would leave a file
    // that reads wrongly in either.
    EXPECT_FALSE(dxf::IsValidUtf8(saved));
    EXPECT_TRUE(saved.starts_with(original.substr(0, original.size() - 2)));
    EXPECT_NE(saved.find("H_Layer=\x95\xD3\xCD\xDE\xD9\xD3\r\n"), std::string::npos);
    const IniFile back = IniFile::FromBytes(saved);
    EXPECT_EQ(back.Encoding(), IniEncoding::Cp932);
    EXPECT_EQ(back.ReadString("LT_Velmo", "M_Layer"), "文字");
    EXPECT_EQ(back.ReadString("LT_Velmo", "H_Layer"), "辺ﾍﾞﾙﾓ");
}

TEST_F(SettingsFile, Cp932FileRefusesAValueItCannotHold) {
    const std::string original = "[LT_Velmo]\r\nM_Layer=\x95\xB6\x8E\x9A\r\n";
    TForm1& f = StartWith(original);
    // This Hangul syllable has no CP932 code. FormDestroy reports the failure in an error box
    // instead of throwing, and the whole file stays as it was, the other keys included.
    f.Edit12.EditText("층");
    f.FormDestroy(f);
    EXPECT_EQ(ReadBytes(IniPath()), original);
    ASSERT_EQ(windows.errorBoxes.size(), 1u);
    EXPECT_NE(windows.errorBoxes[0].find("設定ファイルを保存できません"), std::string::npos);
    EXPECT_NE(windows.errorBoxes[0].find("M_Layer"), std::string::npos) << windows.errorBoxes[0];
}

TEST_F(SettingsFile, ByteOrderMarkIsKept) {
    TForm1& f = StartWith("\xEF\xBB\xBF[LT_Velmo]\r\nM_Layer=文字\r\n");
    EXPECT_EQ(f.Edit12.Text(), "文字");
    f.FormDestroy(f);
    const std::string saved = ReadBytes(IniPath());
    EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF[LT_Velmo]\r\nM_Layer=文字\r\n"));
    // Searching from 1 skips the mark at the start, so a second one added by the save would be
    // found.
    EXPECT_EQ(saved.find("\xEF\xBB\xBF", 1), std::string::npos);
}

TEST_F(SettingsFile, NewFileIsUtf8WithoutMark) {
    TForm1& f = Start();
    f.Edit12.EditText("文字");
    f.FormDestroy(f);
    const std::string saved = ReadBytes(IniPath());
    EXPECT_TRUE(saved.starts_with("[Form]"));
    EXPECT_NE(saved.find("M_Layer=文字\r\n"), std::string::npos);
}

TEST_F(SettingsFile, UndecodableFileIsReportedAndNeverOverwritten) {
    // 81 is a CP932 lead byte followed here by CR, so the file is neither valid UTF-8 nor valid
    // CP932.
    const std::string original = "[LT_Velmo]\r\nKakudo=\x81\r\n";
    TForm1& f = StartWith(original);
    ASSERT_EQ(windows.errorBoxes.size(), 1u);
    EXPECT_NE(windows.errorBoxes[0].find("設定ファイルを読めません"), std::string::npos);
    EXPECT_EQ(f.Edit13.Text(), "180.0");
    EXPECT_EQ(windows.place.left, 589) << "a file not read leaves the designed place";
    // The save on close must fail too, with a second box: writing now would replace the user's
    // unread file with values that do not come from it.
    f.FormDestroy(f);
    EXPECT_EQ(windows.errorBoxes.size(), 2u);
    EXPECT_EQ(ReadBytes(IniPath()), original);
}

TEST_F(SettingsFile, LineBreakInAnEditIsRefusedNotInjected) {
    TForm1& f = StartWith(kAllKeysAsWritten);
    // Written as it stands, this text would add a header and a Top line to the file. The save is
    // refused as a whole and reported once.
    f.Edit12.SetText("H_TEXT\r\n[Form]\r\nTop=-9999");
    f.FormDestroy(f);
    EXPECT_EQ(ReadBytes(IniPath()), kAllKeysAsWritten);
    EXPECT_EQ(windows.errorBoxes.size(), 1u);
}

#ifdef __unix__
TEST_F(SettingsFile, UnwritableFileIsReportedAndTheOldOneKept) {
    TForm1& f = StartWith(kAllKeysAsWritten);
    // The change makes the new contents differ from the old, so an overwrite could not pass
    // unseen.
    f.Edit13.EditText("12.0");

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    tight.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    // The result is kept in a variable so that the limit and the signal handler are restored
    // before any check can fail and print.
    const bool written = f.SaveSettings();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(IniPath()), kAllKeysAsWritten);
    ASSERT_EQ(windows.errorBoxes.size(), 1u);
    EXPECT_NE(windows.errorBoxes[0].find("設定ファイルを保存できません"), std::string::npos);
    EXPECT_NE(windows.errorBoxes[0].find("velmo.ini"), std::string::npos);
}
#endif

TEST_F(SettingsFile, SavingCreatesTheMissingFolders) {
    TForm1& f = Start();
    const std::filesystem::path nested = folder / "config" / "velmo" / "velmo.ini";
    // The path is changed after the start, so only the save uses it; the folders config and velmo
    // do not exist yet.
    f.SetSettingsPath(nested);
    f.FormDestroy(f);
    EXPECT_TRUE(windows.errorBoxes.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(nested));
}

TEST_F(SettingsFile, FolderInPlaceOfTheFileIsReported) {
    std::filesystem::create_directory(IniPath());
    TForm1& f = Start();
    // A folder at the path is an error when reading at the start, unlike a missing file, and again
    // when saving at the close.
    EXPECT_EQ(windows.errorBoxes.size(), 1u);
    f.FormDestroy(f);
    EXPECT_EQ(windows.errorBoxes.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(IniPath()));
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

// Values that come from outside the window, checked against their key's type and range.
TEST(SettingValue, IsCheckedAgainstItsKey) {
    struct Case {
        const char* key;
        std::string value;
        bool fits;
    };
    // The check refuses what loading a file would adapt: Kyuuseki=2 fails here, while a stored 5
    // is loaded as item 1. 1e999 is too large for a double. Haba1 takes five widths and Haba2
    // four. The last ProgID has 40 characters, one more than the 39 that COM allows.
    const Case cases[] = {
        {"Keta1", "3", true},
        {"Keta1", "7", false},
        {"Keta1", "-1", false},
        {"Keta1", "2.5", false},
        {"Syakudo", "4", false},
        {"Nagasa", "2", true},
        {"Kyuuseki", "1", true},
        {"Kyuuseki", "2", false},
        {"Leader", "0", true},
        {"Leader", "yes", false},
        {"Top", "-300", true},
        {"Top", "99999999999", false},
        {"M_Taka1", "300", true},
        {"M_Taka1", "abc", false},
        {"M_Taka1", "0", false},
        {"M_Taka1", "nan", false},
        {"M_Taka1", "inf", false},
        {"M_Taka1", "1e999", false},
        {"Yajirusi", "0", true},
        {"Yajirusi", "-400", false},
        {"Kakudo", "-90", true},
        {"M_Layer", "求積", true},
        {"M_Layer", "", false},
        {"M_Layer", "a*b", false},
        {"M_Layer", "a\nb", false},
        {"M_Layer", "a\rb", false},
        {"M_Layer", "\x96\xca\x90\xcf", false},  // 面積 in CP932
        {"M_Layer", "a\x1b[31m", false},
        {"Haba1", "1500,3000,3000,3000,4500", true},
        {"Haba1", "1500,3000,3000,4500", false},
        {"Haba2", "1500,3000,3000,4500", true},
        {"Haba2", "1500,x,3000,4500", false},
        {"ProgID", "BricscadApp.AcadApplication", true},
        {"ProgID", "AutoCAD.Application.24", true},
        {"ProgID", "", false},
        {"ProgID", "1Cad.Application", false},
        {"ProgID", "Cad Application", false},
        {"ProgID", "Cad_App.Application", false},
        {"ProgID", "A234567890123456789012345678901234567890", false},
    };
    for (const Case& c : cases) {
        // The iterators come from separate calls, so SettingsKeys must return a reference to one
        // list; those of two copies could not be compared.
        const auto key =
            std::find_if(SettingsKeys().begin(), SettingsKeys().end(),
                         [&](const SettingsKey& k) { return k.key == std::string(c.key); });
        ASSERT_NE(key, SettingsKeys().end()) << c.key;
        // An empty result means that the value fits.
        const std::optional<std::string> problem = CheckSettingValue(*key, c.value);
        EXPECT_EQ(!problem.has_value(), c.fits) << c.key << "=" << c.value;
    }
}

}  // namespace
}  // namespace velmo
