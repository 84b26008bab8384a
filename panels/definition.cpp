/*
 * Turns the JSON text of panels and menu bars into a Definition, or into one error line that names
 * the file and the spot. FindDefinition matches a name in a folder, LoadDefinitionFile reads the
 * bytes, and ParseDefinition walks the document through ParsePanel, ParseControl and ParseMenuBar.
 * The helpers below them throw a Fault at the first bad value, carrying a "where" text that grows
 * more exact on the way down. ParseDefinition catches it, so a bad value costs the whole file and
 * no half-read Definition gets out.
 */
#include "panels/definition.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace tk {
namespace {

using json = nlohmann::json;

struct KindName {
    Kind kind;
    const char* name;
};
// Both directions use this table: KindName searches it by value, KindFromName by text. A kind
// without a row cannot be written in a file and prints as "?".
constexpr KindName kKinds[] = {
    {Kind::TextMessage, "text_message"}, {Kind::String, "string"},
    {Kind::TextBox, "text_box"},         {Kind::Numeric, "numeric"},
    {Kind::Slide, "slide"},              {Kind::Ring, "ring"},
    {Kind::ListBox, "list_box"},         {Kind::CheckBox, "check_box"},
    {Kind::ToggleButton, "toggle_button"}, {Kind::BinarySwitch, "binary_switch"},
    {Kind::Led, "led"},                  {Kind::CommandButton, "command_button"},
    {Kind::Decoration, "decoration"},    {Kind::Graph, "graph"},
    {Kind::ActiveX, "activex"},          {Kind::RadioGroup, "radio_group"},
    {Kind::Splitter, "splitter"},        {Kind::Picture, "picture"},
};

struct TypeName {
    ValueType type;
    const char* name;
};
constexpr TypeName kTypes[] = {
    {ValueType::Int, "int"},       {ValueType::UShort, "ushort"}, {ValueType::UInt, "uint"},
    {ValueType::Float, "float"},   {ValueType::Double, "double"}, {ValueType::Text, "text"},
    {ValueType::None, "none"},
};

// Definition files are small; anything beyond this is not one of ours.
constexpr std::uintmax_t kMaxFileSize = 4 * 1024 * 1024;

// Not derived from std::exception, so it passes through the json::exception handler in Opt and
// needs its own catch clause in ParseDefinition.
struct Fault {
    std::string what;
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The result refers into obj, so it is valid only while the parsed document lives. A key that is
// present but null counts as found; checking the type is left to the caller.
const json& Need(const json& obj, const char* key, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) throw Fault{where + ": missing \"" + key + "\""};
    return *it;
}

// A number of the file read into an integer: JSON numbers have any size, and
// one the integer cannot hold would wrap, or from a float be undefined, and
// give a panel a position or an id nobody wrote.
template <typename T>
bool FitsIn(const json& v, T& out) {
    static_assert(std::is_integral_v<T>);
    // This test has to come first: is_number_integer is also true for unsigned numbers, and
    // reading one above the int64 maximum as signed would change its value. For T = int,
    // 3000000000 ends here, being above 2147483647.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(u);
        return true;
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            (i > 0 && static_cast<std::uint64_t>(i) >
                          static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            return false;
        out = static_cast<T>(i);
        return true;
    }
    if (!v.is_number_float()) return false;
    const double d = v.get<double>();
    // The limit is a power of two, which a double holds exactly, while the largest 64-bit integer
    // would be rounded up. For int, digits is 31, so d must lie from -2147483648 up to but not
    // including 2147483648.
    const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lower = std::numeric_limits<T>::is_signed ? -upper : 0.0;
    // Written as a negated "inside" test so that a NaN, for which each comparison is false, is
    // refused too. What passes is cut toward zero by the cast: 2.7 becomes 2.
    if (!(d >= lower && d < upper)) return false;
    out = static_cast<T>(d);
    return true;
}

// Stricter than Opt<int>: a number written with a fraction part is refused even when whole, so
// "id": 3.0 is a fault, while "left": 3.0 is read as 3.
int NeedInt(const json& obj, const char* key, const std::string& where) {
    const json& v = Need(obj, key, where);
    if (!v.is_number_integer()) throw Fault{where + ": \"" + key + "\" must be an integer"};
    int out = 0;
    if (!FitsIn(v, out)) throw Fault{where + ": \"" + key + "\" is out of range"};
    return out;
}

std::string NeedText(const json& obj, const char* key, const std::string& where) {
    const json& v = Need(obj, key, where);
    if (!v.is_string()) throw Fault{where + ": \"" + key + "\" must be text"};
    return v.get<std::string>();
}

// A missing key and an explicit null both give def. Integers other than bool go through FitsIn
// first, because get<T> converts without a range check; the converted value in out is dropped and
// only the verdict counts.
template <typename T>
T Opt(const json& obj, const char* key, T def, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return def;
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        T out{};
        if (it->is_number() && !FitsIn(*it, out))
            throw Fault{where + ": \"" + key + "\" is out of range"};
    }
    try {
        return it->get<T>();
    } catch (const json::exception&) {
        throw Fault{where + ": \"" + key + "\" has the wrong type"};
    }
}

