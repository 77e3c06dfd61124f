#include "cli/Velmo.h"

#include "app/IniFile.h"
#include "app/NumberText.h"
#include "app/TForm1.h"
#include "cli/Batch.h"
#include "cli/ConsoleWindowSystem.h"
#include "cli/InputFiles.h"
#include "cli/Interrupt.h"
#include "cli/OutputPaths.h"
#include "cli/SafeText.h"
#include "dxf/AtomicFile.h"
#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/Points.h"
#include "host/Progress.h"
#include "host/TextSplit.h"
#include "host/embedded/EmbeddedHost.h"
#include "numbers/Rounding.h"
#include "render/Picture.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

namespace velmo {

namespace {

namespace fs = std::filesystem;

// A file name from the command line or a script (UTF-8) as a path. On Windows a path built from
// a plain std::string would read it in the ANSI code page instead.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A path as UTF-8, for messages.
std::string Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A drawing that could not be read or written; the message names the file (and the line).
class DrawingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line that asks for something impossible.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command that ended without doing its job. Its message is on stderr already when `what` is
// empty (a message box or the error box said it).
class CommandFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename Action>
auto OnDrawingFile(const fs::path& path, const char* doing, Action action) {
    try {
        return action();
    } catch (const dxf::ReadError& e) {
        throw DrawingError(Text(path) + ": " + e.what());
    } catch (const std::system_error& e) {
        throw DrawingError(Text(path) + ": " + doing + e.what());
    } catch (const std::out_of_range& e) {
        throw DrawingError(Text(path) + ": " + doing + e.what());
    }
}

// Drawings from this size on take long enough to load or save that a terminal is told.
constexpr std::uintmax_t kLargeDrawing = 16u << 20;

// Reports loading or saving `path` when the file (the drawing loaded) is large.
void ReportLargeFile(ProgressStep& step, const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size >= kLargeDrawing) {
        step.Report(-1);
    }
}

std::unique_ptr<dxf::Document> LoadDrawing(const fs::path& path,
                                           const dxf::LoadOptions& options = {}) {
    if (const std::optional<std::string> other = NameOtherFormat(path)) {
        throw DrawingError(*other);
    }
    ProgressStep step("loading " + Text(path));
    ReportLargeFile(step, path);
    return OnDrawingFile(path, "", [&] { return dxf::LoadDxfFile(path, options); });
}

// Says what went wrong with the backup of a drawing that was saved.
void ReportBackup(const fs::path& target, const dxf::AtomicWriteResult& result, std::ostream& err) {
    if (!result.backupProblem.empty()) {
        err << "velmo: warning: " << Text(target) << " was saved, but " << result.backupProblem
            << '\n';
    }
}

// "X,Y" (or "X,Y,Z") as a point; "." is the decimal separator whatever the locale.
std::vector<double> ParseNumbers(const std::string& text, std::size_t count, const char* what) {
    std::vector<double> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        try {
            values.push_back(TextToNumber(text.substr(start, comma - start)));
        } catch (const ConversionError&) {
            throw UsageError(std::string(what) + " \"" + text + "\" is not " +
                             std::to_string(count) + " numbers separated by commas");
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (values.size() != count) {
        throw UsageError(std::string(what) + " \"" + text + "\" is not " + std::to_string(count) +
                         " numbers separated by commas");
    }
    return values;
}

Point3 ParsePoint(const std::string& text, const char* what) {
    const std::vector<double> v = ParseNumbers(text, 2, what);
    return {v[0], v[1], 0.0};
}

void PrintInfo(const fs::path& path, const dxf::Document& doc, std::ostream& out) {
    const dxf::FileInfo& info = doc.Info();
    out << "drawing: " << Text(path) << '\n';
    out << "version: " << (info.version.empty() ? "(none, read as AC1009)" : info.version)
        << (info.format == dxf::FileInfo::Format::kBinary ? ", binary" : ", ASCII") << '\n';
    out << "code page: ";
    if (doc.IsUtf8()) {
        out << "UTF-8\n";
    } else {
        const auto declared = doc.ReadHeaderVar("$DWGCODEPAGE");
        const std::string* name = declared ? std::get_if<std::string>(&*declared) : nullptr;
        out << (name != nullptr ? *name : "(not declared)") << " (" << info.codepage << ")\n";
    }

    std::map<std::string, int, std::less<>> counts;
    int total = 0;
    for (const dxf::Object& entity : doc.ModelSpace()) {
        ++counts[std::string(entity.Type())];
        ++total;
    }
    out << "model space entities: " << total << '\n';
    for (const auto& [type, count] : counts) {
        out << "  " << type << ": " << count << '\n';
    }
    const std::vector<dxf::Object*> layers = doc.TableEntries("LAYER");
    out << "layers: " << layers.size() << '\n';
    for (const dxf::Object* layer : layers) {
        out << "  " << dxf::Document::EntryName(*layer) << '\n';
    }
    const std::vector<dxf::Object*> blocks = doc.BlockDefinitions();
    out << "blocks: " << blocks.size() << '\n';
    for (const dxf::Object* block : blocks) {
        out << "  " << dxf::Document::EntryName(*block) << '\n';
    }
}

// The options every command that presses a button of the tool window takes.
struct ButtonOptions {
    std::string drawing;
    std::string output;
    bool inPlace = false;
    bool force = false;
    std::string settings;
    std::string method;
    std::string split;
    std::string number = "max";
    std::string preset;
    std::vector<std::string> sets;
};

// Settings a kind of work needs, given by name with --preset. A registry survey (地積測量図):
// lengths to 0.01 m rounded half up, triangle areas to 0.0001 m² rounded half up, the total
// truncated to 0.01 m² (不動産登記規則 第100条).
struct Preset {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
};
const std::vector<Preset>& Presets() {
    static const std::vector<Preset> presets = {
        {"registry",
         {{"Keta1", "2"},
          {"Nagasa", "1"},
          {"Keta2", "4"},
          {"Menseki", "1"},
          {"Keta3", "2"},
          {"Goukei", "0"}}},
    };
    return presets;
}
std::vector<std::string> PresetNames() {
    std::vector<std::string> names;
    for (const Preset& preset : Presets()) {
        names.emplace_back(preset.name);
    }
    return names;
}

void AddButtonOptions(CLI::App& command, ButtonOptions& o) {
    command.add_option("DRAWING", o.drawing, "the DXF drawing")->required();
    CLI::Option* output = command.add_option("-o,--output", o.output, "where to save the result");
    CLI::Option* inPlace = command.add_flag(
        "--in-place", o.inPlace, "save into the drawing itself, keeping the old one as .bak");
    output->excludes(inPlace);
    command.add_flag("--force", o.force, "with --in-place: replace a read-only drawing too");
    command.add_option("--settings", o.settings,
                       "settings file (default: the one beside the program)");
    command.add_option("--method", o.method, "area method: sides (ﾍﾞﾙﾓ) or base-height (三斜)")
        ->check(CLI::IsMember({"sides", "base-height"}));
    command
        .add_option("--number", o.number,
                    "next triangle number, or max: one above the highest in the drawing")
        ->default_str("max");
    command
        .add_option("--preset", o.preset,
                    "registry: the rounding of a registry survey (lengths 0.01 m, areas "
                    "0.0001 m², total truncated to 0.01 m²), before --set")
        ->check(CLI::IsMember(PresetNames()));
    command.add_option("--set", o.sets, "KEY=VALUE: a settings key for this run only");
}

// What the tool wrote into model space: the entities that were not there before.
struct RunSummary {
    int triangles = 0;
    std::vector<std::string> numbers;
    int labels = 0;
    int lines = 0;
};

// `before` is the document's Mark() before the command.
RunSummary Summarize(const dxf::Document& doc, std::uint64_t before) {
    RunSummary summary;
    for (const dxf::Object* made : doc.ModelSpaceMadeSince(before)) {
        const dxf::Object& entity = *made;
        if (entity.Type() == "TEXT") {
            if (doc.HasXData(entity, "LT_VELMO")) {
                ++summary.triangles;
                summary.numbers.push_back(dxf::Text(const_cast<dxf::Object&>(entity)).Value());
            } else {
                ++summary.labels;
            }
        } else if (entity.Type() == "LINE") {
            ++summary.lines;
        }
    }
    return summary;
}

void PrintSummary(const RunSummary& s, std::ostream& out) {
    out << "triangles: " << s.triangles << ", numbers: ";
    if (s.numbers.empty()) {
        out << "none";
    } else if (s.numbers.size() == 1) {
        out << s.numbers.front();
    } else {
        out << s.numbers.front() << "-" << s.numbers.back();
    }
    out << ", labels: " << s.labels << ", lines: " << s.lines << '\n';
}

const SettingsKey* FindSettingsKey(std::string_view name) {
    const auto known =
        std::find_if(SettingsKeys().begin(), SettingsKeys().end(),
                     [&](const SettingsKey& k) { return dxf::EqualsIgnoreCase(k.key, name); });
    return known == SettingsKeys().end() ? nullptr : &*known;
}

// A number of the report with `digits` decimals; one that rounds to zero carries no sign.
std::string ReportNumber(double value, int digits) {
    const std::string text = FormatFixed(value, digits);
    return text.find_first_not_of("-0.") == std::string::npos ? FormatFixed(0.0, digits) : text;
}

std::string NumberList(const std::vector<std::string>& numbers) {
    std::string list;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        list += (i == 0 ? "" : ", ") + numbers[i];
    }
    return list;
}

std::string TriangleName(const ReportedTriangle& t, std::size_t index) {
    return t.number ? "triangle " + std::to_string(*t.number)
                    : "triangle " + std::to_string(index + 1) + " of the split";
}

// Where the outline around the point of a region command that found no region is open.
void PrintOpenEnd(const MeasureReport& r, std::ostream& err) {
    if (r.openEnd) {
        err << "velmo: the outline is open near "
            << ReportNumber(static_cast<double>(r.openEnd->x), 4) << ","
            << ReportNumber(static_cast<double>(r.openEnd->y), 4) << '\n';
    }
}

// The cross-check of a measuring command: on `out` the outline's area by coordinates, the
// triangles' areas as the table writes them and their difference; on `err` the warnings.
void PrintMeasureReport(const MeasureReport& r, int digits, std::ostream& out, std::ostream& err) {
    if (!r.outlineArea && r.triangles.empty()) {
        return;
    }
    const auto number = [&](double v) { return ReportNumber(v, digits); };
    if (r.outlineArea) {
        out << "outline area (coordinate method): " << number(*r.outlineArea) << '\n';
        if (!r.arcs.empty()) {
            out << "arc segments: " << number(r.ArcsArea()) << " (" << r.arcs.size()
                << (r.arcs.size() == 1 ? " arc" : " arcs")
                << "), true area: " << number(r.TrueArea()) << '\n';
        }
    }
    if (!r.triangles.empty()) {
        out << "triangles (as in the table): " << number(r.TrianglesArea());
        if (r.outlineArea) {
            out << ", difference: " << number(r.TrianglesArea() - *r.outlineArea) << '\n';
        } else {
            out << " (no traced outline: the triangles' own sum)\n";
        }
    }
    if (!r.arcs.empty()) {
        err << "velmo: warning: the triangles cover the chords only; the arcs' segments "
            << number(r.ArcsArea()) << " make the true area " << number(r.TrueArea()) << '\n';
    }
    for (std::size_t i = 0; i < r.triangles.size(); ++i) {
        const ReportedTriangle& t = r.triangles[i];
        if (t.smallestAngle < kNarrowAngleDegrees) {
            err << "velmo: warning: " << TriangleName(t, i) << " has a smallest angle of "
                << ReportNumber(t.smallestAngle, 1)
                << "°; --split angles splits with the widest angles\n";
        }
        if (!t.written.text.empty() && t.written.area == 0.0) {
            err << "velmo: warning: " << TriangleName(t, i) << " is written with the area "
                << t.written.text << '\n';
        }
    }
    if (!r.earlierNumbers.empty()) {
        err << "velmo: warning: the region already holds the number"
            << (r.earlierNumbers.size() == 1 ? " " : "s ") << NumberList(r.earlierNumbers)
            << ": it was measured before, and the table counts every number\n";
    }
}

// The table's cross-check: the coordinate-method total of the regions around its numbers against
// the table's area.
void PrintTableReport(const NumberOutlinesReport& r, double tableArea, int digits,
                      std::ostream& out, std::ostream& err) {
    if (!r.checked) {
        return;
    }
    if (r.outlines.empty()) {
        out << "outlines around the numbers: none closed\n";
    } else {
        out << "outlines around the numbers (coordinate method): " << ReportNumber(r.Area(), digits)
            << " in " << r.outlines.size() << (r.outlines.size() == 1 ? " outline" : " outlines")
            << "; table: " << ReportNumber(tableArea, digits)
            << ", difference: " << ReportNumber(tableArea - r.Area(), digits) << '\n';
    }
    for (const NumberOutline& o : r.outlines) {
        if (o.numbers.size() > 1) {
            err << "velmo: warning: the numbers " << NumberList(o.numbers)
                << " stand in one region: the table counts its area " << o.numbers.size()
                << " times\n";
        }
    }
    if (!r.outside.empty()) {
        err << "velmo: warning: " << (r.outside.size() == 1 ? "number " : "numbers ")
            << NumberList(r.outside) << (r.outside.size() == 1 ? " stands" : " stand")
            << " in no closed outline\n";
    }
}

// Gives the tool window its settings: the file, then the keys of the preset, then each
// KEY=VALUE of the command line (none written back), then the method and the split.
void ApplySettingsOptions(TForm1& form, const ButtonOptions& o) {
    if (!o.sets.empty() || !o.preset.empty()) {
        // A settings file that cannot be read was reported when the window was created.
        IniFile file;
        try {
            file = IniFile::Load(form.SettingsPath()).value_or(IniFile());
        } catch (const IniError&) {
        }
        for (const Preset& preset : Presets()) {
            if (preset.name == o.preset) {
                for (const auto& [key, value] : preset.keys) {
                    file.WriteString(kToolSection, key, value);
                }
            }
        }
        for (const std::string& assignment : o.sets) {
            const std::size_t equals = assignment.find('=');
            const std::string key = assignment.substr(0, equals);
            const SettingsKey* known = FindSettingsKey(key);
            if (equals == std::string::npos || known == nullptr) {
                std::string keys;
                for (const SettingsKey& k : SettingsKeys()) {
                    keys += std::string(keys.empty() ? "" : ", ") + k.key;
                }
                throw UsageError("--set \"" + EscapeControls(assignment) +
                                 "\": expected KEY=VALUE with KEY one of " + keys);
            }
            const std::string value = assignment.substr(equals + 1);
            if (const std::optional<std::string> problem = CheckSettingValue(*known, value)) {
                throw UsageError("--set " + std::string(known->key) + ": the value " + *problem);
            }
            try {
                file.WriteString(known->section, known->key, value);
            } catch (const IniError& e) {
                throw UsageError("--set " + std::string(known->key) + ": " + e.what());
            }
        }
        form.ApplySettings(file);
    }
    if (!o.method.empty()) {
        form.RadioGroup1.SetItemIndex(o.method == "sides" ? 0 : 1);
    }
    if (!o.split.empty()) {
        form.SetRegionSplitMethod(o.split == "angles" ? SplitMethod::kWidestAngles
                                                      : SplitMethod::kEars);
    }
}

// A settings file named on the command line must exist and read; the default one beside the
// program may be missing.
void CheckSettingsFile(const std::string& path) {
    std::optional<IniFile> file;
    try {
        file = IniFile::Load(PathOf(path));
    } catch (const IniError& e) {
        throw UsageError("--settings " + path + ": cannot read it: " + e.what());
    }
    if (!file) {
        throw UsageError("--settings " + path + ": no such file");
    }
}

// The scripted answers of the command line. It notes the prompts that found no answer left:
// questions the command line could not ask.
class CommandLineInput : public embedded::ScriptedInput {
public:
    embedded::InputAnswer NextAnswer(const embedded::InputRequest& request) override {
        if (!HasAnswer()) {
            unanswered_.push_back(request.prompt);
        }
        return ScriptedInput::NextAnswer(request);
    }
    std::vector<std::string> TakeUnanswered() { return std::exchange(unanswered_, {}); }

private:
    std::vector<std::string> unanswered_;
};

// Questions a command may ask that the command line answers only through an option.
struct OptionQuestion {
    const char* prompt;
    const char* message;
};
constexpr OptionQuestion kOptionQuestions[] = {
    {"作成側を指示 : ", "--side is needed: the side cannot be chosen automatically here"},
};

// What a command works on, to which the view is zoomed: picks (each standing for the region
// around it, or the entity at it) and boxes taken as they are (windows, destinations).
struct Work {
    std::vector<Point3> picks;
    std::vector<std::array<Point3, 2>> boxes;
};

// A user zoomed to the work sees a few times its size.
constexpr double kViewPerWork = 3.0;

// A drawing loaded into the embedded host with the tool window over it: the command line's
// stand-in for the CAD with the tool beside it. Buttons are pressed with their prompts answered
// from a script.
class ToolSession {
public:
    // `byPlace`: the commands ask about the model by place (every one but 最大), so the boxes
    // of its entities are measured while it is read.
    ToolSession(const fs::path& drawing, const ButtonOptions& o, std::ostream& err,
                bool byPlace = true)
        : drawing_(drawing),
          err_(err),
          windows_(err),
          transport_(MakePlatformWindowTransport()),
          form_(windows_) {
        if (!o.settings.empty()) {
            CheckSettingsFile(o.settings);
        }
        host_.LoadDrawing(
            LoadDrawing(drawing, byPlace ? host_.MeasureWhileLoading() : dxf::LoadOptions{}));
        host_.SetInputSource(input_);
        // Until a command says what it works on, the view shows the whole drawing.
        host_.ViewWholeDrawing();
        if (!o.settings.empty()) {
            form_.SetSettingsPath(PathOf(o.settings));
        }
        form_.FormCreate(form_);
        form_.ConnectHost(host_, *transport_);
    }

