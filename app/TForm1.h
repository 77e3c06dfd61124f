#pragma once

// The tool window: four tabs of controls, the rounding fields, the settings file, and the
// handlers that change only the window's own state. Command buttons get their OnClick from the
// command handlers; front ends bind their views to the public controls and call FormCreate after
// construction and FormDestroy before destruction.

#include "app/Controls.h"
#include "app/IniFile.h"
#include "app/WindowSystem.h"
#include "commands/SplitCommands.h"
#include "geometry/AcadCtrl2016.h"
#include "host/Automation.h"
#include "host/WindowTransport.h"
#include "table/AreaTable.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

inline constexpr std::string_view kApplicationTitle = "Vodo_Velmo 2023";

// The sections of the settings file and its keys, in the order they are read and written.
inline constexpr const char* kFormSection = "Form";
inline constexpr const char* kToolSection = "LT_Velmo";
// What a key's value must be, for values that come from outside the window (the command line):
// an integer or a number within [min, max], a number above 0, 0 or 1, a layer name, `count`
// numbers above 0 separated by commas, or a COM ProgID.
enum class SettingKind { Integer, Boolean, Number, PositiveNumber, LayerName, Widths, ProgId };
struct SettingsKey {
    const char* section;
    const char* key;
    SettingKind kind = SettingKind::Integer;
    double min = -2147483648.0;
    double max = 2147483647.0;
    int count = 0;
};
std::span<const SettingsKey> SettingsKeys();

// What is wrong with `value` for `key`, in words that follow the key's name ("must be a whole
// number from 0 to 6"); nothing when the value fits. A line break, a control character or text
// that is not UTF-8 never fits.
std::optional<std::string> CheckSettingValue(const SettingsKey& key, std::string_view value);

// Digits and mode for one kind of number, as RoundToText takes them.
struct RoundingSetting {
    int digits = 0;
    int mode = 0;
};

// What the last press of a command button came to. Every command handler sets it, so that each
// front end can tell its user when a command ended without doing its job (the command line
// turns it into its exit status). `reason` says why in a few words; a message box of the
// command may have said it already.
struct CommandOutcome {
    bool done = false;
    std::string reason;
};

class TForm1 : public TWinControl {
public:
    static constexpr int kDesignedLeft = 589;
    static constexpr int kDesignedTop = 336;
    static constexpr int kClientWidth = 185;
    static constexpr int kClientHeight = 266;
    static constexpr std::string_view kFontName = "ＭＳ Ｐゴシック";  // Shift-JIS character set
    static constexpr int kFontPixels = 12;
    static constexpr bool kStaysOnTop = true;  // dialog frame, system menu and minimise button

    explicit TForm1(WindowSystem& windows);

    // The CAD the commands work on, and the transport to CAD windows beside it. Until it is
    // connected, the CAD counts as not running and the command buttons do nothing.
    void ConnectHost(HostConnector& connector, WindowTransport& transport);

    // Start of the window: rounding fields to their start values, the window to its designed
    // place, the settings file, the scale edits from their up-downs, the main tab in front.
    void FormCreate(TObject& Sender);
    // Writes the settings file.
    void FormDestroy(TObject& Sender);

    void RadioGroup1Click(TObject& Sender);
    void UpDown3Click(TObject& Sender);
    void UpDown5Click(TObject& Sender);
    void UpDown2Click(TObject& Sender);
    void UpDown6Click(TObject& Sender);
    void UpDown1Click(TObject& Sender);
    void RadioButton1Click(TObject& Sender);
    void RadioButton4Click(TObject& Sender);
    void RadioButton7Click(TObject& Sender);
    void CheckBox3Click(TObject& Sender);
    void Edit1KeyPress(TObject& Sender, char& Key);
    void Edit2KeyPress(TObject& Sender, char& Key);

