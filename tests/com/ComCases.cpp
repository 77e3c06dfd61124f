#include "tests/com/ComCases.h"

namespace velmo::comtest {

namespace {

using embedded::InputAnswer;

InputAnswer At(double x, double y) {
    return InputAnswer::Point({x, y, 0.0});
}
InputAnswer Window(double x1, double y1, double x2, double y2) {
    return InputAnswer::Window({x1, y1, 0.0}, {x2, y2, 0.0});
}

// tests/data/com_lot.dxf: a hexagonal lot (corners (0,0) to (30000,30000)), a square of lines
// with a diagonal at x 50000, two sides meeting at (70000,0), a line from (90000,0) to
// (100000,0) and the text "ABC" at (0,-5000).
constexpr const char* kLot = "tests/data/com_lot.dxf";

// 自動 on the hexagon, numbers from 1.
Step AutoOnHexagon() {
    return {&TForm1::Button10, {At(10000, 15000)}, [](TForm1& f) { f.UpDown4.SetPosition(1); }};
}

std::vector<Case> MakeCases() {
    std::vector<Case> cases;
    cases.push_back(
        {"not-registered", CaseKind::kNotRegistered, "", {{&TForm1::Button10, {}, {}}}});
    cases.push_back({"not-running", CaseKind::kNotRunning, "", {{&TForm1::Button10, {}, {}}}});
    cases.push_back({"auto-hexagon", CaseKind::kDrawing, kLot, {AutoOnHexagon()}});
    cases.push_back({"auto-base-height",
                     CaseKind::kDrawing,
                     kLot,
                     {{&TForm1::Button10, {At(10000, 15000)}, [](TForm1& f) {
                           f.RadioGroup1.SetItemIndex(1);
                       }}}});
    cases.push_back({"group",
                     CaseKind::kDrawing,
                     kLot,
                     {{&TForm1::Button13,
                       {Window(49000, -1000, 61000, 11000), InputAnswer::Enter()},
                       [](TForm1& f) { f.UpDown4.SetPosition(7); }}}});
    cases.push_back({"two-sides",
                     CaseKind::kDrawing,
                     kLot,
                     {{&TForm1::Button8, {At(75000, 0), At(72000, 4500)}, {}}}});
    // The table of the hexagon's triangles, every number of the drawing (全ﾃﾞｰﾀｰ).
    cases.push_back({"table",
                     CaseKind::kDrawing,
                     kLot,
                     {AutoOnHexagon(), {&TForm1::Button3, {At(35000, 40000)}, [](TForm1& f) {
                                            f.CheckBox2.SetChecked(true);
                                        }}}});
    // A triangle of sides 8 and 6 (table units) on the baseline, then its sides exchanged.
    cases.push_back({"baseline-swap",
                     CaseKind::kDrawing,
                     kLot,
                     {{&TForm1::Button1,
                       {At(93000, 0), At(95000, 3000)},
                       [](TForm1& f) {
                           f.Edit1.SetText("8");
                           f.Edit2.SetText("6");
                           f.CheckBox1.SetChecked(false);
                       }},
                      {&TForm1::Button9, {}, {}}}});
    cases.push_back(
        {"rotate-text",
         CaseKind::kDrawing,
         kLot,
         {{&TForm1::Button2, {At(1000, -4600)}, [](TForm1& f) { f.Edit13.SetText("30"); }}}});
    // The mark of the hexagon's first triangle moved, joined by a leader.
    cases.push_back(
        {"move-number",
         CaseKind::kDrawing,
         kLot,
         {AutoOnHexagon(),
          {&TForm1::Button5,
           {Window(24400, 14400, 24700, 15100), InputAnswer::Enter(), At(-15000, 35000)},
           [](TForm1& f) { f.CheckBox3.SetChecked(true); }}}});
    cases.push_back(
        {"length", CaseKind::kDrawing, kLot, {{&TForm1::Button11, {At(95000, 0)}, {}}}});
    // 最大 after the hexagon's numbers 1 to 4: the two-side triangle gets number 5.
    cases.push_back({"max",
                     CaseKind::kDrawing,
                     kLot,
                     {AutoOnHexagon(),
                      {&TForm1::Button4, {}, [](TForm1& f) { f.UpDown4.SetPosition(1); }},
                      {&TForm1::Button8, {At(75000, 0), At(72000, 4500)}, {}}}});
    return cases;
}

}  // namespace

std::span<const Case> Cases() {
    static const std::vector<Case> cases = MakeCases();
    return cases;
}

const Case* FindCase(const std::string& name) {
    for (const Case& c : Cases()) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

const char* KindName(CaseKind kind) {
    switch (kind) {
        case CaseKind::kDrawing:
            return "drawing";
        case CaseKind::kNotRunning:
            return "not-running";
        case CaseKind::kNotRegistered:
            return "not-registered";
    }
    return "";
}

std::vector<InputAnswer> AllAnswers(const Case& c) {
    std::vector<InputAnswer> answers;
    for (const Step& step : c.steps) {
        answers.insert(answers.end(), step.answers.begin(), step.answers.end());
    }
    return answers;
}

}  // namespace velmo::comtest
