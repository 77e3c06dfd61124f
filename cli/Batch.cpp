/*
 * Runs one velmo command over many drawings, with a child process for each drawing that is not
 * skipped. The words of the command line become a BatchOptions, and from it every drawing gets a
 * Job holding the complete argument list of its child; the jobs are built before the first child
 * starts, so that a clash of result names ends the run with nothing started. One thread then fills
 * the free slots, polls the children and counts the ended ones. A child's output goes to two files
 * in the result folder, from which the reason of a failure or a text result is taken before they
 * are removed.
 */
#include "cli/Batch.h"

#include "base/Cores.h"
#include "cli/ChildProcess.h"
#include "cli/SafeText.h"
#include "dxf/DxfEntities.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfText.h"
#include "numbers/Rounding.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define VELMO_ISATTY _isatty
#else
#include <unistd.h>
#define VELMO_ISATTY isatty
#endif

namespace velmo {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The pause after a round in which no child ended, and so roughly the longest time that a finished
// child goes unnoticed and its slot stays empty.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
constexpr int kBarWidth = 24;
// Bounds both the number given with --jobs and the default taken from the cores.
constexpr int kMaxJobs = 64;

// A mistake in what the user typed, found by ParseBatch or ScriptWord. RunBatch turns it into a
// message and status 2, apart from the 1 of a failed drawing.
class BatchUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Goes through char8_t because a path made from plain char is read in the system's narrow
// encoding, which on Windows need not be UTF-8.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

struct BatchOptions {
    std::string command;
    // The command's own options, each with its value if it takes one, given to every drawing.
    std::vector<std::vector<std::string>> options;
    std::vector<std::string> drawings;
    std::string outDir;
    // 0 only until ParseBatch sets it from --jobs or the number of cores.
    int jobs = 0;
    bool eachRegion = false;
    // Non-empty exactly when eachRegion is set: ParseBatch refuses the one without the other.
    std::string layer;
    // Used for render only, as the extension of the result; the option itself is not passed on, so
    // the child sees the format just in the name after -o.
    std::string format = "svg";
};

// Compares the part before any '=', so that "--at 1,2" and "--at=1,2" both count as --at.
bool HasOption(const BatchOptions& o, const std::string& name) {
    return std::any_of(o.options.begin(), o.options.end(), [&](const auto& option) {
        return option.front().substr(0, option.front().find('=')) == name;
    });
}

std::vector<std::string> Flat(const std::vector<std::vector<std::string>>& groups) {
    std::vector<std::string> words;
    for (const auto& group : groups) {
        words.insert(words.end(), group.begin(), group.end());
    }
    return words;
}

// Reads the words from left to right and throws BatchUsage at the first mistake; the rules that
// join several options are checked after the loop, so that the options may come in any order.
BatchOptions ParseBatch(const std::vector<std::string>& args, const BatchCommands& commands) {
    BatchOptions o;
    // The command has to come first because it decides which options take a value: without it, the
    // word after an option could be either its value or a drawing.
    if (args.empty() || args[0].starts_with("-")) {
        throw BatchUsage(
            "batch needs a command first: velmo batch COMMAND [options] DRAWING… "
            "--out-dir DIR");
    }
    o.command = args[0];
    if (!commands.runs(o.command)) {
        throw BatchUsage("batch cannot run '" + EscapeControls(o.command) + "'");
    }
    bool jobsGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next word whatever it looks like, even one that starts with '-', and moves the
        // loop's own i, so that the word is not read again as an option or a drawing.
        const auto value = [&](const char* name) {
            if (i + 1 >= args.size()) {
                throw BatchUsage(std::string(name) + " needs a value");
            }
            return args[++i];
        };
        if (arg == "--out-dir") {
            o.outDir = value("--out-dir");
        } else if (arg == "--jobs") {
            const std::string text = value("--jobs");
            int jobs = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), jobs);
            // The check of `end` refuses trailing characters: "8" is read to its end, while "8x"
            // stops at the x. "abc", an empty word and a number too large for int fail through ec,
            // 0 and 65 through the range.
            if (ec != std::errc{} || end != text.data() + text.size() || jobs < 1 ||
                jobs > kMaxJobs) {
                throw BatchUsage("--jobs must be a whole number from 1 to " +
                                 std::to_string(kMaxJobs));
            }
            o.jobs = jobs;
            jobsGiven = true;
        } else if (arg == "--at-each-region") {
            o.eachRegion = true;
        } else if (arg == "--layer") {
            o.layer = value("--layer");
        } else if (arg == "--format") {
            o.format = value("--format");
            if (o.format != "svg" && o.format != "png" && o.format != "pdf") {
                throw BatchUsage("--format must be svg, png or pdf");
            }
        } else if (arg == "-o" || arg.starts_with("--output") || arg == "--in-place" ||
                   arg.starts_with("--csv")) {
            // RunBatch adds -o and --csv with a name for each drawing; one name shared by the
            // children would have them write over each other's results.
            throw BatchUsage(arg + ": batch names the results itself, in --out-dir");
        } else if (arg.starts_with("-")) {
            // One group per option keeps a value with its name when the groups are later dealt out
            // to different places. "--name=value" stays a single word; "--name value" becomes two
            // words, if the command says that the option takes a value.
            std::vector<std::string>& option = o.options.emplace_back(1, arg);
            const std::string name = arg.substr(0, arg.find('='));
            if (arg.find('=') == std::string::npos && commands.takesValue(o.command, name)) {
                option.push_back(value(arg.c_str()));
            }
        } else {
            o.drawings.push_back(arg);
        }
    }
    if (o.outDir.empty()) {
        throw BatchUsage("say where the results go: --out-dir DIR");
    }
    if (o.drawings.empty()) {
        throw BatchUsage("no drawing was named");
    }
    if (o.eachRegion) {
        if (o.command != "split" && o.command != "auto") {
            throw BatchUsage("--at-each-region goes with split or auto");
        }
        if (o.layer.empty()) {
            throw BatchUsage("--at-each-region needs --layer NAME: the layer of the regions");
        }
        if (HasOption(o, "--at")) {
            throw BatchUsage("--at-each-region picks the points itself: give no --at");
        }
    } else if (!o.layer.empty()) {
        throw BatchUsage("--layer goes with --at-each-region");
    }
    if (!jobsGiven) {
        o.jobs = static_cast<int>(std::min(base::UsableCores(), static_cast<unsigned>(kMaxJobs)));
    }
    return o;
}

