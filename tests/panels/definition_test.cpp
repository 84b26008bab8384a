/*
 * Feeds panel-definition JSON to the tk parser, both as text and as files on disk, and checks what
 * comes back. A result carries either a definition in def or a message in error, so good input is
 * checked through def and broken input through the wording of error. One good sample serves
 * several tests: parsed directly, stored under a differently cased name, and damaged in various
 * ways. The tests that write files use their own folder under the system temp directory and remove
 * it as their last step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "panels/definition.h"

namespace {

// The raw string keeps backslashes, so the \n in TEMPLATE's default reaches the parser as a JSON
// escape and becomes a line break there. Other tests lean on this text too: they expect exactly
// one panel, cut the text in half, and split it after 40 characters, which falls inside the string
// "PANEL". Check those cases when changing it.
const char* kGood = R"({
  "panels": [{"number": 1, "name": "PANEL", "title": "T", "width": 300, "height": 200,
    "controls": [
      {"id": 1, "name": "RING", "kind": "ring", "type": "int", "index": 1,
       "items": [{"label": "A", "value": 1}, {"label": "B", "value": 2}]},
      {"id": 2, "name": "TEMPLATE", "kind": "string", "type": "text",
       "default": "ON=K;\nX", "hidden": true},
      {"id": 3, "name": "BTN", "kind": "command_button", "type": "int",
       "shortcut": "Ctrl+b", "callback": "ExitCallBak"}]}],
  "menubars": [{"number": 1, "name": "MENUBAR", "menus": [
      {"name": "MENU1", "label": "File", "items": [{"name": "EXIT_ALL", "label": "Exit"}]}]}]
})";

TEST(Definition, ParsesPanelsControlsItemsAndMenus) {
    auto r = tk::ParseDefinition(kGood, "X.UIR");
    // ASSERT stops the test here, because the lines below dereference def; the streamed error
    // tells why parsing failed.
    ASSERT_TRUE(r.def) << r.error;
    const tk::PanelDef* p = r.def->panel(1);
    ASSERT_TRUE(p);
    // The count must hold before controls[0] to controls[2] are indexed below.
    ASSERT_EQ(p->controls.size(), 3u);
    EXPECT_EQ(p->controls[0].kind, tk::Kind::Ring);
    EXPECT_EQ(p->controls[0].index, 1);
    EXPECT_EQ(std::get<long long>(p->controls[0].items[1].value), 2);
    EXPECT_EQ(std::get<std::string>(p->controls[1].defaultValue), "ON=K;\nX");
    EXPECT_TRUE(p->controls[1].hidden);
    // The file says "Ctrl+b" in lower case; the parser is expected to raise the letter to 'B' and
    // set the 0x10000 bit for Ctrl.
    EXPECT_EQ(p->controls[2].shortcut, 0x10000 | 'B');
    EXPECT_EQ(p->controls[2].callback, "ExitCallBak");
    ASSERT_TRUE(r.def->menuBar(1));
    EXPECT_EQ(r.def->menuBar(1)->menus[0].items[0].name, "EXIT_ALL");
    // Asking for a panel number the file lacks gives a null pointer, not a failure.
    EXPECT_EQ(r.def->panel(2), nullptr);
}

// Every broken file is refused with the file name and what is wrong in it.
TEST(Definition, BrokenFilesAreRefusedWithFileAndFault) {
    // The texts from "top" onwards test integer limits. With 32-bit integers 4294967297 is 2^32 +
    // 1 and would wrap to panel 1, -2147483649 is one below the smallest int and would wrap to
    // 2147483647, and 3e9 lies above the largest, 2147483647.
    struct Case {
        const char* json;
        // A part of the expected message, not the whole, so wording around it can change without
        // breaking the test.
        const char* fault;
    } cases[] = {
        {"{", "parse error"},
        {"[]", "JSON object"},
        {"{}", "neither panels nor menu bars"},
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":1,"name":"A","kind":"knob","type":"int"}]}]})",
         "unknown kind"},
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":1,"name":"A","kind":"ring","type":"int"},{"id":1,"name":"B","kind":"ring","type":"int"}]}]})",
         "used twice"},
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":1,"name":"A","kind":"ring","type":"int","items":[{"label":"x","value":"text"}]}]}]})",
         "does not match the type"},
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":1,"kind":"ring","type":"int"}]}]})",
         "missing \"name\""},
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":1,"name":"A","kind":"ring","type":"int","index":3}]}]})",
         "outside the items"},
        {R"({"panels":[{"number":1,"name":"P","width":-4,"controls":[]}]})",
         "size must be positive"},
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":1,"name":"A","kind":"led","type":"int","shortcut":"F13"}]}]})",
         "unknown shortcut"},
        // Numbers no integer of the program holds: none may wrap into a
        // position, an id or a value that the file never said.
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":1,"name":"A","kind":"text_box","type":"text","top":34444444444444444444488}]}]})",
         "\"top\" is out of range"},
        {R"({"panels":[{"number":1,"name":"P","width":3e9,"controls":[]}]})",
         "\"width\" is out of range"},
        {R"({"panels":[{"number":4294967297,"name":"P","controls":[]}]})",
         "\"number\" is out of range"},
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":-2147483649,"name":"A","kind":"led","type":"int"}]}]})",
         "\"id\" is out of range"},
        {R"({"panels":[{"number":1,"name":"P","controls":[{"id":1,"name":"A","kind":"numeric","type":"int","default":1e300}]}]})",
         "is out of range"},
    };
    // The checks in the loop are EXPECTs, so one failing case does not hide the ones after it, and
    // the streamed JSON or error tells which case failed.
    for (const auto& c : cases) {
        auto r = tk::ParseDefinition(c.json, "BROKEN.UIR");
        EXPECT_FALSE(r.def) << c.json;
        EXPECT_NE(r.error.find("BROKEN.UIR: "), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.fault), std::string::npos) << r.error;
    }
}

TEST(Definition, FindsFilesWithoutRegardToCaseAndOnlyInsideTheFolder) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "qnl_def_test";
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the search reads it.
    std::ofstream(dir / "COMCOMBO.UIR") << kGood;
    auto r = tk::FindDefinition(dir.string(), "COMCombo.uir");
    ASSERT_TRUE(r.def) << r.error;
    // The reported name is the spelling on disk, not the spelling asked for.
    EXPECT_EQ(r.def->fileName, "COMCOMBO.UIR");
    EXPECT_FALSE(tk::FindDefinition(dir.string(), "missing.uir").def);
    // This path leads back to the file that was just found, so a refusal can only come from the
    // folder part of the name, not from a missing file.
    EXPECT_FALSE(tk::FindDefinition(dir.string(), "../qnl_def_test/COMCOMBO.UIR").def);
    fs::remove_all(dir);
}

// Bad versions of a stored definition file: each is refused with the file's
// name and the fault, except the byte-order mark an editor adds.
TEST(Definition, BadVersionsOfAFileAreRefusedWithFileAndFault) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "qnl_def_bad_test";
    fs::create_directories(dir);
    const std::string good = kGood;
    // FF FE is the little-endian UTF-16 byte-order mark. The sample is plain ASCII, so following
    // each character with a zero byte gives its UTF-16 form.
    std::string utf16 = "\xFF\xFE";
    // Braces matter: they make a two-character string of c and a zero byte, while parentheses
    // would mean c copies of the zero byte.
    for (char c : good) utf16 += std::string{c, '\0'};
    std::string random(2048, '\0');
    unsigned seed = 7;
    // A fixed seed and wrapping unsigned arithmetic give the same bytes in every run, so a failure
    // can be repeated. With a 32-bit unsigned, the first step turns 7 into 3429651764; shifted
    // right by 16 that is 52332, whose low byte is 108, the letter l, which cannot begin a JSON
    // value.
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    // The oversized case adds 4 MiB of spaces, which JSON allows after a value, so its size is the
    // one thing wrong with it. The zero bytes land inside the string "PANEL", where JSON forbids
    // raw control characters.
    const struct {
        const char* name;
        // Must be a std::string: some contents hold zero bytes, and a plain C string would end at
        // the first of them.
        std::string content;
        const char* fault;  // nullptr: loads
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "parse error"},
        {"oversized", good + std::string(4 * 1024 * 1024, ' '), "too large for a panel definition"},
        {"zero bytes", good.substr(0, 40) + std::string(8, '\0') + good.substr(40), "parse error"},
        {"random bytes", random, "parse error"},
        {"UTF-16", utf16, "parse error"},
        {"empty", "", "parse error"},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + good, nullptr},
    };
    for (const auto& c : cases) {
        // Adds the case name to failures in this pass, since the cases share one file name.
        SCOPED_TRACE(c.name);
        // Binary mode keeps the bytes exactly as given on platforms that translate line ends, and
        // trunc drops what the previous case wrote. The stream closes at the end of the statement,
        // before the file is loaded.
        std::ofstream(dir / "BAD.UIR", std::ios::binary | std::ios::trunc) << c.content;
        const auto r = tk::LoadDefinitionFile((dir / "BAD.UIR").string());
        if (!c.fault) {
            ASSERT_TRUE(r.def) << r.error;
            EXPECT_EQ(r.def->panels.size(), 1u);
            continue;
        }
        EXPECT_FALSE(r.def);
        // rfind with position 0 matches at the very start only, so the message must begin with the
        // bare file name, without the folder that was passed in.
        EXPECT_EQ(r.error.rfind("BAD.UIR: ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.fault), std::string::npos) << r.error;
    }
    fs::remove_all(dir);
}

TEST(Definition, ShortcutTexts) {
    // Function keys step by 0x100 from F1 at 0x7000, so F11 is 0x7000 + 10 * 0x100 = 0x7A00. The
    // key name may be in lower case.
    EXPECT_EQ(tk::ShortcutFromText("F1"), 0x7000);
    EXPECT_EQ(tk::ShortcutFromText("f11"), 0x7A00);
    EXPECT_EQ(tk::ShortcutFromText("Ctrl+A"), 0x10000 | 'A');
    // 0 stands for "no such shortcut": function keys start at F1, and Alt combinations are not
    // accepted.
    EXPECT_EQ(tk::ShortcutFromText("F0"), 0);
    EXPECT_EQ(tk::ShortcutFromText("Alt+A"), 0);
}

}  // namespace