    TForm1& Form() { return form_; }
    const dxf::Document& Drawing() const { return host_.Drawing(); }
    std::ostream& Err() { return err_; }

    // Settings of the command line for the next presses: KEY=VALUE pairs, the method, the next
    // number.
    void Configure(const ButtonOptions& o) {
        ApplySettingsOptions(form_, o);
        if (o.number == "max") {
            form_.Button4.Click();
        } else if (!o.number.empty()) {
            const std::optional<int> number = ParseInteger(o.number);
            if (!number || *number < 1 || *number > 1000) {
                throw UsageError("--number must be max or a whole number from 1 to 1000");
            }
            form_.UpDown4.SetPosition(*number);
        }
    }

    // Zooms the view to `work` as a user would before the command: VIEWSIZE, and with it the
    // pick box and the reach of the tool's rays, follows the work rather than the whole
    // drawing. Without work the view shows the whole drawing.
    void ZoomTo(const Work& work) {
        std::optional<std::array<double, 4>> box;  // min x, min y, max x, max y
        const auto include = [&box](const Point3& p) {
            if (!box) {
                box = std::array<double, 4>{p[0], p[1], p[0], p[1]};
            }
            auto& b = *box;
            b = {std::min(b[0], p[0]), std::min(b[1], p[1]), std::max(b[2], p[0]),
                 std::max(b[3], p[1])};
        };
        for (const Point3& pick : work.picks) {
            include(pick);
            if (const auto extents = host_.WorkExtentsAt(pick)) {
                include((*extents)[0]);
                include((*extents)[1]);
            }
        }
        for (const auto& corners : work.boxes) {
            include(corners[0]);
            include(corners[1]);
        }
        const double size = box ? std::max((*box)[2] - (*box)[0], (*box)[3] - (*box)[1]) : 0.0;
        if (size > 0.0 && std::isfinite(size)) {
            host_.SetViewSize(kViewPerWork * size);
        } else {
            host_.ViewWholeDrawing();
        }
    }

