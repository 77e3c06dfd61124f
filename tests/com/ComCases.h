#pragma once

// The end-to-end cases of the tool window against a CAD, run twice: on the embedded host
// in this process, and through COM against the automation double, which loads the same drawing
// and gets the same answers. Both runs read this one list.

#include "app/TForm1.h"
#include "host/embedded/InputSource.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmo::comtest {

// One press of a button of the tool window, with the settings it needs first and the answers
// to its prompts (the points of the commands it sends included).
struct Step {
    TButton TForm1::*button;
    std::vector<embedded::InputAnswer> answers;
    std::function<void(TForm1&)> setup;
};

enum class CaseKind {
    kDrawing,        // the CAD runs with the drawing loaded; the saved drawings must agree
    kNotRunning,     // the CAD is installed but not running: nothing happens, nothing is shown
    kNotRegistered,  // the CAD is not installed: the ProgID lookup's error reaches the error box
};

struct Case {
    std::string name;
    CaseKind kind = CaseKind::kDrawing;
    // The drawing loaded into the CAD, relative to the source tree.
    std::string drawing;
    std::vector<Step> steps;
};

std::span<const Case> Cases();
const Case* FindCase(const std::string& name);
const char* KindName(CaseKind kind);

// Every answer of the case's steps, in order: what the automation double is handed.
std::vector<embedded::InputAnswer> AllAnswers(const Case& c);

}  // namespace velmo::comtest
