#pragma once

// The desktop program on a copy of the example parcel, offscreen: its windows with a
// recording window system (message boxes answered from a script, never waiting for a user) and
// the settings file in a temporary folder. Prompts are answered by steps run as each prompt
// begins; a prompt without a step left is cancelled and noted, so that no test waits forever.

#include "app/RecordingWindowSystem.h"
#include "dxf/DxfWriter.h"
#include "tests/app/TempFolder.h"
#include "ui/qt/GuiSession.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmo::qt::testing {

using velmo::testing::ReadBytes;
using velmo::testing::TempFolder;
using velmo::testing::WriteBytes;

// Inside the parcel: the point the example script gives `velmo auto`.
inline constexpr embedded::PlanePoint kInsideLot{10000.0, 10000.0};

class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        drawing_ = folder_ / "parcel.dxf";
        std::filesystem::copy_file(
            std::filesystem::path(VELMO_SOURCE_DIR) / "examples" / "parcel.dxf", drawing_);
        windows_.programPath = folder_ / "velmo-gui";
        session_ = std::make_unique<GuiSession>(GuiOptions{&windows_, folder_ / "velmo-gui.ini"});
        Window().resize(900, 640);
        Window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
        ASSERT_TRUE(Window().Open(drawing_));
        QObject::connect(&session_->Input(), &InteractiveInput::WaitingChanged, &Window(),
                         [this] { PromptBegan(); });
    }

    void TearDown() override {
        EXPECT_TRUE(unexpectedPrompts_.empty())
            << "unanswered prompt: " << unexpectedPrompts_.front();
        // Whatever is left unsaved is dropped without a question.
        windows_.answers.clear();
        session_.reset();
    }

public:
    DrawingWindow& Window() { return session_->Window(); }
    DrawingCanvas& Canvas() { return Window().Canvas(); }
    TForm1& Form() { return session_->Form(); }
    embedded::EmbeddedHost& Host() { return session_->Host(); }
    DocumentPtr Doc() { return Host().ConnectApplication()->FetchActiveDrawing(); }

    // Steps for the coming prompts, one each, in order.
    void AtPrompts(std::vector<std::function<void()>> steps) {
        for (auto& step : steps) {
            steps_.push_back(std::move(step));
        }
    }

    QPoint At(embedded::PlanePoint p) { return Canvas().PixelOf(p); }

    void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        QMouseEvent event(type, QPointF(at), QPointF(Canvas().mapToGlobal(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(&Canvas(), &event);
    }
    void Click(QPoint at) {
        Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at);
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    }
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, from);
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
        Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, (from + to) / 2);
        Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    }

    // 自動 pressed on the tool window, its point given by a click inside the lot.
    void PressAutoWithClick() {
        AtPrompts({[this] { Click(At(kInsideLot)); }});
        Form().Button10.Click();
    }

    // The drawing's bytes as a save writes them, through Save As into `name`.
    std::string SavedAs(const std::string& name) {
        EXPECT_TRUE(Window().SaveAs(folder_ / name));
        return ReadBytes(folder_ / name);
    }

    int SnapMode() { return Doc()->ReadSysVar("SNAPMODE").ToInt(); }

    TempFolder folder_;
    std::filesystem::path drawing_;
    RecordingWindowSystem windows_;
    std::unique_ptr<GuiSession> session_;
    std::vector<std::string> unexpectedPrompts_;

private:
    void PromptBegan() {
        if (!session_->Input().Waiting()) {
            return;
        }
        if (steps_.empty()) {
            unexpectedPrompts_.push_back(session_->Input().Waiting()->prompt);
            session_->Input().Answer(embedded::InputAnswer::Escape());
            return;
        }
        std::function<void()> step = std::move(steps_.front());
        steps_.pop_front();
        // As a user would: once the window has shown the prompt.
        QTimer::singleShot(0, &Window(), std::move(step));
    }

    std::deque<std::function<void()>> steps_;
};

}  // namespace velmo::qt::testing