// Text comes back as std::string, Float and Double as double, and the remaining types as long
// long. A case that finds the wrong JSON type breaks out to the common fault at the end.
Value TypedValue(const json& v, ValueType type, const std::string& where) {
    switch (type) {
        case ValueType::Text:
            if (v.is_string()) return v.get<std::string>();
            // A number is accepted for a text control and keeps its JSON form: 5 becomes "5" and
            // 1.50 becomes "1.5".
            if (v.is_number()) return v.dump();
            break;
        case ValueType::Float:
        case ValueType::Double:
            if (v.is_number()) return v.get<double>();
            break;
        case ValueType::None:
        case ValueType::Int:
        case ValueType::UShort:
        case ValueType::UInt:
            if (long long n = 0; v.is_number()) {
                if (!FitsIn(v, n)) throw Fault{where + ": value " + v.dump() + " is out of range"};
                return n;
            }
            break;
    }
    throw Fault{where + ": value " + v.dump() + " does not match the type " + ValueTypeName(type)};
}

// Each literal has the same C++ type that TypedValue returns for that ValueType, so a control
// without a default holds the same sort of value as one with it. Keep the two switches in step.
Value ZeroValue(ValueType type) {
    switch (type) {
        case ValueType::Text:
            return std::string();
        case ValueType::Float:
        case ValueType::Double:
            return 0.0;
        default:
            return 0LL;
    }
}

