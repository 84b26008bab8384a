// Control values to command text and back, with the "P"/"I" scaling and the
// factors; the attribute operations.
#include <string>
#include <vector>

#include "engine/internal.h"
#include "engine_fixture.h"

namespace {

using enginetest::EngineTest;

// The tests address these controls by id, so the numbers must stay as they are. In the names the
// first letter is the command, the next part the kind and the last number the field's position in
// the line. "1_" before such a name marks its enable switch, and "5_" the factor its value is
// multiplied by.
const char* kValuesPanel = R"(
    {"id": 1, "name": "P_D_INQ_0", "kind": "numeric", "type": "int", "default": 50, "min": 0, "max": 100},
    {"id": 2, "name": "P_D_INQ_1", "kind": "numeric", "type": "int", "default": 100, "min": 0, "max": 100},
    {"id": 3, "name": "Y_S_INR", "kind": "string", "type": "text", "default": "0"},
    {"id": 4, "name": "I_D_INR_0", "kind": "numeric", "type": "int", "default": 50, "min": 0, "max": 100},
    {"id": 5, "name": "I_D_INR_1", "kind": "numeric", "type": "int", "default": 50, "min": 0, "max": 100},
    {"id": 6, "name": "1_I_D_INR_0", "kind": "check_box", "type": "int", "default": 0},
    {"id": 7, "name": "K_D_INQ_1", "kind": "binary_switch", "type": "int", "default": 1},
    {"id": 8, "name": "F_D_INR_0", "kind": "numeric", "type": "int", "default": 3},
    {"id": 9, "name": "5_F_D_INR_0", "kind": "numeric", "type": "float", "default": 2.5},
    {"id": 10, "name": "G_F_INR_0", "kind": "numeric", "type": "float", "default": 3.0},
    {"id": 11, "name": "5_G_F_INR_0", "kind": "numeric", "type": "float", "default": 2.5},
    {"id": 12, "name": "M_X_INR_0", "kind": "string", "type": "text", "default": "ignored"},
    {"id": 13, "name": "M_D_INR_1", "kind": "numeric", "type": "int", "default": 5},
    {"id": 14, "name": "L_D_INL_0", "kind": "numeric", "type": "int", "default": 1},
    {"id": 15, "name": "Q_D_INQ_0", "kind": "numeric", "type": "int", "default": 7},
    {"id": 16, "name": "A_F_OUT_0", "kind": "numeric", "type": "float", "default": 0},
    {"id": 17, "name": "A_D_OUT_1", "kind": "numeric", "type": "int", "default": 0},
    {"id": 18, "name": "T_S_OUT", "kind": "text_box", "type": "text", "default": ""},
    {"id": 19, "name": "R_F_INR_0", "kind": "numeric", "type": "double", "default": 1.5, "max": 2.5},
    {"id": 20, "name": "Z_0_INR_0", "kind": "numeric", "type": "int", "default": 9},
    {"id": 21, "name": "Z_D_INR_1", "kind": "numeric", "type": "int", "default": 4})";

class Values : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        AddDefinition("VALUES.UIR", kValuesPanel);
        panel = Bind("VALUES.uir");
    }
    // Builds the line straight from the tables, without a send pass. The lock is held until the
    // text is finished, since the entry belongs to the binding. The lookup result is dereferenced
    // unchecked, so the letter must be one that the panel has a command for.
    std::string LineOf(char letter) {
        std::lock_guard lock(context_.mainBinding.tablesLock);
        return engine::BuildInLine(
            panel, *engine::FindInEntry(context_.mainBinding, std::string(1, letter)));
    }
    // Gives the entry itself for calls that take one. As in LineOf, the letter must exist on the
    // panel.
    engine::CommandEntry& Entry(char letter) {
        return *engine::FindInEntry(context_.mainBinding, std::string(1, letter));
    }
    int panel = 0;
};

TEST_F(Values, CommandLinesOfTheExamples) {
    // "P" maps the control's range onto 0 to 4095 and cuts off the fraction: 50 of 100 gives
    // 2047.5, sent as 2047, and 100 gives 4095.
    EXPECT_EQ(LineOf('P'), "P:2047,4095");
    EXPECT_EQ(LineOf('Y'), "Y:0");
    EXPECT_EQ(LineOf('I'), "I:0,511");  // index 0 is switched off by its enable control
    EXPECT_EQ(LineOf('K'), "K");        // no control at index 0
    EXPECT_EQ(LineOf('F'), "F:7");      // 2.5 x 3 truncated
    EXPECT_EQ(LineOf('G'), "G:8");      // 2.5 x 3.0 = 7.5 rounded away from zero
    EXPECT_EQ(LineOf('M'), "M:,5");     // a kind that converts nothing: empty field
    EXPECT_EQ(LineOf('Z'), "Z:,4");     // kind "0": an empty field
    // With the enable switch on, the first field carries its own value again. "I" scales to 1023,
    // so 100 of 100 gives 1023, while 50 gives 511.5, cut to 511.
    tk::SetCtrlVal(panel, 6, 1);
    tk::SetCtrlVal(panel, 4, 100);
    EXPECT_EQ(LineOf('I'), "I:1023,511");
}

