// What a view asks of the host: the model-space entities in a box and the extents, through the
// spatial index, current after changes made through the host.

#include "tests/host/embedded/HostTestSupport.h"

#include <gtest/gtest.h>

namespace velmo::embedded {
namespace {

using test::P;
using test::TestHost;

std::vector<ObjectId> Ids(const std::vector<LocatedEntity>& found) {
    std::vector<ObjectId> ids;
    for (const LocatedEntity& e : found) {
        ids.push_back(static_cast<ObjectId>(e.entity->Id()));
    }
    return ids;
}

TEST(ModelQueryTest, EntitiesInABoxComeInDrawingOrderWithTheirExtents) {
    TestHost t;
    EXPECT_FALSE(t.host.ModelExtents());
    const LinePtr far = t.Model()->CreateLine(P(100, 100), P(110, 100));
    const CirclePtr circle = t.Model()->CreateCircle(P(0, 0), 2.0);
    const LinePtr near = t.Model()->CreateLine(P(1, -5), P(1, 5));

    const std::vector<LocatedEntity> found = t.host.ModelEntitiesIn({{-1, -1}, {1, 1}});
    EXPECT_EQ(Ids(found), (std::vector<ObjectId>{circle->ReadObjectId(), near->ReadObjectId()}));
    EXPECT_DOUBLE_EQ(found[0].extents.min.x, -2.0);
    EXPECT_DOUBLE_EQ(found[0].extents.max.y, 2.0);

    const auto extents = t.host.ModelExtents();
    ASSERT_TRUE(extents);
    EXPECT_DOUBLE_EQ(extents->min.y, -5.0);
    EXPECT_DOUBLE_EQ(extents->max.x, 110.0);

    // Changes through the host are in the index at once: the far line turned half a turn about
    // (55, 50) lands on (0, 0) to (10, 0); the circle erased is gone.
    far->RotateEntity(P(55, 50), 3.14159265358979323846);
    circle->EraseEntity();
    EXPECT_EQ(Ids(t.host.ModelEntitiesIn({{-1, -1}, {1, 1}})),
              (std::vector<ObjectId>{far->ReadObjectId(), near->ReadObjectId()}));
}

TEST(ModelQueryTest, NothingWithoutADrawing) {
    const EmbeddedHost host;
    EXPECT_TRUE(host.ModelEntitiesIn({{-1e9, -1e9}, {1e9, 1e9}}).empty());
    EXPECT_FALSE(host.ModelExtents());
}

}  // namespace
}  // namespace velmo::embedded
