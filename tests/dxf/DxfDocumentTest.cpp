/*
 * Exercises the in-memory DXF document through its public calls: tag edits, entity creation,
 * copying and deletion, handles, header variables, tables, blocks and extended data. A typical
 * test builds a small drawing as text, parses it with ReadDxf, edits it through Document and
 * Object, and checks the result in memory. Many then go through Reloaded, which writes the drawing
 * and parses it again, so that an edit visible only in memory is caught. Several tests keep a
 * plain model beside the document (a vector of tags, a std::map, a walk over the table) and
 * compare the two after random or listed edits. The random tests use fixed seeds, so a failure
 * repeats.
 */
#include "dxf/DxfEntities.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfText.h"
#include "dxf/DxfWriter.h"
#include "dxf/HandleIndex.h"

#include "DxfTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmo::dxf {
namespace {

using test::MinimalR12;
using test::MinimalR2000;
using test::Snippet;

// Lists entity types in the order the range yields them, so one comparison checks membership,
// order and the absence of extra entities.
std::vector<std::string> Types(const EntityRange& range) {
    std::vector<std::string> types;
    for (const Object& e : range) {
        types.emplace_back(e.Type());
    }
    return types;
}

// Saves and reads again, so that a test sees what a file would hold.
std::unique_ptr<Document> Reloaded(const Document& doc) {
    // The reloaded document is a separate one: objects of the first document must be looked up
    // again in it by handle, name or position.
    return ReadDxf(WriteDxf(doc));
}

// Tag lists live in the document's arena and move to larger arrays as they grow, the old arrays
// serving other lists (new entities and extended data among them): random edits of loaded and
// new objects must leave every object's tags as a plain list of the same edits would be.
TEST(DxfDocument, TagEditsLeaveEveryObjectsTagsIntact) {
    // Twelve small lists come from the reader and four from CreateLine below, so the edits start
    // on both kinds of list.
    std::string entities;
    for (int i = 0; i < 12; ++i) {
        entities += Snippet({"0", "LINE", "8", "L" + std::to_string(i), "10", "1", "20", "2"});
    }
    auto doc = ReadDxf(MinimalR12(entities));
    // Pointers to objects are kept across thousands of edits and additions, so the test also
    // relies on an object staying at its address while its tag list moves.
    std::vector<Object*> objects;
    for (Object& e : doc->ModelSpace()) {
        objects.push_back(&e);
    }
    for (int i = 0; i < 4; ++i) {
        objects.push_back(&doc->CreateLine(Space::Model(), {0, 0, 0}, {1, 1, 0}));
    }
    using Tags = std::vector<std::pair<int, std::string>>;
    // Copies codes and text out of the document. A view into the arena would not do here, because
    // a later edit may move the list it points to.
    auto tagsOf = [](const Object& o) {
        Tags tags;
        for (const Tag& t : o.Tags()) {
            tags.emplace_back(t.code, std::string(t.Value()));
        }
        return tags;
    };
    std::vector<Tags> expected;
    for (const Object* o : objects) {
        expected.push_back(tagsOf(*o));
    }
    // The fixed seed makes the sequence of edits the same in each run, so the step number in a
    // failure message is enough to find the edit again.
    std::mt19937 random(7);
    // Draws from 0 to n - 1 inclusive. n must be at least 1, since n - 1 would wrap around for 0;
    // the callers below keep to that.
    auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    for (int step = 0; step < 3000; ++step) {
        const std::size_t k = below(objects.size());
        Object& o = *objects[k];
        Tags& model = expected[k];
        // The text carries the step number and so is not repeated by a later step. A tag that
        // turns up in the wrong list therefore shows which edit wrote it.
        const std::string text = "t" + std::to_string(step);
        switch (below(6)) {
            case 0:
            case 1: {
                // Inserting more than erasing, so that lists grow past several arrays.
                const std::size_t pos = 1 + below(model.size());
                // pos runs from 1 to the list's size: tag 0, which holds the entity type, stays in
                // front, and the largest value appends.
                o.InsertTag(pos, 999, text);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(pos), {999, text});
                break;
            }
            case 2: {
                // With at least three tags, first lies in 1 to size - 1 and count in 1 to 3, cut
                // to what follows first. For size 5 and first 3 the count is at most 2. Tag 0 thus
                // survives, and so below(model.size()) never gets 0.
                if (model.size() > 2) {
                    const std::size_t first = 1 + below(model.size() - 1);
                    const std::size_t count =
                        1 + below(std::min<std::size_t>(3, model.size() - first));
                    o.EraseTags(first, count);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                                model.begin() + static_cast<std::ptrdiff_t>(first + count));
                }
                break;
            }
            case 3: {
                const std::size_t i = below(model.size());
                // Only tags that the test inserted with code 999 are overwritten, so coordinates,
                // layers and extended data never receive a text such as "t17".
                if (model[i].first == 999) {
                    o.SetValue(i, text);
                    model[i].second = text;
                }
                break;
            }
            case 4: {
                // A new entity, its list made at its size (or taken from the free arrays).
                objects.push_back(below(2) == 0
                                      ? &doc->CreateCircle(Space::Model(), {1, 2, 0}, 3.5)
                                      : &doc->CreateLine(Space::Model(), {0, 0, 0}, {1, 1, 0}));
                // The new object's own tags become its model, since the test has no other source
                // for them. This push_back may move the vector's elements, so the reference model
                // must not be used after it.
                expected.push_back(tagsOf(*objects.back()));
                break;
            }
            default: {
                // Extended data replaced: the list grows by just what it needs.
                doc->WriteXData(o, "APP", {{gc::kXDataString, text}, {gc::kXDataReal, 0.5}});
                const auto old =
                    std::find(model.begin(), model.end(),
                              std::pair<int, std::string>{gc::kXDataApplication, "APP"});
                // APP is the only application written, so its data reaches from the 1001 tag to
                // the end of the list, along with any 999 tags inserted there. If an earlier step
                // erased the 1001 tag, find gives end(), nothing is erased, and the new data is
                // simply appended.
                model.erase(old, model.end());
                model.insert(model.end(), {{gc::kXDataApplication, "APP"},
                                           {gc::kXDataString, text},
                                           {gc::kXDataReal, "0.5"}});
                break;
            }
        }
        // All objects are compared, not just the one edited, because a wrongly reused array would
        // damage some other object's list. Doing so every 50 steps, and after the last, limits the
        // cost while keeping the faulty edit within a short span.
        if (step % 50 == 0 || step == 2999) {
            for (std::size_t j = 0; j < objects.size(); ++j) {
                ASSERT_EQ(tagsOf(*objects[j]), expected[j]) << "object " << j << ", step " << step;
            }
        }
    }
    // The edited lists must also survive writing and parsing, including the objects added along
    // the way.
    const auto reloaded = Reloaded(*doc);
    EXPECT_EQ(test::TagStream(*reloaded), test::TagStream(*doc));
}