    // Presses `button` with `answers` for its prompts. A command that ends without doing its
    // job throws CommandFailed: with the question the command line could not ask, or with its
    // reason when no message box has said it; an error that reaches the window is shown in the
    // error box first.
    void Press(TButton& button, const std::vector<embedded::InputAnswer>& answers) {
        Perform(answers, [&button] { button.Click(); });
    }

    // Runs `action`, a command of the tool window, as Press runs a button's.
    void Perform(const std::vector<embedded::InputAnswer>& answers,
                 const std::function<void()>& action) {
        for (const embedded::InputAnswer& answer : answers) {
            input_->Push(answer);
        }
        input_->TakeUnanswered();
        const int messages = windows_.MessageCount();
        try {
            action();
        } catch (const std::exception& e) {
            windows_.ShowErrorBox(e.what());
            throw CommandFailed("");
        }
        // Answers the command did not ask for are not kept for the next one.
        while (input_->HasAnswer()) {
            input_->NextAnswer({});
        }
        const CommandOutcome& outcome = form_.LastOutcome();
        if (outcome.done) {
            return;
        }
        for (const std::string& prompt : input_->TakeUnanswered()) {
            for (const OptionQuestion& question : kOptionQuestions) {
                if (prompt == question.prompt) {
                    throw CommandFailed(question.message);
                }
            }
        }
        throw CommandFailed(windows_.MessageCount() != messages ? "" : outcome.reason);
    }

