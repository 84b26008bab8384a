/*
 * Compares panels and menu bars that were found, for example by parsing a definition, with what
 * the catalogue says they must hold. The FromDefinition overloads turn parsed definitions into the
 * found form; ExpectPanel then pairs controls by number and passes each pair through ExpectControl
 * to ExpectStart. Values and item lists are compared as text made by Show, which names the type as
 * well as the value, so a whole 0 and a real 0 differ. Failures are reported through GoogleTest
 * and begin with a place built by Where.
 */
#include "compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace catalogue {
namespace {

// Float and Double are both held as a double in tk::Value, so they share one branch wherever a
// value is built.
bool IsReal(tk::ValueType t) {
    return t == tk::ValueType::Float || t == tk::ValueType::Double;
}

// Gives the value expected when the catalogue names none. Types other than text and reals fall
// through to a whole 0, and that includes None, the type of the graphs.
tk::Value ZeroOf(tk::ValueType t) {
    if (t == tk::ValueType::Text) return std::string();
    if (IsReal(t)) return 0.0;
    return 0LL;
}

// Puts labels, values, value types, order and count into one string, so a single comparison covers
// them and a failure shows both lists. Two items come out as ["-" = whole -1, "POT" = whole 0],
// and an empty list as [].
std::string ShowItems(const std::vector<Item>& items) {
    std::string s = "[";
    for (const Item& i : items) {
        // The opening bracket already counts as one character, so a longer string means an item
        // came before and a comma is due.
        if (s.size() > 1) s += ", ";
        s += "\"" + i.label + "\" = " + Show(i.value);
    }
    return s + "]";
}

void ExpectStart(const std::string& where, const Control& c, const FoundControl& f) {
    const Start& start = c.start;
    if (start.form == Start::Index) {
        EXPECT_EQ(f.index, start.index) << where << ": selected item at load";
        // A missing value is accepted here, because FromDefinition leaves it out for kinds with
        // items. The check below applies to sources that do report one.
        if (!f.value) return;
        // What a list shows is its selected item's value, or nothing at all.
        const bool selected = f.index >= 0 && f.index < static_cast<int>(f.items.size());
        // An index outside the items, such as -1, would read past the vector, so the zero of the
        // control's type stands in. A text ring with nothing selected must show text "", while an
        // int ring on its first item {"-", -1} must show whole -1.
        const tk::Value shown =
            selected ? f.items[static_cast<std::size_t>(f.index)].value : ZeroOf(c.type);
        EXPECT_EQ(Show(*f.value), Show(shown)) << where << ": value shown at load";
        return;
    }
    // Leaves before the dereferences below; a control without a selected-item start must report a
    // value.
    if (!f.value) {
        ADD_FAILURE() << where << ": has no value at load";
        return;
    }
    if (start.form == Start::Copyright) {
        const auto* text = std::get_if<std::string>(&*f.value);
        // ASSERT returns from this function when the value is no text, which protects the
        // dereferences that follow.
        ASSERT_TRUE(text) << where << ": holds " << Show(*f.value) << ", not a text";
        EXPECT_NE(text->find("Copyright"), std::string::npos) << where << ": \"" << *text << "\"";
        EXPECT_NE(text->find(start.text), std::string::npos) << where << ": \"" << *text << "\"";
        return;
    }
    // The Zero form keeps this value; Text and Number replace it below.
    tk::Value expected = ZeroOf(c.type);
    if (start.form == Start::Text) expected = start.text;
    if (start.form == Start::Number) {
        // The catalogue keeps each number as a double, so it has to be turned into the form the
        // control's type uses. Num(10) on an Int control becomes whole 10; left as a double it
        // would print as real 10 and not match.
        if (IsReal(c.type))
            expected = start.number;
        else
            expected = static_cast<long long>(start.number);
    }
    EXPECT_EQ(Show(*f.value), Show(expected)) << where << ": value at load";
}

void ExpectControl(const std::string& where, const Control& c, const FoundControl& f) {
    EXPECT_EQ(f.name, c.name) << where << ": constant name";
    // Comparing names instead of enum values makes a failure readable, and STREQ compares the
    // characters, not the pointers.
    EXPECT_STREQ(tk::KindName(f.kind), tk::KindName(c.kind)) << where << ": kind";
    EXPECT_STREQ(tk::ValueTypeName(f.type), tk::ValueTypeName(c.type)) << where << ": value type";
    EXPECT_EQ(f.callback, c.callback) << where << ": callback";
    EXPECT_EQ(ShowItems(f.items), ShowItems(c.items)) << where << ": items in order";
    ExpectStart(where, c, f);
}

}  // namespace

// Gives for example "COMCOMBO.UIR panel 1 (PANEL)"; the control overload adds " control 2
// PORTCOMBO" to it.
std::string Where(const Entry& entry, const Panel& panel) {
    return entry.file + " panel " + std::to_string(panel.number) + " (" + panel.name + ")";
}

std::string Where(const Entry& entry, const Panel& panel, const Control& control) {
    return Where(entry, panel) + " control " + std::to_string(control.id) + " " + control.name;
}