// A value is stored only when it would be written and read back the same; a stored value beyond
// ASCII is marked so (the writer encodes only those). Numbers written as numbers are stored as
// FormatDouble writes them, and a code that takes no double still refuses them.
TEST(DxfDocument, StoredValuesAreCheckedAndMarked) {
    // One value to insert: whether InsertTag accepts it, and if so whether the tag must carry the
    // non-ASCII flag. A refused value has no tag to check, so its beyondAscii is not looked at.
    struct Case {
        std::string value;
        bool stored;
        bool beyondAscii;
    };
    // A carriage return is accepted inside a value but not at its end, where it would merge with
    // the line ending. The strings with a NUL are given with their length, 10 and 4 bytes, because
    // a plain literal would stop at the NUL. The second-last value is a byte that cannot occur in
    // UTF-8.
    const Case cases[] = {
        {"", true, false},
        {"plain", true, false},
        {"a\rb", true, false},
        {"面積", true, true},
        {"x 面\r1", true, true},
        {"two\nlines", false, false},
        {std::string("nul\0inside", 10), false, false},
        {"ends in CR\r", false, false},
        {"面\n", false, false},
        {std::string("面\0", 4), false, false},
        {"面\r", false, false},
        {"\xff", false, false},
        {"ok \xe9\x9d", false, false},  // a character cut short
    };
    auto doc = ReadDxf(MinimalR2000());
    Object& text = doc->CreateText(Space::Model(), "t", {0, 0, 0}, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        // Inserting at the current size appends, so count is also the index of the new tag when
        // the value is accepted.
        const std::size_t count = text.Tags().size();
        if (!c.stored) {
            EXPECT_THROW(text.InsertTag(count, 300, c.value), std::invalid_argument);
            // A refusal must come before the list grows; an empty or half-made tag left behind
            // would be written to the file.
            EXPECT_EQ(text.Tags().size(), count);
            continue;
        }
        text.InsertTag(count, 300, c.value);
        const Tag& tag = text.Tags()[count];
        EXPECT_EQ(tag.Value(), c.value);
        EXPECT_EQ((tag.flags & tagflag::kNonAscii) != 0, c.beyondAscii);
    }

    // These values strain the formatting: both zeros, a fraction without a finite decimal form, a
    // very large number and the smallest positive double. The comparison with FormatDouble's text
    // is what tells -0.0 from 0.0, since the two compare equal as numbers.
    for (const double v : {0.0, -0.0, 1.0 / 3.0, 1e300, -123456789.125, 5e-324}) {
        text.WriteDouble(gc::kTextHeight, v);
        // The tag is looked up again after the write rather than kept from before, because it is
        // the stored state after this WriteDouble that is checked.
        const Tag& height = text.Tags()[*text.FindData(gc::kTextHeight)];
        EXPECT_EQ(height.Value(), FormatDouble(v));
        EXPECT_EQ(height.flags & tagflag::kNonAscii, 0);
        EXPECT_EQ(text.ReadDouble(gc::kTextHeight), v);
    }
    text.WritePoint(gc::kTextInsertion, {0.1, -2.5e-7, 3});
    EXPECT_EQ(text.ReadPoint(gc::kTextInsertion), (Point3{0.1, -2.5e-7, 3}));
    // Three different refusals: a code whose values are not doubles, a code that is not a valid
    // group code, and a number that has no form in the file.
    EXPECT_THROW(text.WriteDouble(gc::kTextHorizontal, 1.0), std::invalid_argument);
    EXPECT_THROW(text.WriteDouble(-5, 1.0), std::invalid_argument);
    EXPECT_THROW(text.WriteDouble(gc::kTextHeight, std::nan("")), std::invalid_argument);
    const auto reloaded = Reloaded(*doc);
    const Object& back = *reloaded->ModelSpace().begin();
    // The accepted values were all appended under code 300, and ReadRaw gives the first one, which
    // is that of the first case in the table.
    EXPECT_EQ(back.ReadRaw(300), "");
    EXPECT_EQ(back.ReadPoint(gc::kTextInsertion), (Point3{0.1, -2.5e-7, 3}));
}

// New entities share the stored text of a number that repeats; among thousands of numbers, with
// repeats, signed zeros and neighbours one bit apart, each tag still reads as its own number.
TEST(DxfDocument, NumbersOfNewEntitiesKeepTheirOwnText) {
    auto doc = ReadDxf(MinimalR2000());
    std::vector<double> radii;
    for (int i = 0; i < 3000; ++i) {
        const double distinct = 1000 + i * 0.001;
        // Out of five numbers one is 2.5, one lies a single step of double precision below 1000 +
        // i * 0.001, and three are that sum itself. Of the 3000 numbers 600 are thus the same,
        // while the others differ by about a thousandth.
        radii.push_back(i % 5 == 0 ? 2.5 : i % 5 == 1 ? std::nextafter(distinct, 0.0) : distinct);
    }
    std::vector<Object*> circles;
    for (std::size_t i = 0; i < radii.size(); ++i) {
        const double z = i % 2 == 0 ? 0.0 : -0.0;
        // Each circle stores its number twice, as x and as radius, and once negated as y, with z
        // changing between 0.0 and -0.0. Text shared on the strength of a near match or of numeric
        // equality would therefore show up.
        circles.push_back(&doc->CreateCircle(Space::Model(), {radii[i], -radii[i], z}, radii[i]));
    }
    for (std::size_t i = 0; i < radii.size(); ++i) {
        SCOPED_TRACE(i);
        const Object& c = *circles[i];
        // The stored text is compared, not the parsed number: reading a double would hide a zero
        // with the wrong sign.
        EXPECT_EQ(*c.ReadRaw(gc::kCircleRadius), FormatDouble(radii[i]));
        EXPECT_EQ(*c.ReadRaw(gc::kCircleCenter + kPointYOffset), FormatDouble(-radii[i]));
        EXPECT_EQ(*c.ReadRaw(gc::kCircleCenter + kPointZOffset),
                  FormatDouble(i % 2 == 0 ? 0.0 : -0.0));
    }
    const auto reloaded = Reloaded(*doc);
    std::size_t i = 0;
    // Reloaded entities are matched to the numbers by position, so this also checks that model
    // space keeps the order of creation. The bound is asserted before radii[i] is read, and the
    // count after the loop catches missing circles.
    for (const Object& c : reloaded->ModelSpace()) {
        ASSERT_LT(i, radii.size());
        EXPECT_EQ(c.ReadDouble(gc::kCircleRadius), radii[i]);
        ++i;
    }
    EXPECT_EQ(i, radii.size());
}

// New entities share the owner and layer tags of the entity made before them when those are
// the same, and extended data its application tag: entities on layers in turn, in model space
// and in a block, keep their own.
TEST(DxfDocument, NewEntitiesKeepTheirOwnOwnerAndLayer) {
    auto doc = ReadDxf(MinimalR2000());
    Object& block = doc->CreateBlock("B", {0, 0, 0});
    // The BLOCK's owner is the handle of its block record, and entities inside the block carry
    // that same owner. It is not known beforehand, so it is read here instead of being written as
    // a constant like "1F".
    const std::string blockOwner(*block.ReadRaw(gc::kOwner));
    // An entity to create and the owner it must report. The expected layer is the given one, or
    // "0" when the current layer is used.
    struct Made {
        Space space;
        const char* layer;  // nullptr: the current layer
        std::string owner;
    };
    // The order matters, because sharing depends on the entity made just before. The second and
    // third have the same layer but different owners, the third and fourth differ in both, and the
    // fourth to sixth keep the owner while the layer goes from "a" to the current one to "A".
    // Layer names are thus to be compared exactly, case included.
    const std::vector<Made> made = {
        {Space::Model(), "A", "1F"},
        {Space::Model(), "面", "1F"},
        {Space::Block(block), "面", blockOwner},
        {Space::Model(), "a", "1F"},
        {Space::Model(), nullptr, "1F"},
        {Space::Model(), "A", "1F"},
    };
    std::vector<Object*> entities;
    for (const Made& m : made) {
        entities.push_back(m.layer != nullptr ? &doc->CreateCircle(m.space, {0, 0, 0}, 1, m.layer)
                                              : &doc->CreateLine(m.space, {0, 0, 0}, {1, 0, 0}));
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        const Object& e = *entities[i];
        EXPECT_EQ(e.ReadRaw(gc::kLayer), made[i].layer != nullptr ? made[i].layer : "0");
        EXPECT_EQ(e.ReadRaw(gc::kOwner), made[i].owner);
        // The flag has to come along with the shared text. Only the second and third entities have
        // a layer name beyond ASCII, hence indices 1 and 2.
        const Tag& layer = e.Tags()[*e.FindData(gc::kLayer)];
        EXPECT_EQ((layer.flags & tagflag::kNonAscii) != 0, i == 1 || i == 2);
    }
    // So do the application tags of their extended data.
    const std::vector<std::string> applications = {"LT_VELMO", "lt_velmo", "面積", "LT_VELMO"};
    // "LT_VELMO" and "lt_velmo" follow each other on purpose: they name the same application when
    // looked up, yet each entity must keep the spelling it was given.
    for (std::size_t i = 0; i < applications.size(); ++i) {
        doc->WriteXData(*entities[i], applications[i], {{gc::kXDataReal, 1.0}});
    }
    for (std::size_t i = 0; i < applications.size(); ++i) {
        SCOPED_TRACE(i);
        const auto tags = entities[i]->Tags();
        // The tag itself is needed, not just its value, because the flag is checked as well. None
        // of these entities has other extended data, so the first application tag is the one
        // written above.
        const auto app = std::find_if(tags.begin(), tags.end(),
                                      [](const Tag& t) { return t.code == gc::kXDataApplication; });
        ASSERT_NE(app, tags.end());
        EXPECT_EQ(app->Value(), applications[i]);
        EXPECT_EQ((app->flags & tagflag::kNonAscii) != 0, i == 2);
    }
}

