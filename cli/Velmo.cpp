#include "cli/Velmo.h"

#include "app/IniFile.h"
#include "app/NumberText.h"
#include "app/Rounding.h"
#include "app/TForm1.h"
#include "cli/ConsoleWindowSystem.h"
#include "host/AtomicFile.h"
#include "host/embedded/DxfEntities.h"
#include "host/embedded/DxfText.h"
#include "host/embedded/EmbeddedHost.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <system_error>

namespace velmo {

namespace {

namespace fs = std::filesystem;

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

// A command that failed after it was shown in the error box.
class CommandFailed : public std::exception {};

template <typename Action>
auto OnDrawingFile(const fs::path& path, const char* doing, Action action) {
    try {
        return action();
    } catch (const dxf::ReadError& e) {
        throw DrawingError(path.string() + ": " + e.what());
    } catch (const std::system_error& e) {
        throw DrawingError(path.string() + ": " + doing + e.what());
    } catch (const std::out_of_range& e) {
        throw DrawingError(path.string() + ": " + doing + e.what());
    }
}

std::unique_ptr<dxf::Document> LoadDrawing(const fs::path& path) {
    return OnDrawingFile(path, "", [&] { return dxf::LoadDxfFile(path); });
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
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
    out << "drawing: " << path.string() << '\n';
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
    std::string settings;
    std::string method;
    std::string number = "max";
    std::vector<std::string> sets;
};

void AddButtonOptions(CLI::App& command, ButtonOptions& o) {
    command.add_option("DRAWING", o.drawing, "the DXF drawing")->required();
    CLI::Option* output = command.add_option("-o,--output", o.output, "where to save the result");
    CLI::Option* inPlace = command.add_flag(
        "--in-place", o.inPlace, "save into the drawing itself, keeping the old one as .bak");
    output->excludes(inPlace);
    command.add_option("--settings", o.settings,
                       "settings file (default: the one beside the program)");
    command.add_option("--method", o.method, "area method: sides (ﾍﾞﾙﾓ) or base-height (三斜)")
        ->check(CLI::IsMember({"sides", "base-height"}));
    command
        .add_option("--number", o.number,
                    "next triangle number, or max: one above the highest in the drawing")
        ->default_str("max");
    command.add_option("--set", o.sets, "KEY=VALUE: a settings key for this run only");
}

// What the tool wrote into model space: the entities that were not there before.
struct RunSummary {
    int triangles = 0;
    std::vector<std::string> numbers;
    int labels = 0;
    int lines = 0;
};

std::set<std::uint64_t> ModelSpaceIds(const dxf::Document& doc) {
    std::set<std::uint64_t> ids;
    for (const dxf::Object& entity : doc.ModelSpace()) {
        ids.insert(entity.Id());
    }
    return ids;
}

RunSummary Summarize(const dxf::Document& doc, const std::set<std::uint64_t>& before) {
    RunSummary summary;
    for (const dxf::Object& entity : doc.ModelSpace()) {
        if (before.contains(entity.Id())) {
            continue;
        }
        if (entity.Type() == "TEXT") {
            if (doc.ReadXData(entity, "LT_VELMO")) {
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

// The cross-check of a measuring command: on `out` the outline's area by coordinates, the
// triangles' areas as the table writes them and their difference; on `err` the warnings.
void PrintMeasureReport(const MeasureReport& r, int digits, std::ostream& out, std::ostream& err) {
    if (r.openEnd) {
        err << "velmo: the outline is open near "
            << ReportNumber(static_cast<double>(r.openEnd->x), 4) << ","
            << ReportNumber(static_cast<double>(r.openEnd->y), 4) << '\n';
    }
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

// Gives the tool window its settings: the file, then each KEY=VALUE of the command line (not
// written back), then the method.
void ApplySettingsOptions(TForm1& form, const ButtonOptions& o) {
    if (!o.sets.empty()) {
        IniFile file = IniFile::Load(form.SettingsPath()).value_or(IniFile());
        for (const std::string& assignment : o.sets) {
            const std::size_t equals = assignment.find('=');
            const std::string key = assignment.substr(0, equals);
            const auto known = std::find_if(
                SettingsKeys().begin(), SettingsKeys().end(),
                [&](const SettingsKey& k) { return dxf::EqualsIgnoreCase(k.key, key); });
            if (equals == std::string::npos || known == SettingsKeys().end()) {
                std::string keys;
                for (const SettingsKey& k : SettingsKeys()) {
                    keys += std::string(keys.empty() ? "" : ", ") + k.key;
                }
                throw UsageError("--set \"" + assignment +
                                 "\": expected KEY=VALUE with KEY one of " + keys);
            }
            file.WriteString(known->section, known->key, assignment.substr(equals + 1));
        }
        form.ApplySettings(file);
    }
    if (!o.method.empty()) {
        form.RadioGroup1.SetItemIndex(o.method == "sides" ? 0 : 1);
    }
}

// A drawing loaded into the embedded host with the tool window over it: the command line's
// stand-in for the CAD with the tool beside it. Buttons are pressed with their prompts answered
// from a script.
class ToolSession {
public:
    ToolSession(const fs::path& drawing, const ButtonOptions& o, std::ostream& err)
        : err_(err), windows_(err), transport_(MakePlatformWindowTransport()), form_(windows_) {
        if (!o.settings.empty() && !fs::exists(o.settings)) {
            throw UsageError("settings file " + o.settings + " does not exist");
        }
        host_.LoadDrawing(LoadDrawing(drawing));
        host_.SetInputSource(input_);
        // The command line's view shows the whole drawing.
        const DocumentPtr doc = host_.ConnectApplication()->FetchActiveDrawing();
        const auto low = doc->ReadSysVar("EXTMIN").As<Variant::DoubleArray>();
        const auto high = doc->ReadSysVar("EXTMAX").As<Variant::DoubleArray>();
        if (low.size() >= 2 && high.size() >= 2 && high[1] > low[1]) {
            host_.SetViewSize(high[1] - low[1]);
        }
        if (!o.settings.empty()) {
            form_.SetSettingsPath(o.settings);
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

    // Presses `button` with `answers` for its prompts; an error that reaches the window is
    // shown in the error box and thrown on as CommandFailed.
    void Press(TButton& button, const std::vector<embedded::InputAnswer>& answers) {
        for (const embedded::InputAnswer& answer : answers) {
            input_->Push(answer);
        }
        try {
            button.Click();
        } catch (const std::exception& e) {
            windows_.ShowErrorBox(e.what());
            throw CommandFailed();
        }
        // Answers the command did not ask for are not kept for the next one.
        while (input_->HasAnswer()) {
            input_->NextAnswer({});
        }
    }

    void Save(const fs::path& target) {
        OnDrawingFile(target, "cannot write: ", [&] {
            host_.SaveFile(target);
            return 0;
        });
    }

private:
    std::ostream& err_;
    embedded::EmbeddedHost host_;
    std::shared_ptr<embedded::ScriptedInput> input_ = std::make_shared<embedded::ScriptedInput>();
    ConsoleWindowSystem windows_;
    std::unique_ptr<WindowTransport> transport_;
    TForm1 form_;
};

void CheckTarget(const ButtonOptions& o) {
    if (o.output.empty() && !o.inPlace) {
        throw UsageError("say where the result goes: -o OUT or --in-place");
    }
    if (!o.inPlace && SameFile(o.drawing, o.output)) {
        throw UsageError(o.output + " is the drawing itself; use --in-place to overwrite it");
    }
}

fs::path TargetOf(const ButtonOptions& o) {
    return o.inPlace ? fs::path(o.drawing) : fs::path(o.output);
}

// The texts a command added to model space, as rows: texts whose anchors share a height form
// a row, read left to right; rows from top to bottom.
std::vector<std::vector<std::string>> NewTextRows(const dxf::Document& doc,
                                                  const std::set<std::uint64_t>& before) {
    std::map<double, std::map<double, std::string>, std::greater<>> rows;
    for (const dxf::Object& entity : doc.ModelSpace()) {
        if (before.contains(entity.Id()) || entity.Type() != "TEXT") {
            continue;
        }
        const dxf::Text text(const_cast<dxf::Object&>(entity));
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

std::string CsvCell(const std::string& cell) {
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string quoted = "\"";
    for (char c : cell) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// The rows as CSV in UTF-8 with a byte order mark, which spreadsheet programs open with the
// Japanese text intact.
void WriteCsv(const fs::path& path, const std::vector<std::vector<std::string>>& rows) {
    std::string csv = "\xEF\xBB\xBF";
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            csv += (i == 0 ? "" : ",") + CsvCell(row[i]);
        }
        csv += "\r\n";
    }
    try {
        WriteFileAtomically(path, csv);
    } catch (const std::system_error& e) {
        throw DrawingError(path.string() + ": cannot write: " + e.what());
    }
}

// Everything the command line can say, filled by CLI11.
struct Options {
    std::string drawing;
    std::string output;
    bool inPlace = false;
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
    bool noLeader = false;
    std::string script;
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

    ButtonOptions& b = o.button;
    c.split = app.add_subcommand("split", "分割: split the region around a point into triangles");
    c.automatic = app.add_subcommand(
        "auto", "自動: split the region around a point, then write lengths and numbers");
    c.one = app.add_subcommand(
        "one", "１点指示: measure the triangle around a point (lengths and number)");
    for (CLI::App* command : {c.split, c.automatic, c.one}) {
        AddButtonOptions(*command, b);
        command->add_option("--at", o.at, "X,Y: a point inside the region")->required();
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
                        "X1,Y1,X2,Y2: only the numbers inside this window (clears 全ﾃﾞｰﾀｰ)");
    c.table->add_option("--csv", o.csv, "also write the rows to this CSV file (UTF-8)");

    c.max = app.add_subcommand("max", "最大: print the next triangle number of a drawing");
    c.max->add_option("DRAWING", b.drawing, "the DXF drawing")->required();
    c.max->add_option("--settings", b.settings, "settings file");

    c.baseline = app.add_subcommand(
        "baseline", "基準線: build a triangle on a picked line from the sides a and b");
    AddButtonOptions(*c.baseline, b);
    c.baseline->add_option("--pick", o.pick, "X,Y: a point on the baseline")->required();
    c.baseline->add_option("--side", o.side, "X,Y: a point on the side to build on, when asked");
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
    c.move->add_flag("--no-leader", o.noLeader, "join with a plain line instead of a leader");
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
    return c;
}

// The value of an option that goes into an edit of the tool window, checked first.
void SetNumberText(TEdit& edit, const std::string& value, const char* what) {
    if (value.empty()) {
        return;
    }
    try {
        TextToNumber(value);
    } catch (const ConversionError&) {
        throw UsageError(std::string(what) + " \"" + value + "\" is not a number");
    }
    edit.SetText(value);
}

embedded::InputAnswer WindowAnswer(const std::string& text, const char* what) {
    const std::vector<double> c = ParseNumbers(text, 4, what);
    return embedded::InputAnswer::Window({c[0], c[1], 0.0}, {c[2], c[3], 0.0});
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
    const std::set<std::uint64_t> before = ModelSpaceIds(session.Drawing());
    using embedded::InputAnswer;
    if (c.split->parsed() || c.automatic->parsed() || c.one->parsed()) {
        TButton& button = c.split->parsed()       ? form.Button12
                          : c.automatic->parsed() ? form.Button10
                                                  : form.Button6;
        session.Press(button, {InputAnswer::Point(ParsePoint(o.at, "--at"))});
    } else if (c.group->parsed()) {
        const InputAnswer selection =
            o.all ? InputAnswer::Window({-1e300, -1e300, 0}, {1e300, 1e300, 0})
                  : WindowAnswer(o.window, "--window");
        session.Press(form.Button13, {selection, InputAnswer::Enter()});
    } else if (c.twoSides->parsed()) {
        session.Press(form.Button8, {InputAnswer::Point(ParsePoint(o.picks.at(0), "--pick")),
                                     InputAnswer::Point(ParsePoint(o.picks.at(1), "--pick"))});
    } else if (c.table->parsed()) {
        std::vector<InputAnswer> answers;
        if (!o.select.empty()) {
            form.CheckBox2.SetChecked(false);
            answers.push_back(WindowAnswer(o.select, "--select"));
            answers.push_back(InputAnswer::Enter());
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
            WriteCsv(o.csv, rows);
        }
        PrintTableReport(form.LastTableReport(), form.LastTableArea(), form.AreaRounding().digits,
                         out, session.Err());
        return;
    } else if (c.baseline->parsed()) {
        SetNumberText(form.Edit1, o.sideA, "--a");
        SetNumberText(form.Edit2, o.sideB, "--b");
        std::vector<InputAnswer> answers = {InputAnswer::Point(ParsePoint(o.pick, "--pick"))};
        if (!o.side.empty()) {
            answers.push_back(InputAnswer::Point(ParsePoint(o.side, "--side")));
        }
        session.Press(form.Button1, answers);
        if (o.swap) {
            session.Press(form.Button9, {});
        }
    } else if (c.rotate->parsed()) {
        SetNumberText(form.Edit13, o.angle, "--angle");
        session.Press(form.Button2, {InputAnswer::Point(ParsePoint(o.pick, "--pick"))});
    } else if (c.move->parsed()) {
        SetNumberText(form.Edit14, o.arrow, "--arrow");
        form.CheckBox3.SetChecked(!o.noLeader);
        session.Press(form.Button5, {WindowAnswer(o.window, "--window"), InputAnswer::Enter(),
                                     InputAnswer::Point(ParsePoint(o.to, "--to"))});
    } else if (c.length->parsed()) {
        session.Press(form.Button11, {InputAnswer::Point(ParsePoint(o.pick, "--pick"))});
    }
    PrintSummary(Summarize(session.Drawing(), before), out);
    if (c.split->parsed() || c.automatic->parsed() || c.one->parsed() || c.group->parsed() ||
        c.twoSides->parsed()) {
        PrintMeasureReport(form.LastMeasureReport(), form.AreaRounding().digits, out,
                           session.Err());
    }
}

// The words of one script line: blanks separate them, double quotes keep blanks inside one.
std::vector<std::string> SplitScriptLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (char ch : line) {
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

// Runs every step of the script on one session; an error names the script's line.
void RunScript(const Options& o, ToolSession& session, std::ostream& out) {
    std::ifstream file(o.script, std::ios::binary);
    if (!file) {
        throw UsageError("cannot read the script " + o.script);
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string where = o.script + ":" + std::to_string(number) + ": ";
        const std::size_t comment = line.find('#');
        std::vector<std::string> words;
        try {
            words = SplitScriptLine(line.substr(0, comment));
        } catch (const UsageError& e) {
            throw UsageError(where + e.what());
        }
        if (words.empty()) {
            continue;
        }
        if (words[0] == "info" || words[0] == "convert" || words[0] == "script") {
            throw UsageError(where + words[0] + " is not a step of a script");
        }
        Options step;
        step.button.number.clear();  // a step keeps the running number unless it names one
        CLI::App app{"velmo script step", "velmo"};
        const Commands c = DefineCommands(app, step);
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
        try {
            RunStep(c, step, session, out);
        } catch (const UsageError& e) {
            throw UsageError(where + e.what());
        } catch (const CommandFailed&) {
            throw DrawingError(where + "the step failed");
        }
    }
}

}  // namespace

int RunVelmo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"Velmo: area calculation (求積) on DXF drawings", "velmo"};
    Options o;
    const Commands c = DefineCommands(app, o);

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
        err << "velmo: " << e.what() << '\n' << "Run velmo --help for usage.\n";
        return kExitUsage;
    }

    try {
        if (c.info->parsed()) {
            PrintInfo(o.drawing, *LoadDrawing(o.drawing), out);
        } else if (c.convert->parsed()) {
            ButtonOptions target;
            target.drawing = o.drawing;
            target.output = o.output;
            target.inPlace = o.inPlace;
            CheckTarget(target);
            const auto doc = LoadDrawing(o.drawing);
            OnDrawingFile(TargetOf(target), "cannot write: ", [&] {
                dxf::SaveDxfFile(*doc, TargetOf(target));
                return 0;
            });
        } else if (c.max->parsed()) {
            ToolSession session(o.button.drawing, o.button, err);
            RunStep(c, o, session, out);
        } else {
            CheckTarget(o.button);
            ToolSession session(o.button.drawing, o.button, err);
            if (c.script->parsed()) {
                session.Configure(o.button);
                RunScript(o, session, out);
            } else {
                RunStep(c, o, session, out);
            }
            session.Save(TargetOf(o.button));
        }
        return kExitDone;
    } catch (const UsageError& e) {
        err << "velmo: " << e.what() << '\n';
        return kExitUsage;
    } catch (const DrawingError& e) {
        err << "velmo: " << e.what() << '\n';
        return kExitFailed;
    } catch (const CommandFailed&) {
        return kExitFailed;
    }
}

}  // namespace velmo