// A point inside the closed outline: the middle of the widest span of the horizontal line
// halfway between the two middle distinct heights of its vertices.
std::optional<dxf::Point3> PointInside(const std::vector<dxf::Point3>& outline) {
    // The set sorts the heights and drops repeated ones. With fewer than two the outline is empty
    // or flat and has no inside.
    std::set<double> heights;
    for (const dxf::Point3& p : outline) {
        heights.insert(p[1]);
    }
    if (heights.size() < 2) {
        return std::nullopt;
    }
    auto upper = heights.begin();
    // For the heights 0, 5000 and 30000 the index is 3 / 2 = 1, so upper is 5000, the one before
    // it 0, and y is 2500. Halfway between neighbouring heights the line runs through no vertex,
    // which would make its crossings ambiguous.
    std::advance(upper, static_cast<std::ptrdiff_t>(heights.size() / 2));
    const double y = (*std::prev(upper) + *upper) / 2;
    std::vector<double> crossings;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const dxf::Point3& a = outline[i];
        // The remainder joins the last vertex to the first, closing the outline.
        const dxf::Point3& b = outline[(i + 1) % outline.size()];
        // True only for a side with its ends on different sides of the line, so level sides drop
        // out and the division below never has a zero divisor. From (0, 0) to (10, 20) with y = 5,
        // the crossing is at 0 + 5 / 20 * 10 = 2.5.
        if ((a[1] < y) != (b[1] < y)) {
            crossings.push_back(a[0] + (y - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
        }
    }
    std::sort(crossings.begin(), crossings.end());
    std::optional<dxf::Point3> best;
    double widest = 0.0;
    // Going along the line, each crossing changes between outside and inside, so the spans inside
    // are first to second, third to fourth and so on. Crossings at 0, 6, 10 and 20 give the spans
    // 0 to 6 and 10 to 20; the second is wider and its middle, 15, is taken. Of equal spans the
    // first stays, and one of no width is never chosen.
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
        if (crossings[i + 1] - crossings[i] > widest) {
            widest = crossings[i + 1] - crossings[i];
            best = dxf::Point3{(crossings[i] + crossings[i + 1]) / 2, y, 0.0};
        }
    }
    return best;
}