    void Save(const fs::path& target) {
        InterruptEndsSave();
        ProgressStep step("saving " + Text(target));
        ReportLargeFile(step, drawing_);
        ReportBackup(target,
                     OnDrawingFile(target, "not saved: ", [&] { return host_.SaveFile(target); }),
                     err_);
    }

    // A CSV file to write once the drawing is saved.
    void QueueCsv(const fs::path& path, std::string bytes) {
        csvFiles_.emplace_back(path, std::move(bytes));
    }

    void WriteQueuedCsv() {
        for (const auto& [path, bytes] : csvFiles_) {
            try {
                dxf::WriteFileAtomically(path, bytes);
            } catch (const std::system_error& e) {
                throw DrawingError(Text(path) +
                                   ": cannot write (the drawing was saved): " + e.what());
            }
        }
    }

private:
    fs::path drawing_;  // the drawing loaded
    std::ostream& err_;
    std::vector<std::pair<fs::path, std::string>> csvFiles_;
    embedded::EmbeddedHost host_;
    std::shared_ptr<CommandLineInput> input_ = std::make_shared<CommandLineInput>();
    ConsoleWindowSystem windows_;
    std::unique_ptr<WindowTransport> transport_;
    TForm1 form_;
};

void CheckTarget(const ButtonOptions& o) {
    if (o.output.empty() && !o.inPlace) {
        throw UsageError("say where the result goes: -o OUT or --in-place");
    }
}

fs::path TargetOf(const ButtonOptions& o) {
    return PathOf(o.inPlace ? o.drawing : o.output);
}

// The texts a command added to model space, as rows: texts whose anchors share a height form
// a row, read left to right; rows from top to bottom.
// `before` is the document's Mark() before the command.
std::vector<std::vector<std::string>> NewTextRows(const dxf::Document& doc, std::uint64_t before) {
    std::map<double, std::map<double, std::string>, std::greater<>> rows;
    for (dxf::Object* entity : doc.ModelSpaceMadeSince(before)) {
        if (entity->Type() != "TEXT") {
            continue;
        }
        const dxf::Text text(*entity);
        const Point3 at = text.AlignmentPoint();
        const double row = std::round(at[1] * 1000.0) / 1000.0;
        rows[row][at[0]] = text.Value();
    }
    std::vector<std::vector<std::string>> table;
    for (const auto& [y, cells] : rows) {
        std::vector<std::string>& row = table.emplace_back();
        for (const auto& [x, cell] : cells) {
            row.push_back(cell);
        }
    }
    return table;
}

// The rows as CSV in UTF-8 with a byte order mark, which spreadsheet programs open with the
// Japanese text intact.
std::string CsvText(const std::vector<std::vector<std::string>>& rows) {
    std::string csv = "\xEF\xBB\xBF";
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            csv += (i == 0 ? "" : ",") + CsvCell(row[i]);
        }
        csv += "\r\n";
    }
    return csv;
}

// Everything the command line can say, filled by CLI11.
struct Options {
    std::string drawing;
    std::string output;
    bool inPlace = false;
    bool force = false;
    ButtonOptions button;
    std::string at;
    std::string window;
    bool all = false;
    std::vector<std::string> picks;
    std::string select;
    std::string csv;
    std::string pick;
    std::string side;
    std::string sideA;
    std::string sideB;
    bool swap = false;
    std::string angle;
    std::string to;
    std::string arrow;
    bool leader = false;
    bool noLeader = false;
    std::string script;
    int width = render::kDefaultPictureWidth;
    std::string tableAt;
    bool names = false;
};

struct Commands {
    CLI::App* info;
    CLI::App* convert;
    CLI::App* split;
    CLI::App* automatic;
    CLI::App* one;
    CLI::App* group;
    CLI::App* twoSides;
    CLI::App* table;
    CLI::App* max;
    CLI::App* baseline;
    CLI::App* rotate;
    CLI::App* move;
    CLI::App* length;
    CLI::App* script;
    CLI::App* render;
    CLI::App* coords;
};