// The id is read first so that later messages can name the control. The type must be known before
// "default" and "items", since both are converted by it.
ControlDef ParseControl(const json& c, const std::string& where0) {
    if (!c.is_object()) throw Fault{where0 + ": a control must be an object"};
    ControlDef d;
    d.id = NeedInt(c, "id", where0);
    const std::string where = where0 + " control " + std::to_string(d.id);
    d.name = NeedText(c, "name", where);
    if (d.name.empty()) throw Fault{where + ": empty constant name"};
    // Indexing a const json requires the key to exist; NeedText has already thrown if "kind" is
    // missing or not text. The "type" message below relies on the same order.
    if (!KindFromName(NeedText(c, "kind", where), d.kind))
        throw Fault{where + ": unknown kind \"" + c["kind"].get<std::string>() + "\""};
    if (!ValueTypeFromName(NeedText(c, "type", where), d.type))
        throw Fault{where + ": unknown type \"" + c["type"].get<std::string>() + "\""};
    // Unlike the fields read through Opt, a default written as null is not taken as absent:
    // TypedValue finds no match for it and throws.
    d.defaultValue = c.contains("default") ? TypedValue(c["default"], d.type, where + " default")
                                           : ZeroValue(d.type);
    d.index = Opt<int>(c, "index", -1, where);
    if (auto it = c.find("items"); it != c.end()) {
        if (!it->is_array()) throw Fault{where + ": \"items\" must be a list"};
        for (const json& item : *it) {
            if (!item.is_object()) throw Fault{where + ": an item must be an object"};
            ItemDef i;
            i.label = Opt<std::string>(item, "label", "", where);
            i.value = TypedValue(Need(item, "value", where + " item"), d.type, where + " item");
            d.items.push_back(std::move(i));
        }
    }
    // With three items the index may be -1 to 2, where -1 selects none. The cast to int matters:
    // compared with an unsigned size, -1 would turn into a huge number and fail. An index of 0
    // with no items is tolerated and stored as -1.
    if (d.index < -1 || d.index >= static_cast<int>(d.items.size())) {
        if (!(d.items.empty() && d.index == 0))
            throw Fault{where + ": index " + std::to_string(d.index) + " outside the items"};
        d.index = -1;
    }
    d.label = Opt<std::string>(c, "label", "", where);
    d.onText = Opt<std::string>(c, "on_text", "", where);
    d.offText = Opt<std::string>(c, "off_text", "", where);
    d.left = Opt<int>(c, "left", 0, where);
    d.top = Opt<int>(c, "top", 0, where);
    d.width = Opt<int>(c, "width", 0, where);
    d.height = Opt<int>(c, "height", 0, where);
    if (d.width < 0 || d.height < 0) throw Fault{where + ": negative size"};
    // One bound is enough to switch the range on, and the other then counts as 0. So "max": 10
    // alone gives 0 to 10, while "min": 5 alone ends as "min above max".
    if (c.contains("min") || c.contains("max")) {
        d.hasRange = true;
        d.min = Opt<double>(c, "min", 0.0, where);
        d.max = Opt<double>(c, "max", 0.0, where);
        if (d.min > d.max) throw Fault{where + ": min above max"};
    }
    d.precision = Opt<int>(c, "precision", -1, where);
    d.callback = Opt<std::string>(c, "callback", "", where);
    d.hidden = Opt<bool>(c, "hidden", false, where);
    d.dimmed = Opt<bool>(c, "dimmed", false, where);
    d.labelVisible = Opt<bool>(c, "label_visible", true, where);
    // An absent colour is stored as -1, so a file that writes -1 cannot be told apart from one
    // that leaves the key out.
    d.color = Opt<int>(c, "color", -1, where);
    d.backColor = Opt<int>(c, "back_color", -1, where);
    d.onColor = Opt<int>(c, "on_color", -1, where);
    d.offColor = Opt<int>(c, "off_color", -1, where);
    if (c.contains("shortcut")) {
        const std::string s = NeedText(c, "shortcut", where);
        d.shortcut = ShortcutFromText(s);
        // ShortcutFromText returns 0 for text it does not know, and that is reported rather than
        // leaving the control without its key.
        if (d.shortcut == 0) throw Fault{where + ": unknown shortcut \"" + s + "\""};
    }
    d.fontSize = Opt<int>(c, "font_size", 0, where);
    return d;
}

PanelDef ParsePanel(const json& p) {
    if (!p.is_object()) throw Fault{"a panel must be an object"};
    PanelDef d;
    d.number = NeedInt(p, "number", "panel");
    const std::string where = "panel " + std::to_string(d.number);
    d.name = NeedText(p, "name", where);
    d.title = Opt<std::string>(p, "title", "", where);
    d.width = Opt<int>(p, "width", 400, where);
    d.height = Opt<int>(p, "height", 300, where);
    // The defaults of 400 and 300 pass this test, so it can only fail on a size written in the
    // file.
    if (d.width <= 0 || d.height <= 0) throw Fault{where + ": size must be positive"};
    d.scaleOnResize = Opt<bool>(p, "scale_on_resize", false, where);
    const json& controls = Need(p, "controls", where);
    if (!controls.is_array()) throw Fault{where + ": \"controls\" must be a list"};
    // Numbers are collected per panel, so two panels may each have a control 1, but one panel may
    // not have two.
    std::set<int> ids;
    for (const json& c : controls) {
        ControlDef cd = ParseControl(c, where);
        if (cd.id <= 0) throw Fault{where + ": control number must be positive"};
        if (!ids.insert(cd.id).second)
            throw Fault{where + ": control number " + std::to_string(cd.id) + " used twice"};
        d.controls.push_back(std::move(cd));
    }
    return d;
}

