// The settings file of the tool window: section "Form" holds the window's place, section
// "LT_Velmo" the setting controls. Keys are read and written in one fixed order.
//
// Integers are read by ParseInteger (sign and decimal digits; blanks around the value are
// not part of it); a missing key or a value that is not such an integer gives the default. A
// Boolean is any integer, true when not 0, and is written as 1 or 0. A stored up-down position
// outside the range shows the nearest end of the range, and the digit fields take that clamped
// position. "Kyuuseki" 0 chooses the three-sides method and any other integer the base-height
// method, the same rule the commands apply to the item index. "SplitMethod" 1 chooses the
// widest-angles split of a region and any other integer the ear split. "ProgID" names the CAD
// the Windows tool window attaches to; it is read as it stands (a wrong one shows when a command
// looks for the CAD).

#include "app/FormText.h"
#include "app/IniFile.h"
#include "app/NumberText.h"
#include "app/TForm1.h"

#include "dxf/TextEncoding.h"
#include "host/TextSplit.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

namespace velmo {

namespace {

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class SettingsReader {
public:
    explicit SettingsReader(const IniFile& file) : file_(file) {}

    std::string String(const char* key, const char* fallback) const {
        return file_.ReadString(kToolSection, key).value_or(fallback);
    }
    int Integer(const char* section, const char* key, int fallback) const {
        const std::optional<std::string> text = file_.ReadString(section, key);
        if (!text) {
            return fallback;
        }
        return ParseInteger(*text).value_or(fallback);
    }
    int Integer(const char* key, int fallback) const {
        return Integer(kToolSection, key, fallback);
    }
    bool Boolean(const char* key, bool fallback) const {
        return Integer(key, fallback ? 1 : 0) != 0;
    }

private:
    const IniFile& file_;
};

// Checks the button of a rounding group that a stored mode names: 1 the second, 2 the third,
// anything else the first.
void CheckStoredMode(int mode, TRadioButton& first, TRadioButton& second, TRadioButton& third) {
    if (mode == 1) {
        second.SetChecked(true);
    } else if (mode == 2) {
        third.SetChecked(true);
    } else {
        first.SetChecked(true);
    }
}

}  // namespace

std::span<const SettingsKey> SettingsKeys() {
    using enum SettingKind;
    constexpr double kAny = 1e308;
    static constexpr SettingsKey keys[] = {
        {kFormSection, "Top"},
        {kFormSection, "Left"},
        {kToolSection, "Kakudo", Number, -kAny, kAny},
        {kToolSection, "Yajirusi", Number, 0, kAny},
        {kToolSection, "Leader", Boolean},
        {kToolSection, "Kyuuseki", Integer, 0, 1},
        {kToolSection, "AllData", Boolean},
        {kToolSection, "A_Hen", PositiveNumber},
        {kToolSection, "B_Hen", PositiveNumber},
        {kToolSection, "AutoCheck", Boolean},
        {kToolSection, "Jouritu", Integer, 0, 3},
        {kToolSection, "Syakudo", Integer, 0, 3},
        {kToolSection, "Keta1", Integer, 0, 6},
        {kToolSection, "Keta2", Integer, 0, 6},
        {kToolSection, "Keta3", Integer, 0, 6},
        {kToolSection, "M_Layer", LayerName},
        {kToolSection, "H_Layer", LayerName},
        {kToolSection, "T_Layer", LayerName},
        {kToolSection, "Nagasa", Integer, 0, 2},
        {kToolSection, "Menseki", Integer, 0, 2},
        {kToolSection, "Goukei", Integer, 0, 2},
        {kToolSection, "M_Taka1", PositiveNumber},
        {kToolSection, "N_Taka1", PositiveNumber},
        {kToolSection, "Hankei1", PositiveNumber},
        {kToolSection, "M_Taka2", PositiveNumber},
        {kToolSection, "G_Taka", PositiveNumber},
        {kToolSection, "Haba1", Widths, 0, 0, 5},
        {kToolSection, "Haba2", Widths, 0, 0, 4},
        {kToolSection, "UseTextStyle", Boolean},
        {kToolSection, "SplitMethod", Integer, 0, 1},
        {kToolSection, "ProgID", ProgId},
    };
    return keys;
}

std::optional<std::string> CheckSettingValue(const SettingsKey& key, std::string_view value) {
    if (!dxf::IsValidUtf8(value)) {
        return "is not UTF-8 text (a file saved in Shift_JIS? save it as UTF-8)";
    }
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "holds a line break or another control character";
        }
    }
    const auto number = [](std::string_view text) -> std::optional<double> {
        try {
            return TextToNumber(text);
        } catch (const ConversionError&) {
            return std::nullopt;
        }
    };
    const auto range = [&key](const char* what) {
        return std::string("must be ") + what + " from " +
               IntegerText(static_cast<long long>(key.min)) + " to " +
               IntegerText(static_cast<long long>(key.max));
    };
    switch (key.kind) {
        case SettingKind::Integer: {
            const std::optional<int> n = ParseInteger(value);
            if (!n || *n < key.min || *n > key.max) {
                return range("a whole number");
            }
            return std::nullopt;
        }
        case SettingKind::Boolean:
            if (value != "0" && value != "1") {
                return "must be 0 or 1";
            }
            return std::nullopt;
        case SettingKind::Number: {
            const std::optional<double> n = number(value);
            if (!n) {
                return "must be a number";
            }
            if (*n < key.min || *n > key.max) {
                return key.max >= 1e308
                           ? "must be a number, " + IntegerText(static_cast<long long>(key.min)) +
                                 " or more"
                           : range("a number");
            }
            return std::nullopt;
        }
        case SettingKind::PositiveNumber: {
            const std::optional<double> n = number(value);
            if (!n || *n <= 0) {
                return "must be a number above 0";
            }
            return std::nullopt;
        }
        case SettingKind::LayerName:
            if (value.empty() || value.find_first_of("<>/\\\":;?*|,=`") != std::string_view::npos) {
                return "must be a layer name: not empty, without < > / \\ \" : ; ? * | , = `";
            }
            return std::nullopt;
        case SettingKind::ProgId: {
            // Program.Component[.Version]: letters, digits and dots, no digit first, at most
            // 39 characters, as COM registers them.
            const bool fits = !value.empty() && value.size() <= 39 &&
                              !(value.front() >= '0' && value.front() <= '9') &&
                              value.front() != '.' &&
                              std::all_of(value.begin(), value.end(), [](char c) {
                                  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                         (c >= '0' && c <= '9') || c == '.';
                              });
            if (!fits) {
                return "must be a ProgID: letters, digits and dots, no digit first, at most 39 "
                       "characters";
            }
            return std::nullopt;
        }
        case SettingKind::Widths: {
            std::vector<std::string> widths;
            SplitCommaList(value, widths);
            const bool fits =
                static_cast<int>(widths.size()) == key.count &&
                std::all_of(widths.begin(), widths.end(), [&](const std::string& width) {
                    const std::optional<double> n = number(width);
                    return n && *n > 0;
                });
            if (!fits) {
                return "must be " + std::to_string(key.count) +
                       " numbers above 0 separated by commas";
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::filesystem::path TForm1::SettingsPath() {
    if (!settingsPath_.empty()) {
        return settingsPath_;
    }
    return windows_.ProgramPath().replace_extension(".ini");
}

void TForm1::SetSettingsPath(std::filesystem::path path) {
    settingsPath_ = std::move(path);
}

bool TForm1::LoadSettings() {
    const std::filesystem::path path = SettingsPath();
    std::optional<IniFile> file;
    try {
        file = IniFile::Load(path);
    } catch (const std::exception& e) {
        windows_.ShowErrorBox("設定ファイルを読めません。\n" + PathText(path) + "\n" + e.what());
        return false;
    }
    if (file) {
        ApplySettings(*file);
    }
    return true;
}

void TForm1::ApplySettings(const IniFile& file) {
    const SettingsReader read(file);

    const ScreenSize screen = windows_.ReadScreenSize();
    const WindowPlace place = windows_.ReadWindowPlace();
    const int top = read.Integer(kFormSection, "Top", (screen.height - place.height) / 2);
    const int left = read.Integer(kFormSection, "Left", (screen.width - place.width) / 2);
    windows_.MoveWindow(left, top);

    Edit13.SetText(read.String("Kakudo", "180.0"));
    Edit14.SetText(read.String("Yajirusi", "400.0"));
    CheckBox3.SetChecked(read.Boolean("Leader", true));
    CheckBox3Click(CheckBox3);
    // Only the base-height method runs the click, as choosing item 1 does; the three-sides
    // method keeps the designed caption " ﾍﾞﾙﾓ " with its trailing blank. A window that shows
    // the base-height method already is switched back by the click as a user's would be.
    const bool wasBaseHeight = RadioGroup1.ItemIndex() == 1;
    RadioGroup1.SetItemIndex(read.Integer("Kyuuseki", 0) == 0 ? 0 : 1);
    if (RadioGroup1.ItemIndex() == 1 || wasBaseHeight) {
        RadioGroup1Click(RadioGroup1);
    }
    CheckBox2.SetChecked(read.Boolean("AllData", true));
    Edit1.SetText(read.String("A_Hen", "8.0"));
    Edit2.SetText(read.String("B_Hen", "10.0"));
    CheckBox1.SetChecked(read.Boolean("AutoCheck", true));
    UpDown5.SetPosition(read.Integer("Jouritu", 3));
    UpDown3.SetPosition(read.Integer("Syakudo", 3));
    Edit8.SetText(PowerOfTenText(UpDown3.Position()));
    UpDown2.SetPosition(read.Integer("Keta1", 2));
    UpDown6.SetPosition(read.Integer("Keta2", 4));
    UpDown1.SetPosition(read.Integer("Keta3", 2));
    Keta1 = UpDown2.Position();
    keta2 = UpDown6.Position();
    keta3 = UpDown1.Position();
    Edit12.SetText(read.String("M_Layer", "H_TEXT"));
    Edit15.SetText(read.String("H_Layer", "H_HEN"));
    Edit19.SetText(read.String("T_Layer", "H_TAKASA"));

    // The mode field ends equal to the checked button's index, also when the button was
    // checked already and so ran no click.
    Marume1 = read.Integer("Nagasa", 1);
    CheckStoredMode(Marume1, RadioButton1, RadioButton2, RadioButton3);
    RadioButton1Click(RadioButton1);
    Marume2 = read.Integer("Menseki", 1);
    CheckStoredMode(Marume2, RadioButton4, RadioButton5, RadioButton6);
    RadioButton4Click(RadioButton4);
    Marume3 = read.Integer("Goukei", 1);
    CheckStoredMode(Marume3, RadioButton7, RadioButton8, RadioButton9);
    RadioButton7Click(RadioButton7);

    Edit3.SetText(read.String("M_Taka1", "300"));
    Edit5.SetText(read.String("N_Taka1", "400"));
    Edit6.SetText(read.String("Hankei1", "500"));
    Edit9.SetText(read.String("M_Taka2", "400"));
    Edit10.SetText(read.String("G_Taka", "800"));
    Edit11.SetText(read.String("Haba1", "1500,3000,3000,3000,4500"));
    Edit20.SetText(read.String("Haba2", "1500,3000,3000,4500"));
    CheckBox4.SetChecked(read.Boolean("UseTextStyle", true));
    splitMethod_ =
        read.Integer("SplitMethod", 0) == 1 ? SplitMethod::kWidestAngles : SplitMethod::kEars;
    hostProgId_ = read.String("ProgID", kDefaultHostProgId);
}

bool TForm1::SaveSettings() {
    const std::filesystem::path path = SettingsPath();
    try {
        IniFile file = IniFile::Load(path).value_or(IniFile());
        const auto text = [&file](const char* key, const std::string& value) {
            file.WriteString(kToolSection, key, value);
        };
        const auto integer = [&text](const char* key, int value) { text(key, IntegerText(value)); };
        const auto boolean = [&text](const char* key, bool value) { text(key, value ? "1" : "0"); };

        const WindowPlace place = windows_.ReadWindowPlace();
        file.WriteString(kFormSection, "Top", IntegerText(place.top));
        file.WriteString(kFormSection, "Left", IntegerText(place.left));
        text("Kakudo", Edit13.Text());
        text("Yajirusi", Edit14.Text());
        boolean("Leader", CheckBox3.Checked());
        integer("Kyuuseki", RadioGroup1.ItemIndex());
        boolean("AllData", CheckBox2.Checked());
        text("A_Hen", Edit1.Text());
        text("B_Hen", Edit2.Text());
        boolean("AutoCheck", CheckBox1.Checked());
        integer("Jouritu", UpDown5.Position());
        integer("Syakudo", UpDown3.Position());
        integer("Keta1", UpDown2.Position());
        integer("Keta2", UpDown6.Position());
        integer("Keta3", UpDown1.Position());
        text("M_Layer", Edit12.Text());
        text("H_Layer", Edit15.Text());
        text("T_Layer", Edit19.Text());
        integer("Nagasa", Marume1);
        integer("Menseki", Marume2);
        integer("Goukei", Marume3);
        text("M_Taka1", Edit3.Text());
        text("N_Taka1", Edit5.Text());
        text("Hankei1", Edit6.Text());
        text("M_Taka2", Edit9.Text());
        text("G_Taka", Edit10.Text());
        text("Haba1", Edit11.Text());
        text("Haba2", Edit20.Text());
        boolean("UseTextStyle", CheckBox4.Checked());
        integer("SplitMethod", static_cast<int>(splitMethod_));
        text("ProgID", hostProgId_);
        // A settings file under the user's configuration folder may be the first one there.
        if (path.has_parent_path()) {
            std::filesystem::create_directories(path.parent_path());
        }
        file.Save(path);
    } catch (const std::exception& e) {
        windows_.ShowErrorBox("設定ファイルを保存できません。\n" + PathText(path) + "\n" +
                              e.what());
        return false;
    }
    return true;
}

}  // namespace velmo