TEST_F(Values, PowerScalingFollowsTheMaximum) {
    tk::SetCtrlVal(panel, 1, 1);
    // 1 of 100 is 40.95 on the 12-bit scale, and the fraction is dropped.
    EXPECT_EQ(LineOf('P'), "P:40,4095");
    // The scale follows the maximum at the time of sending. At 4095 the ratio is 1, so 1000 goes
    // out unchanged.
    tk::SetCtrlAttribute(panel, 1, tk::Attr::MaxValue, 4095LL);
    tk::SetCtrlVal(panel, 1, 1000);
    EXPECT_EQ(LineOf('P'), "P:1000,4095");
    // A power control without a maximum is sent as it stands.
    tk::SetCtrlAttribute(panel, 2, tk::Attr::MaxValue, 0LL);
    tk::SetCtrlAttribute(panel, 2, tk::Attr::MinValue, 0LL);
    EXPECT_EQ(LineOf('P'), "P:1000,0");
}

// ControlValueInt does not round as the line builder does. The same 2047.5 is 2048 here but 2047
// in the line, and 2.5 x 3 is 8 here but 7 there, while "I" is cut to 511 in both. Code that
// compares the two must allow for a difference of one.
TEST_F(Values, IntegerOfAValue) {
    engine::CommandEntry& p = Entry('P');
    EXPECT_EQ(engine::ControlValueInt(panel, 0, p), 2048);  // 2047.5 rounded
    EXPECT_EQ(engine::ControlValueInt(panel, 0, Entry('I')), 511);
    EXPECT_EQ(engine::ControlValueInt(panel, 0, Entry('F')), 8);  // factor: rounded
    EXPECT_EQ(engine::ControlValueInt(panel, 0, Entry('L')), 1);
    // A position without a control gives 0 rather than an error.
    EXPECT_EQ(engine::ControlValueInt(panel, 40, Entry('L')), 0);
}

// One row of the table below: the first four members are copied into a ReplyEntry, text is the
// field as received, and shown is the control's value read back as text. The result defaults to 0,
// the return value for a text that was taken.
struct ReplyCase {
    int control;
    char kind;
    double scale;
    int flags;
    std::string text;
    std::string shown;
    int result = 0;
};

TEST_F(Values, ReplyTextsWrittenByKind) {
    const int kept = engine::kNotANumber;  // the control keeps what the case before left
    // The order of the rows matters, since rejected ones expect the value of an earlier row:
    // "-1.5e1,3" is read up to the comma and leaves -15 for those that follow. Kind "F" applies
    // the scale, 12.5 x 0.5 = 6.25, whereas "D" ignores it and drops the fraction, giving 12. A
    // number with letters behind it, such as "12ab", is refused whole and not taken as 12.
    const std::vector<ReplyCase> cases = {
        {16, 'F', 0.5, 0, "12.5", "6.25"},
        {16, 'F', 1.0, 0, "12.5", "12.5"},
        {16, 'F', 1.0, 0, "-1.5e1,3", "-15"},
        {16, 'F', 0.0, 0, "abc", "-15", kept},
        {16, 'F', 1.0, 0, "nan", "-15", kept},
        {16, 'F', 1.0, 0, " -inf", "-15", kept},
        {16, 'F', 1.0, 0, "0x1p3", "-15", kept},
        {16, 'F', 1.0, 0, "1e999", "-15", kept},
        {16, 'F', 1.0, 0, "1e300", "-15", kept},  // past the float's range
        {16, 'F', 1.0, 0, "", "-15", kept},
        {17, 'D', 0.5, 0, "12.5", "12"},
        {17, 'D', 1.0, 0, " 1234", "1234"},
        {17, 'D', 1.0, 0, "", "1234", kept},
        {17, 'D', 1.0, 0, "NaN", "1234", kept},
        {17, 'D', 1.0, 0, "12ab", "1234", kept},
        {17, 'D', 1.0, 0, "-", "1234", kept},
        {18, 'S', 1.0, engine::kTextBoxLines, "first", "first\r\n"},
    };
    for (const ReplyCase& c : cases) {
        // A fresh entry for each row keeps the scale and flags of one case from leaking into the
        // next.
        engine::ReplyEntry e;
        e.ctrl = c.control;
        e.kind = c.kind;
        e.scale = c.scale;
        e.flags = c.flags;
        EXPECT_EQ(engine::SetControlFromText(panel, e, c.text), c.result) << c.text;
        std::string shown;
        // Reading into a string works for the float, the integer and the text box alike, so one
        // comparison serves all kinds.
        tk::GetCtrlVal(panel, c.control, shown);
        EXPECT_EQ(shown, c.shown) << c.kind << " " << c.text;
    }
    engine::ReplyEntry none;
    none.ctrl = 17;
    none.kind = 'A';
    // The text is a good number, but the kind is not one that can be written, so the call answers
    // -1.
    EXPECT_EQ(engine::SetControlFromText(panel, none, "5"), -1);
}

