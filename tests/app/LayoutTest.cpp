// The designed layout of the tool window: every view places its widgets from these numbers, so
// a control outside its parent or two controls on top of each other show in every front end.

#include "app/RecordingWindowSystem.h"
#include "app/TForm1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

struct Rect {
    int left, top, right, bottom;
};

Rect BoundsOf(const TControl& c) {
    return {c.Left(), c.Top(), c.Left() + c.Width(), c.Top() + c.Height()};
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Shown by a view: visible and not placed out of its parent's sight.
bool Shown(const TControl& c) {
    return c.Visible() && !c.ClippedByParent();
}

class LayoutTest : public ::testing::Test {
protected:
    RecordingWindowSystem windows;
    TForm1 form{windows};

    // Checks every shown child of `parent` and below.
    void CheckChildren(const TWinControl& parent) {
        std::vector<const TControl*> shown;
        for (const TControl* child : parent.Controls()) {
            SCOPED_TRACE(child->Name());
            if (child->ClippedByParent()) {
                EXPECT_GE(child->Top(), parent.Height())
                    << "a control out of sight lies below its parent's visible area";
            }
            if (!Shown(*child)) {
                continue;
            }
            EXPECT_GT(child->Width(), 0);
            EXPECT_GT(child->Height(), 0);
            const Rect r = BoundsOf(*child);
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.right, parent.Width()) << "inside " << parent.Name();
            EXPECT_LE(r.bottom, parent.Height()) << "inside " << parent.Name();
            if (dynamic_cast<const TTabSheet*>(child) == nullptr) {
                shown.push_back(child);  // the sheets of a page control share their place
            }
            if (const auto* container = dynamic_cast<const TWinControl*>(child)) {
                CheckChildren(*container);
            }
        }
        for (std::size_t i = 0; i < shown.size(); ++i) {
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                EXPECT_FALSE(Overlap(BoundsOf(*shown[i]), BoundsOf(*shown[j])))
                    << shown[i]->Name() << " overlaps " << shown[j]->Name();
            }
        }
    }
};

TEST_F(LayoutTest, EveryShownControlLiesInsideItsParentWithoutOverlappingASibling) {
    EXPECT_EQ(form.Width(), TForm1::kClientWidth);
    EXPECT_EQ(form.Height(), TForm1::kClientHeight);
    CheckChildren(form);
}

TEST_F(LayoutTest, DesignedSizes) {
    struct Case {
        const TControl& control;
        int width, height;
    };
    for (const Case& c :
         {Case{form.PageControl1, 185, 263}, Case{form.RadioGroup1, 57, 71},
          Case{form.GroupBox7, 169, 71}, Case{form.Image3, 31, 26}, Case{form.Image1, 37, 31}}) {
        SCOPED_TRACE(c.control.Name());
        EXPECT_EQ(c.control.Width(), c.width);
        EXPECT_EQ(c.control.Height(), c.height);
    }
    EXPECT_EQ(form.PageControl1.Left(), 0);
    EXPECT_EQ(form.PageControl1.Top(), 0);
}

TEST_F(LayoutTest, ArrangementOfTheGroups) {
    // 分割, 群選択, 自動 side by side from left to right.
    EXPECT_EQ(form.Button12.Top(), form.Button13.Top());
    EXPECT_EQ(form.Button13.Top(), form.Button10.Top());
    EXPECT_LT(form.Button12.Left(), form.Button13.Left());
    EXPECT_LT(form.Button13.Left(), form.Button10.Left());
    // The tools tab's three buttons in a column on the left.
    EXPECT_EQ(form.Button2.Left(), form.Button5.Left());
    EXPECT_EQ(form.Button5.Left(), form.Button11.Left());
    EXPECT_LT(form.Button2.Top(), form.Button5.Top());
    EXPECT_LT(form.Button5.Top(), form.Button11.Top());
    // The rounding groups side by side, the three main groups one under the other.
    EXPECT_LT(form.GroupBox9.Left(), form.GroupBox10.Left());
    EXPECT_LT(form.GroupBox10.Left(), form.GroupBox11.Left());
    EXPECT_LT(form.GroupBox5.Top(), form.GroupBox13.Top());
    EXPECT_LT(form.GroupBox13.Top(), form.GroupBox14.Top());
}

TEST_F(LayoutTest, RadioGroupItemsShareTheHeightBelowTheCaption) {
    const auto first = form.RadioGroup1.ItemBounds(0);
    const auto second = form.RadioGroup1.ItemBounds(1);
    EXPECT_GT(first.top, 0) << "below the caption";
    EXPECT_EQ(second.top, first.top + first.height);
    EXPECT_EQ(first.height, second.height);
    EXPECT_LE(second.top + second.height, form.RadioGroup1.Height());
    EXPECT_LE(first.left + first.width, form.RadioGroup1.Width());
}

}  // namespace
}  // namespace velmo
