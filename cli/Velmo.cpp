#include "cli/Velmo.h"

#include "host/embedded/DxfReader.h"
#include "host/embedded/DxfWriter.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <system_error>

namespace velmo {

namespace {

namespace fs = std::filesystem;

// A drawing that could not be read or written; the message names the file (and the line).
class DrawingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::unique_ptr<dxf::Document> LoadDrawing(const fs::path& path) {
    try {
        return dxf::LoadDxfFile(path);
    } catch (const dxf::ReadError& e) {
        throw DrawingError(path.string() + ": " + e.what());
    } catch (const std::system_error& e) {
        throw DrawingError(path.string() + ": " + e.what());
    }
}

void SaveDrawing(const dxf::Document& doc, const fs::path& path) {
    try {
        dxf::SaveDxfFile(doc, path);
    } catch (const std::system_error& e) {
        throw DrawingError(path.string() + ": cannot write: " + e.what());
    } catch (const std::out_of_range& e) {
        throw DrawingError(path.string() + ": cannot write: " + e.what());
    }
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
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
    convert->callback([&] {
        if (output.empty() && !inPlace) {
            throw CLI::RequiredError("-o OUT or --in-place");
        }
    });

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
            if (!inPlace && SameFile(drawing, output)) {
                err << "velmo: " << output
                    << " is the drawing itself; use --in-place to overwrite it\n";
                return kExitUsage;
            }
            const auto doc = LoadDrawing(drawing);
            SaveDrawing(*doc, inPlace ? fs::path(drawing) : fs::path(output));
        }
        return kExitDone;
    } catch (const DrawingError& e) {
        err << "velmo: " << e.what() << '\n';
        return kExitFailed;
    }
}

}  // namespace velmo
