// Stored panel definitions: the parsed form of the JSON files in definitions/.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tk {

enum class Kind {
    TextMessage,
    String,
    TextBox,
    Numeric,
    Slide,
    Ring,
    ListBox,
    CheckBox,
    ToggleButton,
    BinarySwitch,
    Led,
    CommandButton,
    Decoration,
    Graph,
    ActiveX,
    RadioGroup,
    Splitter,
    Picture,
};

enum class ValueType { Int, UShort, UInt, Float, Double, Text, None };

// A control's value: whole numbers for the integer types, double for the real
// types, text for text. Conversions between them happen at the toolkit's edge.
using Value = std::variant<long long, double, std::string>;

const char* KindName(Kind k);       // "ring", "command_button", ...
const char* ValueTypeName(ValueType t);
bool KindFromName(const std::string& name, Kind& out);
bool ValueTypeFromName(const std::string& name, ValueType& out);
bool HasItems(Kind k);  // rings, list boxes, radio groups

struct ItemDef {
    std::string label;
    Value value;
};

struct ControlDef {
    int id = 0;
    std::string name;
    Kind kind = Kind::Decoration;
    ValueType type = ValueType::Int;
    Value defaultValue = 0LL;
    int index = -1;
    std::vector<ItemDef> items;
    std::string label;
    std::string onText;
    std::string offText;
    int left = 0, top = 0, width = 0, height = 0;
    bool hasRange = false;
    double min = 0, max = 0;
    int precision = -1;  // -1: the type's natural form
    std::string callback;
    bool hidden = false;
    bool dimmed = false;
    bool labelVisible = true;
    int color = -1, backColor = -1, onColor = -1, offColor = -1;  // -1: front end default
    int shortcut = 0;                                              // key code as in key events
    int fontSize = 0;                                              // 0: front end default
};

struct PanelDef {
    int number = 0;
    std::string name;
    std::string title;
    int width = 0, height = 0;
    bool scaleOnResize = false;
    std::vector<ControlDef> controls;
};

struct MenuItemDef {
    std::string name;
    std::string label;
    bool checked = false;
};

struct MenuDef {
    std::string name;
    std::string label;
    std::vector<MenuItemDef> items;
};

struct MenuBarDef {
    int number = 0;
    std::string name;
    std::vector<MenuDef> menus;
};

struct Definition {
    std::string fileName;  // as found on disk
    std::vector<PanelDef> panels;
    std::vector<MenuBarDef> menuBars;

    const PanelDef* panel(int number) const;
    const MenuBarDef* menuBar(int number) const;
};

struct DefinitionResult {
    std::shared_ptr<const Definition> def;  // null on failure
    std::string error;                      // "<file>: <fault>" on failure
};

// Parses one definition from JSON text; `fileName` names it in messages.
DefinitionResult ParseDefinition(const std::string& json, const std::string& fileName);
// Reads and parses a file.
DefinitionResult LoadDefinitionFile(const std::string& path);
// Finds `name` in `folder` without regard to case and loads it.
DefinitionResult FindDefinition(const std::string& folder, const std::string& name);

// Shortcut text "F1".."F12" or "Ctrl+A" to the key code used in key events; 0 when unknown.
int ShortcutFromText(const std::string& text);

}  // namespace tk
