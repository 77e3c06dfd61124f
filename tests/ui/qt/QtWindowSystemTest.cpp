// Message boxes, the window's place and the settings file's place of the desktop program.

#include "app/IniFile.h"
#include "app/TForm1.h"
#include "ui/qt/QtWindowSystem.h"
#include "ui/qt/SettingsPlace.h"
#include "ui/qt/ToolWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmo::qt {
namespace {

// Checks how message boxes are built and answered, how the tool window's place survives a restart,
// and where the settings file is put. The answer table is tested without a box, then through a
// subclass that replaces the blocking Exec with scripted buttons, then once with a real modal box
// closed by a timer. The window's place goes from the window system through the form into the
// settings file and back. SettingsPlace gets its folders as arguments, so those tests do not touch
// the environment.
TEST(MessageBoxAnswer, ButtonPressedOrBoxClosed) {
    struct Case {
        MessageButtons buttons;
        QMessageBox::StandardButton pressed;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {MessageButtons::Ok, QMessageBox::Ok, MessageAnswer::Ok},
        {MessageButtons::Ok, QMessageBox::NoButton, MessageAnswer::Ok},
        {MessageButtons::OkCancel, QMessageBox::Ok, MessageAnswer::Ok},
        {MessageButtons::OkCancel, QMessageBox::Cancel, MessageAnswer::Cancel},
        {MessageButtons::OkCancel, QMessageBox::NoButton, MessageAnswer::Cancel},
        {MessageButtons::YesNo, QMessageBox::Yes, MessageAnswer::Yes},
        {MessageButtons::YesNo, QMessageBox::No, MessageAnswer::No},
        {MessageButtons::YesNo, QMessageBox::NoButton, MessageAnswer::No},
        {MessageButtons::YesNo, QMessageBox::Cancel, MessageAnswer::No},  // not offered
        {MessageButtons::YesNoCancel, QMessageBox::Yes, MessageAnswer::Yes},
        {MessageButtons::YesNoCancel, QMessageBox::No, MessageAnswer::No},
        {MessageButtons::YesNoCancel, QMessageBox::Cancel, MessageAnswer::Cancel},
        {MessageButtons::YesNoCancel, QMessageBox::NoButton, MessageAnswer::Cancel},
    };
    for (const Case& c : cases) {
        // Puts both values into one number for the failure message, since the cases have no names.
        SCOPED_TRACE(static_cast<int>(c.buttons) * 100 + static_cast<int>(c.pressed));
        EXPECT_EQ(AnswerOf(c.buttons, c.pressed), c.answer);
    }
}

// Answers each box with the next scripted button and keeps what the box looked like.
class ScriptedWindowSystem : public QtWindowSystem {
public:
    // Copies of what the box held, because the box itself belongs to the caller and may be gone
    // when the test looks.
    struct Shown {
        QString title, text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    // Needs one entry for each box the test will cause, in the order they appear.
    std::deque<QMessageBox::StandardButton> script;
    std::vector<Shown> shown;

protected:
    // Takes the place of showing the box, so nothing blocks. The properties are recorded first,
    // then the next button is taken; an empty script would make front() undefined.
    QMessageBox::StandardButton Exec(QMessageBox& box) override {
        shown.push_back({box.windowTitle(), box.text(), box.icon(), box.standardButtons(),
                         box.standardButton(box.defaultButton())});
        const QMessageBox::StandardButton answer = script.front();
        script.pop_front();
        return answer;
    }
};

TEST(QtWindowSystem, MessageBoxShowsTheCommandsCaptionTextButtonsAndIcon) {
    ScriptedWindowSystem windows;
    windows.script = {QMessageBox::No, QMessageBox::Ok};
    EXPECT_EQ(windows.ShowMessageBox("IJ_Velmo", "戻しますか？", MessageButtons::YesNo,
                                     MessageIcon::Question),
              MessageAnswer::No);
    EXPECT_EQ(windows.ShowMessageBox("Acad_Velmo", "三角形ではありません", MessageButtons::Ok,
                                     MessageIcon::Warning),
              MessageAnswer::Ok);
    ASSERT_EQ(windows.shown.size(), 2u);
    EXPECT_EQ(windows.shown[0].title, QStringLiteral("IJ_Velmo"));
    EXPECT_EQ(windows.shown[0].text, QStringLiteral("戻しますか？"));
    EXPECT_EQ(windows.shown[0].icon, QMessageBox::Question);
    EXPECT_EQ(windows.shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The test does not ask for a default button, so this fixes Yes as the default of a Yes/No
    // box.
    EXPECT_EQ(windows.shown[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(windows.shown[1].icon, QMessageBox::Warning);
    EXPECT_EQ(windows.shown[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(QtWindowSystem, ErrorBoxIsTitledWithTheApplicationsTitle) {
    ScriptedWindowSystem windows;
    windows.script = {QMessageBox::Ok};
    windows.ShowErrorBox("設定ファイルを読めません。");
    ASSERT_EQ(windows.shown.size(), 1u);
    EXPECT_EQ(windows.shown[0].title, QStringLiteral("Vodo_Velmo 2023"));
    EXPECT_EQ(windows.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(windows.shown[0].text, QStringLiteral("設定ファイルを読めません。"));
}

TEST(QtWindowSystem, RealBoxAnswersTheButtonTheUserPresses) {
    QtWindowSystem windows;
    // Started before the box, because ShowMessageBox blocks. The timer fires inside the box's own
    // event loop, when the box is the active modal widget, and the click ends that loop.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(windows.ShowMessageBox("Acad_Velmo", "text", MessageButtons::YesNoCancel,
                                     MessageIcon::Question),
              MessageAnswer::Cancel);
}

// The window's place goes into the settings file when the form is destroyed and comes back when
// the next one is created.
TEST(QtWindowSystem, WindowPlaceIsSavedOnCloseAndRestoredAtStart) {
    QTemporaryDir folder;
    const std::filesystem::path ini = std::filesystem::path(folder.path().toStdString()) / "v.ini";
    {
        // The block destroys the first window, form and window system before the second set is
        // made, as at a restart.
        QtWindowSystem windows;
        TForm1 form(windows);
        // Set before FormCreate, which reads the saved place from this file.
        form.SetSettingsPath(ini);
        ToolWindow view(form, nullptr);
        windows.SetToolWindow(&view);
        form.FormCreate(form);
        // No settings file exists yet, so the window opens at its designed position.
        EXPECT_EQ(view.pos(), QPoint(TForm1::kDesignedLeft, TForm1::kDesignedTop));
        windows.MoveWindow(120, 80);
        EXPECT_EQ(windows.ReadWindowPlace().left, 120);
        EXPECT_EQ(windows.ReadWindowPlace().top, 80);
        form.FormDestroy(form);
    }
    const auto file = IniFile::Load(ini);
    ASSERT_TRUE(file.has_value());
    // This window is not moved by the test, so (120, 80) can come only from the file.
    QtWindowSystem windows;
    TForm1 form(windows);
    form.SetSettingsPath(ini);
    ToolWindow view(form, nullptr);
    windows.SetToolWindow(&view);
    form.FormCreate(form);
    EXPECT_EQ(view.pos(), QPoint(120, 80));
}

class SettingsPlaceTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    // The order of the members matters: root is built from temp, and program and missing from
    // root. Neither folder exists until a test creates it.
    std::filesystem::path root{temp.path().toStdString()};
    std::filesystem::path program = root / "bin";
    std::filesystem::path missing = root / "no-such-folder";
};

TEST_F(SettingsPlaceTest, BesideTheProgramWhenItsFolderIsWritable) {
    std::filesystem::create_directory(program);
    // The program's own folder wins although a configuration folder and a home are both given.
    EXPECT_EQ(SettingsPlace(program, "/cfg", "/home/u"), program / "velmo.ini");
}

TEST_F(SettingsPlaceTest, UnderTheUsersConfigurationOtherwise) {
    struct Case {
        const char* xdg;
        const char* home;
        std::filesystem::path expected;
    };
    // An absolute configuration path is used as it is. Unset, empty or relative, it gives way to
    // .config under the home; with no home either, the file stays beside the program even though
    // that folder cannot be written.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/velmo/velmo.ini"},
        {nullptr, "/home/u", "/home/u/.config/velmo/velmo.ini"},
        {"", "/home/u", "/home/u/.config/velmo/velmo.ini"},
        {"relative/cfg", "/home/u", "/home/u/.config/velmo/velmo.ini"},
        {nullptr, nullptr, missing / "velmo.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(SettingsPlace(missing, c.xdg, c.home), c.expected);
    }
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next line asks about it.
    std::ofstream(root / "file") << "x";
    EXPECT_EQ(SettingsPlace(root / "file", "/cfg", nullptr), "/cfg/velmo/velmo.ini")
        << "a file is no folder";
}

#ifdef __unix__
TEST_F(SettingsPlaceTest, ReadOnlyProgramFolder) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write into any folder";
    }
    std::filesystem::create_directory(program);
    // Read and execute without write: the folder can be entered, but no file can be created in it.
    std::filesystem::permissions(
        program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(SettingsPlace(program, "/cfg", "/home/u"), "/cfg/velmo/velmo.ini");
    // Gives the rights back, so that the temporary folder can be removed.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}
#endif

}  // namespace
}  // namespace velmo::qt
