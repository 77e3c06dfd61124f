#include "cli/Velmo.h"

#include "app/IniFile.h"
#include "app/NumberText.h"
#include "app/TForm1.h"
#include "cli/ConsoleWindowSystem.h"
#include "host/embedded/DxfEntities.h"
#include "host/embedded/DxfText.h"
#include "host/embedded/EmbeddedHost.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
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

// Loads the drawing into the embedded host, makes the tool window with its settings, answers
// its prompts with `answers`, presses the button and saves the result.
int RunButton(const ButtonOptions& o, const std::vector<embedded::InputAnswer>& answers,
              TButton TForm1::*button, std::ostream& out, std::ostream& err) {
    if (o.output.empty() && !o.inPlace) {
        throw UsageError("say where the result goes: -o OUT or --in-place");
    }
    if (!o.inPlace && SameFile(o.drawing, o.output)) {
        throw UsageError(o.output + " is the drawing itself; use --in-place to overwrite it");
    }
    if (!o.settings.empty() && !fs::exists(o.settings)) {
        throw UsageError("settings file " + o.settings + " does not exist");
    }
    std::optional<int> number;
    if (o.number != "max") {
        number = ParseInteger(o.number);
        if (!number || *number < 1 || *number > 1000) {
            throw UsageError("--number must be max or a whole number from 1 to 1000");
        }
    }

    embedded::EmbeddedHost host;
    host.LoadDrawing(LoadDrawing(o.drawing));
    auto input = std::make_shared<embedded::ScriptedInput>();
    host.SetInputSource(input);
    // The command line's view shows the whole drawing.
    {
        const DocumentPtr drawing = host.ConnectApplication()->FetchActiveDrawing();
        const auto low = drawing->ReadSysVar("EXTMIN").As<Variant::DoubleArray>();
        const auto high = drawing->ReadSysVar("EXTMAX").As<Variant::DoubleArray>();
        if (low.size() >= 2 && high.size() >= 2 && high[1] > low[1]) {
            host.SetViewSize(high[1] - low[1]);
        }
    }

    ConsoleWindowSystem windows(err);
    const std::unique_ptr<WindowTransport> transport = MakePlatformWindowTransport();
    TForm1 form(windows);
    if (!o.settings.empty()) {
        form.SetSettingsPath(o.settings);
    }
    form.FormCreate(form);
    ApplySettingsOptions(form, o);
    form.ConnectHost(host, *transport);
    if (number) {
        form.UpDown4.SetPosition(*number);
    } else {
        form.Button4.Click();
    }

    const std::set<std::uint64_t> before = ModelSpaceIds(host.Drawing());
    for (const embedded::InputAnswer& answer : answers) {
        input->Push(answer);
    }
    try {
        (form.*button).Click();
    } catch (const std::exception& e) {
        windows.ShowErrorBox(e.what());
        return kExitFailed;
    }
    const fs::path target = o.inPlace ? fs::path(o.drawing) : fs::path(o.output);
    OnDrawingFile(target, "cannot write: ", [&] {
        host.SaveFile(target);
        return 0;
    });
    PrintSummary(Summarize(host.Drawing(), before), out);
    return kExitDone;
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
        return kExitDone;
    } catch (const UsageError& e) {
        err << "velmo: " << e.what() << '\n';
        return kExitUsage;
    } catch (const DrawingError& e) {
        err << "velmo: " << e.what() << '\n';
        return kExitFailed;
    }
}

}  // namespace velmo
