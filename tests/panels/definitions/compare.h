// Compares a definition as found, read from its parsed file or from panels
// loaded on the toolkit, with the catalogue. Every failure names the
// definition, the panel and the control.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"

namespace catalogue {

struct FoundControl {
    int id = 0;
    std::string name;
    tk::Kind kind = tk::Kind::Decoration;
    tk::ValueType type = tk::ValueType::Int;
    // The value at load; absent where the source keeps none (a list in a file
    // holds only its selected index).
    std::optional<tk::Value> value;
    int index = -1;
    std::vector<Item> items;
    std::string callback;
};

struct FoundPanel {
    std::string name;
    std::string title;
    std::vector<FoundControl> controls;  // in walking order
};

// "KORVALIS.UIR panel 1 (B_OUD_8)", "... control 8 G_D_INQ_1"
std::string Where(const Entry& entry, const Panel& panel);
std::string Where(const Entry& entry, const Panel& panel, const Control& control);
std::string Where(const Entry& entry, const MenuBar& bar);

// Typed rendering for messages: whole 7, real 4, text "O:0".
std::string Show(const tk::Value& value);

void ExpectPanel(const Entry& entry, const Panel& expected, const FoundPanel& found);
// Menu bar names are compared only when `found.name` is not empty.
void ExpectMenuBar(const Entry& entry, const MenuBar& expected, const MenuBar& found);

// The parsed file's view.
FoundPanel FromDefinition(const tk::PanelDef& panel);
MenuBar FromDefinition(const tk::MenuBarDef& bar);

}  // namespace catalogue
