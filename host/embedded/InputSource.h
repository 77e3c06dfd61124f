#pragma once

// Where the embedded host gets the user's answers to its prompts: the points of AskPoint and of
// the commands it runs, the picks of AskEntity and the on-screen selections of PickOnScreen.
// The command line and the tests feed a ScriptedInput; a drawing canvas implements the same
// interface interactively.

#include "host/Automation.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::embedded {

// What a prompt asks for.
enum class InputKind {
    kPoint,      // a point (AskPoint, a command's point prompt)
    kEntity,     // a point at which to pick one entity (AskEntity)
    kSelection,  // points and windows until Enter (PickOnScreen)
};

struct InputRequest {
    InputKind kind = InputKind::kPoint;
    std::string prompt;
    // The base point of a rubber band, when the prompt has one.
    std::optional<Point3> base;
};

// One answer of the user.
struct InputAnswer {
    enum class Kind {
        kPoint,   // `first`
        kWindow,  // two corners, `first` and `second`
        kEnter,   // the prompt is answered with nothing
        kEscape,  // the prompt is cancelled
    };
    Kind kind = Kind::kEscape;
    Point3 first{};
    Point3 second{};

    static InputAnswer Point(const Point3& p) { return {Kind::kPoint, p, {}}; }
    static InputAnswer Window(const Point3& a, const Point3& b) { return {Kind::kWindow, a, b}; }
    static InputAnswer Enter() { return {Kind::kEnter, {}, {}}; }
    static InputAnswer Escape() { return {Kind::kEscape, {}, {}}; }
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // The user's answer to `request`. A source with no more answers gives an Escape.
    virtual InputAnswer NextAnswer(const InputRequest& request) = 0;
    // True when NextAnswer has an answer ready without waiting: false once a scripted queue is
    // exhausted. An interactive source is always ready (it waits for the user).
    virtual bool HasAnswer() const = 0;
    // A message for the command line (ShowCommandMessage).
    virtual void ShowMessage(std::string_view text) = 0;
};

// Answers from a queue, in order; an exhausted queue answers Escape. The prompts asked and the
// messages shown are kept for the caller to print or check.
class ScriptedInput : public InputSource {
public:
    ScriptedInput() = default;
    explicit ScriptedInput(std::vector<InputAnswer> answers);

    void Push(const InputAnswer& answer) { answers_.push_back(answer); }
    void PushPoint(const Point3& p) { Push(InputAnswer::Point(p)); }
    void PushWindow(const Point3& a, const Point3& b) { Push(InputAnswer::Window(a, b)); }
    void PushEnter() { Push(InputAnswer::Enter()); }
    void PushEscape() { Push(InputAnswer::Escape()); }

    std::size_t Remaining() const { return answers_.size(); }
    const std::vector<std::string>& Prompts() const { return prompts_; }
    const std::vector<std::string>& Messages() const { return messages_; }

    InputAnswer NextAnswer(const InputRequest& request) override;
    bool HasAnswer() const override { return !answers_.empty(); }
    void ShowMessage(std::string_view text) override { messages_.emplace_back(text); }

private:
    std::deque<InputAnswer> answers_;
    std::vector<std::string> prompts_;
    std::vector<std::string> messages_;
};

}  // namespace velmo::embedded
