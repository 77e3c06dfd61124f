#pragma once

#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmo::testing {

// The control of that name anywhere below `root`.
inline TControl& FindControl(TWinControl& root, const std::string& name) {
    for (TControl* child : root.Controls()) {
        if (child->Name() == name) {
            return *child;
        }
        if (auto* container = dynamic_cast<TWinControl*>(child)) {
            try {
                return FindControl(*container, name);
            } catch (const std::out_of_range&) {
            }
        }
    }
    throw std::out_of_range("no control " + name);
}

// The text a control shows: an edit's text, any other control's caption.
inline std::string ShownText(const TControl& control) {
    if (const auto* edit = dynamic_cast<const TEdit*>(&control)) {
        return edit->Text();
    }
    return control.Caption();
}

// Everything a user can see of the window and the rounding fields, keyed by control name.
inline void CollectState(const TWinControl& root, std::map<std::string, std::string>& state) {
    for (const TControl* c : root.Controls()) {
        std::string s = ShownText(*c) + (c->Enabled() ? "|on" : "|off");
        if (const auto* box = dynamic_cast<const TCheckBox*>(c)) {
            s += box->Checked() ? "|checked" : "|unchecked";
        } else if (const auto* radio = dynamic_cast<const TRadioButton*>(c)) {
            s += radio->Checked() ? "|checked" : "|unchecked";
        } else if (const auto* upDown = dynamic_cast<const TUpDown*>(c)) {
            s += "|" + std::to_string(upDown->Position());
        } else if (const auto* group = dynamic_cast<const TRadioGroup*>(c)) {
            s += "|" + std::to_string(group->ItemIndex());
        }
        state[c->Name()] = s;
        if (const auto* container = dynamic_cast<const TWinControl*>(c)) {
            CollectState(*container, state);
        }
    }
}

inline std::map<std::string, std::string> StateOf(TForm1& form, RecordingWindowSystem& windows) {
    std::map<std::string, std::string> state;
    CollectState(form, state);
    for (const auto& [name, rounding] :
         {std::pair{"length", form.LengthRounding()}, std::pair{"area", form.AreaRounding()},
          std::pair{"total", form.TotalRounding()}}) {
        state[std::string("rounding ") + name] =
            std::to_string(rounding.digits) + "/" + std::to_string(rounding.mode);
    }
    state["place"] = std::to_string(windows.place.left) + "," + std::to_string(windows.place.top);
    return state;
}

// A program "velmo.exe" in a temporary folder; its settings file is velmo.ini beside it.
class FormFixture : public ::testing::Test {
protected:
    FormFixture() { windows.programPath = folder / "velmo.exe"; }

    std::filesystem::path IniPath() const { return folder / "velmo.ini"; }

    // A new window, created as the program creates it.
    TForm1& Start() {
        form = std::make_unique<TForm1>(windows);
        form->FormCreate(*form);
        return *form;
    }

    // Closes the window as the program does and starts a new one.
    TForm1& Restart() {
        form->FormDestroy(*form);
        windows.place = RecordingWindowSystem().place;
        return Start();
    }

    TempFolder folder;
    RecordingWindowSystem windows;
    std::unique_ptr<TForm1> form;
};

}  // namespace velmo::testing
