// Presses the tool window's buttons case by case (ComCases.h) on a CAD, and writes what came of
// it into a folder: the drawing as the CAD saved it and the boxes the window showed.
//
//     com_driver list                  the cases, one a line: name, kind, drawing
//     com_driver embedded CASE DIR     on the embedded host: DIR/drawing.dxf (the drawing the
//                                      case starts from), DIR/answers.txt (the answers, for the
//                                      automation double), DIR/embedded.dxf, DIR/embedded.log
//     com_driver check                 every case on the embedded host, each in a temporary
//                                      folder removed afterwards (the test of the case list)
//     com_driver com CASE DIR          (Windows) through COM against the running CAD:
//                                      DIR/com.dxf (Document.SaveAs), DIR/com.log; then
//                                      Application.Quit
//
// A log holds one line per box: "message CAPTION: TEXT" or "error TEXT". The exit status is 0
// when the case went as it should, 1 when not (the reason on stderr), 2 for a usage error.

#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"
#include "host/embedded/EmbeddedHost.h"
#include "tests/com/AnswerScript.h"
#include "tests/com/ComCases.h"

#ifdef _WIN32
#include "host/com/ComApartment.h"
#include "host/com/ComHost.h"
#include "host/com/ComMembers.h"
#include "tests/com/TestMembers.h"
#endif

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace velmo::comtest {

namespace {

// The CAD's command windows are not there: nothing is sent to them.
class NoWindowTransport : public WindowTransport {
public:
    bool SendCopyDataCommand(const std::string&) override { return false; }
    bool TypeIntoCommandLine(const std::string&) override { return false; }
    bool ActivateIjcadWindow() override { return false; }
    std::vector<std::string> CaptureCommandHistory() override { return {}; }
};

struct CaseFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string Log(const RecordingWindowSystem& windows) {
    std::string log;
    for (const auto& box : windows.messageBoxes) {
        log += "message " + box.caption + ": " + box.text + "\n";
    }
    for (const std::string& text : windows.errorBoxes) {
        log += "error " + text + "\n";
    }
    return log;
}

// Runs the case's steps on the tool window connected to `connector`. `afterStep` checks what
// the host did with the step's answers. An error that no command caught goes to the error box,
// as the window's message loop does with it.
void PressButtons(const Case& c, HostConnector& connector, RecordingWindowSystem& windows,
                  const fs::path& dir, const std::function<void(std::size_t)>& afterStep) {
    NoWindowTransport transport;
    TForm1 form(windows);
    form.SetSettingsPath(dir / "velmo.ini");
    form.FormCreate(form);
    form.ConnectHost(connector, transport);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        if (step.setup) {
            step.setup(form);
        }
        try {
            (form.*step.button).Click();
        } catch (const std::exception& e) {
            windows.ShowErrorBox(e.what());
        }
        afterStep(i);
        if (c.kind == CaseKind::kDrawing && !form.LastOutcome().done) {
            throw CaseFailed("step " + std::to_string(i + 1) +
                             " did not do its job: " + form.LastOutcome().reason);
        }
    }
}

// What a case of the kind must show: nothing when the CAD is not running, the error box alone
// when it is not installed, no error box when it runs.
void CheckBoxes(const Case& c, const RecordingWindowSystem& windows) {
    const std::size_t messages = windows.messageBoxes.size();
    const std::size_t errors = windows.errorBoxes.size();
    switch (c.kind) {
        case CaseKind::kNotRunning:
            if (messages + errors != 0) {
                throw CaseFailed("a box was shown with the CAD not running:\n" + Log(windows));
            }
            break;
        case CaseKind::kNotRegistered:
            if (messages != 0 || errors != 1 ||
                windows.errorBoxes.front().find(kDefaultHostProgId) == std::string::npos) {
                throw CaseFailed(
                    "expected one error box, the lookup of the ProgID failing and naming it; "
                    "got:\n" +
                    Log(windows));
            }
            break;
        case CaseKind::kDrawing:
            if (errors != 0) {
                throw CaseFailed("an error reached the error box:\n" + Log(windows));
            }
            break;
    }
}

void RunEmbedded(const Case& c, const fs::path& dir) {
    if (c.kind == CaseKind::kNotRegistered) {
        return;  // the embedded host is always there
    }
    WriteFile(dir / "answers.txt", FormatAnswers(AllAnswers(c)));
    embedded::EmbeddedHost host;
    auto input = std::make_shared<embedded::ScriptedInput>(AllAnswers(c));
    host.SetInputSource(input);
    if (c.kind == CaseKind::kDrawing) {
        fs::copy_file(fs::path(VELMO_SOURCE_DIR) / c.drawing, dir / "drawing.dxf",
                      fs::copy_options::overwrite_existing);
        host.LoadFile(dir / "drawing.dxf");
    }
    RecordingWindowSystem windows;
    PressButtons(c, host, windows, dir, [&](std::size_t i) {
        // The double gets every answer in one queue, as here: each step must take exactly its
        // own, or the next step's prompts would get the wrong ones.
        std::size_t later = 0;
        for (std::size_t s = i + 1; s < c.steps.size(); ++s) {
            later += c.steps[s].answers.size();
        }
        if (input->Remaining() != later) {
            throw CaseFailed(
                "step " + std::to_string(i + 1) + " took " +
                std::to_string(c.steps[i].answers.size() + later - input->Remaining()) +
                " of its " + std::to_string(c.steps[i].answers.size()) + " answers");
        }
    });
    WriteFile(dir / "embedded.log", Log(windows));
    CheckBoxes(c, windows);
    if (c.kind == CaseKind::kDrawing) {
        host.SaveFile(dir / "embedded.dxf");
    }
}

#ifdef _WIN32
// The running CAD's application, found as the COM host finds it.
com::Dispatch RunningApplication() {
    const std::wstring progId = WideFromUtf8(kDefaultHostProgId);
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) {
        throw CaseFailed("the ProgID is not registered");
    }
    com::ComRef<IUnknown> running;
    if (FAILED(GetActiveObject(clsid, nullptr, running.Receive()))) {
        throw CaseFailed("the CAD is not running");
    }
    com::ComRef<IDispatch> application;
    if (FAILED(running->QueryInterface(IID_IDispatch,
                                       reinterpret_cast<void**>(application.Receive())))) {
        throw CaseFailed("the CAD offers no IDispatch");
    }
    return com::Dispatch(std::move(application));
}