TEST_F(Values, AttributeOperations) {
    EXPECT_EQ(engine::GetAttributeInt(panel, 1, tk::Attr::MaxValue), 100);
    EXPECT_EQ(engine::GetAttributeInt(panel, 19, tk::Attr::MaxValue),
              3);  // 2.5 away from zero
    // A text control has no maximum. The query answers with the code of its value type instead, so
    // a caller must not take the result for a limit.
    EXPECT_EQ(engine::GetAttributeInt(panel, 3, tk::Attr::MaxValue),
              static_cast<int>(tk::ValueType::Text));
    // The integer is converted to the attribute's own type: the control holds doubles, so 7 is
    // stored as 7.0.
    engine::SetAttribute(panel, 19, tk::Attr::MaxValue, 7);
    EXPECT_DOUBLE_EQ(tk::GetCtrlAttrDouble(panel, 19, tk::Attr::MaxValue), 7.0);
    engine::SetAttribute(panel, 3, tk::Attr::Dimmed, 1);  // text control: left alone
    EXPECT_EQ(tk::GetCtrlAttrInt(panel, 3, tk::Attr::Dimmed), 0);
}

TEST_F(Values, TextOfAValueWithSizeQuery) {
    int length = 0;
    // A null buffer with length 0 asks for the size needed. For a number the answer is a fixed
    // allowance, 10, and not the length of its text, which is 1 for "5".
    EXPECT_EQ(engine::GetAttributeText(panel, 13, engine::kAttrValue, nullptr, length), 1);
    EXPECT_EQ(length, 10);
    char buffer[64];
    length = sizeof buffer;
    EXPECT_EQ(engine::GetAttributeText(panel, 13, engine::kAttrValue, buffer, length), 1);
    EXPECT_STREQ(buffer, "5");
    EXPECT_EQ(length, 1);
    // The length is both input and output: the call before left 1 in it, so the buffer size has to
    // be set again before each use.
    length = sizeof buffer;
    engine::GetAttributeText(panel, 19, engine::kAttrValue, buffer, length);
    // A double is written with two decimals, so 1.5 becomes "1.50".
    EXPECT_STREQ(buffer, "1.50");
    length = 0;
    EXPECT_EQ(engine::GetAttributeText(panel, 12, engine::kAttrValue, nullptr, length), 1);
    // For a text control the size query gives the exact number of characters, without the
    // terminator. A caller has to add one: "ignored" needs a buffer of 8, as the next two calls
    // show.
    EXPECT_EQ(length, 7);
    length = 7;  // no room for the terminator
    EXPECT_EQ(engine::GetAttributeText(panel, 12, engine::kAttrValue, buffer, length), 0);
    length = 8;
    EXPECT_EQ(engine::GetAttributeText(panel, 12, engine::kAttrValue, buffer, length), 1);
    EXPECT_STREQ(buffer, "ignored");
    length = 64;
    EXPECT_EQ(engine::GetAttributeText(panel, 12, static_cast<int>(tk::Attr::ConstantName), buffer,
                                       length),
              1);
    EXPECT_STREQ(buffer, "M_X_INR_0");
    length = 0;
    EXPECT_EQ(engine::GetAttributeText(panel, 12, static_cast<int>(tk::Attr::ConstantName), nullptr,
                                       length),
              1);
    // The query for a name also reports an allowance, 30, although "M_X_INR_0" has only 9
    // characters.
    EXPECT_EQ(length, 30);
}

}  // namespace