std::string Where(const Entry& entry, const MenuBar& bar) {
    return entry.file + " menu bar " + std::to_string(bar.number) + " (" + bar.name + ")";
}

// The leading word keeps types apart when the results are compared. Reals use the stream's default
// six significant digits, so two reals that agree to that precision print the same. The last
// branch takes the value to be a text, and std::get throws if it is not.
std::string Show(const tk::Value& value) {
    std::ostringstream s;
    if (const auto* i = std::get_if<long long>(&value))
        s << "whole " << *i;
    else if (const auto* d = std::get_if<double>(&value))
        s << "real " << *d;
    else
        s << "text \"" << std::get<std::string>(value) << "\"";
    return s.str();
}

void ExpectPanel(const Entry& entry, const Panel& expected, const FoundPanel& found) {
    const std::string where = Where(entry, expected);
    EXPECT_EQ(found.name, expected.name) << where << ": panel constant name";
    EXPECT_EQ(found.title, expected.title) << where << ": title";

    std::vector<int> expectedOrder, foundOrder;
    for (const Control& c : expected.controls) expectedOrder.push_back(c.id);
    for (const FoundControl& f : found.controls) foundOrder.push_back(f.id);
    // This check also catches extra and repeated controls, which the loop below would miss because
    // it walks the expected ones.
    EXPECT_EQ(foundOrder, expectedOrder) << where << ": control numbers in walking order";

    for (const Control& c : expected.controls) {
        const std::string at = Where(entry, expected, c);
        // Pairs controls by number, not position, so one missing control gives one "missing"
        // failure instead of shifting every control after it.
        auto it = std::find_if(found.controls.begin(), found.controls.end(),
                               [&](const FoundControl& f) { return f.id == c.id; });
        if (it == found.controls.end()) {
            ADD_FAILURE() << at << ": missing";
            continue;
        }
        ExpectControl(at, c, *it);
    }
}

void ExpectMenuBar(const Entry& entry, const MenuBar& expected, const MenuBar& found) {
    const std::string where = Where(entry, expected);
    // A found bar may come without a name; then the name is left unchecked and the menus are still
    // compared.
    if (!found.name.empty()) {
        EXPECT_EQ(found.name, expected.name) << where << ": constant name";
    }
    std::vector<std::string> expectedMenus, foundMenus;
    for (const Menu& m : expected.menus) expectedMenus.push_back(m.name + " \"" + m.label + "\"");
    for (const Menu& m : found.menus) foundMenus.push_back(m.name + " \"" + m.label + "\"");
    // Has to be an ASSERT: equal lists mean equal counts, which makes found.menus[m] valid in the
    // loop below.
    ASSERT_EQ(foundMenus, expectedMenus) << where << ": menus in order";

    for (std::size_t m = 0; m < expected.menus.size(); ++m) {
        const Menu& menu = expected.menus[m];
        std::vector<std::string> expectedItems, foundItems;
        // A separator's label is layout, not content.
        auto describe = [](const MenuItem& i) {
            return i.name == "SEPARATOR" ? i.name : i.name + " \"" + i.label + "\"";
        };
        // {"EXIT_ALL", "Exit"} becomes EXIT_ALL "Exit", while a separator becomes plain SEPARATOR
        // whatever label was found with it.
        for (const MenuItem& i : menu.items) expectedItems.push_back(describe(i));
        for (const MenuItem& i : found.menus[m].items) foundItems.push_back(describe(i));
        EXPECT_EQ(foundItems, expectedItems)
            << where << " menu " << menu.name << ": items in order";
    }
}

FoundPanel FromDefinition(const tk::PanelDef& panel) {
    FoundPanel p{panel.name, panel.title, {}};
    for (const tk::ControlDef& d : panel.controls) {
        FoundControl f;
        f.id = d.id;
        f.name = d.name;
        f.kind = d.kind;
        f.type = d.type;
        // Kinds with items get no value here, so ExpectStart judges them by the index alone.
        if (!tk::HasItems(d.kind)) f.value = d.defaultValue;
        // Copied for every kind, but compared only where the catalogue gives an Index start.
        f.index = d.index;
        // ItemOf takes the value as it is, whole or text, whereas Item's own constructors accept
        // an int or a C string.
        for (const tk::ItemDef& i : d.items) f.items.push_back(catalogue::ItemOf(i.label, i.value));
        f.callback = d.callback;
        p.controls.push_back(std::move(f));
    }
    return p;
}

// Keeps menus and items in the order of the definition, because ExpectMenuBar compares them in
// order.
MenuBar FromDefinition(const tk::MenuBarDef& bar) {
    MenuBar b{bar.number, bar.name, {}};
    for (const tk::MenuDef& m : bar.menus) {
        Menu menu{m.name, m.label, {}};
        for (const tk::MenuItemDef& i : m.items) menu.items.push_back({i.name, i.label});
        b.menus.push_back(std::move(menu));
    }
    return b;
}

}  // namespace catalogue
