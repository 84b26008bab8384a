// What SET and PRESS do to each kind of control, decided as the window decides
// an operator's input; and the log's file names.
#include <gtest/gtest.h>

#include <string>

#include "automation/controls.h"

namespace {

using automation::Decision;
using Act = automation::Decision::Act;
using tk::Kind;
using tk::ValueType;

// Everything not given here keeps ControlState's own default, so a case sets only what its outcome
// depends on. The fixed name is what the lines expected of DescribeControl show as name=C.
tk::ControlState Control(Kind kind, ValueType type) {
    tk::ControlState c;
    c.id = 1;
    c.name = "C";
    c.kind = kind;
    c.type = type;
    return c;
}

// With one decimal allowed, 12.5 fits while 12.25 is refused although it lies between 0 and 100.
tk::ControlState Slide() {
    auto c = Control(Kind::Slide, ValueType::Double);
    c.hasRange = true;
    c.min = 0;
    c.max = 100;
    c.precision = 1;
    return c;
}

// The items' values differ from their positions: 8 stands at index 2. A decision that mixed up
// value and index would therefore fail the table.
tk::ControlState Ring() {
    auto c = Control(Kind::Ring, ValueType::Int);
    c.items = {{"X1", 1LL}, {"X2", 2LL}, {"X8", 8LL}};
    c.index = 0;
    return c;
}

// One row of the table. Only the field that belongs to `act` is compared; the others hold fillers
// such as {}, -1 or "".
struct SetCase {
    const char* what;
    tk::ControlState control;
    std::string text;
    Act act;
    // A variant equals another only when both hold the same type, so rows write 100.0 for a Double
    // and 1000LL for an Int.
    tk::Value value;  // SetValue
    int index;        // SetIndex
    std::string code;  // Refuse
};

class SetDecisions : public ::testing::TestWithParam<SetCase> {};

// The act is compared first, and the branch then follows the expected act, not the decided one. If
// a value is refused by mistake, the first message carries the refusal's text.
TEST_P(SetDecisions, FollowTheWindowsRules) {
    const SetCase& s = GetParam();
    const Decision d = automation::DecideSet(s.control, s.text);
    EXPECT_EQ(d.act, s.act) << s.what << ": " << d.refusal.text;
    if (s.act == Act::SetValue) {
        EXPECT_EQ(d.value, s.value) << s.what;
    } else if (s.act == Act::SetIndex) {
        EXPECT_EQ(d.index, s.index) << s.what;
    } else {
        EXPECT_EQ(d.refusal.code, s.code) << s.what;
    }
}

tk::ControlState Dimmed(tk::ControlState c) {
    c.dimmed = true;
    return c;
}
// A hidden control is refused with the same code as a name that does not exist, not as a dimmed
// one.
tk::ControlState Hidden(tk::ControlState c) {
    c.visible = false;
    return c;
}
// Bounds for an Int control. With 50 to 60000, 49 fails by its size, and 1000.5 fails for its
// point although it lies inside.
tk::ControlState Whole(int min, int max) {
    auto c = Control(Kind::Numeric, ValueType::Int);
    c.hasRange = true;
    c.min = min;
    c.max = max;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetDecisions,
    ::testing::Values(
        SetCase{"in range", Slide(), "12.5", Act::SetValue, 12.5, -1, ""},
        SetCase{"trailing zero", Slide(), "12.50", Act::SetValue, 12.5, -1, ""},
        SetCase{"ends", Slide(), "100", Act::SetValue, 100.0, -1, ""},
        SetCase{"above", Slide(), "100.1", Act::Refuse, {}, -1, "range"},
        SetCase{"below", Slide(), "-0.1", Act::Refuse, {}, -1, "range"},
        SetCase{"too many decimals", Slide(), "12.25", Act::Refuse, {}, -1, "range"},
        SetCase{"comma", Slide(), "12,5", Act::Refuse, {}, -1, "range"},
        SetCase{"exponent", Slide(), "1e1", Act::Refuse, {}, -1, "range"},
        SetCase{"nan", Slide(), "nan", Act::Refuse, {}, -1, "range"},
        SetCase{"empty", Slide(), "", Act::Refuse, {}, -1, "range"},
        SetCase{"dimmed", Dimmed(Slide()), "1", Act::Refuse, {}, -1, "dimmed"},
        SetCase{"hidden", Hidden(Slide()), "1", Act::Refuse, {}, -1, "unknown"},
        SetCase{"whole", Whole(50, 60000), "1000", Act::SetValue, 1000LL, -1, ""},
        SetCase{"whole with a point", Whole(50, 60000), "1000.5", Act::Refuse, {}, -1, "range"},
        SetCase{"whole below", Whole(50, 60000), "49", Act::Refuse, {}, -1, "range"},
        SetCase{"unranged ushort", Control(Kind::Numeric, ValueType::UShort), "65536",
                Act::Refuse, {}, -1, "range"},
        SetCase{"switch on", Control(Kind::BinarySwitch, ValueType::Int), "1", Act::SetValue,
                1LL, -1, ""},
        SetCase{"switch 2", Control(Kind::BinarySwitch, ValueType::Int), "2", Act::Refuse, {}, -1,
                "range"},
        SetCase{"ring value", Ring(), "8", Act::SetIndex, {}, 2, ""},
        SetCase{"ring other", Ring(), "4", Act::Refuse, {}, -1, "range"},
        SetCase{"ring label", Ring(), "X2", Act::Refuse, {}, -1, "range"},
        SetCase{"text", Control(Kind::String, ValueType::Text), "a b", Act::SetValue,
                std::string("a b"), -1, ""},
        SetCase{"led", Control(Kind::Led, ValueType::Int), "1", Act::Refuse, {}, -1, "readonly"},
        SetCase{"message", Control(Kind::TextMessage, ValueType::Text), "x", Act::Refuse, {}, -1,
                "readonly"},
        SetCase{"button", Control(Kind::CommandButton, ValueType::Int), "1", Act::Refuse, {}, -1,
                "readonly"},
        SetCase{"decoration", Control(Kind::Decoration, ValueType::Int), "1", Act::Refuse, {}, -1,
                "unknown"}),
    [](const ::testing::TestParamInfo<SetCase>& info) {
        // googletest wants names of letters, digits and underscores, unique within the suite, so
        // "ring value" becomes ring_value. Two descriptions that differ only in punctuation would
        // collide.
        std::string name = info.param.what;
        // The cast matters for bytes above 0x7F: a negative char passed to isalnum is undefined.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// A press on a toggle comes back as SetValue with the opposite value, 1 to 0 and 0 to 1; only the
// command button yields Press itself.
TEST(PressTest, PressesButtonsFlipsTogglesAndRefusesTheRest) {
    EXPECT_EQ(automation::DecidePress(Control(Kind::CommandButton, ValueType::Int)).act, Act::Press);
    auto toggle = Control(Kind::ToggleButton, ValueType::Int);
    toggle.value = 1LL;
    const Decision off = automation::DecidePress(toggle);
    EXPECT_EQ(off.act, Act::SetValue);
    EXPECT_EQ(off.value, tk::Value(0LL));
    toggle.value = 0LL;
    EXPECT_EQ(automation::DecidePress(toggle).value, tk::Value(1LL));
    EXPECT_EQ(automation::DecidePress(Slide()).refusal.code, "readonly");
    EXPECT_EQ(automation::DecidePress(Dimmed(toggle)).refusal.code, "dimmed");
}

TEST(ValueTextTest, ShowsWhatTheWindowShowsWithAPoint) {
    auto slide = Slide();
    slide.value = 12.5;
    EXPECT_EQ(automation::ValueText(slide), "12.5");
    auto real = Control(Kind::Numeric, ValueType::Float);
    // As a double, 0.1f is about 0.10000000149. The text must be rounded to what a float can hold,
    // or those extra digits would show.
    real.value = static_cast<double>(0.1f);
    EXPECT_EQ(automation::ValueText(real), "0.1");
    auto ring = Ring();
    // Index 1 is the item X2, and the text is its value 2, neither the index nor the label.
    ring.index = 1;
    EXPECT_EQ(automation::ValueText(ring), "2");
    // Fields are separated by spaces, so a space inside a value is written as \s; a control
    // without limits keeps empty min= and max= fields.
    EXPECT_EQ(automation::DescribeControl(slide),
              "CONTROL name=C kind=slide min=0 max=100 value=12.5 dimmed=0");
    auto text = Control(Kind::String, ValueType::Text);
    text.value = std::string("a b");
    EXPECT_EQ(automation::DescribeControl(text),
              "CONTROL name=C kind=string min= max= value=a\\sb dimmed=0");
}

TEST(LogNameTest, OnlyPlainFileNamesAreTaken) {
    for (const char* good : {"ramp.csv", "run 1.csv", "Grüße.csv", ".hidden"})
        EXPECT_TRUE(automation::IsPlainFileName(good)) << good;
    // Two dots in a row are refused anywhere, even in "x..y", as are both kinds of slash, control
    // characters and bytes that are not UTF-8.
    for (const char* bad : {"", ".", "..", "../x.csv", "a/b.csv", "/etc/passwd", "a\\b", "x..y",
                            "tab\there", "\xff.csv"})
        EXPECT_FALSE(automation::IsPlainFileName(bad)) << bad;
    EXPECT_FALSE(automation::IsPlainFileName(std::string(256, 'a')));
}

}  // namespace