// A point inside each closed polyline on `layer` (compared without regard to case).
std::vector<dxf::Point3> RegionPoints(const fs::path& drawing, const std::string& layer) {
    // Throws when the drawing cannot be read; the caller catches it. The points keep the order of
    // the entities in model space, which becomes the order of the steps in the script.
    const auto doc = dxf::LoadDxfFile(drawing);
    std::vector<dxf::Point3> points;
    for (dxf::Object& entity : doc->ModelSpace()) {
        const std::string_view type = dxf::TrimBlanks(entity.Type());
        if ((type != "LWPOLYLINE" && type != "POLYLINE") ||
            !dxf::EqualsIgnoreCase(dxf::ReadLayer(entity), layer)) {
            continue;
        }
        const dxf::Polyline polyline(entity);
        if (!polyline.IsClosed()) {
            continue;
        }
        if (const auto inside = PointInside(polyline.Vertices())) {
            points.push_back(*inside);
        }
    }
    return points;
}

// One word of a script line, between double quotes.
std::string ScriptWord(const std::string& word) {
    // The word is written as it stands, without escapes, into a script of one step per line: a
    // quote inside it would end the word early, and a line break the step.
    if (word.find('"') != std::string::npos || word.find('\n') != std::string::npos) {
        throw BatchUsage("\"" + EscapeControls(word) +
                         "\" cannot go into a step: it holds a double quote or a line break");
    }
    return "\"" + word + "\"";
}

// Has no space around the comma, since the point goes into a step as a single unquoted word. The
// height is left out; PointInside sets it to 0.
std::string PointText(const dxf::Point3& p) {
    return FormatFixed(p[0], 4) + "," + FormatFixed(p[1], 4);
}

struct Job {
    std::string drawing;
    std::vector<std::string> args;
    fs::path result;  // what it makes (for the summary)
    fs::path script;  // a script written for it, removed at its end
    // Takes the child's standard output. For a result in .txt it is renamed to become that result,
    // otherwise it is dropped.
    fs::path out;
    fs::path err;
    // Why the job is not to be run; empty for a job that gets a child.
    std::string skipped;
};

// The last line that is not empty, as the reason of a failure. The '\r' goes first, so that a
// blank line ending in "\r\n" counts as empty too. A file that cannot be opened gives an empty
// string, and the caller then falls back on the exit status.
std::string LastLine(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

// Minutes and seconds, with fractions cut off and no hours: 3725 seconds give "62:05".
std::string Duration(Clock::duration d) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    std::string s = std::to_string(seconds / 60) + ":";
    const auto rest = seconds % 60;
    return s + (rest < 10 ? "0" : "") + std::to_string(rest);
}

}  // namespace

// Descriptor 2 is standard error, where the progress bar is drawn.
bool ErrorIsTerminal() {
    return VELMO_ISATTY(2) != 0;
}