MenuBarDef ParseMenuBar(const json& m) {
    if (!m.is_object()) throw Fault{"a menu bar must be an object"};
    MenuBarDef d;
    d.number = NeedInt(m, "number", "menu bar");
    const std::string where = "menu bar " + std::to_string(d.number);
    d.name = NeedText(m, "name", where);
    const json& menus = Need(m, "menus", where);
    if (!menus.is_array()) throw Fault{where + ": \"menus\" must be a list"};
    for (const json& menu : menus) {
        if (!menu.is_object()) throw Fault{where + ": a menu must be an object"};
        MenuDef md;
        md.name = NeedText(menu, "name", where);
        md.label = Opt<std::string>(menu, "label", "", where);
        // Opt returns its own copy of the list, and the range-for keeps that temporary alive until
        // the loop ends, so item stays valid. A menu without "items" simply gets none.
        for (const json& item : Opt<json>(menu, "items", json::array(), where)) {
            if (!item.is_object()) throw Fault{where + ": a menu item must be an object"};
            MenuItemDef id;
            id.name = NeedText(item, "name", where + " menu " + md.name);
            id.label = Opt<std::string>(item, "label", "", where);
            id.checked = Opt<bool>(item, "checked", false, where);
            md.items.push_back(std::move(id));
        }
        d.menus.push_back(std::move(md));
    }
    return d;
}

}  // namespace

const char* KindName(Kind k) {
    for (const auto& e : kKinds)
        if (e.kind == k) return e.name;
    return "?";
}

const char* ValueTypeName(ValueType t) {
    for (const auto& e : kTypes)
        if (e.type == t) return e.name;
    return "?";
}

// The match is exact, so "Numeric" is not "numeric". On failure out keeps its old value, and
// callers must test the result before using it.
bool KindFromName(const std::string& name, Kind& out) {
    for (const auto& e : kKinds)
        if (name == e.name) {
            out = e.kind;
            return true;
        }
    return false;
}

bool ValueTypeFromName(const std::string& name, ValueType& out) {
    for (const auto& e : kTypes)
        if (name == e.name) {
            out = e.type;
            return true;
        }
    return false;
}

bool HasItems(Kind k) { return k == Kind::Ring || k == Kind::ListBox || k == Kind::RadioGroup; }

// The pointer leads into panels and lasts no longer than the Definition; changing panels may
// invalidate it. ParseDefinition refuses repeated numbers, so in its result the first match is the
// only one.
const PanelDef* Definition::panel(int number) const {
    for (const auto& p : panels)
        if (p.number == number) return &p;
    return nullptr;
}

const MenuBarDef* Definition::menuBar(int number) const {
    for (const auto& m : menuBars)
        if (m.number == number) return &m;
    return nullptr;
}