Commands DefineCommands(CLI::App& app, Options& o) {
    Commands c{};
    app.require_subcommand(1);
    c.info = app.add_subcommand("info",
                                "Describe a drawing: version, code page, entities by type, "
                                "layers and blocks");
    c.info->add_option("DRAWING", o.drawing, "the DXF drawing")->required();

    c.convert = app.add_subcommand("convert",
                                   "Load a drawing and save it again (same version and encoding)");
    c.convert->add_option("DRAWING", o.drawing, "the DXF drawing")->required();
    CLI::Option* output = c.convert->add_option("-o,--output", o.output, "where to save it");
    CLI::Option* inPlace = c.convert->add_flag(
        "--in-place", o.inPlace, "overwrite the drawing itself, keeping the old one as .bak");
    output->excludes(inPlace);
    c.convert->add_flag("--force", o.force, "with --in-place: replace a read-only drawing too");

    ButtonOptions& b = o.button;
    c.split = app.add_subcommand("split", "分割: split the region around a point into triangles");
    c.automatic = app.add_subcommand(
        "auto", "自動: split the region around a point, then write lengths and numbers");
    c.one = app.add_subcommand(
        "one", "１点指示: measure the triangle around a point (lengths and number)");
    for (CLI::App* command : {c.split, c.automatic, c.one}) {
        AddButtonOptions(*command, b);
        command->add_option("--at", o.at, "X,Y: a point inside the region")->required();
        command->add_option("--split", b.split, "how to cut the region: ears, or angles (widest)")
            ->check(CLI::IsMember({"ears", "angles"}));
    }

    c.group = app.add_subcommand(
        "group", "群選択: measure the triangles formed by the selected lines and polylines");
    AddButtonOptions(*c.group, b);
    CLI::Option* window =
        c.group->add_option("--window", o.window, "X1,Y1,X2,Y2: select what crosses this window");
    CLI::Option* all = c.group->add_flag("--all", o.all, "select the whole drawing");
    window->excludes(all);
    c.group->require_option(1, 0);

    c.twoSides =
        app.add_subcommand("two-sides",
                           "２辺指示: measure a triangle from two picked sides (lines or polyline "
                           "segments), drawing the third");
    AddButtonOptions(*c.twoSides, b);
    c.twoSides->add_option("--pick", o.picks, "X,Y: a point on a side (give two)")
        ->required()
        ->expected(2);

    c.table = app.add_subcommand(
        "table",
        "作成: draw the area table (求積表) with its top-left corner at a point; its rows "
        "are printed too");
    AddButtonOptions(*c.table, b);
    c.table->add_option("--at", o.at, "X,Y: the table's top-left corner")->required();
    c.table->add_option("--select", o.select,
                        "X1,Y1,X2,Y2: only the numbers inside this window; without it every "
                        "number of the drawing (全ﾃﾞｰﾀｰ)");
    c.table->add_option("--csv", o.csv, "also write the rows to this CSV file (UTF-8)");

    c.max = app.add_subcommand("max", "最大: print the next triangle number of a drawing");
    c.max->add_option("DRAWING", b.drawing, "the DXF drawing")->required();
    c.max->add_option("--settings", b.settings, "settings file");

    c.baseline = app.add_subcommand(
        "baseline", "基準線: build a triangle on a picked line from the sides a and b");
    AddButtonOptions(*c.baseline, b);
    c.baseline->add_option("--pick", o.pick, "X,Y: a point on the baseline")->required();
    c.baseline->add_option("--side", o.side,
                           "X,Y: a point on the side to build on (turns 作成側自動 off)");
    c.baseline->add_option("--a", o.sideA, "side a in table units (a辺)");
    c.baseline->add_option("--b", o.sideB, "side b in table units (b辺)");
    c.baseline->add_flag("--swap", o.swap, "then exchange the sides (a-b反転)");

    c.rotate = app.add_subcommand("rotate-text", "文字回転: turn a picked text about its anchor");
    AddButtonOptions(*c.rotate, b);
    c.rotate->add_option("--pick", o.pick, "X,Y: a point on the text")->required();
    c.rotate->add_option("--angle", o.angle, "degrees (角度)");

    c.move = app.add_subcommand(
        "move-number", "番号移動: move a number mark, joined to its old place by a leader");
    AddButtonOptions(*c.move, b);
    c.move->add_option("--window", o.window, "X1,Y1,X2,Y2: selects the mark's text and circle")
        ->required();
    c.move->add_option("--to", o.to, "X,Y: where the mark's centre goes")->required();
    CLI::Option* leader =
        c.move->add_flag("--leader", o.leader, "join with a leader (矢印), whatever the settings");
    CLI::Option* noLeader =
        c.move->add_flag("--no-leader", o.noLeader,
                         "join with a plain line instead of a leader, whatever the settings");
    leader->excludes(noLeader);
    c.move->add_option("--arrow", o.arrow, "arrow size (矢印)");

    c.length = app.add_subcommand(
        "length", "長さ記入: write the length of a picked line or polyline segment");
    AddButtonOptions(*c.length, b);
    c.length->add_option("--pick", o.pick, "X,Y: a point on the side")->required();

    c.script = app.add_subcommand(
        "script",
        "Run the steps of a script file (one command and its options per line, without "
        "the drawing; # starts a comment) on one drawing, numbers carrying on");
    AddButtonOptions(*c.script, b);
    c.script->add_option("SCRIPT", o.script, "the script file")->required();

    c.coords = app.add_subcommand(
        "coords",
        "座標求積表: the coordinate-method table of the lot around a point; its rows are printed");
    AddButtonOptions(*c.coords, b);
    c.coords->add_option("--at", o.at, "X,Y: a point inside the lot")->required();
    c.coords->add_option("--table-at", o.tableAt,
                         "X,Y: also draw the table with its top-left corner here");
    c.coords->add_flag("--names", o.names,
                       "write the names K1, K2, … beside the vertices that have none");
    c.coords->add_option("--csv", o.csv, "also write the rows to this CSV file (UTF-8)");

    // Listed for the help only: RunCommand hands "batch" to RunBatch before parsing.
    app.add_subcommand("batch",
                       "Run one command over many drawings, several at a time: batch COMMAND "
                       "[options] DRAWING… --out-dir DIR [--jobs N] [--at-each-region --layer "
                       "NAME] [--format svg|png|pdf]")
        ->allow_extras();

    c.render = app.add_subcommand(
        "render", "Draw a picture of model space (SVG, PNG or PDF by the extension of -o)");
    c.render->add_option("DRAWING", o.drawing, "the DXF drawing")->required();
    c.render->add_option("-o,--output", o.output, "the picture: NAME.svg, NAME.png or NAME.pdf")
        ->required();
    c.render->add_option("--window", o.window,
                         "X1,Y1,X2,Y2: only this part of the drawing (default: all of it)");
    c.render->add_option("--width", o.width, "pixels across; the height follows")
        ->default_val(render::kDefaultPictureWidth)
        ->check(CLI::Range(1, render::kLargestPictureSide));
    return c;
}