// Where a header variable was found is remembered: a name tag written since, even with a name
// of the same length, is looked for again.
TEST(DxfDocument, HeaderVariablesAreFoundAgainAfterTheirNameChanges) {
    auto doc = ReadDxf(MinimalR2000());
    // Making an entity takes a handle and so writes $HANDSEED, which is what causes the place of
    // the variable to be remembered. Without this line the renaming below would test nothing.
    doc->CreateLine(Space::Model(), {0, 0, 0}, {1, 0, 0});
    Object& header = *doc->First();
    // Finds the index of the tag that holds the variable's name. 0 stands for "not found", which
    // is unambiguous because tag 0 of the object is not a variable name.
    const std::size_t seedName = [&] {
        for (std::size_t i = 0; i < header.Tags().size(); ++i) {
            if (header.ValueAt(i) == "$HANDSEED") {
                return i;
            }
        }
        return std::size_t{0};
    }();
    ASSERT_NE(seedName, 0u);
    // The new name has the same length, so neither the number of tags nor the size of the text
    // gives the change away.
    header.SetValue(seedName, "$HANDSEEX");
    doc->CreateLine(Space::Model(), {0, 0, 0}, {1, 0, 0});
    // The seed began at 20. The first line took 20 and left 21, which stays under the renamed
    // variable. The second line took 21 and had to store 22 under a new $HANDSEED; had the
    // remembered place been used, the renamed variable would hold 22.
    EXPECT_EQ(doc->ReadHeaderVar("$HANDSEEX"), Value(std::string("21")));
    EXPECT_EQ(doc->ReadHeaderVar("$HANDSEED"), Value(std::string("22")));
    header.SetValue(seedName, "$HANDSEEY");
    // seedName still points at the same tag, so after the second renaming the value 21 must be
    // found under the latest name and no longer under the previous one.
    EXPECT_EQ(doc->ReadHeaderVar("$HANDSEEX"), std::nullopt);
    EXPECT_EQ(doc->ReadHeaderVar("$HANDSEEY"), Value(std::string("21")));
}