// Gives 2 for a mistake in the arguments or clashing names, 1 when the result folder cannot be had
// or a drawing failed, else 0; skipped drawings do not count as failures. With `terminal` a bar is
// redrawn on standard error, without it a numbered line per drawing goes to `err`.
int RunBatch(const std::vector<std::string>& args, const BatchCommands& commands,
             const fs::path& program, bool terminal, std::ostream& out, std::ostream& err) {
    BatchOptions o;
    try {
        o = ParseBatch(args, commands);
    } catch (const BatchUsage& e) {
        err << "velmo: " << EscapeControls(e.what()) << '\n';
        return 2;
    }
    const fs::path outDir = PathOf(o.outDir);
    std::error_code ec;
    fs::create_directories(outDir, ec);
    // The folder itself decides, not ec, which only adds the system's reason to the message.
    if (!fs::is_directory(outDir)) {
        err << "velmo: --out-dir " << EscapeControls(o.outDir) << ": not a folder"
            << (ec ? ": " + ec.message() : std::string()) << '\n';
        return 1;
    }
    // Each drawing's results are named after it: two drawings of one name would overwrite.
    std::map<std::string, std::string> stems;
    std::random_device random;
    // The random number keeps batches running at the same time apart in the common temporary
    // folder; within one batch the job's position does so.
    const std::string scriptPrefix = "velmo-batch-" + std::to_string(random()) + "-";
    std::vector<Job> jobs;
    for (const std::string& drawing : o.drawings) {
        const fs::path path = PathOf(drawing);
        const std::string stem = Text(path.stem());
        // emplace leaves an earlier entry in place, so on a clash it->second is the drawing that
        // took the name first. "a/plan.dxf" and "b/plan.dxf" clash as "plan".
        if (const auto [it, fresh] = stems.emplace(stem, drawing); !fresh) {
            err << "velmo: " << EscapeControls(drawing) << " and " << EscapeControls(it->second)
                << " would give results of one name in --out-dir\n";
            return 2;
        }
        Job job;
        job.drawing = drawing;
        job.out = outDir / (stem + ".velmo-out");
        job.err = outDir / (stem + ".velmo-err");
        const fs::path dxf = outDir / (stem + ".dxf");
        // These two flags choose the name of the result here and decide below whether the child is
        // given -o. Both places must agree: a result named .dxf without -o would be announced but
        // not made.
        const bool printsOnly = o.command == "info" || o.command == "max";
        const bool coordsSaves =
            o.command == "coords" && (HasOption(o, "--table-at") || HasOption(o, "--names"));
        if (o.command == "render") {
            job.result = outDir / (stem + "." + o.format);
        } else if (printsOnly || (o.command == "coords" && !coordsSaves)) {
            job.result = outDir / (stem + ".txt");
        } else {
            job.result = dxf;
            // equivalent compares the files and not their names, so it also finds the same drawing
            // under another spelling of its path or through a link.
            if (fs::exists(path) && fs::equivalent(path, dxf, ec)) {
                err << "velmo: " << EscapeControls(drawing)
                    << " lies in --out-dir: its result would replace it\n";
                return 2;
            }
        }
        if (o.eachRegion) {
            std::vector<dxf::Point3> points;
            try {
                points = RegionPoints(path, o.layer);
            } catch (const std::exception&) {
                // The step itself reports what is wrong with the drawing.
            }
            job.script =
                fs::temp_directory_path() / (scriptPrefix + std::to_string(jobs.size()) + ".txt");
            std::string script;
            // --settings and --number belong to the whole script (a step refuses the one and
            // would start the numbers again with the other); the rest go to every step.
            std::vector<std::string> top;
            std::vector<std::string> step;
            for (const std::vector<std::string>& option : o.options) {
                const std::string name = option.front().substr(0, option.front().find('='));
                auto& target = name == "--settings" || name == "--number" ? top : step;
                target.insert(target.end(), option.begin(), option.end());
            }
            try {
                for (const dxf::Point3& p : points) {
                    // Gives one line per region, such as: split --at X,Y "--name" "value".
                    script += o.command + " --at " + PointText(p);
                    for (const std::string& word : step) {
                        script += " " + ScriptWord(word);
                    }
                    script += "\n";
                }
            } catch (const BatchUsage& e) {
                err << "velmo: " << EscapeControls(e.what()) << '\n';
                return 2;
            }
            if (points.empty() && fs::exists(path)) {
                job.skipped = "no closed region on layer " + o.layer;
            }
            // The regions of a drawing go through one child and one script, so that their steps
            // end up in a single result instead of one file per region.
            job.args = {"script", drawing, Text(job.script), "-o", Text(dxf)};
            job.args.insert(job.args.end(), top.begin(), top.end());
            if (job.skipped.empty()) {
                // Binary mode keeps "\n" as it is on Windows. The unnamed stream closes at the end
                // of the statement, so the script is complete on disk before a child can read it.
                std::ofstream(job.script, std::ios::binary) << script;
            }
        } else {
            job.args = {o.command, drawing};
            const std::vector<std::string> options = Flat(o.options);
            job.args.insert(job.args.end(), options.begin(), options.end());
            if (o.command == "render") {
                job.args.insert(job.args.end(), {"-o", Text(job.result)});
            } else if (!printsOnly && (o.command != "coords" || coordsSaves)) {
                job.args.insert(job.args.end(), {"-o", Text(dxf)});
            }
            if (o.command == "table" || o.command == "coords") {
                job.args.insert(job.args.end(), {"--csv", Text(outDir / (stem + ".csv"))});
            }
        }
        jobs.push_back(std::move(job));
    }

    // Run them, up to o.jobs at a time.
    const Clock::time_point start = Clock::now();
    std::deque<std::size_t> waiting;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        waiting.push_back(i);
    }
    // The index leads back to the job, and `jobs` no longer changes from here on.
    std::vector<std::pair<std::size_t, std::unique_ptr<ChildProcess>>> running;
    std::vector<std::string> failed;
    std::vector<std::string> skipped;
    std::size_t finished = 0;
    std::string current;
    Clock::time_point drawn{};
    std::size_t drawnFinished = 0;
    const auto progress = [&] {
        // Redrawn when a drawing is done, and otherwise a few times a second for the clock.
        if (!terminal || (finished == drawnFinished && Clock::now() - drawn < kRedrawInterval)) {
            return;
        }
        drawn = Clock::now();
        drawnFinished = finished;
        const std::size_t total = jobs.size();
        // Multiplies before it divides, as whole numbers would otherwise give 0 until the end: 5
        // of 12 drawings fill 24 * 5 / 12 = 10 places.
        const int filled = static_cast<int>(kBarWidth * finished / std::max<std::size_t>(total, 1));
        const Clock::duration elapsed = Clock::now() - start;
        // "\r" goes back to the start of the line and the escape sequence clears it, so that a
        // shorter text leaves nothing of the longer one before it.
        std::string line = "\r\x1b[K[" + std::string(static_cast<std::size_t>(filled), '#') +
                           std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] " +
                           std::to_string(finished) + "/" + std::to_string(total) + " " +
                           EscapeControls(current) + "  " + Duration(elapsed) + " elapsed";
        // Assumes that the remaining drawings take as long on average as the finished ones: 3 of
        // 12 done after 60 s leave 60 * 9 / 3 = 180 s, shown as "3:00". The condition also keeps
        // the divisor from being 0.
        if (finished > 0 && finished < total) {
            line += ", ~" +
                    Duration(elapsed * static_cast<long>(total - finished) /
                             static_cast<long>(finished)) +
                    " left";
        }
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    const auto report = [&](const std::string& what) {
        // Counted before anything is printed, so that the line carries its own number and
        // progress() sees a change and redraws without waiting for the interval.
        ++finished;
        if (!terminal) {
            err << "[" << finished << "/" << jobs.size() << "] " << what << '\n';
        }
        progress();
    };
    while (!waiting.empty() || !running.empty()) {
        // Fills the free slots in the order the drawings were named. A skipped job, or one whose
        // child cannot be started, is reported at once and takes no slot.
        while (!waiting.empty() && static_cast<int>(running.size()) < o.jobs) {
            const std::size_t index = waiting.front();
            waiting.pop_front();
            Job& job = jobs[index];
            current = job.drawing;
            if (!job.skipped.empty()) {
                skipped.push_back(job.drawing + ": " + job.skipped);
                report("skipped " + EscapeControls(job.drawing) + ": " + job.skipped);
                continue;
            }
            try {
                running.emplace_back(index,
                                     ChildProcess::Start(program, job.args, job.out, job.err));
            } catch (const std::exception& e) {
                failed.push_back(job.drawing + ": " + e.what());
                report("failed " + EscapeControls(job.drawing) + ": " + e.what());
            }
            progress();
        }
        bool any = false;
        for (auto it = running.begin(); it != running.end();) {
            // An empty status means that the child is still running. Only then is the iterator
            // moved on by hand; for an ended child, erase gives the next one.
            const std::optional<int> status = it->second->Poll();
            if (!status) {
                ++it;
                continue;
            }
            any = true;
            Job& job = jobs[it->first];
            // Has to be read before the error file is removed below.
            std::string reason = LastLine(job.err);
            // Drops the 7 characters of the program's own prefix, which would only be repeated in
            // the report.
            if (reason.starts_with("velmo: ")) {
                reason.erase(0, 7);
            }
            if (*status == 0) {
                // Only these results are made from the captured output; the others are written by
                // the child itself. The rename has to come before job.out is removed.
                if (job.result.extension() == ".txt") {
                    fs::rename(job.out, job.result, ec);
                }
                report("done " + EscapeControls(job.drawing) + " -> " +
                       EscapeControls(Text(job.result)));
            } else {
                const std::string why =
                    reason.empty() ? "exit status " + std::to_string(*status) : reason;
                failed.push_back(job.drawing + ": " + why);
                report("failed " + EscapeControls(job.drawing) + ": " + EscapeControls(why));
            }
            // With ec a file that is already gone or cannot be removed does not throw, so the
            // batch goes on.
            fs::remove(job.out, ec);
            fs::remove(job.err, ec);
            if (!job.script.empty()) {
                fs::remove(job.script, ec);
            }
            it = running.erase(it);
        }
        // Sleeps only if no child ended in this round; otherwise the loop goes straight back to
        // fill the freed slots. The call after the sleep keeps the clock of the bar going.
        if (!any && !running.empty()) {
            std::this_thread::sleep_for(kPollInterval);
            progress();
        }
    }
    // The bar has no line break of its own, so the summary would otherwise start on its line.
    if (terminal) {
        std::fputs("\n", stderr);
    }
    // A job lands in at most one of the two lists, so the rest are done: 5 jobs with 1 failed and
    // 1 skipped give 3.
    out << "done: " << jobs.size() - failed.size() - skipped.size() << ", failed: " << failed.size()
        << ", skipped: " << skipped.size() << " (" << Duration(Clock::now() - start) << ")\n";
    for (const std::string& f : failed) {
        out << "failed: " << EscapeControls(f) << '\n';
    }
    for (const std::string& s : skipped) {
        out << "skipped: " << EscapeControls(s) << '\n';
    }
    return failed.empty() ? 0 : 1;
}

}  // namespace velmo