// The value of an option that goes into an edit of the tool window, checked first as a value
// of the settings key that edit stands for.
void SetNumberText(TEdit& edit, const std::string& value, const char* what, const char* key) {
    if (value.empty()) {
        return;
    }
    if (const std::optional<std::string> problem =
            CheckSettingValue(*FindSettingsKey(key), value)) {
        throw UsageError(std::string(what) + " \"" + EscapeControls(value) + "\": the value " +
                         *problem);
    }
    edit.SetText(value);
}

embedded::InputAnswer WindowAnswer(const std::string& text, const char* what) {
    const std::vector<double> c = ParseNumbers(text, 4, what);
    return embedded::InputAnswer::Window({c[0], c[1], 0.0}, {c[2], c[3], 0.0});
}

std::array<Point3, 2> Corners(const embedded::InputAnswer& window) {
    return {window.first, window.second};
}

// Gives a check box back the state it had, when an option changed it for one step only.
class CheckBoxRestore {
public:
    explicit CheckBoxRestore(TCheckBox& box) : box_(box), checked_(box.Checked()) {}
    ~CheckBoxRestore() { box_.SetChecked(checked_); }
    CheckBoxRestore(const CheckBoxRestore&) = delete;
    CheckBoxRestore& operator=(const CheckBoxRestore&) = delete;

private:
    TCheckBox& box_;
    bool checked_;
};

// The coordinate-method table: traced, named, printed, and drawn or written when asked.
void RunCoords(const Options& o, ToolSession& session, std::ostream& out) {
    TForm1& form = session.Form();
    const Point3 at = ParsePoint(o.at, "--at");
    std::vector<embedded::InputAnswer> answers;
    Work work{{at}, {}};
    if (!o.tableAt.empty()) {
        const Point3 corner = ParsePoint(o.tableAt, "--table-at");
        answers.push_back(embedded::InputAnswer::Point(corner));
        work.boxes.push_back({corner, corner});
    }
    session.ZoomTo(work);
    session.Perform(
        answers, [&] { form.MeasureCoordinates(FromHostPoint(at), o.names, !o.tableAt.empty()); });
    const CoordinateReport& r = form.LastCoordinateReport();
    std::vector<std::vector<std::string>> rows = {CoordinateTableHeaders()};
    for (const CoordinateRow& row : r.table.rows) {
        rows.push_back({row.name, row.x, row.y, row.term});
    }
    rows.push_back({"倍面積", "", "", r.table.doubleArea});
    rows.push_back({"面積", "", "", r.table.area});
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            out << (i == 0 ? "" : "\t") << row[i];
        }
        out << '\n';
    }
    out << "X is north (the drawing's y), Y is east (the drawing's x)\n";
    if (!o.csv.empty()) {
        session.QueueCsv(PathOf(o.csv), CsvText(rows));
    }
    if (r.regions > 1) {
        out << "regions joined across the diagonals: " << r.regions << '\n';
    }
    const int digits = form.TotalRounding().digits;
    if (!r.numbers.empty()) {
        out << "triangles " << NumberList(r.numbers)
            << " (as in the area table): " << TrimText(r.trianglesArea)
            << ", difference: " << ReportNumber(r.table.areaValue - r.trianglesAreaValue, digits)
            << '\n';
    }
    if (r.arcs > 0) {
        session.Err() << "velmo: warning: the outline has " << r.arcs
                      << (r.arcs == 1 ? " arc" : " arcs")
                      << "; the coordinate method takes each as its chord\n";
    }
}

// One command of the tool on the session's drawing: its settings, its buttons pressed with its
// picks, and what it prints.
void RunStep(const Commands& c, const Options& o, ToolSession& session, std::ostream& out) {
    TForm1& form = session.Form();
    if (c.max->parsed()) {
        session.Press(form.Button4, {});
        out << form.UpDown4.Position() << '\n';
        return;
    }
    session.Configure(o.button);
    const std::uint64_t before = session.Drawing().Mark();
    using embedded::InputAnswer;
    if (c.split->parsed() || c.automatic->parsed() || c.one->parsed()) {
        TButton& button = c.split->parsed()       ? form.Button12
                          : c.automatic->parsed() ? form.Button10
                                                  : form.Button6;
        const Point3 at = ParsePoint(o.at, "--at");
        session.ZoomTo({{at}, {}});
        try {
            session.Press(button, {InputAnswer::Point(at)});
        } catch (const CommandFailed&) {
            PrintOpenEnd(form.LastMeasureReport(), session.Err());
            throw;
        }
    } else if (c.group->parsed()) {
        const InputAnswer selection =
            o.all ? InputAnswer::Window({-1e300, -1e300, 0}, {1e300, 1e300, 0})
                  : WindowAnswer(o.window, "--window");
        session.ZoomTo(o.all ? Work{} : Work{{}, {Corners(selection)}});
        session.Press(form.Button13, {selection, InputAnswer::Enter()});
    } else if (c.twoSides->parsed()) {
        const Point3 first = ParsePoint(o.picks.at(0), "--pick");
        const Point3 second = ParsePoint(o.picks.at(1), "--pick");
        session.ZoomTo({{first, second}, {}});
        session.Press(form.Button8, {InputAnswer::Point(first), InputAnswer::Point(second)});
    } else if (c.table->parsed()) {
        std::vector<InputAnswer> answers;
        // Without --select every number of the drawing is taken, whatever "AllData" says.
        form.CheckBox2.SetChecked(o.select.empty());
        if (!o.select.empty()) {
            answers.push_back(WindowAnswer(o.select, "--select"));
            answers.push_back(InputAnswer::Enter());
            session.ZoomTo({{}, {Corners(answers.front())}});
        } else {
            session.ZoomTo({});
        }
        answers.push_back(InputAnswer::Point(ParsePoint(o.at, "--at")));
        form.CheckTableOutlines(true);
        session.Press(form.Button3, answers);
        const auto rows = NewTextRows(session.Drawing(), before);
        for (const auto& row : rows) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                out << (i == 0 ? "" : "\t") << row[i];
            }
            out << '\n';
        }
        if (!o.csv.empty()) {
            session.QueueCsv(PathOf(o.csv), CsvText(rows));
        }
        PrintTableReport(form.LastTableReport(), form.LastTableArea(), form.AreaRounding().digits,
                         out, session.Err());
        return;
    } else if (c.coords->parsed()) {
        RunCoords(o, session, out);
        return;
    } else if (c.baseline->parsed()) {
        SetNumberText(form.Edit1, o.sideA, "--a", "A_Hen");
        SetNumberText(form.Edit2, o.sideB, "--b", "B_Hen");
        const CheckBoxRestore restore(form.CheckBox1);
        Work work{{ParsePoint(o.pick, "--pick")}, {}};
        std::vector<InputAnswer> answers = {InputAnswer::Point(work.picks.front())};
        if (!o.side.empty()) {
            // A side given on the command line is the side: 作成側自動 is off for this run.
            form.CheckBox1.SetChecked(false);
            const Point3 side = ParsePoint(o.side, "--side");
            answers.push_back(InputAnswer::Point(side));
            work.boxes.push_back({side, side});
        }
        session.ZoomTo(work);
        session.Press(form.Button1, answers);
        if (o.swap) {
            session.Press(form.Button9, {});
        }
    } else if (c.rotate->parsed()) {
        SetNumberText(form.Edit13, o.angle, "--angle", "Kakudo");
        const Point3 pick = ParsePoint(o.pick, "--pick");
        session.ZoomTo({{pick}, {}});
        session.Press(form.Button2, {InputAnswer::Point(pick)});
    } else if (c.move->parsed()) {
        SetNumberText(form.Edit14, o.arrow, "--arrow", "Yajirusi");
        // The "Leader" setting holds unless an option says otherwise, for this step only.
        const CheckBoxRestore restore(form.CheckBox3);
        if (o.leader || o.noLeader) {
            form.CheckBox3.SetChecked(o.leader);
        }
        const InputAnswer window = WindowAnswer(o.window, "--window");
        const Point3 to = ParsePoint(o.to, "--to");
        session.ZoomTo({{}, {Corners(window), {to, to}}});
        session.Press(form.Button5, {window, InputAnswer::Enter(), InputAnswer::Point(to)});
    } else if (c.length->parsed()) {
        const Point3 pick = ParsePoint(o.pick, "--pick");
        session.ZoomTo({{pick}, {}});
        session.Press(form.Button11, {InputAnswer::Point(pick)});
    }
    PrintSummary(Summarize(session.Drawing(), before), out);
    if (c.split->parsed() || c.automatic->parsed() || c.one->parsed() || c.group->parsed() ||
        c.twoSides->parsed()) {
        PrintMeasureReport(form.LastMeasureReport(), form.AreaRounding().digits, out,
                           session.Err());
    }
}