    // 分割 (Button12), 自動 (Button10) and １点指示 (Button6): a region picked by one point.
    void Button10Click(TObject& Sender);
    // 群選択: the triangles among a group of selected segments.
    void Button13Click(TObject& Sender);
    // ２辺指示: one triangle from two picked sides.
    void Button8Click(TObject& Sender);
    // 求積表 作成: the area table of the numbered triangles, placed where the user picks.
    void Button3Click(TObject& Sender);
    // 最大: the No. box to one above the highest triangle number of the drawing.
    void Button4Click(TObject& Sender);
    // 基準線: a triangle on a picked baseline from the sides a and b.
    void Button1Click(TObject& Sender);
    // a-b反転: the last baseline triangle rebuilt with its sides exchanged.
    void Button9Click(TObject& Sender);
    // 文字回転: a picked text turned about its anchor.
    void Button2Click(TObject& Sender);
    // 番号移動: a number mark moved, joined to its old place by a leader or a line.
    void Button5Click(TObject& Sender);
    // 長さ記入: the length written on a picked side.
    void Button11Click(TObject& Sender);
    // 番号更新: the drawing exported from an IJCAD window beside the host.
    void Button14Click(TObject& Sender);
    // 戻す: IJCAD undone back to its last mark, after the user agrees.
    void Button7Click(TObject& Sender);
    // A front end that holds the drawing itself (the embedded host) undoes its own steps: with
    // the hook set, 戻す undoes the last step through it (false when there was none) instead of
    // reaching IJCAD through the window transport.
    void SetHostUndo(std::function<bool()> undo) { hostUndo_ = std::move(undo); }

    // The program's path with the extension ".ini", unless another file was set.
    std::filesystem::path SettingsPath();
    void SetSettingsPath(std::filesystem::path path);
    // Gives the controls and the rounding fields the values of `file`, each missing or unreadable
    // key its default.
    void ApplySettings(const IniFile& file);
    // Reads the settings file into the controls and the rounding fields. Without a file nothing
    // changes. A file that cannot be read or decoded is reported in the error box and changes
    // nothing; gives false then.
    bool LoadSettings();
    // Writes every setting into the settings file, keeping the file's other lines. A failure is
    // reported in the error box and leaves the old file as it was; gives false then.
    bool SaveSettings();

    // How the region commands cut an outline: settings key "SplitMethod", 0 the ear split (also
    // for any other value), 1 the widest angles.
    velmo::SplitMethod RegionSplitMethod() const { return splitMethod_; }
    // The ProgID under which the front end looks for the running CAD: settings key "ProgID",
    // kDefaultHostProgId when the file names none.
    const std::string& HostProgId() const { return hostProgId_; }
    void SetRegionSplitMethod(velmo::SplitMethod method) { splitMethod_ = method; }
    // What the last splitting command (分割, 自動, １点指示, 群選択, ２辺指示) measured: the
    // outline's area by coordinates against the triangles as the table writes them, arcs, warnings.
    // Empty until one ran; each run starts it afresh.
    const MeasureReport& LastMeasureReport() const { return report_; }

    // With the check on, 作成 first traces the region around each number it tabulates (the
    // drawing stays as it was) and keeps their coordinate-method total for LastTableReport.
    void CheckTableOutlines(bool on) { checkTableOutlines_ = on; }
    const NumberOutlinesReport& LastTableReport() const { return tableReport_; }
    // The table's area of the last table drawn with the check on: the rows' areas as written.
    double LastTableArea() const { return tableArea_; }

    RoundingSetting LengthRounding() const { return {Keta1, Marume1}; }
    RoundingSetting AreaRounding() const { return {keta2, Marume2}; }
    RoundingSetting TotalRounding() const { return {keta3, Marume3}; }

    // What the last command button pressed came to.
    const CommandOutcome& LastOutcome() const { return outcome_; }

    TControl* FocusedControl() const { return focused_; }
    // Moves the focus; refused (false) for a control the user cannot reach.
    bool FocusControl(TControl& control);

    TPageControl PageControl1{"PageControl1", this};
    TTabSheet TabSheet2{"TabSheet2", &PageControl1};
    TTabSheet TabSheet3{"TabSheet3", &PageControl1};
    TTabSheet TabSheet4{"TabSheet4", &PageControl1};
    TTabSheet TabSheet1{"TabSheet1", &PageControl1};

