// What every stored panel definition must hold: panels, controls and menu bars
// as the program finds them by constant name. Layout (positions, sizes,
// captions, visibility) is left out on purpose: it may change freely.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "panels/definition.h"

namespace catalogue {

// What a control holds when its panel is loaded.
struct Start {
    enum Form {
        Zero,       // nothing given: 0, 0.0 or empty text, as the type says
        Number,     // a number of the control's type
        Text,       // a text, template or message
        Index,      // rings, list boxes, radio groups: the selected item, -1 none
        Copyright,  // a copyright line naming the maker held in `text`
    };
    Form form = Zero;
    double number = 0;
    std::string text;
    int index = -1;
};

inline Start Num(double n) {
    return {Start::Number, n, {}, -1};
}
inline Start Txt(std::string t) {
    return {Start::Text, 0, std::move(t), -1};
}
inline Start Sel(int index) {
    return {Start::Index, 0, {}, index};
}
inline Start CopyrightOf(std::string maker) {
    return {Start::Copyright, 0, std::move(maker), -1};
}

struct Item {
    Item(std::string l, int v) : label(std::move(l)), value(static_cast<long long>(v)) {}
    Item(std::string l, const char* v) : label(std::move(l)), value(std::string(v)) {}
    std::string label;
    tk::Value value;
};

// An item as read back, whatever its value's type.
inline Item ItemOf(std::string label, tk::Value value) {
    Item i(std::move(label), 0);
    i.value = std::move(value);
    return i;
}

struct Control {
    int id;
    std::string name;
    tk::Kind kind;
    tk::ValueType type;
    Start start = {};
    std::vector<Item> items = {};
    std::string callback = {};
};

struct Panel {
    int number;
    std::string name;
    std::string title;
    std::vector<Control> controls;
};

// An item named SEPARATOR is a separator line and has no label.
struct MenuItem {
    std::string name;
    std::string label = {};
};

struct Menu {
    std::string name;
    std::string label;
    std::vector<MenuItem> items;
};

struct MenuBar {
    int number;
    std::string name;
    std::vector<Menu> menus;
};

struct Entry {
    std::string file;  // as the catalogue names it
    std::vector<Panel> panels;
    std::vector<MenuBar> menuBars = {};
};

// Start-up, dialog and sub-panels, and the menu-bar-only definitions.
std::vector<Entry> DialogDefinitions();
// Product and accessory panels.
std::vector<Entry> ProductDefinitions();
// Both, dialogs first.
const std::vector<Entry>& AllDefinitions();

}  // namespace catalogue