// The words of one script line: blanks separate them, double quotes keep blanks inside one, and
// a # outside quotes starts a comment.
std::vector<std::string> SplitScriptLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char ch : line) {
        if (ch == '#' && !quoted) {
            break;
        }
        if (ch == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (ch == ' ' || ch == '\t' || ch == '\r')) {
            if (any) {
                words.push_back(word);
            }
            word.clear();
            any = false;
        } else {
            word += ch;
            any = true;
        }
    }
    if (quoted) {
        throw UsageError("a double quote is not closed");
    }
    if (any) {
        words.push_back(word);
    }
    return words;
}

bool IsCommand(CLI::App& app, const std::string& name) {
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        if (command->get_name() == name) {
            return true;
        }
    }
    return false;
}

UsageError UnknownCommand(const std::string& name) {
    return UsageError("unknown command '" + EscapeControls(name) + "'; see velmo --help");
}

// Runs every step of the script on one session; an error names the script's line. Each --csv
// of a step is checked against the files the run reads and writes.
void RunScript(const Options& o, ToolSession& session, OutputPaths& paths, std::ostream& out) {
    std::vector<std::string> lines;
    try {
        lines = ReadScriptLines(PathOf(o.script));
    } catch (const InputFileError& e) {
        throw UsageError(e.what());
    }
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string where = o.script + ":" + std::to_string(index + 1) + ": ";
        std::vector<std::string> words;
        try {
            words = SplitScriptLine(lines[index]);
        } catch (const UsageError& e) {
            throw UsageError(where + e.what());
        }
        if (words.empty()) {
            continue;
        }
        if (std::find_if(words.begin(), words.end(), [](const std::string& word) {
                return word == "--help" || word == "-h";
            }) != words.end()) {
            throw UsageError(where + "--help is not a step of a script; run velmo " +
                             (words[0].starts_with("-") ? std::string() : words[0] + " ") +
                             "--help");
        }
        if (words[0] == "info" || words[0] == "convert" || words[0] == "script") {
            throw UsageError(where + words[0] + " is not a step of a script");
        }
        Options step;
        step.button.number.clear();  // a step keeps the running number unless it names one
        CLI::App app{"velmo script step", "velmo"};
        app.allow_windows_style_options(false);  // "/data/lot.dxf" is a file, not an option
        const Commands c = DefineCommands(app, step);
        if (!IsCommand(app, words[0])) {
            throw UsageError(where + UnknownCommand(words[0]).what());
        }
        std::vector<std::string> args = {words[0], o.drawing};
        args.insert(args.end(), words.begin() + 1, words.end());
        if (words[0] != "max") {
            args.push_back("--in-place");  // the script saves once, at its end
        }
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            app.parse(reversed);
        } catch (const CLI::ParseError& e) {
            throw UsageError(where + e.what());
        }
        if (!step.button.output.empty()) {
            throw UsageError(where + "a step takes no -o; give it to the script");
        }
        if (!step.button.settings.empty()) {
            throw UsageError(where + "a step takes no --settings; give it to the script");
        }
        try {
            if (!step.csv.empty()) {
                paths.AddOutput(PathOf(step.csv), "--csv");
            }
            RunStep(c, step, session, out);
        } catch (const UsageError& e) {
            throw UsageError(where + e.what());
        } catch (const OutputPathError& e) {
            throw OutputPathError(where + e.what(), e.ExitStatus());
        } catch (const CommandFailed& e) {
            throw DrawingError(where + (*e.what() != '\0' ? e.what() : "the step failed"));
        }
    }
}

// The files a command reads and writes (the drawing when it `saves`), checked before anything
// is written.
OutputPaths PlanWrites(const Commands& c, const Options& o, bool saves, std::ostream& err) {
    const ButtonOptions& b = o.button;
    if (saves) {
        CheckTarget(b);
    }
    std::vector<PathUse> inputs = {{PathOf(b.drawing), kDrawingRole}};
    inputs.push_back({b.settings.empty()
                          ? ConsoleWindowSystem(err).ProgramPath().replace_extension(".ini")
                          : PathOf(b.settings),
                      "the settings file"});
    if (c.script->parsed()) {
        inputs.push_back({PathOf(o.script), "the script"});
    }
    OutputPaths paths(std::move(inputs));
    if (saves) {
        paths.AddDrawingTarget(PathOf(b.drawing), PathOf(b.output), b.inPlace, b.force);
    }
    if (!o.csv.empty()) {
        paths.AddOutput(PathOf(o.csv), "--csv");
    }
    return paths;
}

