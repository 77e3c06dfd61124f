// Every command of the tool window against a host that fails: for N = 1, 2, … the Nth host call
// raises HostError, until the command gets through without reaching it. After each failure the
// drawing must be as a user can go on with: the system variables the commands change are back,
// no temporary selection set or work block is left, and what would be saved reads back (here
// and in ezdxf, run once over every distinct result at the end).

#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"
#include "host/WindowTransport.h"
#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/EmbeddedHost.h"

#include "tests/app/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using embedded::InputAnswer;

constexpr const char* kPython = "/usr/bin/python3";

// The system variables that commands change for a while and must give back.
const char* const kRestoredVariables[] = {"SNAPMODE", "AUNITS", "DIMASZ", "DIMLDRBLK"};

// One run of the tool window on a drawing in the embedded host, as the velmo command does it.
struct ToolRun {
    explicit ToolRun(const std::string& drawing) {
        windows.programPath = "/nonexistent/velmo";  // no settings file: designed values
        host.LoadDrawing(dxf::ReadDxf(drawing));
        host.SetInputSource(input);
        host.SetViewSize(40000.0);
        form.FormCreate(form);
        form.ConnectHost(host, *transport);
        doc = host.ConnectApplication()->FetchActiveDrawing();
    }

    // Presses `button` with `answers` for its prompts; an error that leaves the button is
    // caught, as the velmo command shows it in the error box.
    void Press(TButton& button, const std::vector<InputAnswer>& answers) {
        for (const InputAnswer& answer : answers) {
            input->Push(answer);
        }
        try {
            button.Click();
        } catch (const std::exception&) {
        }
        while (input->HasAnswer()) {
            input->NextAnswer({});
        }
    }

    embedded::EmbeddedHost host;
    std::shared_ptr<embedded::ScriptedInput> input = std::make_shared<embedded::ScriptedInput>();
    RecordingWindowSystem windows;
    std::unique_ptr<WindowTransport> transport = MakePlatformWindowTransport();
    TForm1 form{windows};
    DocumentPtr doc;
};

