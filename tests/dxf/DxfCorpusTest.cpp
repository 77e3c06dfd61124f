#include "dxf/DxfEntities.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"

#include "DxfTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace velmo::dxf {
namespace {

const std::filesystem::path kCorpus = std::filesystem::path(VELMO_SHARED_DIR) / "dxf-corpus";
const std::filesystem::path kTestData = VELMO_TEST_DATA;

// Corpus files the reader refuses, with the reason. Every file reads at present; a file goes
// here only with a reason to refuse it.
const std::map<std::string, std::string> kUnreadable = {};

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
        if (entry.path().extension() == ".dxf") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Index of the first tag where the two streams differ, or their common length.
std::size_t FirstDifference(const std::vector<std::pair<int, std::string>>& a,
                            const std::vector<std::pair<int, std::string>>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    return i;
}

TEST(DxfCorpus, EveryFileRoundTrips) {
    if (!std::filesystem::is_directory(kCorpus)) {
        GTEST_SKIP() << "no DXF corpus at " << kCorpus;
    }
    for (const auto& path : CorpusFiles()) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const auto refused = kUnreadable.find(name);
        std::unique_ptr<Document> doc;
        try {
            doc = LoadDxfFile(path);
        } catch (const ReadError& e) {
            if (refused == kUnreadable.end()) {
                ADD_FAILURE() << e.what();
            }
            continue;
        }
        EXPECT_EQ(refused, kUnreadable.end()) << "reads now: take it off the list";
        const std::string written = WriteDxf(*doc);
        const auto first = test::TagStream(*doc);
        const auto second = test::TagStream(*ReadDxf(written));
        const std::size_t at = FirstDifference(first, second);
        EXPECT_TRUE(at == first.size() && at == second.size())
            << "tag " << at << " of " << first.size() << "/" << second.size() << " differs";
        // Nothing changed, so nothing is rewritten: the very bytes come back.
        EXPECT_TRUE(written == ReadFile(path)) << "the saved bytes differ";
    }
}

// What the tool writes into a drawing: a layer, a line, a circle, a number text with its
// triangle data tag, a polyline, a block with a reference, a leader, and a line made and
// deleted again.
void AddVelmoContent(Document& doc) {
    doc.CreateLayer("H_TEXT");
    Object& line = doc.CreateLine(Space::Model(), {0, 0, 0}, {3000, 0, 0});
    WriteLayer(line, "H_TEXT");
    doc.CreateCircle(Space::Model(), {1000, 1000, 0}, 500);
    Text text(doc.CreateText(Space::Model(), "面積①", {1000, 1000, 0}, 400));
    text.SetRotationDegrees(30);
    text.SetAlignment(*DxfAlignment(10));
    text.SetAlignmentPoint({1000, 1000, 0});
    WriteLayer(text.Entity(), "H_TEXT");
    doc.WriteXData(text.Entity(), "LT_VELMO", {{gc::kXDataPoint, Point3{3000, 4000, 5000}}});
    doc.CreateLwPolyline(Space::Model(), {{0, 0, 0}, {3000, 0, 0}, {0, 4000, 0}}, true);
    Object& block = doc.CreateBlock("Velmo_1", {0, 0, 0});
    doc.CreateLine(Space::Block(block), {0, 0, 0}, {100, 100, 0});
    doc.CreateInsert(Space::Model(), "Velmo_1", {5000, 5000, 0});
    doc.CreateLeader(Space::Model(), {{100, 100, 0}, {2100, 100, 0}}, 4.0);
    doc.DeleteEntity(doc.CreateLine(Space::Model(), {0, 0, 0}, {1, 1, 0}));
}

struct AuditPair {
    std::filesystem::path input;
    std::filesystem::path output;
    bool velmoContent;
};

bool EzdxfAvailable() {
    return std::system("/usr/bin/python3 -c 'import ezdxf' > /dev/null 2>&1") == 0;
}