// velmo render: the picture of the drawing, written atomically; the drawing is only read.
void RenderDrawing(const Options& o) {
    const fs::path picture = PathOf(o.output);
    const std::optional<render::PictureFormat> format = render::PictureFormatOf(picture);
    if (!format) {
        throw UsageError("-o " + EscapeControls(o.output) +
                         ": the picture's name must end in .svg, .png or .pdf");
    }
    if (!render::CanDraw(*format)) {
        throw UsageError("PNG and PDF pictures need the Linux build; this one writes SVG");
    }
    render::PictureOptions options;
    options.width = o.width;
    if (!o.window.empty()) {
        const std::vector<double> c = ParseNumbers(o.window, 4, "--window");
        if (c[0] == c[2] || c[1] == c[3]) {
            throw UsageError("--window " + o.window + " has no area");
        }
        options.window = render::PictureWindow{std::min(c[0], c[2]), std::min(c[1], c[3]),
                                               std::max(c[0], c[2]), std::max(c[1], c[3])};
    }
    OutputPaths({{PathOf(o.drawing), kDrawingRole}}).AddOutput(picture, "-o");
    const auto doc = LoadDrawing(PathOf(o.drawing));
    try {
        render::WritePicture(*doc, picture, options);
    } catch (const render::PictureError& e) {
        throw DrawingError(e.what());
    }
}

// Runs the command; what it prints goes to `out`, to be shown once the drawing is saved.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"Velmo: area calculation (求積) on DXF drawings", "velmo"};
    // CLI11 reads "/x" as an option on Windows; there it is a path from the drive's root.
    app.allow_windows_style_options(false);
    Options o;
    const Commands c = DefineCommands(app, o);

    if (!args.empty() && args[0] == "batch") {
        BatchCommands commands;
        commands.runs = [](const std::string& name) {
            CLI::App all;
            Options unused;
            DefineCommands(all, unused);
            return IsCommand(all, name) && name != "batch" && name != "script";
        };
        commands.takesValue = [](const std::string& name, const std::string& option) {
            CLI::App all;
            Options unused;
            DefineCommands(all, unused);
            for (CLI::App* command : all.get_subcommands([](CLI::App*) { return true; })) {
                if (command->get_name() == name) {
                    const CLI::Option* found = command->get_option_no_throw(option);
                    return found != nullptr && found->get_type_size_max() > 0;
                }
            }
            return false;
        };
        return RunBatch(std::vector<std::string>(args.begin() + 1, args.end()), commands,
                        ConsoleWindowSystem(err).ProgramPath(), ErrorIsTerminal(), out, err);
    }
    if (!args.empty() && !args[0].starts_with("-") && !IsCommand(app, args[0])) {
        err << "velmo: " << UnknownCommand(args[0]).what() << '\n';
        return kExitUsage;
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitDone;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            out << app.help();
            return kExitDone;
        }
        err << "velmo: " << EscapeControls(e.what()) << '\n' << "Run velmo --help for usage.\n";
        return kExitUsage;
    }

    try {
        const std::string& drawing = c.info->parsed() || c.convert->parsed() || c.render->parsed()
                                         ? o.drawing
                                         : o.button.drawing;
        if (drawing.empty()) {
            throw UsageError("the drawing's name is empty");
        }
        if (c.render->parsed()) {
            RenderDrawing(o);
        } else if (c.info->parsed()) {
            PrintInfo(PathOf(o.drawing), *LoadDrawing(PathOf(o.drawing)), out);
        } else if (c.convert->parsed()) {
            ButtonOptions target;
            target.drawing = o.drawing;
            target.output = o.output;
            target.inPlace = o.inPlace;
            CheckTarget(target);
            OutputPaths({{PathOf(o.drawing), kDrawingRole}})
                .AddDrawingTarget(PathOf(o.drawing), PathOf(o.output), o.inPlace, o.force);
            const auto doc = LoadDrawing(PathOf(o.drawing));
            const fs::path saved = TargetOf(target);
            InterruptEndsSave();
            ProgressStep step("saving " + Text(saved));
            ReportLargeFile(step, PathOf(o.drawing));
            ReportBackup(
                saved,
                OnDrawingFile(saved, "not saved: ", [&] { return dxf::SaveDxfFile(*doc, saved); }),
                err);
        } else if (c.max->parsed()) {
            ToolSession session(PathOf(o.button.drawing), o.button, err, false);
            RunStep(c, o, session, out);
        } else {
            // The coordinate table changes the drawing only when asked to draw something.
            const bool saves = !c.coords->parsed() || !o.tableAt.empty() || o.names ||
                               !o.button.output.empty() || o.button.inPlace;
            OutputPaths paths = PlanWrites(c, o, saves, err);
            ToolSession session(PathOf(o.button.drawing), o.button, err);
            if (c.script->parsed()) {
                session.Configure(o.button);
                RunScript(o, session, paths, out);
            } else {
                RunStep(c, o, session, out);
            }
            if (saves) {
                session.Save(TargetOf(o.button));
            }
            session.WriteQueuedCsv();
        }
        return kExitDone;
    } catch (const UsageError& e) {
        err << "velmo: " << EscapeControls(e.what()) << '\n';
        return kExitUsage;
    } catch (const OutputPathError& e) {
        err << "velmo: " << EscapeControls(e.what()) << '\n';
        return e.ExitStatus();
    } catch (const DrawingError& e) {
        err << "velmo: " << EscapeControls(e.what()) << '\n';
        return kExitFailed;
    } catch (const CommandFailed& e) {
        if (*e.what() != '\0') {
            err << "velmo: " << e.what() << '\n';
        }
        return kExitFailed;
    }
}

}  // namespace

int RunVelmo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // What the command prints is held until its files are written, so that a reader that stops
    // early (velmo table ... | head -1) cannot stop the save.
    std::ostringstream held;
    int status = kExitFailed;
    try {
        status = RunCommand(args, held, err);
    } catch (const std::exception& e) {
        err << "velmo: " << EscapeControls(e.what()) << '\n';
    } catch (...) {
        err << "velmo: an unexpected error ended the command\n";
    }
    const std::string text = held.str();
    if (text.empty()) {
        return status;
    }
    errno = 0;
    out << text;
    out.flush();
    if (out || errno == EPIPE) {
        return status;  // a reader that closed the pipe asked for no more
    }
    err << "velmo: cannot write the output";
    if (errno != 0) {
        err << ": " << std::strerror(errno);
    }
    err << (status == kExitDone ? " (the files were written)" : "") << '\n';
    return status == kExitDone ? kExitFailed : status;
}

}  // namespace velmo