// Case does not matter. F1 gives 0x7000 and each further key adds 0x100, so F5 is 0x7400 and F12
// is 0x7B00. Ctrl+S gives 0x10000 | 0x53 = 0x10053. No accepted text yields 0, which leaves 0 free
// to mean "unknown".
int ShortcutFromText(const std::string& text) {
    const std::string t = Lower(text);
    if (t.size() >= 2 && t[0] == 'f') {
        try {
            std::size_t used = 0;
            const int n = std::stoi(t.substr(1), &used);
            // stoi stops at the first non-digit, so used must cover all that follows the "f":
            // "f5x" uses one of two characters and is refused. For "foo" or a number too large it
            // throws, which also ends in 0.
            if (used == t.size() - 1 && n >= 1 && n <= 12) return 0x7000 + (n - 1) * 0x100;
        } catch (const std::exception&) {
        }
        return 0;
    }
    // Six characters beginning with "ctrl+" leave exactly one for the key, and it must be a
    // letter.
    if (t.size() == 6 && t.rfind("ctrl+", 0) == 0 && std::isalpha(static_cast<unsigned char>(t[5])))
        return 0x10000 | std::toupper(static_cast<unsigned char>(t[5]));
    return 0;
}

DefinitionResult ParseDefinition(const std::string& text, const std::string& fileName) {
    DefinitionResult r;
    try {
        const json doc = json::parse(text);
        if (!doc.is_object()) throw Fault{"the file must hold a JSON object"};
        auto def = std::make_shared<Definition>();
        def->fileName = fileName;
        // Panels and menu bars are counted separately, so panel 1 and menu bar 1 can stand in the
        // same file.
        std::set<int> panelNumbers, barNumbers;
        for (const json& p : Opt<json>(doc, "panels", json::array(), "file")) {
            PanelDef pd = ParsePanel(p);
            if (pd.number <= 0 || !panelNumbers.insert(pd.number).second)
                throw Fault{"panel number " + std::to_string(pd.number) + " invalid or used twice"};
            def->panels.push_back(std::move(pd));
        }
        for (const json& m : Opt<json>(doc, "menubars", json::array(), "file")) {
            MenuBarDef md = ParseMenuBar(m);
            if (md.number <= 0 || !barNumbers.insert(md.number).second)
                throw Fault{"menu bar number " + std::to_string(md.number) +
                            " invalid or used twice"};
            def->menuBars.push_back(std::move(md));
        }
        // Missing or null lists were read as empty above, so a document such as {} gets this far
        // and is refused here.
        if (def->panels.empty() && def->menuBars.empty())
            throw Fault{"the file holds neither panels nor menu bars"};
        // Handed over only after the last check; a throw before this leaves r.def unset and fills
        // r.error instead.
        r.def = std::move(def);
    } catch (const json::exception& e) {
        r.error = fileName + ": " + e.what();
    } catch (const Fault& f) {
        r.error = fileName + ": " + f.what;
    }
    return r;
}

DefinitionResult LoadDefinitionFile(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string name = fs::path(path).filename().string();
    std::error_code ec;
    // With the error_code overload a missing file becomes an error result instead of an exception.
    // The size is tested before reading, so an oversized file is not pulled into memory.
    const auto size = fs::file_size(path, ec);
    if (ec) return {nullptr, name + ": cannot be read (" + ec.message() + ")"};
    if (size > kMaxFileSize) return {nullptr, name + ": too large for a panel definition"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {nullptr, name + ": cannot be opened"};
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file arrives as an empty string, which json::parse rejects, so it too ends as an
    // error result.
    return ParseDefinition(text.str(), name);
}

DefinitionResult FindDefinition(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    // Only a plain file name is looked up: a name from a configuration value
    // must not reach outside the definitions folder.
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name == "." || name == "..")
        return {nullptr, name + ": not a definition name"};
    const std::string wanted = Lower(name);
    std::error_code ec;
    // Comparing lowered names finds the file whatever its case, even where the file system tells
    // cases apart. If two names differ only in case, the first one listed wins, and the listing
    // order is unspecified.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (Lower(it->path().filename().string()) == wanted)
            return LoadDefinitionFile(it->path().string());
    }
    // A folder that cannot be opened or read to its end also leads here, because an error in ec
    // just stops the loop.
    return {nullptr, name + ": no such definition in " + folder};
}

}  // namespace tk
