/*
 * Checks how polylines, stored as headers and vertices in two separate lists, are turned into line
 * records. Each test fills the shared lists, calls ExplodePolylines and reads the edges appended
 * to AcadLineBlks. Headers and vertices are matched by key, and the edges follow the order of the
 * headers. AddPolyline builds the key into each y value, so an edge shows which polyline it came
 * from.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/AcadCtrl2016.h"

namespace velmo {
namespace {

// The record lists are process-wide; every test starts and ends with them empty.
class ExplodePolylinesTest : public testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }

    static void Clear() {
        AcadLineBlks().clear();
        LwpBlks().clear();
        LwpEles().clear();
    }

    // A polyline header with key `key` and its vertices (i, key * 100 + i) for i < count.
    static void AddPolyline(std::int32_t key, bool closed, int count) {
        LwpBlks().push_back({key, static_cast<std::int16_t>(closed ? 1 : 0)});
        for (int i = 0; i < count; ++i) {
            LwpEles().push_back({key, {static_cast<long double>(i), key * 100.0L + i, 0}, 0});
        }
    }

    static void ExpectEdge(const TAcadLineBlk& line, long double x1, long double y1, long double x2,
                           long double y2) {
        EXPECT_EQ(line.st.x, x1);
        EXPECT_EQ(line.st.y, y1);
        EXPECT_EQ(line.ed.x, x2);
        EXPECT_EQ(line.ed.y, y2);
        // The flag marks a line that came from a polyline; picked lines are added with it false.
        EXPECT_TRUE(line.lwpflag);
    }
};

// An open polyline of n vertices gives n - 1 edges and a closed one gives n. A single closed
// vertex gives one edge from the vertex to itself, and no vertices give no edge.
TEST_F(ExplodePolylinesTest, OpenAndClosedPolylines) {
    struct Case {
        bool closed;
        int vertices;
        std::size_t edges;
    };
    for (const Case c : {Case{false, 4, 3}, Case{true, 4, 4}, Case{false, 1, 0}, Case{true, 1, 1},
                         Case{true, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << (c.closed ? "closed " : "open ") << c.vertices);
        // The cases share one test, so without this the edges of the previous case would still be
        // counted.
        Clear();
        AddPolyline(0, c.closed, c.vertices);
        ExplodePolylines();
        ASSERT_EQ(AcadLineBlks().size(), c.edges);
        // Adding one to k, instead of subtracting one from the unsigned count, keeps the loop
        // empty when there are no vertices.
        for (std::size_t k = 0; k + 1 < static_cast<std::size_t>(c.vertices); ++k) {
            const auto i = static_cast<long double>(k);
            ExpectEdge(AcadLineBlks()[k], i, i, i + 1, i + 1);
        }
        if (c.closed && c.vertices > 0) {
            const auto last = static_cast<long double>(c.vertices - 1);
            ExpectEdge(AcadLineBlks().back(), last, last, 0, 0);  // back to the first vertex
        }
    }
}

TEST_F(ExplodePolylinesTest, PickedLinesStayAtTheHeadAndPolylinesFollowInHeaderOrder) {
    AcadLineBlks().push_back({{1, 1, 5}, {2, 2, 5}, false});
    // Key 7 is added before key 3, so edges sorted by key would fail the checks below.
    AddPolyline(7, false, 3);
    AddPolyline(3, true, 3);
    ExplodePolylines();

    const std::vector<TAcadLineBlk>& lines = AcadLineBlks();
    ASSERT_EQ(lines.size(), 1u + 2u + 3u);
    EXPECT_FALSE(lines[0].lwpflag);
    EXPECT_EQ(lines[0].st.z, 5);
    ExpectEdge(lines[1], 0, 700, 1, 701);
    ExpectEdge(lines[2], 1, 701, 2, 702);
    ExpectEdge(lines[3], 0, 300, 1, 301);
    ExpectEdge(lines[4], 1, 301, 2, 302);
    ExpectEdge(lines[5], 2, 302, 0, 300);
}

// The search for key 9 runs through the vertices without a match. If it left the scan start at the
// end of the list, the next header, key 2, would find none of its vertices.
TEST_F(ExplodePolylinesTest, HeaderWithoutVerticesGivesNothingAndKeepsTheScanStart) {
    AddPolyline(1, false, 3);
    LwpBlks().push_back({9, 1});  // no vertex carries key 9
    AddPolyline(2, false, 2);
    ExplodePolylines();

    const std::vector<TAcadLineBlk>& lines = AcadLineBlks();
    ASSERT_EQ(lines.size(), 2u + 1u);
    ExpectEdge(lines[2], 0, 200, 1, 201);
}

// Header 4 comes second although its vertices lie before the run of key 5, so they must still be
// found after that run has been used.
TEST_F(ExplodePolylinesTest, VerticesOfOtherPolylinesBeforeTheRunArePassedOver) {
    // Two headers whose runs are stored in the opposite order: the first header's scan passes
    // over the second one's vertices.
    LwpBlks().push_back({5, 0});
    LwpBlks().push_back({4, 0});
    for (int i = 0; i < 2; ++i) {
        LwpEles().push_back({4, {static_cast<long double>(i), 400.0L + i, 0}, 0});
    }
    for (int i = 0; i < 3; ++i) {
        LwpEles().push_back({5, {static_cast<long double>(i), 500.0L + i, 0}, 0});
    }
    ExplodePolylines();

    const std::vector<TAcadLineBlk>& lines = AcadLineBlks();
    ASSERT_EQ(lines.size(), 2u + 1u);
    ExpectEdge(lines[0], 0, 500, 1, 501);
    ExpectEdge(lines[1], 1, 501, 2, 502);
    ExpectEdge(lines[2], 0, 400, 1, 401);
}

// The closed polyline fills indices 1 to 1500, the last being its closing edge. The open one adds
// 1199 more, ending at its vertex 1199 with y = 100 + 1199 = 1299.
TEST_F(ExplodePolylinesTest, ManyEdgesInOneCallAreAllAppended) {
    AcadLineBlks().push_back({{0, 0, 0}, {1, 0, 0}, false});
    AddPolyline(0, true, 1500);
    AddPolyline(1, false, 1200);
    ExplodePolylines();

    const std::vector<TAcadLineBlk>& lines = AcadLineBlks();
    ASSERT_EQ(lines.size(), 1u + 1500u + 1199u);
    ExpectEdge(lines[1500], 1499, 1499, 0, 0);
    ExpectEdge(lines.back(), 1198, 1298, 1199, 1299);
}

// Edges are made per header, so a vertex that no header refers to adds nothing.
TEST_F(ExplodePolylinesTest, NoHeadersLeavesTheLineListAlone) {
    AcadLineBlks().push_back({{0, 0, 0}, {1, 0, 0}, false});
    LwpEles().push_back({0, {5, 5, 0}, 0});
    ExplodePolylines();
    EXPECT_EQ(AcadLineBlks().size(), 1u);
}

}  // namespace
}  // namespace velmo