    // Main tab.
    TRadioGroup RadioGroup1{"RadioGroup1", &TabSheet2};
    TLabel Label24{"Label24", &TabSheet2};
    TLabel Label25{"Label25", &TabSheet2};
    TImage Image3{"Image3", &TabSheet2};
    TGroupBox GroupBox6{"GroupBox6", &TabSheet2};
    TEdit Edit16{"Edit16", &GroupBox6};
    TUpDown UpDown4{"UpDown4", &GroupBox6};
    TButton Button4{"Button4", &GroupBox6};
    TGroupBox GroupBox5{"GroupBox5", &TabSheet2};
    TButton Button12{"Button12", &GroupBox5};
    TButton Button13{"Button13", &GroupBox5};
    TButton Button10{"Button10", &GroupBox5};
    TGroupBox GroupBox13{"GroupBox13", &TabSheet2};
    TButton Button8{"Button8", &GroupBox13};
    TButton Button6{"Button6", &GroupBox13};
    TGroupBox GroupBox14{"GroupBox14", &TabSheet2};
    TButton Button3{"Button3", &GroupBox14};
    TCheckBox CheckBox2{"CheckBox2", &GroupBox14};

    // Settings tab 1.
    TGroupBox GroupBox4{"GroupBox4", &TabSheet3};
    TEdit Edit8{"Edit8", &GroupBox4};
    TUpDown UpDown3{"UpDown3", &GroupBox4};
    TEdit Edit23{"Edit23", &GroupBox4};
    TGroupBox GroupBox9{"GroupBox9", &TabSheet3};
    TEdit Edit7{"Edit7", &GroupBox9};
    TUpDown UpDown2{"UpDown2", &GroupBox9};
    TRadioButton RadioButton1{"RadioButton1", &GroupBox9};
    TRadioButton RadioButton2{"RadioButton2", &GroupBox9};
    TRadioButton RadioButton3{"RadioButton3", &GroupBox9};
    TGroupBox GroupBox10{"GroupBox10", &TabSheet3};
    TEdit Edit18{"Edit18", &GroupBox10};
    TUpDown UpDown6{"UpDown6", &GroupBox10};
    TRadioButton RadioButton4{"RadioButton4", &GroupBox10};
    TRadioButton RadioButton5{"RadioButton5", &GroupBox10};
    TRadioButton RadioButton6{"RadioButton6", &GroupBox10};
    TGroupBox GroupBox11{"GroupBox11", &TabSheet3};
    TEdit Edit4{"Edit4", &GroupBox11};
    TUpDown UpDown1{"UpDown1", &GroupBox11};
    TRadioButton RadioButton7{"RadioButton7", &GroupBox11};
    TRadioButton RadioButton8{"RadioButton8", &GroupBox11};
    TRadioButton RadioButton9{"RadioButton9", &GroupBox11};
    TGroupBox GroupBox8{"GroupBox8", &TabSheet3};
    TLabel Label12{"Label12", &GroupBox8};
    TEdit Edit12{"Edit12", &GroupBox8};
    TLabel Label15{"Label15", &GroupBox8};
    TEdit Edit15{"Edit15", &GroupBox8};
    TLabel Label18{"Label18", &GroupBox8};
    TEdit Edit19{"Edit19", &GroupBox8};

    // Settings tab 2.
    TGroupBox GroupBox2{"GroupBox2", &TabSheet4};
    TLabel Label3{"Label3", &GroupBox2};
    TEdit Edit3{"Edit3", &GroupBox2};
    TLabel Label4{"Label4", &GroupBox2};
    TEdit Edit5{"Edit5", &GroupBox2};
    TLabel Label5{"Label5", &GroupBox2};
    TEdit Edit6{"Edit6", &GroupBox2};
    TGroupBox GroupBox1{"GroupBox1", &TabSheet4};
    TLabel Label8{"Label8", &GroupBox1};
    TEdit Edit9{"Edit9", &GroupBox1};
    TLabel Label9{"Label9", &GroupBox1};
    TEdit Edit10{"Edit10", &GroupBox1};
    TLabel Label10{"Label10", &GroupBox1};
    TEdit Edit11{"Edit11", &GroupBox1};
    TLabel Label19{"Label19", &GroupBox1};
    TEdit Edit20{"Edit20", &GroupBox1};
    TGroupBox GroupBox15{"GroupBox15", &TabSheet4};
    TCheckBox CheckBox4{"CheckBox4", &GroupBox15};