TEST(DxfCorpus, EzdxfAuditsWhatWeWrite) {
    if (!std::filesystem::is_directory(kCorpus)) {
        GTEST_SKIP() << "no DXF corpus at " << kCorpus;
    }
    if (!EzdxfAvailable()) {
        GTEST_SKIP() << "/usr/bin/python3 with ezdxf (Debian python3-ezdxf) is not installed";
    }
    test::TempDir dir;
    std::vector<AuditPair> pairs;
    // (a) every corpus file as we save it unchanged.
    for (const auto& path : CorpusFiles()) {
        if (kUnreadable.count(path.filename().string()) != 0) {
            continue;
        }
        const auto output = dir.Path() / path.filename();
        SaveDxfFile(*LoadDxfFile(path), output);
        pairs.push_back({path, output, false});
    }
    // (b) drawings of each kind with what the tool adds: R12 (with handles, without handles and
    // in CP932, without header), R13 in CP932, R2000, R2000 in CP932, R2018, and a drawing of
    // nothing but entities.
    const std::filesystem::path added[] = {
        kCorpus / "LibreDWG_libredwg__test_test-data_example_r12.dxf",
        kCorpus / "monozukuri-ai_ezjww__jww_samples_writer_basic_basic_reopened.dxf",
        kCorpus / "mozman_ezdxf__integration_tests_data_R12_with_trash_beyond_EOF.dxf",
        kCorpus / "mozman_ezdxf__integration_tests_data_small_r13.dxf",
        kCorpus / "LibreDWG_libredwg__test_test-data_example_2000.dxf",
        kTestData / "dxf_cp932_r2000.dxf",
        kCorpus / "LibreDWG_libredwg__test_test-data_example_2018.dxf",
        kCorpus / "bjnortier_dxf__test_resources_openscad_export.dxf",
    };
    for (const auto& path : added) {
        SCOPED_TRACE(path.filename().string());
        auto doc = LoadDxfFile(path);
        AddVelmoContent(*doc);
        const auto output = dir.Path() / ("added-" + path.filename().string());
        SaveDxfFile(*doc, output);
        pairs.push_back({path, output, true});
    }

    std::string command =
        "/usr/bin/python3 '" VELMO_SOURCE_DIR "/tests/dxf/ezdxf_audit.py'";
    for (const AuditPair& p : pairs) {
        command += " '" + p.input.string() + "' '" + p.output.string() + "'";
    }
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::map<std::string, std::vector<std::string>> report;
    std::string current;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        if (line.rfind("PAIR ", 0) == 0) {
            current = line.substr(5);
        } else {
            report[current].push_back(line);
        }
    }
    ASSERT_EQ(pclose(pipe), 0);

    for (const AuditPair& p : pairs) {
        SCOPED_TRACE(p.output.filename().string());
        const auto it = report.find(p.output.string());
        ASSERT_NE(it, report.end()) << "ezdxf said nothing";
        const auto& lines = it->second;
        const bool inputLoads = std::count(lines.begin(), lines.end(), "LOAD input ok") == 1;
        const bool outputLoads = std::count(lines.begin(), lines.end(), "LOAD output ok") == 1;
        // What ezdxf reads as we got it, it reads as we wrote it.
        EXPECT_TRUE(outputLoads || !inputLoads) << ::testing::PrintToString(lines);
        for (const std::string& line : lines) {
            EXPECT_NE(line.rfind("NEW ", 0), 0u) << line;
        }
        // An audit that breaks down on what we wrote broke down on the input too.
        auto said = [&lines](const std::string& prefix) {
            return std::any_of(lines.begin(), lines.end(),
                               [&prefix](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        };
        EXPECT_TRUE(!said("AUDIT output") || said("AUDIT input"))
            << ::testing::PrintToString(lines);
        if (p.velmoContent && outputLoads) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "VELMO 面積①|3000|4000|5000"), 1)
                << ::testing::PrintToString(lines);
        }
    }
}

}  // namespace
}  // namespace velmo::dxf