// A point is read from the first tag of each of its codes in the object's own data: tags inside
// an application group (102) and after the extended data (1001) do not count.
TEST(DxfDocument, PointsAreReadFromTheFirstTagOfEachCode) {
    // The tags of one POINT, as alternating codes and values, and the point they must read as. An
    // x without a y gives no point, while a missing z reads as 0.
    struct Case {
        const char* name;
        std::vector<std::string> tags;  // after "0", "POINT"
        std::optional<Point3> point;    // of code 10
    };
    const Case cases[] = {
        {"x, y and z", {"10", "1", "20", "2", "30", "3"}, Point3{1, 2, 3}},
        {"no z", {"10", "1", "20", "2"}, Point3{1, 2, 0}},
        {"z first, repeats later",
         {"30", "3", "20", "2", "10", "1", "10", "9", "20", "8"},
         Point3{1, 2, 3}},
        {"no y", {"10", "1", "30", "3"}, std::nullopt},
        {"inside an application group",
         {"102", "{APP", "10", "7", "20", "7", "102", "}", "10", "1", "20", "2"},
         Point3{1, 2, 0}},
        {"only inside an application group",
         {"102", "{APP", "10", "7", "20", "7", "102", "}"},
         std::nullopt},
        {"y only in the extended data", {"10", "1", "1001", "APP", "20", "2"}, std::nullopt},
        {"other codes between",
         {"11", "5", "10", "1", "21", "6", "20", "2", "40", "3"},
         Point3{1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string entity = Snippet({"0", "POINT", "8", "0"});
        // Takes the strings two at a time, a code and its value, and adds them as separate tags in
        // the order listed.
        for (std::size_t i = 0; i + 1 < c.tags.size(); i += 2) {
            entity += Snippet({c.tags[i], c.tags[i + 1]});
        }
        auto doc = ReadDxf(MinimalR12(entity));
        // A missing point is compared as std::nullopt, so a reader that filled in zeros for a
        // missing y would fail here.
        EXPECT_EQ(doc->ModelSpace().begin()->ReadPoint(10), c.point);
    }
}

// An entity belongs to model space by its owner handle and by flag 67, and either can put it in
// paper space. Vertices, attributes and their SEQEND belong to the entity before them and are not
// listed on their own.
TEST(DxfDocument, ModelSpaceLeavesOutPaperSpaceAndSubEntities) {
    const std::string entities = Snippet({
        "0",  "LINE",     "5",      "30", "330", "1F",     "8",  "0",  // model space by owner
        "0",  "LINE",     "5",      "31", "330", "1F",     "67", "1",  // paper space by flag
        "0",  "LINE",     "5",      "32", "330", "1E",                 // paper space by owner
        "0",  "POLYLINE", "5",      "33", "66",  "1",                  // with its vertices
        "0",  "VERTEX",   "5",      "34", "0",   "VERTEX", "5",  "35", "0", "SEQEND", "5",
        "36", "0",        "INSERT", "5",  "37",  "2",      "B",  "66", "1",  // with its attributes
        "0",  "ATTRIB",   "5",      "38", "0",   "SEQEND", "5",  "39", "0", "CIRCLE", "5",
        "3A",  // no owner, no flag: model
        "0",  "LINE",     "5",      "3B", "67",  "1",
    });
    auto doc = ReadDxf(MinimalR2000(entities));
    EXPECT_EQ(Types(doc->ModelSpace()),
              (std::vector<std::string>{"LINE", "POLYLINE", "INSERT", "CIRCLE"}));
    // The last entity of the section, 3B, is in paper space, so the last one of model space is the
    // circle before it. Taking the section's last entity would give the wrong answer.
    EXPECT_EQ(doc->LastModelSpaceEntity()->Id(), 0x3Au);
    // Leaving sub-entities out of model space does not make them unreachable: the vertex is still
    // found by its handle.
    EXPECT_TRUE(doc->FindByHandle("34")->IsSubEntity());
}

TEST(DxfDocument, ModelSpaceMadeSinceAMarkIsWhatCameAfterIt) {
    const std::string
        entities =
            Snippet(
                {
                    "0",        "LINE",   "5",  "30", "330", "1F",     "8",      "0",  "0",
                    "POLYLINE", "5",      "33", "66", "1",   "0",      "VERTEX", "5",  "34",
                    "0",        "SEQEND", "5",  "36", "0",   "CIRCLE", "5",      "3A", "0",
                    "LINE",     "5",      "3B", "67", "1",  // paper space, last in the section
                });
    auto doc = ReadDxf(MinimalR2000(entities));
    // Ids are kept instead of pointers, giving a second way to tell new entities from old ones
    // that does not use the mark.
    std::set<std::uint64_t> before;
    for (const Object& e : doc->ModelSpace()) {
        before.insert(e.Id());
    }
    // At this point the section ends with a paper space line, so the mark is taken where the last
    // entity is not one of model space.
    const std::uint64_t mark = doc->Mark();
    EXPECT_TRUE(doc->ModelSpaceMadeSince(mark).empty());

    Object& line = doc->CreateLine(Space::Model(), {0, 0, 0}, {10, 0, 0});
    const std::uint64_t afterLine = doc->Mark();
    // The copied polyline brings its vertex and SEQEND along, but only the polyline itself may
    // appear in the result.
    Object& copy = doc->CopyEntity(*doc->FindByHandle("33"), Space::Model());  // with vertices
    doc->DeleteEntity(doc->CreateCircle(Space::Model(), {0, 0, 0}, 1));
    // Entities that were there before the mark are deleted, among them the last one of model
    // space. The mark has to keep its meaning when such entities go.
    doc->DeleteEntity(*doc->FindByHandle("3A"));
    doc->DeleteEntity(*doc->FindByHandle("30"));
    Object& block = doc->CreateBlock("MARKED", {0, 0, 0});
    // This line is newer than the mark but lies in a block, so it must not be reported.
    doc->CreateLine(Space::Block(block), {0, 0, 0}, {1, 1, 0});
    Object& text = doc->CreateText(Space::Model(), "7", {5, 5, 0}, 2.5);

    const std::vector<Object*> made = doc->ModelSpaceMadeSince(mark);
    EXPECT_EQ(made, (std::vector<Object*>{&line, &copy, &text}));
    // The same as the entities of model space whose ids were not there before.
    std::vector<Object*> byIds;
    for (Object& e : doc->ModelSpace()) {
        if (before.count(e.Id()) == 0) {
            byIds.push_back(&e);
        }
    }
    // Both the set and the order must agree with the walk over model space, not just the number of
    // entities.
    EXPECT_EQ(made, byIds);
    EXPECT_EQ(doc->ModelSpaceMadeSince(afterLine), (std::vector<Object*>{&copy, &text}));

    // A drawing without an ENTITIES section gets one for its first entity.
    auto bare = ReadDxf(Snippet({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1009", "0",
                                 "ENDSEC", "0", "EOF"}));
    // Here the mark is taken before any entity or section for entities exists, and the first line
    // made must still count as made after it.
    const std::uint64_t bareMark = bare->Mark();
    EXPECT_TRUE(bare->ModelSpaceMadeSince(bareMark).empty());
    Object& first = bare->CreateLine(Space::Model(), {0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(bare->ModelSpaceMadeSince(bareMark), (std::vector<Object*>{&first}));
}

TEST(DxfDocument, HandlesComeFromTheSeedAndStayFindable) {
    // The seed (20) lies below a handle of the file (40): new handles go above both.
    auto doc = ReadDxf(MinimalR2000(Snippet({"0", "LINE", "5", "40", "330", "1F"})));
    // The highest handle in the file is 40 (hexadecimal), so the circle gets 41 and the stored
    // seed moves to 42, the next free one.
    Object& circle = doc->CreateCircle(Space::Model(), {0, 0, 0}, 1);
    EXPECT_EQ(circle.Id(), 0x41u);
    EXPECT_EQ(doc->FindByHandle("41"), &circle);
    EXPECT_EQ(doc->ReadHeaderVar("$HANDSEED"), Value(std::string("42")));
    doc->DeleteEntity(circle);
    EXPECT_EQ(doc->FindById(0x41), nullptr);
    EXPECT_EQ(Types(doc->ModelSpace()), std::vector<std::string>{"LINE"});
    // Deleting the same object a second time must be refused, not carried out on an object that is
    // no longer part of the drawing.
    EXPECT_THROW(doc->DeleteEntity(circle), std::invalid_argument);

    // R12 without handles: ids that the file never sees.
    auto r12 = ReadDxf(MinimalR12(Snippet({"0", "LINE", "8", "0"})));
    Object& old = *r12->ModelSpace().begin();
    Object& added = r12->CreateLine(Space::Model(), {0, 0, 0}, {1, 1, 0});
    EXPECT_NE(old.Id(), 0u);
    EXPECT_NE(added.Id(), old.Id());
    EXPECT_FALSE(added.HasHandle());
    EXPECT_EQ(r12->FindById(added.Id()), &added);
    // Handles would be written under group code 5, whose line is padded to "  5". Finding no such
    // line shows that the ids of this drawing stay in memory.
    EXPECT_EQ(WriteDxf(*r12).find("\n  5\n"), std::string::npos);
}

TEST(DxfDocument, NewHandlesNeverMeetOldOnesAndRunOutBeforeAnythingChanges) {
    enum class Add { kLine, kBlock, kLayer };
    struct Case {
        const char* name;
        std::string drawing;
        Add add;
        std::optional<std::uint64_t> handle;  // of the new object; nothing: refused
    };
    // Swaps the value 20 of $HANDSEED for the given one. The search text covers the name, the code
    // and the value together, so another 5 or 20 in the drawing is not touched.
    const auto withSeed = [](std::string_view seed, std::string_view entities = {}) {
        std::string text = MinimalR2000(entities);
        const std::string old = "$HANDSEED\n  5\n20\n";
        return text.replace(text.find(old), old.size(),
                            "$HANDSEED\n  5\n" + std::string(seed) + "\n");
    };
    // With seed 60 and a style already at 60, the next line must get 61. Reading only 105 as the
    // style's handle would miss this and give out 60 twice.
    std::string dimStyleUnder5 = withSeed("60");  // the seed names the style's handle
    dimStyleUnder5.insert(
        dimStyleUnder5.find("  0\nTABLE\n  2\nAPPID"),
        Snippet({"0", "TABLE", "2", "DIMSTYLE", "5", "A", "70", "1", "0", "DIMSTYLE", "5", "60",
                 "100", "AcDbSymbolTableRecord", "2", "Standard", "0", "ENDTAB"}));
    // Handles are 64 bits wide and FFFFFFFFFFFFFFFF is never given out, because the seed must stay
    // above the last handle used. A seed ending in E therefore leaves one handle, enough for a
    // line. One ending in D leaves two, too few for a block, which takes three: its record, BLOCK
    // and ENDBLK.
    const Case cases[] = {
        {"seed at the last handle", withSeed("FFFFFFFFFFFFFFFF"), Add::kLine, std::nullopt},
        {"an object at the last handle",
         withSeed("20", Snippet({"0", "LINE", "5", "FFFFFFFFFFFFFFFF"})), Add::kLine, std::nullopt},
        {"one handle left", withSeed("FFFFFFFFFFFFFFFE"), Add::kLine, 0xFFFFFFFFFFFFFFFEu},
        {"a block needs more than are left", withSeed("FFFFFFFFFFFFFFFD"), Add::kBlock,
         std::nullopt},
        {"a layer with one handle left", withSeed("FFFFFFFFFFFFFFFE"), Add::kLayer, std::nullopt},
        {"a block with room", withSeed("FFFFFFFFFFFFFFF0"), Add::kBlock, 0xFFFFFFFFFFFFFFF1u},
        {"seed below a handle in use", withSeed("3", Snippet({"0", "LINE", "5", "40"})), Add::kLine,
         0x41u},
        // A DIMSTYLE entry whose writer put its handle under 5 instead of 105.
        {"dimension style handle under 5", dimStyleUnder5, Add::kLine, 0x61u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ReadDxf(c.drawing);
        // Taken before the attempt, so that a refusal can be shown to leave the whole drawing as
        // it was, tables and header included.
        const auto before = test::TagStream(*doc);
        try {
            Object* added = nullptr;
            switch (c.add) {
                case Add::kLine:
                    added = &doc->CreateLine(Space::Model(), {0, 0, 0}, {1, 1, 0});
                    break;
                case Add::kBlock:
                    added = &doc->CreateBlock("Velmo_1", {0, 0, 0});
                    break;
                case Add::kLayer:
                    added = &doc->CreateLayer("H_TEXT");
                    break;
            }
            // When the addition goes through, the case must have expected a handle; a case marked
            // as refused fails here rather than being skipped.
            ASSERT_TRUE(c.handle.has_value()) << "added, with id " << added->Id();
            if (c.add == Add::kBlock) {
                // The BLOCK_RECORD comes first, then BLOCK and ENDBLK.
                EXPECT_EQ(doc->FindTableEntry("BLOCK_RECORD", "Velmo_1")->Id(), *c.handle - 1);
            }
            // For a block the expected handle is that of BLOCK, one above its record: seed ...F0
            // gives the record ...F0 and the block ...F1.
            EXPECT_EQ(added->Id(), *c.handle);
            EXPECT_FALSE(doc->RanOutOfHandles());
            const auto seed = doc->ReadHeaderVar("$HANDSEED");
            ASSERT_TRUE(seed && std::holds_alternative<std::string>(*seed));
            // The stored seed has to lie above the handle just used, or the next program to open
            // the file could give it out again.
            EXPECT_GT(*ParseHandle(std::get<std::string>(*seed)), added->Id());
            auto again = Reloaded(*doc);
            EXPECT_EQ(again->FindById(added->Id())->Type(), added->Type());
        } catch (const HandlesUsedUp& e) {
            EXPECT_FALSE(c.handle.has_value()) << e.what();
            EXPECT_TRUE(doc->RanOutOfHandles());
            // The message has to name the header variable, so that a user can tell which value of
            // the drawing stands in the way.
            EXPECT_NE(std::string(e.what()).find("$HANDSEED"), std::string::npos);
            // The handles must be counted before the first object is made. A block that failed
            // after its record was added would leave a difference here.
            EXPECT_EQ(test::TagStream(*doc), before) << "nothing is added";
        }
    }
}

// Enough new entities for the arena to grow through blocks of several huge pages, which are
// handed out a part at a time while a thread beside faults them in: each entity keeps what it
// was given and stays findable by its handle.
TEST(DxfDocument, ManyNewEntitiesKeepTheirValues) {
    auto doc = ReadDxf(MinimalR2000());
    constexpr int kCircles = 150000;
    // Only ids are kept, so the checks below go through the lookup by id for each circle instead
    // of using pointers from creation.
    std::vector<std::uint64_t> ids;
    ids.reserve(kCircles);
    for (int i = 0; i < kCircles; ++i) {
        ids.push_back(doc->CreateCircle(Space::Model(), {i * 0.5, -i * 0.25, 0}, 1.0 + i).Id());
    }
    // The values are checked after all circles exist, when later allocations have had their chance
    // to overwrite earlier ones. Halves and quarters of whole numbers are exact in a double, so
    // plain equality is right. The assertions stop at the first mismatch instead of printing
    // thousands.
    for (int i = 0; i < kCircles; ++i) {
        Object* circle = doc->FindById(ids[static_cast<std::size_t>(i)]);
        ASSERT_NE(circle, nullptr) << i;
        const Circle c(*circle);
        ASSERT_EQ(c.Center(), (Point3{i * 0.5, -i * 0.25, 0})) << i;
        ASSERT_EQ(c.Radius(), 1.0 + i) << i;
    }
}

// Two lines claim handle 30. The lookup gives the first, on layer A, while the second stays in the
// drawing with an id of its own, so that ids remain unique.
TEST(DxfDocument, DuplicateHandleKeepsTheFirst) {
    auto doc = ReadDxf(MinimalR2000(
        Snippet({"0", "LINE", "5", "30", "8", "A", "0", "LINE", "5", "30", "8", "B"})));
    EXPECT_EQ(ReadLayer(*doc->FindByHandle("30")), "A");
    std::vector<std::uint64_t> ids;
    for (const Object& e : doc->ModelSpace()) {
        ids.push_back(e.Id());
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
}

// The index of ids against a plain map, through inserts, finds and erasures: runs of handles
// that follow one another (as files hold them), runs far up, multiples of large powers of two
// and random ids, so that runs of slots meet and erasures must move later slots back.
TEST(DxfDocument, HandleIndexAgreesWithAMap) {
    Document doc;
    detail::HandleIndex index(doc);
    // The map is the reference: insertion does not replace an existing entry, and an entry goes
    // only when both id and object match.
    std::map<std::uint64_t, Object*> model;
    // Distinct object addresses; the index only stores and compares them.
    std::vector<std::uint64_t> storage(64);
    // The addresses stand for objects without being any, so nothing may read through them. With 64
    // to choose from, different ids often share an object.
    const auto object = [&](std::size_t k) {
        return reinterpret_cast<Object*>(&storage[k % storage.size()]);
    };
    std::mt19937_64 random(7);
    // Draws from four families of ids in about equal parts. The first three have 3000, 3000 and
    // 500 members, so over 40000 steps the same ids return often and lookups, repeated inserts and
    // erasures find something. The last family is spread over the whole range and always odd,
    // hence never 0.
    const auto anId = [&]() -> std::uint64_t {
        switch (random() % 4) {
            case 0:
                return 1 + random() % 3000;
            case 1:
                return (std::uint64_t{0xABC} << 40) + random() % 3000;
            case 2:
                return (1 + random() % 500) << 20;
            default:
                return random() | 1;
        }
    };
    for (int step = 0; step < 40000; ++step) {
        const std::uint64_t id = anId();
        Object* const o = object(static_cast<std::size_t>(random()));
        const auto known = model.find(id);
        switch (random() % 3) {
            case 0: {
                const bool added = index.Insert(id, o);
                // Inserting an id that is already present must report false and keep the old
                // object; the map is left alone in that case too.
                EXPECT_EQ(added, known == model.end()) << id;
                if (added) {
                    model.emplace(id, o);
                }
                break;
            }
            case 1:
                // Erasing by the wrong object changes nothing.
                index.Erase(id, o);
                // The object is drawn independently of the id, so about one erasure in 64 of a
                // known id hits the right object. The others check that the pair has to match.
                if (known != model.end() && known->second == o) {
                    model.erase(known);
                }
                break;
            default:
                EXPECT_EQ(index.Find(id), known == model.end() ? nullptr : known->second) << id;
                break;
        }
        // A full comparison finds entries lost when an erasure moved others, which the random
        // lookups might miss. The size is compared first, as it reveals leftover entries that a
        // walk over the map cannot see.
        if (step % 5000 == 0 || step == 39999) {
            ASSERT_EQ(index.Size(), model.size());
            for (const auto& [knownId, knownObject] : model) {
                ASSERT_EQ(index.Find(knownId), knownObject) << knownId;
            }
        }
    }
    // 0 means "no id" and can never be a key: inserting it is refused and looking for it finds
    // nothing.
    EXPECT_FALSE(index.Insert(0, object(0)));
    EXPECT_EQ(index.Find(0), nullptr);
}

// The large arena blocks of a document that is gone serve the next documents: documents made
// after one another, and two alive at once, must each keep their own objects.
TEST(DxfDocument, DocumentsAfterOneAnotherKeepTheirOwnObjects) {
    // Twenty thousand lines make the drawing large enough to need large blocks. The decimal digits
    // from to_string serve as hexadecimal handles: they stay distinct, and "100" is the first
    // line.
    std::string entities;
    for (int i = 0; i < 20000; ++i) {
        entities += Snippet({"0",   "LINE",
                             "5",   std::to_string(100 + i),
                             "330", "1F",
                             "100", "AcDbEntity",
                             "8",   "Wall",
                             "100", "AcDbLine",
                             "10",  std::to_string(i) + ".5",
                             "20",  "0.0",
                             "11",  "1.0",
                             "21",  "2.0"});
    }
    const std::string text = MinimalR2000(entities);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Both documents come from the same text and are alive together, so memory handed to both
        // would let the edit of one appear in the other. They are destroyed at the end of the
        // round, which frees their blocks for the next.
        auto edited = ReadDxf(text);
        auto untouched = ReadDxf(text);
        Object& line = *edited->FindByHandle("100");
        line.SetValue(*line.FindData(gc::kLayer), "Edited");
        edited->CreateCircle(Space::Model(), {1, 2, 0}, 3);
        // The document that was not edited must give back the input byte for byte, the strictest
        // sign that its neighbour's edit did not reach it.
        EXPECT_EQ(WriteDxf(*untouched), text);
        EXPECT_EQ(ReadLayer(*untouched->FindByHandle("100")), "Wall");
        EXPECT_EQ(ReadLayer(*Reloaded(*edited)->FindByHandle("100")), "Edited");
        // The 20000 lines of the input and the one added circle.
        EXPECT_EQ(Types(Reloaded(*edited)->ModelSpace()).size(), 20001u);
    }
}

TEST(DxfDocument, HeaderVariablesByName) {
    auto doc = ReadDxf(Snippet({"0", "SECTION",  "2",  "HEADER", "9",  "$ACADVER", "1",  "AC1015",
                                "9", "$ANGBASE", "50", "0.0",    "9",  "$ANGDIR",  "70", "     1",
                                "9", "$EXTMIN",  "10", "-1.5",   "20", "2.0",      "9",  "$CLAYER",
                                "8", "\\U+9762", "0",  "ENDSEC", "0",  "EOF"}));
    // Names are found without regard to case, and the value's type follows its group code: the
    // padded "     1" under 70 reads as the integer 1, a point without z gets z 0, and the escape
    // in $CLAYER is decoded.
    EXPECT_EQ(doc->ReadHeaderVar("$angdir"), Value(std::int64_t{1}));
    EXPECT_EQ(doc->ReadHeaderVar("$EXTMIN"), Value(Point3{-1.5, 2.0, 0.0}));
    EXPECT_EQ(doc->ReadHeaderVar("$CLAYER"), Value(std::string("面")));
    EXPECT_FALSE(doc->ReadHeaderVar("$SNAPMODE").has_value());

    // The first three variables exist and keep their form, so a new value is fitted to the codes
    // already there. The last three are new, and their codes have to be chosen from the name and
    // the type of the value.
    doc->WriteHeaderVar("$ANGBASE", 1.25);
    doc->WriteHeaderVar("$ANGDIR", 0.0);              // an integral double for an integer
    doc->WriteHeaderVar("$EXTMIN", Point3{3, 4, 0});  // stays 2D
    doc->WriteHeaderVar("$SNAPMODE", std::int64_t{1});
    doc->WriteHeaderVar("$DIMLDRBLK", std::string("."));
    doc->WriteHeaderVar("$NEWPOINT", Point3{1, 2, 3});
    auto again = Reloaded(*doc);
    EXPECT_EQ(again->ReadHeaderVar("$ANGBASE"), Value(1.25));
    EXPECT_EQ(again->ReadHeaderVar("$ANGDIR"), Value(std::int64_t{0}));
    EXPECT_EQ(again->ReadHeaderVar("$EXTMIN"), Value(Point3{3, 4, 0}));
    EXPECT_EQ(again->ReadHeaderVar("$SNAPMODE"), Value(std::int64_t{1}));
    EXPECT_EQ(again->ReadHeaderVar("$DIMLDRBLK"), Value(std::string(".")));
    EXPECT_EQ(again->ReadHeaderVar("$NEWPOINT"), Value(Point3{1, 2, 3}));
    // The next variable's 9 follows right after the y value, which shows that no 30 tag was added.
    // Reading the point back could not show this, since a missing z also reads as 0.
    EXPECT_NE(WriteDxf(*doc).find("$EXTMIN\n 10\n3.0\n 20\n4.0\n  9\n"), std::string::npos);
    EXPECT_NE(WriteDxf(*doc).find("$SNAPMODE\n 70\n1\n"), std::string::npos);

    // A value must suit the variable: 0.5 is no integer, a text is no number, a number is no
    // point, and NaN cannot be written. $HANDSEED and $ACADVER are refused whatever the value,
    // because the document's own handles and format depend on them.
    EXPECT_THROW(doc->WriteHeaderVar("$ANGDIR", 0.5), std::invalid_argument);
    EXPECT_THROW(doc->WriteHeaderVar("$ANGBASE", std::string("x")), std::invalid_argument);
    EXPECT_THROW(doc->WriteHeaderVar("$EXTMIN", 1.0), std::invalid_argument);
    EXPECT_THROW(doc->WriteHeaderVar("$ANGBASE", std::nan("")), std::invalid_argument);
    EXPECT_THROW(doc->WriteHeaderVar("$HANDSEED", std::string("FFFF")), std::invalid_argument);
    EXPECT_THROW(doc->WriteHeaderVar("$ACADVER", std::string("AC1009")), std::invalid_argument);
}

TEST(DxfDocument, LayersAndApplications) {
    auto doc = ReadDxf(MinimalR2000());
    Object& layer = doc->CreateLayer("H_TEXT");
    // Creating a layer that exists, in whatever case, returns the existing entry instead of adding
    // a second one.
    EXPECT_EQ(&doc->CreateLayer("h_text"), &layer);
    EXPECT_EQ(doc->FindLayer("H_TEXT"), &layer);
    auto again = Reloaded(*doc);
    std::vector<std::string> names;
    for (Object* l : again->TableEntries("LAYER")) {
        names.push_back(Document::EntryName(*l));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"0", "H_TEXT"}));
    Object* stored = again->FindLayer("H_TEXT");
    // The new layer must point to its table as owner, which in this drawing has handle 2.
    EXPECT_EQ(stored->ReadRaw(gc::kOwner), "2");
    EXPECT_EQ(stored->ReadRaw(gc::kLinetype), "Continuous");
    // The object before the first entry is the TABLE itself, whose 70 tag holds the number of
    // entries. It must have gone up to 2 with the added layer.
    EXPECT_EQ(again->TableEntries("LAYER").front()->Prev()->ReadRaw(gc::kFlags), "2");
    for (const char* bad : {"", "a<b", "a\nb", "a*"}) {
        EXPECT_THROW(doc->CreateLayer(bad), std::invalid_argument) << bad;
    }

    // A name written with escapes (as a file may hold it) is found by what it reads as and
    // by how it is written, without regard to case.
    Object& escaped = doc->CreateLayer("PLAIN");
    // WriteRaw stores the escape as it stands, without decoding it, which gives the entry the same
    // form as one read from a file that uses escapes.
    escaped.WriteRaw(gc::kName, "\\U+9762x");
    EXPECT_EQ(doc->FindLayer("面X"), &escaped);
    EXPECT_EQ(doc->FindLayer("\\u+9762X"), &escaped);
    EXPECT_EQ(doc->FindLayer("PLAIN"), nullptr);
    // Creation has to use the same comparison as the lookup, or the drawing would end up with two
    // layers that read the same.
    EXPECT_EQ(&doc->CreateLayer("面x"), &escaped);

    // A drawing with nothing but entities gets a TABLES section for its APPID table.
    auto bare = ReadDxf(Snippet(
        {"0", "SECTION", "2", "ENTITIES", "0", "LINE", "8", "0", "0", "ENDSEC", "0", "EOF"}));
    // The whole output is compared, so the new section must stand before ENTITIES, the table must
    // count one entry, and no handles may appear, as the drawing has none.
    bare->EnsureAppId("LT_VELMO");
    EXPECT_EQ(WriteDxf(*bare),
              Snippet({"0",  "SECTION", "2", "TABLES", "0", "TABLE",    "2",  "APPID",
                       "70", "1",       "0", "APPID",  "2", "LT_VELMO", "70", "0",
                       "0",  "ENDTAB",  "0", "ENDSEC", "0", "SECTION",  "2",  "ENTITIES",
                       "0",  "LINE",    "8", "0",      "0", "ENDSEC",   "0",  "EOF"}));
}

// Look-ups of table entries are remembered: every change of an entry's name, every entry added
// or removed and every new table must show in the next look-up. Each edit runs after a name was
// looked up, and the name's look-up must then agree with a walk over the entries.
TEST(DxfDocument, TableLookUpsSeeEveryChangeOfTheTables) {
    // Gives the position of the entry's name tag. It is looked up at the time of the edit, since
    // positions shift when tags are inserted or erased.
    const auto nameAt = [](const Object& entry) { return *entry.FindData(gc::kName); };
    struct Case {
        const char* what;
        std::function<void(Document&)> edit;
    };
    // The edits cover the ways a name can change without the table being told: through SetValue,
    // WriteRaw, EraseTags and InsertTag on the entry itself. Additions and removals through the
    // document follow.
    const std::vector<Case> cases = {
        {"an entry renamed",
         [&](Document& d) {
             Object& a = *d.FindLayer("A");
             a.SetValue(nameAt(a), "D");
         }},
        {"an earlier entry renamed to a later one's name",
         [&](Document& d) {
             // Layer A comes before C, so once it is called "c" a lookup of "C" must give A's
             // entry. A remembered C would still have the right name and yet be the wrong answer.
             Object& a = *d.FindLayer("A");
             a.SetValue(nameAt(a), "c");
         }},
        {"a name written in place",
         [](Document& d) { d.FindLayer("B")->WriteRaw(gc::kName, "D"); }},
        {"a name tag erased",
         [&](Document& d) {
             Object& a = *d.FindLayer("A");
             a.EraseTags(nameAt(a), 1);
         }},
        {"a name tag inserted before the name",
         [](Document& d) { d.FindLayer("C")->InsertTag(1, gc::kName, "A"); }},
        {"a layer added", [](Document& d) { d.CreateLayer("D"); }},
        {"an entry removed", [](Document& d) { d.DeleteBlock(*d.FindBlock("V1")); }},
        {"a block added",
         [](Document& d) {
             d.CreateBlock("V2", {0, 0, 0});
         }},
        {"an application added", [](Document& d) { d.EnsureAppId("LT_VELMO"); }},
    };
    // The names include ones that exist before an edit, ones that appear through it and ones that
    // never exist, since a remembered "not found" can go stale as well. "b" differs in case from
    // the layer B.
    const std::vector<std::pair<std::string, std::string>> lookUps = {
        {"LAYER", "0"},         {"LAYER", "A"},        {"LAYER", "b"},
        {"LAYER", "C"},         {"LAYER", "D"},        {"BLOCK_RECORD", "V1"},
        {"BLOCK_RECORD", "V2"}, {"APPID", "LT_VELMO"}, {"APPID", "ACAD"},
    };
    // The first entry of the table whose name reads as `name`, found by a walk.
    const auto walk = [](const Document& d, const std::string& table,
                         const std::string& name) -> const Object* {
        for (const Object* entry : d.TableEntries(table)) {
            // An entry may have lost its name tag through an edit, and such an entry must match no
            // name.
            if (entry->FindData(gc::kName) && EqualsIgnoreCase(Document::EntryName(*entry), name)) {
                return entry;
            }
        }
        return nullptr;
    };
    for (const Case& c : cases) {
        // Each pair of edit and lookup gets a fresh drawing. In a shared one, earlier lookups and
        // edits would decide what is remembered, and a stale answer could go unnoticed.
        for (const auto& [table, name] : lookUps) {
            auto doc = ReadDxf(MinimalR2000());
            for (const char* layer : {"A", "B", "C"}) {
                doc->CreateLayer(layer);
            }
            doc->CreateBlock("V1", {0, 0, 0});
            // This lookup is the point of the setup: it makes the document remember the answer
            // that the edit is then meant to make invalid.
            EXPECT_EQ(doc->FindTableEntry(table, name), walk(*doc, table, name)) << name;
            c.edit(*doc);
            EXPECT_EQ(doc->FindTableEntry(table, name), walk(*doc, table, name))
                << c.what << ": " << table << " " << name;
        }
    }

    // A drawing without tables gets its first table.
    auto bare = ReadDxf(Snippet(
        {"0", "SECTION", "2", "ENTITIES", "0", "LINE", "8", "0", "0", "ENDSEC", "0", "EOF"}));
    // The failed lookup comes first on purpose. Its result must not outlast the creation of the
    // table and its first entry.
    EXPECT_EQ(bare->FindTableEntry("APPID", "LT_VELMO"), nullptr);
    Object& app = bare->EnsureAppId("LT_VELMO");
    EXPECT_EQ(bare->FindTableEntry("APPID", "lt_velmo"), &app);
}

TEST(DxfDocument, BlockDefinitions) {
    auto doc = ReadDxf(MinimalR2000());
    Object& block = doc->CreateBlock("Velmo_1", {1, 2, 0});
    Object& line = doc->CreateLine(Space::Block(block), {0, 0, 0}, {1, 0, 0});
    // The reference is made with another spelling of the name. It must find the block and store
    // the name as the block has it, which is checked further down.
    Object& ref = doc->CreateInsert(Space::Model(), "velmo_1", {5, 5, 0});
    EXPECT_THROW(doc->CreateInsert(Space::Model(), "nothing", {0, 0, 0}), std::invalid_argument);
    // The line went into the block and the reference into model space, so neither may show up in
    // the other's list.
    EXPECT_EQ(Types(doc->BlockEntities(block)), std::vector<std::string>{"LINE"});
    EXPECT_EQ(Types(doc->ModelSpace()), std::vector<std::string>{"INSERT"});

    Object* record = doc->FindTableEntry("BLOCK_RECORD", "Velmo_1");
    ASSERT_NE(record, nullptr);
    const std::string recordHandle = FormatHandle(record->Id());
    // In this version the block and the entities in it are owned by the block record, not by the
    // BLOCK object.
    EXPECT_EQ(block.ReadRaw(gc::kOwner), recordHandle);
    EXPECT_EQ(line.ReadRaw(gc::kOwner), recordHandle);
    EXPECT_EQ(Insert(ref).BlockName(), "Velmo_1");
    EXPECT_EQ(Insert(ref).Scale(), (Point3{1, 1, 1}));

    auto again = Reloaded(*doc);
    Object* reread = again->FindBlock("VELMO_1");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(Types(again->BlockEntities(*reread)), std::vector<std::string>{"LINE"});

    // Deleting the block must take its record and its contents along; a record left behind would
    // name a block that no longer exists.
    doc->DeleteBlock(block);
    EXPECT_EQ(doc->FindBlock("Velmo_1"), nullptr);
    EXPECT_EQ(doc->FindTableEntry("BLOCK_RECORD", "Velmo_1"), nullptr);
    EXPECT_EQ(doc->FindById(line.Id()), nullptr);
    EXPECT_EQ(WriteDxf(*doc).find("Velmo_1\n  0\nBLOCK"), std::string::npos);
}

TEST(DxfDocument, ExtendedDataRoundTrip) {
    // The text already has extended data of another application, which must come through the
    // writing and removing below unchanged.
    auto doc =
        ReadDxf(MinimalR2000(Snippet({"0", "TEXT", "5", "30", "330", "1F", "100", "AcDbEntity", "8",
                                      "0", "1001", "OTHER", "1000", "kept"})));
    Object& text = *doc->FindByHandle("30");
    // Covers the kinds of value with limits or special forms: braces in a matching pair, binary
    // data as hexadecimal text, a handle, and the smallest 16-bit and largest 32-bit integers.
    const std::vector<XDataItem> items = {
        {gc::kXDataPoint, Point3{3000, 4000, 5000}},
        {gc::kXDataString, std::string("面積")},
        {gc::kXDataControl, std::string("{")},
        {gc::kXDataLayer, std::string("0")},
        {gc::kXDataBinary, std::string("ABCD")},
        {gc::kXDataHandle, std::string("1F")},
        {gc::kXDataWorldDirection, Point3{0, 0, 1}},
        {gc::kXDataReal, 0.1},
        {gc::kXDataDistance, 2.0},
        {gc::kXDataScale, -3.5},
        {gc::kXDataInt16, std::int64_t{-32768}},
        {gc::kXDataInt32, std::int64_t{2147483647}},
        {gc::kXDataControl, std::string("}")},
    };
    doc->WriteXData(text, "LT_VELMO", items);
    doc->WriteXData(text, "LT_VELMO", items);  // replaces, does not add
    auto again = Reloaded(*doc);
    Object& reread = *again->FindByHandle("30");
    // Comparing the whole list checks order and value types too, and that the second writing
    // replaced the first: added data would give the items twice or not at all equal. The
    // application name is matched without regard to case.
    EXPECT_EQ(again->ReadXData(reread, "lt_velmo"), items);
    EXPECT_EQ(again->ReadXData(reread, "OTHER"),
              (std::vector<XDataItem>{{gc::kXDataString, std::string("kept")}}));
    EXPECT_FALSE(again->ReadXData(reread, "NONE").has_value());
    EXPECT_TRUE(again->HasXData(reread, "lt_velmo"));
    EXPECT_TRUE(again->HasXData(reread, "OTHER"));
    EXPECT_FALSE(again->HasXData(reread, "NONE"));
    // Writing extended data must also register the application in the APPID table, which the test
    // did not do itself.
    EXPECT_NE(again->FindTableEntry("APPID", "LT_VELMO"), nullptr);

    // In turn: an application tag among the items, a code outside extended data, a code with the
    // wrong type of value, 40000 beyond the 16-bit limit of 32767, a control string that is no
    // brace, a handle that is not hexadecimal, NaN, and a string over two lines.
    const std::vector<std::vector<XDataItem>> invalid = {
        {{gc::kXDataApplication, std::string("X")}},
        {{40, 1.0}},
        {{gc::kXDataPoint, 1.0}},
        {{gc::kXDataInt16, std::int64_t{40000}}},
        {{gc::kXDataControl, std::string("(")}},
        {{gc::kXDataHandle, std::string("xyz")}},
        {{gc::kXDataReal, std::nan("")}},
        {{gc::kXDataString, std::string("two\nlines")}},
    };
    // The entity already has data for this application, so the old items must not be removed
    // before the new ones have been found valid. Equal output afterwards shows that nothing was
    // touched.
    const std::string before = WriteDxf(*again);
    for (const auto& bad : invalid) {
        EXPECT_THROW(again->WriteXData(reread, "LT_VELMO", bad), std::invalid_argument);
    }
    EXPECT_EQ(WriteDxf(*again), before);

    EXPECT_TRUE(again->RemoveXData(reread, "LT_VELMO"));
    // The return value tells whether there was anything to remove, hence false the second time.
    EXPECT_FALSE(again->RemoveXData(reread, "LT_VELMO"));
    EXPECT_FALSE(again->HasXData(reread, "LT_VELMO"));
    EXPECT_TRUE(again->ReadXData(reread, "OTHER").has_value());
}

TEST(DxfDocument, DeletingTakesSubEntitiesAndExtensionDictionary) {
    // The polyline names dictionary 40 as its extension dictionary in an application group and is
    // followed by a vertex and a SEQEND. The line after them shows where the deletion has to stop.
    const std::string entities =
        Snippet({"0",   "POLYLINE", "5",   "30",     "102", "{ACAD_XDICTIONARY",
                 "360", "40",       "102", "}",      "330", "1F",
                 "66",  "1",        "0",   "VERTEX", "5",   "31",
                 "0",   "SEQEND",   "5",   "32",     "0",   "LINE",
                 "5",   "33"});
    std::string text = MinimalR2000(entities);
    // Replacing zero characters inserts the OBJECTS section just before the end-of-file marker;
    // rfind picks the last match. Dictionary 40 is owned by the polyline, 41 by nothing.
    text.replace(text.rfind("  0\nEOF"), 0,
                 Snippet({"0", "SECTION", "2", "OBJECTS", "0", "DICTIONARY", "5", "40", "330", "30",
                          "0", "DICTIONARY", "5", "41", "330", "0", "0", "ENDSEC"}));
    auto doc = ReadDxf(text);
    doc->DeleteEntity(*doc->FindByHandle("30"));
    for (const char* gone : {"30", "31", "32", "40"}) {
        EXPECT_EQ(doc->FindByHandle(gone), nullptr) << gone;
    }
    // Only the dictionary that belongs to the deleted entity goes; another one in the same section
    // stays.
    EXPECT_NE(doc->FindByHandle("41"), nullptr);
    EXPECT_THROW(doc->DeleteEntity(*doc->FindByHandle("12")), std::invalid_argument);  // APPID
    auto again = Reloaded(*doc);
    EXPECT_EQ(Types(again->ModelSpace()), std::vector<std::string>{"LINE"});
    EXPECT_EQ(again->FindByHandle("40"), nullptr);
}

TEST(DxfDocument, CopyEntityWithItsVertices) {
    auto doc =
        ReadDxf(MinimalR2000(Snippet({"0",   "POLYLINE",   "5",   "30", "102", "{ACAD_REACTORS",
                                      "330", "99",         "102", "}",  "330", "1F",
                                      "100", "AcDbEntity", "8",   "L",  "66",  "1",
                                      "0",   "VERTEX",     "5",   "31", "330", "30",
                                      "10",  "1",          "20",  "2",  "0",   "SEQEND",
                                      "5",   "32",         "330", "30"})));
    // The copy goes into a block rather than back into model space, so its owner has to change and
    // cannot be right by accident.
    Object& block = doc->CreateBlock("B", {0, 0, 0});
    Object& copy = doc->CopyEntity(*doc->FindByHandle("30"), Space::Block(block));
    const std::string copyHandle = FormatHandle(copy.Id());
    EXPECT_NE(copyHandle, "30");
    EXPECT_EQ(copy.ReadRaw(gc::kOwner), block.ReadRaw(gc::kOwner));
    EXPECT_EQ(ReadLayer(copy), "L");
    // The reactors group names objects that refer to the original, not to the copy, so no 102 tag
    // may be carried over.
    for (const Tag& t : copy.Tags()) {
        EXPECT_NE(t.code, gc::kAppData);
    }
    EXPECT_EQ(Polyline(copy).Vertices(), (std::vector<Point3>{{1, 2, 0}}));
    // The vertex follows its polyline directly. Its owner was 30 and must now be the copy's
    // handle, or the vertex would still point at the original.
    EXPECT_EQ(copy.Next()->ReadRaw(gc::kOwner), copyHandle);
    EXPECT_EQ(Types(doc->BlockEntities(block)), std::vector<std::string>{"POLYLINE"});
}

TEST(DxfDocument, Leaders) {
    auto doc = ReadDxf(MinimalR2000());
    Object& leader = doc->CreateLeader(Space::Model(), {{100, 100, 0}, {1600, 100, 0}}, 4.0);
    EXPECT_EQ(Leader(leader).Vertices(), (std::vector<Point3>{{100, 100, 0}, {1600, 100, 0}}));
    EXPECT_EQ(leader.ReadRaw(gc::kLeaderDimStyle), "Standard");
    // The arrow size of 4 is stored on the leader as an override of its dimension style, so the
    // shared style "Standard" is not changed by it.
    EXPECT_EQ(doc->ReadXData(leader, "ACAD"),
              (std::vector<XDataItem>{{gc::kXDataString, std::string("DSTYLE")},
                                      {gc::kXDataControl, std::string("{")},
                                      {gc::kXDataInt16, std::int64_t{gc::kDimArrowSize}},
                                      {gc::kXDataReal, 4.0},
                                      {gc::kXDataControl, std::string("}")}}));

    // R12 has no leader: a solid arrowhead DIMASZ x DIMSCALE long and a line.
    auto r12 = ReadDxf(Snippet({"0", "SECTION",   "2",  "HEADER", "9", "$ACADVER", "1", "AC1009",
                                "9", "$DIMSCALE", "40", "100.0",  "0", "ENDSEC",   "0", "SECTION",
                                "2", "ENTITIES",  "0",  "ENDSEC", "0", "EOF"}));
    // The leader becomes two entities, and the returned object is the last of them, the line.
    Object& last = r12->CreateLeader(Space::Model(), {{0, 0, 0}, {0, 1000, 0}}, 4.0);
    EXPECT_EQ(Types(r12->ModelSpace()), (std::vector<std::string>{"SOLID", "LINE"}));
    EXPECT_EQ(r12->LastModelSpaceEntity(), &last);
    Object& solid = *test::FirstOfType(*r12, "SOLID");
    // The arrowhead is 4.0 * 100.0 = 400 long, with its tip at the first vertex and its base 400
    // along the leader, which runs in y here. The base reaches 400 / 6, about 66.7, to either
    // side, so its full width is a third of the length.
    EXPECT_EQ(solid.ReadPoint(gc::kSolidFirst), (Point3{0, 0, 0}));
    EXPECT_EQ(solid.ReadPoint(gc::kSolidSecond), (Point3{-400.0 / 6, 400, 0}));
    EXPECT_EQ(solid.ReadPoint(gc::kSolidThird), (Point3{400.0 / 6, 400, 0}));
}

}  // namespace
}  // namespace velmo::dxf