    // Tools tab.
    TGroupBox GroupBox7{"GroupBox7", &TabSheet1};
    TButton Button2{"Button2", &GroupBox7};
    TLabel Label13{"Label13", &GroupBox7};
    TEdit Edit13{"Edit13", &GroupBox7};
    TButton Button5{"Button5", &GroupBox7};
    TCheckBox CheckBox3{"CheckBox3", &GroupBox7};
    TEdit Edit14{"Edit14", &GroupBox7};
    TButton Button11{"Button11", &GroupBox7};
    TButton Button14{"Button14", &GroupBox7};
    TEdit Edit21{"Edit21", &GroupBox7};
    TLabel Label6{"Label6", &GroupBox7};
    TEdit Edit22{"Edit22", &GroupBox7};
    TLabel Label7{"Label7", &GroupBox7};
    TGroupBox GroupBox3{"GroupBox3", &TabSheet1};
    TLabel Label1{"Label1", &GroupBox3};
    TEdit Edit1{"Edit1", &GroupBox3};
    TLabel Label2{"Label2", &GroupBox3};
    TEdit Edit2{"Edit2", &GroupBox3};
    TCheckBox CheckBox1{"CheckBox1", &GroupBox3};
    TLabel Label17{"Label17", &GroupBox3};
    TEdit Edit17{"Edit17", &GroupBox3};
    TUpDown UpDown5{"UpDown5", &GroupBox3};
    TEdit Edit24{"Edit24", &GroupBox3};
    TButton Button1{"Button1", &GroupBox3};
    TButton Button9{"Button9", &GroupBox3};
    TButton Button7{"Button7", &GroupBox3};
    TGroupBox GroupBox12{"GroupBox12", &TabSheet1};
    TImage Image1{"Image1", &GroupBox12};
    TLabel Label11{"Label11", &GroupBox12};
    TLabel Label16{"Label16", &GroupBox12};
    TLabel Label14{"Label14", &GroupBox12};

private:
    // Number marks take their number and size from the No. box and the settings tab.
    class NumberMarks final : public SplitNumberSource {
    public:
        explicit NumberMarks(TForm1& form) : form_(form) {}
        int Number() override;
        int TypedNumber() override;
        double Radius() override;
        double TextHeight() override;
        void Advance() override;

    private:
        TForm1& form_;
    };

    void SetDesignedState();
    // The designed place and size of every control: the one layout every view shows.
    void SetDesignedPlaces();
    void ConnectEvents();

    static constexpr char kNoCad[] = "the CAD is not running";

    bool IsHostRunning();
    // The outcome of the command now running: not done until it says so.
    void BeginCommand();
    void Done();
    void NotDone(std::string reason);
    // The start of a drawing command: the baseline list emptied, Button9 disabled, a running
    // command in an AutoCAD-family window cancelled.
    void StartDrawingCommand();
    // Edit3, Edit8 (numbers; ConversionError otherwise), the method and the annotation settings.
    MeasureSettings ReadMeasureSettings();
    // The method, Edit8 and the rounding fields: how the table writes areas.
    AreaTableSettings ReadTableRounding();
    bool SplitRegion(Application& application, const TAcadPoint& pick, bool annotate);
    bool MeasureSegmentGroup(Application& application);
    bool MeasureTwoSides(Document& drawing, const TAcadLine& side1, const TAcadLine& side2);
    // Edit9, Edit10, the widths of the method, Edit8 (numbers; ConversionError otherwise), the
    // text layer and the rounding fields.
    bool DrawAreaTable(Document& drawing, const std::vector<std::string>& records);
    bool BuildBaselineTriangle(Document& drawing, const TAcadPoint& P, const TAcadPoint& A,
                               const TAcadPoint& B);

    WindowSystem& windows_;
    std::filesystem::path settingsPath_;
    HostConnector* connector_ = nullptr;
    WindowTransport* transport_ = nullptr;
    NumberMarks marks_{*this};
    MeasureReport report_;
    bool checkTableOutlines_ = false;
    NumberOutlinesReport tableReport_;
    double tableArea_ = 0.0;
    TControl* focused_ = nullptr;
    velmo::SplitMethod splitMethod_ = velmo::SplitMethod::kEars;
    std::string hostProgId_ = kDefaultHostProgId;
    CommandOutcome outcome_;
    std::function<bool()> hostUndo_;

    int Keta1 = 2;
    int keta2 = 4;
    int keta3 = 2;
    int Marume1 = 1;
    int Marume2 = 1;
    int Marume3 = 1;
    // Corners of the last baseline triangle, kept between commands.
    std::array<TAcadPoint, 3> pt3_temp{};
};

}  // namespace velmo
