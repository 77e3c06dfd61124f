/*
 * Pins down how the window controls react to the program and to the user. Setters such as
 * SetPosition and SetText act for the program, while Click, ClickUp, EditText and PressKey act for
 * the user and are refused by a disabled control. The tests count OnClick calls or record
 * notifications, so an extra or lost event fails them just as a wrong value does.
 */
#include "app/Controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo {
namespace {

// A root without a parent, on which the tests place their controls.
class Panel : public TWinControl {
public:
    Panel() : TWinControl("Panel", nullptr) {}
};

struct UpDownFixture : ::testing::Test {
    // Declared first and so destroyed last: the edit and the up-down hold it as their parent.
    Panel panel;
    TEdit edit{"Edit", &panel};
    TUpDown upDown{"UpDown", &panel};
    int clicks = 0;

    void SetUp() override {
        upDown.SetRange(1, 1000);
        upDown.SetThousands(false);
        upDown.SetAssociate(&edit);
        // Counts each OnClick, so a test can also show that none ran.
        upDown.OnClick = [this](TObject&) { ++clicks; };
    }
};

TEST_F(UpDownFixture, PositionIsClampedAndWrittenIntoTheEdit) {
    upDown.SetPosition(250);
    EXPECT_EQ(edit.Text(), "250");
    upDown.SetPosition(5000);
    EXPECT_EQ(upDown.Position(), 1000);
    EXPECT_EQ(edit.Text(), "1000");
    upDown.SetPosition(-3);
    EXPECT_EQ(upDown.Position(), 1);
    EXPECT_EQ(edit.Text(), "1");
    EXPECT_EQ(clicks, 0) << "a programmatic position runs no click";
}

TEST_F(UpDownFixture, DigitGroupingOnlyWhenAsked) {
    upDown.SetPosition(1000);
    EXPECT_EQ(edit.Text(), "1000");
    upDown.SetThousands(true);
    EXPECT_EQ(edit.Text(), "1,000");
    // With grouping on, the comma is accepted: the text reads as 1200 and is clamped to 1000.
    edit.EditText("1,200");
    EXPECT_EQ(upDown.Position(), 1000) << "clamped";
    // Commas need not stand at the thousands: "9,99" reads as 999.
    edit.EditText("9,99");
    EXPECT_EQ(upDown.Position(), 999);
}

TEST_F(UpDownFixture, EditedTextMovesThePosition) {
    struct Case {
        const char* text;
        int expected;
    };
    upDown.SetPosition(10);
    // Each case starts from the position the previous one left. Numbers outside the range go to
    // the nearer end, even one too large for 32 bits; text that is no number is expected at the
    // lower end, and so is "1,000" while grouping is off.
    for (const Case& c :
         {Case{"42", 42}, Case{"+7", 7}, Case{"0", 1}, Case{"99999999999", 1000}, Case{"-5", 1},
          Case{"abc", 1}, Case{"", 1}, Case{"12x", 1}, Case{"1,000", 1}}) {
        edit.EditText(c.text);
        EXPECT_EQ(upDown.Position(), c.expected) << "text \"" << c.text << "\"";
        EXPECT_EQ(edit.Text(), c.text) << "the user's text stays as typed";
    }
}

TEST_F(UpDownFixture, ArrowClicksStopAtTheEndsAndRunOnClick) {
    upDown.SetPosition(999);
    upDown.ClickUp();
    // Already at 1000, this click moves nothing but still runs OnClick, hence the count of 2.
    upDown.ClickUp();
    EXPECT_EQ(upDown.Position(), 1000);
    EXPECT_EQ(edit.Text(), "1000");
    EXPECT_EQ(clicks, 2);
    upDown.SetPosition(1);
    upDown.ClickDown();
    EXPECT_EQ(upDown.Position(), 1);
    upDown.SetEnabled(false);
    upDown.ClickUp();
    EXPECT_EQ(upDown.Position(), 1);
    // The click down at the lower end made it 3; the click on the disabled control added none.
    EXPECT_EQ(clicks, 3);
}

TEST_F(UpDownFixture, NarrowerRangeClampsThePosition) {
    upDown.SetPosition(500);
    // Setting the range clamps the current position at once and rewrites the edit, from 500 to 6.
    upDown.SetRange(0, 6);
    EXPECT_EQ(upDown.Position(), 6);
    EXPECT_EQ(edit.Text(), "6");
    EXPECT_THROW(upDown.SetRange(3, 2), std::invalid_argument);
}

TEST(UpDownLifetime, EitherSideMayGoFirst) {
    Panel panel;
    {
        auto edit = std::make_unique<TEdit>("Edit", &panel);
        TUpDown upDown("UpDown", &panel);
        upDown.SetAssociate(edit.get());
        // The edit goes first: the up-down must drop its pointer, or SetPosition would write into
        // a destroyed control.
        edit.reset();
        EXPECT_EQ(upDown.Associate(), nullptr);
        upDown.SetPosition(3);
    }
    TEdit edit("Edit", &panel);
    {
        TUpDown upDown("UpDown", &panel);
        upDown.SetAssociate(&edit);
    }
    // Now the up-down is gone: the edit must no longer notify it when its text changes.
    edit.EditText("5");
    EXPECT_EQ(edit.Text(), "5");
}

TEST(RadioButtons, SameParentExcludeEachOtherAndClickOnlyWhenChecked) {
    Panel panel;
    TGroupBox first("First", &panel);
    TGroupBox second("Second", &panel);
    TRadioButton a("A", &first), b("B", &first), c("C", &first), other("Other", &second);
    std::vector<std::string> clicked;
    for (TRadioButton* r : {&a, &b, &c, &other}) {
        // The pointer r is captured by value, since the loop variable is gone by the time the
        // handler runs.
        r->OnClick = [&clicked, r](TObject&) { clicked.push_back(r->Name()); };
    }
    other.SetChecked(true);
    a.SetChecked(true);
    b.Click();
    b.Click();
    EXPECT_FALSE(a.Checked());
    EXPECT_TRUE(b.Checked());
    EXPECT_FALSE(c.Checked());
    EXPECT_TRUE(other.Checked()) << "another group is not touched";
    // The second click on b finds it checked already and adds nothing, and a losing its check to b
    // runs no click either.
    EXPECT_EQ(clicked, (std::vector<std::string>{"Other", "A", "B"}));
    c.SetEnabled(false);
    c.Click();
    EXPECT_TRUE(b.Checked()) << "a disabled button cannot be chosen by the user";
}

TEST(CheckBox, SettingCheckedRunsOnClickOnChangeOnly) {
    Panel panel;
    TCheckBox box("Box", &panel);
    int clicks = 0;
    box.OnClick = [&clicks](TObject&) { ++clicks; };
    box.SetChecked(true);
    box.SetChecked(true);
    // A user's click toggles: SetChecked(true) counted 1, its repetition nothing, and this click
    // unchecks the box and makes it 2.
    box.Click();
    EXPECT_FALSE(box.Checked());
    EXPECT_EQ(clicks, 2);
}

TEST(RadioGroup, IndexClampsAndRunsOnClickOnChange) {
    Panel panel;
    TRadioGroup group("Group", &panel);
    group.SetItems({"one", "two"});
    int clicks = 0;
    group.OnClick = [&clicks](TObject&) { ++clicks; };
    group.SetItemIndex(0);
    group.SetItemIndex(0);
    // Index 7 is clamped to the last item, 1. The three clicks come from the changes to 0, to 1
    // and to -1, which stands for no choice.
    group.SetItemIndex(7);
    EXPECT_EQ(group.ItemIndex(), 1);
    group.SetItemIndex(-9);
    EXPECT_EQ(group.ItemIndex(), -1);
    group.ClickItem(5);
    EXPECT_EQ(group.ItemIndex(), -1) << "a click outside the items is ignored";
    EXPECT_EQ(clicks, 3);
}

TEST(Button, PressOfAnUnusableButtonDoesNothing) {
    Panel panel;
    TGroupBox group("Group", &panel);
    TButton button("Button", &group);
    int clicks = 0;
    button.OnClick = [&clicks](TObject&) { ++clicks; };
    button.Click();
    button.SetEnabled(false);
    button.Click();
    button.SetEnabled(true);
    // The button itself stays enabled and visible; its hidden parent alone is enough to block the
    // press.
    group.SetVisible(false);
    button.Click();
    EXPECT_EQ(clicks, 1);
}

TEST(Edit, ReadOnlyOrDisabledRefusesTheUsersEditButNotTheProgram) {
    Panel panel;
    TEdit edit("Edit", &panel);
    edit.SetReadOnly(true);
    EXPECT_FALSE(edit.EditText("typed"));
    edit.SetText("set");
    EXPECT_EQ(edit.Text(), "set");
    edit.SetReadOnly(false);
    edit.SetEnabled(false);
    EXPECT_FALSE(edit.EditText("typed"));
    // A key refused by the disabled edit comes back as 0.
    EXPECT_EQ(edit.PressKey('x'), 0);
}

TEST(ChangeNotification, SubscribersHearEachChangeOnceUntilTheyLeave) {
    Panel panel;
    TEdit edit("Edit", &panel);
    std::vector<ControlProperty> heard;
    const auto id = edit.Subscribe([&heard](TControl&, ControlProperty p) { heard.push_back(p); });
    edit.SetText("a");
    // The same text again is no change and is not reported; "b" below comes after Unsubscribe and
    // is not heard either.
    edit.SetText("a");
    edit.SetEnabled(false);
    edit.SetHint("hint");
    edit.Unsubscribe(id);
    edit.SetText("b");
    EXPECT_EQ(heard, (std::vector<ControlProperty>{ControlProperty::Text, ControlProperty::Enabled,
                                                   ControlProperty::Hint}));
}

TEST(PageControl, PagesInCreationOrderAndIndexKeptInRange) {
    Panel panel;
    TPageControl pages("Pages", &panel);
    // Creation order decides the index, not the name: "Second" is page 0 and "First" page 1.
    TTabSheet second("Second", &pages), first("First", &pages);
    ASSERT_EQ(pages.Pages().size(), 2u);
    EXPECT_EQ(pages.Pages()[0], &second);
    pages.SetActivePageIndex(1);
    // Index 2 lies past the two pages, and the last page remains active.
    pages.SetActivePageIndex(2);
    EXPECT_EQ(pages.ActivePage(), &first);
}

}  // namespace
}  // namespace velmo
