#include "cli/Velmo.h"

#include "app/IniFile.h"
#include "app/NumberText.h"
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
        : windows_(err), transport_(MakePlatformWindowTransport()), form_(windows_) {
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

// One press of a button on a drawing, saved, with a summary of what was written.
int RunButton(const ButtonOptions& o, const std::vector<embedded::InputAnswer>& answers,
              TButton TForm1::*button, std::ostream& out, std::ostream& err) {
    CheckTarget(o);
    ToolSession session(o.drawing, o, err);
    session.Configure(o);
    const std::set<std::uint64_t> before = ModelSpaceIds(session.Drawing());
    session.Press(session.Form().*button, answers);
    session.Save(TargetOf(o));
    PrintSummary(Summarize(session.Drawing(), before), out);
    return kExitDone;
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

}  // namespace

int RunVelmo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App app{"Velmo: area calculation (求積) on DXF drawings", "velmo"};
    app.require_subcommand(1);

    std::string drawing;
    CLI::App* info = app.add_subcommand("info",
                                        "Describe a drawing: version, code page, "
                                        "entities by type, layers and blocks");
    info->add_option("DRAWING", drawing, "the DXF drawing")->required();

    std::string output;
    bool inPlace = false;
    CLI::App* convert = app.add_subcommand(
        "convert", "Load a drawing and save it again (same version and encoding)");
    convert->add_option("DRAWING", drawing, "the DXF drawing")->required();
    CLI::Option* outputOption =
        convert->add_option("-o,--output", output, "where to save the drawing");
    CLI::Option* inPlaceOption = convert->add_flag(
        "--in-place", inPlace, "overwrite the drawing itself, keeping the old one as .bak");
    outputOption->excludes(inPlaceOption);

    ButtonOptions button;
    std::string at;
    CLI::App* split =
        app.add_subcommand("split", "分割: split the region around a point into triangles");
    CLI::App* automatic = app.add_subcommand(
        "auto", "自動: split the region around a point, then write lengths and numbers");
    CLI::App* one = app.add_subcommand(
        "one", "１点指示: measure the triangle around a point (lengths and number)");
    for (CLI::App* command : {split, automatic, one}) {
        AddButtonOptions(*command, button);
        command->add_option("--at", at, "X,Y: a point inside the region")->required();
    }

    std::string window;
    bool all = false;
    CLI::App* group = app.add_subcommand(
        "group", "群選択: measure the triangles formed by the selected lines and polylines");
    AddButtonOptions(*group, button);
    CLI::Option* windowOption =
        group->add_option("--window", window, "X1,Y1,X2,Y2: select what crosses this window");
    CLI::Option* allOption = group->add_flag("--all", all, "select the whole drawing");
    windowOption->excludes(allOption);
    group->require_option(1, 0);

    std::vector<std::string> picks;
    CLI::App* twoSides =
        app.add_subcommand("two-sides",
                           "２辺指示: measure a triangle from two picked sides (lines or polyline "
                           "segments), drawing the third");
    AddButtonOptions(*twoSides, button);
    twoSides->add_option("--pick", picks, "X,Y: a point on a side (give two)")
        ->required()
        ->expected(2);

    std::string select;
    std::string csv;
    CLI::App* table = app.add_subcommand(
        "table",
        "作成: draw the area table (求積表) with its top-left corner at a point; its rows "
        "are printed too");
    AddButtonOptions(*table, button);
    table->add_option("--at", at, "X,Y: the table's top-left corner")->required();
    table->add_option("--select", select,
                      "X1,Y1,X2,Y2: only the numbers inside this window (clears 全ﾃﾞｰﾀｰ)");
    table->add_option("--csv", csv, "also write the rows to this CSV file (UTF-8)");

    CLI::App* max = app.add_subcommand("max", "最大: print the next triangle number of a drawing");
    max->add_option("DRAWING", button.drawing, "the DXF drawing")->required();
    max->add_option("--settings", button.settings, "settings file");

    std::string pick;
    std::string side;
    std::string sideA;
    std::string sideB;
    bool swap = false;
    CLI::App* baseline = app.add_subcommand(
        "baseline", "基準線: build a triangle on a picked line from the sides a and b");
    AddButtonOptions(*baseline, button);
    baseline->add_option("--pick", pick, "X,Y: a point on the baseline")->required();
    baseline->add_option("--side", side, "X,Y: a point on the side to build on, when asked");
    baseline->add_option("--a", sideA, "side a in table units (a辺)");
    baseline->add_option("--b", sideB, "side b in table units (b辺)");
    baseline->add_flag("--swap", swap, "then exchange the sides (a-b反転)");

    std::string angle;
    CLI::App* rotate =
        app.add_subcommand("rotate-text", "文字回転: turn a picked text about its anchor");
    AddButtonOptions(*rotate, button);
    rotate->add_option("--pick", pick, "X,Y: a point on the text")->required();
    rotate->add_option("--angle", angle, "degrees (角度)");

    std::string to;
    std::string arrow;
    bool noLeader = false;
    CLI::App* move = app.add_subcommand(
        "move-number", "番号移動: move a number mark, joined to its old place by a leader");
    AddButtonOptions(*move, button);
    move->add_option("--window", window, "X1,Y1,X2,Y2: selects the mark's text and circle")
        ->required();
    move->add_option("--to", to, "X,Y: where the mark's centre goes")->required();
    move->add_flag("--no-leader", noLeader, "join with a plain line instead of a leader");
    move->add_option("--arrow", arrow, "arrow size (矢印)");

    CLI::App* length = app.add_subcommand(
        "length", "長さ記入: write the length of a picked line or polyline segment");
    AddButtonOptions(*length, button);
    length->add_option("--pick", pick, "X,Y: a point on the side")->required();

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
        if (info->parsed()) {
            PrintInfo(drawing, *LoadDrawing(drawing), out);
        } else if (convert->parsed()) {
            if (output.empty() && !inPlace) {
                throw UsageError("say where the drawing goes: -o OUT or --in-place");
            }
            if (!inPlace && SameFile(drawing, output)) {
                throw UsageError(output + " is the drawing itself; use --in-place to overwrite it");
            }
            const auto doc = LoadDrawing(drawing);
            const fs::path target = inPlace ? fs::path(drawing) : fs::path(output);
            OnDrawingFile(target, "cannot write: ", [&] {
                dxf::SaveDxfFile(*doc, target);
                return 0;
            });
        } else if (split->parsed() || automatic->parsed() || one->parsed()) {
            const Point3 point = ParsePoint(at, "--at");
            TButton TForm1::*pressed = split->parsed()       ? &TForm1::Button12
                                       : automatic->parsed() ? &TForm1::Button10
                                                             : &TForm1::Button6;
            return RunButton(button, {embedded::InputAnswer::Point(point)}, pressed, out, err);
        } else if (group->parsed()) {
            std::vector<embedded::InputAnswer> answers;
            if (all) {
                answers.push_back(
                    embedded::InputAnswer::Window({-1e300, -1e300, 0}, {1e300, 1e300, 0}));
            } else {
                const std::vector<double> c = ParseNumbers(window, 4, "--window");
                answers.push_back(
                    embedded::InputAnswer::Window({c[0], c[1], 0.0}, {c[2], c[3], 0.0}));
            }
            answers.push_back(embedded::InputAnswer::Enter());
            return RunButton(button, answers, &TForm1::Button13, out, err);
        } else if (twoSides->parsed()) {
            return RunButton(button,
                             {embedded::InputAnswer::Point(ParsePoint(picks.at(0), "--pick")),
                              embedded::InputAnswer::Point(ParsePoint(picks.at(1), "--pick"))},
                             &TForm1::Button8, out, err);
        }
        if (table->parsed()) {
            CheckTarget(button);
            ToolSession session(button.drawing, button, err);
            session.Configure(button);
            std::vector<embedded::InputAnswer> answers;
            if (!select.empty()) {
                const std::vector<double> c = ParseNumbers(select, 4, "--select");
                session.Form().CheckBox2.SetChecked(false);
                answers.push_back(
                    embedded::InputAnswer::Window({c[0], c[1], 0.0}, {c[2], c[3], 0.0}));
                answers.push_back(embedded::InputAnswer::Enter());
            }
            answers.push_back(embedded::InputAnswer::Point(ParsePoint(at, "--at")));
            const std::set<std::uint64_t> before = ModelSpaceIds(session.Drawing());
            session.Press(session.Form().Button3, answers);
            const auto rows = NewTextRows(session.Drawing(), before);
            session.Save(TargetOf(button));
            for (const auto& row : rows) {
                for (std::size_t i = 0; i < row.size(); ++i) {
                    out << (i == 0 ? "" : "\t") << row[i];
                }
                out << '\n';
            }
            if (!csv.empty()) {
                WriteCsv(csv, rows);
            }
            return kExitDone;
        }
        if (max->parsed()) {
            ToolSession session(button.drawing, button, err);
            session.Press(session.Form().Button4, {});
            out << session.Form().UpDown4.Position() << '\n';
            return kExitDone;
        }
        // The value of an option that goes into an edit of the tool window, checked first.
        const auto setNumber = [](TEdit& edit, const std::string& value, const char* what) {
            if (!value.empty()) {
                try {
                    TextToNumber(value);
                } catch (const ConversionError&) {
                    throw UsageError(std::string(what) + " \"" + value + "\" is not a number");
                }
                edit.SetText(value);
            }
        };
        if (baseline->parsed() || rotate->parsed() || move->parsed() || length->parsed()) {
            CheckTarget(button);
            ToolSession session(button.drawing, button, err);
            session.Configure(button);
            TForm1& form = session.Form();
            const std::set<std::uint64_t> before = ModelSpaceIds(session.Drawing());
            if (baseline->parsed()) {
                setNumber(form.Edit1, sideA, "--a");
                setNumber(form.Edit2, sideB, "--b");
                std::vector<embedded::InputAnswer> answers = {
                    embedded::InputAnswer::Point(ParsePoint(pick, "--pick"))};
                if (!side.empty()) {
                    answers.push_back(embedded::InputAnswer::Point(ParsePoint(side, "--side")));
                }
                session.Press(form.Button1, answers);
                if (swap) {
                    session.Press(form.Button9, {});
                }
            } else if (rotate->parsed()) {
                setNumber(form.Edit13, angle, "--angle");
                session.Press(form.Button2,
                              {embedded::InputAnswer::Point(ParsePoint(pick, "--pick"))});
            } else if (move->parsed()) {
                setNumber(form.Edit14, arrow, "--arrow");
                form.CheckBox3.SetChecked(!noLeader);
                const std::vector<double> c = ParseNumbers(window, 4, "--window");
                session.Press(form.Button5,
                              {embedded::InputAnswer::Window({c[0], c[1], 0.0}, {c[2], c[3], 0.0}),
                               embedded::InputAnswer::Enter(),
                               embedded::InputAnswer::Point(ParsePoint(to, "--to"))});
            } else {
                session.Press(form.Button11,
                              {embedded::InputAnswer::Point(ParsePoint(pick, "--pick"))});
            }
            session.Save(TargetOf(button));
            PrintSummary(Summarize(session.Drawing(), before), out);
            return kExitDone;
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