// A command as the velmo command runs it: `prepare` runs without faults (settings, an earlier
// press), `press` is the part whose host calls fail.
struct CommandCase {
    std::string name;
    const std::string* drawing;
    std::function<void(ToolRun&)> prepare;
    std::function<void(ToolRun&)> press;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Point3 At(double x, double y) {
    return {x, y, 0.0};
}

// The number marks (tagged text and circle) and the length labels of a measured drawing.
struct MeasuredMarks {
    Point3 numberCenter{};
    double circleRadius = 0.0;
    Point3 label{};
};

MeasuredMarks FindMarks(const std::string& drawing) {
    MeasuredMarks marks;
    const auto doc = dxf::ReadDxf(drawing);
    bool haveNumber = false;
    bool haveLabel = false;
    for (dxf::Object& e : doc->ModelSpace()) {
        if (e.Type() != "TEXT") {
            continue;
        }
        const dxf::Text text(e);
        if (doc->ReadXData(e, "LT_VELMO")) {
            if (!haveNumber) {
                marks.numberCenter = text.AlignmentPoint();
                haveNumber = true;
            }
        } else if (!haveLabel && dxf::ReadLayer(e) == "H_TEXT") {
            marks.label = text.AlignmentPoint();
            haveLabel = true;
        }
    }
    for (dxf::Object& e : doc->ModelSpace()) {
        if (e.Type() == "CIRCLE") {
            const dxf::Circle circle(e);
            const auto c = circle.Center();
            if (std::hypot(c[0] - marks.numberCenter[0], c[1] - marks.numberCenter[1]) < 1e-6) {
                marks.circleRadius = circle.Radius();
            }
        }
    }
    EXPECT_TRUE(haveNumber && haveLabel && marks.circleRadius > 0) << "the measured parcel";
    return marks;
}

// What is wrong with the drawing after a command that failed (empty when nothing is).
std::string Leftovers(ToolRun& run, const std::map<std::string, Variant>& variables) {
    std::string wrong;
    for (const auto& [name, value] : variables) {
        if (!(run.doc->ReadSysVar(name) == value)) {
            wrong += name + " is not back; ";
        }
    }
    const SelectionSetsPtr sets = run.doc->FetchSelectionSets();
    for (int i = 0; i < sets->CountSets(); ++i) {
        wrong += "selection set " + sets->SetAt(i)->ReadSetName() + " is left; ";
    }
    for (const dxf::Object* block : run.host.Drawing().BlockDefinitions()) {
        const std::string name = dxf::Document::EntryName(*block);
        if (name.size() > 6 && dxf::EqualsIgnoreCase(name.substr(0, 6), "Velmo_")) {
            wrong += "work block " + name + " is left; ";
        }
    }
    return wrong;
}

TEST(FaultInjection, EveryCommandLeavesTheDrawingSoundWhereverTheHostFails) {
    const std::string parcel = ReadFile(fs::path(VELMO_SOURCE_DIR) / "examples" / "parcel.dxf");
    ASSERT_FALSE(parcel.empty());
    const Point3 inside = At(10000, 10000);
    std::string measured;
    {
        ToolRun run(parcel);
        run.form.UpDown4.SetPosition(1);
        run.Press(run.form.Button10, {InputAnswer::Point(inside)});
        measured = dxf::WriteDxf(run.host.Drawing());
    }
    const MeasuredMarks marks = FindMarks(measured);
    const double r = marks.circleRadius * 1.5;
    const InputAnswer markWindow =
        InputAnswer::Window(At(marks.numberCenter[0] - r, marks.numberCenter[1] - r),
                            At(marks.numberCenter[0] + r, marks.numberCenter[1] + r));
    const auto none = [](ToolRun&) {};
    const auto baselineSides = [](ToolRun& run) {
        run.form.Edit1.SetText("8.0");
        run.form.Edit2.SetText("20.0");
    };
    const auto pressBaseline = [](ToolRun& run) {
        run.Press(run.form.Button1,
                  {InputAnswer::Point(At(3000, -150)), InputAnswer::Point(At(10000, 5000))});
    };

    const std::vector<CommandCase> cases = {
        {"split", &parcel, none,
         [&](ToolRun& run) { run.Press(run.form.Button12, {InputAnswer::Point(inside)}); }},
        {"auto", &parcel, none,
         [&](ToolRun& run) { run.Press(run.form.Button10, {InputAnswer::Point(inside)}); }},
        {"auto base-height", &parcel, [](ToolRun& run) { run.form.RadioGroup1.SetItemIndex(1); },
         [&](ToolRun& run) { run.Press(run.form.Button10, {InputAnswer::Point(inside)}); }},
        {"one", &parcel, none,
         [&](ToolRun& run) { run.Press(run.form.Button6, {InputAnswer::Point(inside)}); }},
        {"group", &measured, none,
         [](ToolRun& run) {
             run.Press(
                 run.form.Button13,
                 {InputAnswer::Window(At(-1e300, -1e300), At(1e300, 1e300)), InputAnswer::Enter()});
         }},
        {"two-sides", &parcel, none,
         [](ToolRun& run) {
             run.Press(run.form.Button8,
                       {InputAnswer::Point(At(12175, -600)), InputAnswer::Point(At(-1550, 4900))});
         }},
        {"table", &measured, none,
         [](ToolRun& run) { run.Press(run.form.Button3, {InputAnswer::Point(At(33000, 30000))}); }},
        {"max", &measured, none, [](ToolRun& run) { run.Press(run.form.Button4, {}); }},
        {"baseline", &parcel, baselineSides, pressBaseline},
        {"baseline swap", &parcel,
         [&](ToolRun& run) {
             baselineSides(run);
             pressBaseline(run);
             ASSERT_TRUE(run.form.Button9.Enabled());
         },
         [](ToolRun& run) { run.Press(run.form.Button9, {}); }},
        {"rotate-text", &measured, [](ToolRun& run) { run.form.Edit13.SetText("30"); },
         [&](ToolRun& run) { run.Press(run.form.Button2, {InputAnswer::Point(marks.label)}); }},
        {"move-number", &measured,
         [](ToolRun& run) {
             run.form.CheckBox3.SetChecked(true);
             run.form.Edit14.SetText("400");
         },
         [&](ToolRun& run) {
             run.Press(run.form.Button5, {markWindow, InputAnswer::Enter(),
                                          InputAnswer::Point(At(marks.numberCenter[0] + 5000,
                                                                marks.numberCenter[1] + 3000))});
         }},
        {"move-number without leader", &measured,
         [](ToolRun& run) { run.form.CheckBox3.SetChecked(false); },
         [&](ToolRun& run) {
             run.Press(run.form.Button5, {markWindow, InputAnswer::Enter(),
                                          InputAnswer::Point(At(marks.numberCenter[0] + 5000,
                                                                marks.numberCenter[1] + 3000))});
         }},
        {"length", &parcel, none,
         [](ToolRun& run) { run.Press(run.form.Button11, {InputAnswer::Point(At(3000, -150))}); }},
    };

    testing::TempFolder folder;
    const fs::path parcelFile = folder / "parcel.dxf";
    const fs::path measuredFile = folder / "measured.dxf";
    std::ofstream(parcelFile, std::ios::binary) << parcel;
    std::ofstream(measuredFile, std::ios::binary) << measured;
    std::vector<std::pair<fs::path, fs::path>> pairs;  // input and a distinct result
    std::map<fs::path, std::string> whence;

    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> results;
        std::uint64_t calls = 0;
        for (std::uint64_t n = 1;; ++n) {
            SCOPED_TRACE("host call " + std::to_string(n) + " fails");
            ToolRun run(*c.drawing);
            // The user's settings differ from what the commands switch to, so that one left
            // switched shows.
            run.doc->WriteSysVar("SNAPMODE", Variant(std::int16_t{1}));
            run.doc->WriteSysVar("AUNITS", Variant(std::int16_t{2}));
            run.doc->WriteSysVar("DIMLDRBLK", Variant("_DOT"));
            std::map<std::string, Variant> variables;
            for (const char* name : kRestoredVariables) {
                variables[name] = run.doc->ReadSysVar(name);
            }
            c.prepare(run);
            run.host.FailHostCall(n);
            c.press(run);
            calls = run.host.HostCalls();
            run.host.FailHostCall(0);
            EXPECT_EQ(Leftovers(run, variables), "");

            std::string saved = dxf::WriteDxf(run.host.Drawing());
            EXPECT_NO_THROW(dxf::ReadDxf(saved));
            if (results.insert(saved).second) {
                const fs::path file = folder / (c.name + "-" + std::to_string(n) + ".dxf");
                std::ofstream(file, std::ios::binary) << saved;
                pairs.emplace_back(c.drawing == &parcel ? parcelFile : measuredFile, file);
                whence[file] = c.name + ", host call " + std::to_string(n) + " failing";
            }
            if (calls < n) {
                break;  // the command finished before the call that was to fail
            }
            ASSERT_LT(n, 100000u) << "the command does not come to an end";
        }
        EXPECT_GT(calls, 0u);
    }

    if (std::system((std::string(kPython) + " -c 'import ezdxf' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "ezdxf (/usr/bin/python3 with python3-ezdxf) is not installed";
    }
    const fs::path listing = folder / "pairs.txt";
    {
        std::ofstream out(listing, std::ios::binary);
        for (const auto& [input, output] : pairs) {
            out << input.string() << '\t' << output.string() << '\n';
        }
    }
    const std::string command = std::string(kPython) + " '" + VELMO_SOURCE_DIR +
                                "/tests/dxf/ezdxf_audit.py' --pairs '" +
                                listing.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        report += buffer;
    }
    ASSERT_EQ(pclose(pipe), 0) << report;
    std::string current;
    std::size_t checked = 0;
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = std::min(report.find('\n', at), report.size());
        const std::string line = report.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("PAIR ")) {
            current = line.substr(5);
            ++checked;
        } else if (line.find(" fail") != std::string::npos || line.starts_with("NEW ")) {
            ADD_FAILURE() << whence[current] << ": " << line;
        }
    }
    EXPECT_EQ(checked, pairs.size()) << report;
}

}  // namespace
}  // namespace velmo