void RunThroughCom(const Case& c, const fs::path& dir) {
    com::ComApartment apartment;
    com::ComConnector connector;
    RecordingWindowSystem windows;
    PressButtons(c, connector, windows, dir, [](std::size_t) {});
    WriteFile(dir / "com.log", Log(windows));
    CheckBoxes(c, windows);
    if (c.kind != CaseKind::kDrawing) {
        return;
    }
    com::Dispatch application = RunningApplication();
    com::Dispatch document = application.GetDispatch(com::members::Application::ActiveDocument);
    const com::ComVariant path =
        com::MakeText(Utf8FromWide(fs::absolute(dir / "com.dxf").wstring()));
    document.Call(members::Document::SaveAs, {&path});
    application.Call(members::Application::Quit);
}
#endif

// Runs every case on the embedded host; the number of cases that failed.
int CheckAll() {
    int failures = 0;
    for (const Case& c : Cases()) {
        const fs::path dir = fs::temp_directory_path() /
                             ("velmo-com-" + c.name + "-" + std::to_string(std::random_device()()));
        fs::create_directories(dir);
        try {
            RunEmbedded(c, dir);
            std::cout << c.name << ": done\n";
        } catch (const std::exception& e) {
            std::cerr << c.name << ": " << e.what() << '\n';
            ++failures;
        }
        fs::remove_all(dir);
    }
    return failures == 0 ? 0 : 1;
}

int Usage() {
    std::cerr << "usage: com_driver list | check | embedded CASE DIR | com CASE DIR\n";
    return 2;
}

int Main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list" && argc == 2) {
        for (const Case& c : Cases()) {
            std::cout << c.name << ' ' << KindName(c.kind) << ' '
                      << (c.drawing.empty() ? "-" : c.drawing) << '\n';
        }
        return 0;
    }
    if (command == "check" && argc == 2) {
        return CheckAll();
    }
    if ((command != "embedded" && command != "com") || argc != 4) {
        return Usage();
    }
    const Case* c = FindCase(argv[2]);
    if (c == nullptr) {
        std::cerr << "com_driver: no case " << argv[2] << '\n';
        return 2;
    }
    const fs::path dir = argv[3];
    try {
        if (command == "embedded") {
            RunEmbedded(*c, dir);
        } else {
#ifdef _WIN32
            RunThroughCom(*c, dir);
#else
            std::cerr << "com_driver: the COM run needs Windows\n";
            return 2;
#endif
        }
    } catch (const std::exception& e) {
        std::cerr << "com_driver " << command << ' ' << c->name << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

}  // namespace velmo::comtest

int main(int argc, char** argv) {
    return velmo::comtest::Main(argc, argv);
}
