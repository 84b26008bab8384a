#!/usr/bin/env python3
"""Checks the stored panel definitions (panels/definitions/*.UIR).

Usage: defcheck.py [FOLDER | FILE ...]
With no argument the definitions folder next to this tools/ folder is checked.
Exit status 0 when no errors were found, 1 otherwise; warnings do not fail.

Beyond the keys and types of FORMAT.md, the layout rules the front ends rely on are checked:
every control inside its panel, visible controls not overlapping (a plain decoration may frame
others), captions and texts given enough room, and the places the program fills at run time
(port chooser, graph and wheel sub-panels, the dynamic LED rows) left free.
"""

import json
import os
import re
import sys

KINDS = {
    "text_message", "string", "text_box", "numeric", "slide", "ring", "list_box", "check_box",
    "toggle_button", "binary_switch", "led", "command_button", "decoration", "graph", "activex",
    "radio_group", "splitter", "picture",
}
TYPES = {"int", "ushort", "uint", "float", "double", "text", "none"}
ITEM_KINDS = {"ring", "list_box", "radio_group"}
TWO_STATE_KINDS = {"toggle_button", "binary_switch"}
RANGE_KINDS = {"numeric", "slide"}

PANEL_REQUIRED = ["number", "name", "title", "width", "height", "controls"]
PANEL_KEYS = set(PANEL_REQUIRED) | {"scale_on_resize"}
CONTROL_REQUIRED = ["id", "name", "kind", "type", "left", "top", "width", "height"]
CONTROL_KEYS = set(CONTROL_REQUIRED) | {
    "default", "index", "items", "label", "on_text", "off_text", "min", "max", "precision",
    "callback", "hidden", "dimmed", "label_visible", "color", "back_color", "on_color",
    "off_color", "shortcut", "font_size",
}
BOOL_KEYS = ("hidden", "dimmed", "label_visible")
COLOR_KEYS = ("color", "back_color", "on_color", "off_color")

# Captions of these kinds are drawn in a strip above the control's rectangle, flush left, or
# centred on the control when wider than it; buttons, check boxes and graphs carry their text
# inside.
CAPTION_ABOVE = {
    "numeric", "string", "text_box", "slide", "ring", "list_box", "radio_group", "led",
    "activex", "binary_switch", "picture",
}
CAPTION_H = 18
SLIDE_DISPLAY_W, SLIDE_DISPLAY_H, SLIDE_INLINE_W = 56, 26, 160
CHAR_W = 7.0  # pixels per character at the default 9 pt
DEFAULT_PT = 9.0

# Decorations that the program covers with a sub-panel; nothing may sit on them.
PLACEHOLDER_MARKS = ("PORTCOMBOUI", "GRAPHUI", "GRAPH_SPC", "WHELL_SP")

# The dynamic LED rows start at the anchor's top with the slides' captions above them and end
# with the "Off All" button 423 pixels lower; the buttons reach 35 pixels left of the slides.
LED_ANCHOR = "LED_LEFTPIX"
LED_ZONE_ABOVE, LED_ZONE_BELOW, LED_ZONE_SIDE, LED_MIN_LEFT = 22, 460, 40, 35

INT_RANGES = {"int": (-2**31, 2**31 - 1), "ushort": (0, 65535), "uint": (0, 2**32 - 1)}


class Report:
    def __init__(self):
        self.errors = []
        self.warnings = []

    def error(self, where, text):
        self.errors.append(f"{where}: {text}")

    def warn(self, where, text):
        self.warnings.append(f"{where}: warning: {text}")


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def is_number(v):
    return (isinstance(v, (int, float))) and not isinstance(v, bool)


def value_fits(v, vtype):
    """True when v is a proper value of the value type."""
    if vtype in INT_RANGES:
        lo, hi = INT_RANGES[vtype]
        return is_int(v) and lo <= v <= hi
    if vtype in ("float", "double"):
        return is_number(v)
    if vtype == "text":
        return isinstance(v, str)
    return False  # "none" holds no value


def text_w(text, pt=DEFAULT_PT):
    return len(text) * CHAR_W * pt / DEFAULT_PT


def is_placeholder(c):
    return c["kind"] == "decoration" and any(m in c["name"] for m in PLACEHOLDER_MARKS)


def body(c):
    return (c["left"], c["top"], c["left"] + c["width"], c["top"] + c["height"])


def caption_shown(c):
    label = c.get("label", "")
    if not label or c.get("label_visible", True) is False:
        return False
    if c["kind"] == "toggle_button":
        # Without state texts the caption is the button's face.
        return bool(c.get("on_text") or c.get("off_text"))
    return c["kind"] in CAPTION_ABOVE


def footprint(c):
    """The control's rectangle together with its caption strip and value display."""
    l, t, r, b = body(c)
    if c["kind"] == "slide" and (c["height"] > c["width"] or c["width"] < SLIDE_INLINE_W):
        # The value display of a vertical or short slide sits below it, centred.
        b += SLIDE_DISPLAY_H
        half = SLIDE_DISPLAY_W / 2
        l, r = min(l, max(0.0, (l + r) / 2 - half)), max(r, (l + r) / 2 + half)
    if caption_shown(c):
        cap_w = text_w(c["label"]) + 4
        if cap_w > r - l:
            cap_l = max(0.0, (l + r - cap_w) / 2)
            l, r = min(l, cap_l), max(r, cap_l + cap_w)
        t -= CAPTION_H
    return (l, t, r, b)


def intersects(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def contains(outer, inner):
    return (outer[0] <= inner[0] and outer[1] <= inner[1] and inner[2] <= outer[2]
            and inner[3] <= outer[3])


def check_keys(rep, where, obj, required, allowed):
    if not isinstance(obj, dict):
        rep.error(where, "must be an object")
        return False
    ok = True
    for k in required:
        if k not in obj:
            rep.error(where, f"missing key '{k}'")
            ok = False
    for k in obj:
        if k not in allowed:
            rep.error(where, f"unknown key '{k}'")
    return ok


def check_control_fields(rep, where, c):
    kind, vtype = c["kind"], c["type"]
    if kind not in KINDS:
        rep.error(where, f"unknown kind '{kind}'")
    if vtype not in TYPES:
        rep.error(where, f"unknown type '{vtype}'")
        return
    if not is_int(c["id"]) or c["id"] < 1:
        rep.error(where, "id must be a whole number from 1")
    if not isinstance(c["name"], str) or not c["name"]:
        rep.error(where, "name must be a non-empty text")
    for k in ("left", "top", "width", "height"):
        if not is_int(c[k]):
            rep.error(where, f"'{k}' must be a whole number")
            return
    if c["width"] <= 0 or c["height"] <= 0:
        rep.error(where, "width and height must be positive")
    if c["left"] < 0 or c["top"] < 0:
        rep.error(where, "left and top must not be negative")

    if "default" in c:
        if kind in ITEM_KINDS:
            rep.error(where, "rings, list boxes and radio groups take 'index', not 'default'")
        elif not value_fits(c["default"], vtype):
            rep.error(where, f"default {c['default']!r} is not a valid {vtype} value")

    if kind in ITEM_KINDS:
        item_list = c.get("items", [])
        if not isinstance(item_list, list):
            rep.error(where, "'items' must be a list")
            item_list = []
        for n, it in enumerate(item_list):
            iw = f"{where} item {n}"
            if check_keys(rep, iw, it, ["label", "value"], {"label", "value"}):
                if not isinstance(it["label"], str):
                    rep.error(iw, "label must be a text")
                if not value_fits(it["value"], vtype):
                    rep.error(iw, f"value {it['value']!r} is not a valid {vtype} value")
        idx = c.get("index", -1)
        if not is_int(idx) or idx < -1 or idx >= max(len(item_list), 0) and idx != -1:
            rep.error(where, f"index {idx!r} does not select an item (or -1)")
    else:
        for k in ("items", "index"):
            if k in c:
                rep.error(where, f"'{k}' belongs to rings, list boxes and radio groups only")

    for k in ("label", "on_text", "off_text", "callback"):
        if k in c and not isinstance(c[k], str):
            rep.error(where, f"'{k}' must be a text")
    if kind not in TWO_STATE_KINDS:
        for k in ("on_text", "off_text"):
            if k in c:
                rep.error(where, f"'{k}' belongs to toggle buttons and switches only")

    if any(k in c for k in ("min", "max", "precision")) and kind not in RANGE_KINDS:
        rep.error(where, "min/max/precision belong to numerics and slides only")
    for k in ("min", "max"):
        if k in c and not is_number(c[k]):
            rep.error(where, f"'{k}' must be a number")
    if is_number(c.get("min")) and is_number(c.get("max")):
        if c["min"] > c["max"]:
            rep.error(where, "min is above max")
        d = c.get("default")
        if is_number(d) and not c["min"] <= d <= c["max"]:
            rep.error(where, f"default {d} lies outside {c['min']}..{c['max']}")
    if "precision" in c and (not is_int(c["precision"]) or not 0 <= c["precision"] <= 15):
        rep.error(where, "precision must be 0..15")

    for k in BOOL_KEYS:
        if k in c and not isinstance(c[k], bool):
            rep.error(where, f"'{k}' must be true or false")
    for k in COLOR_KEYS:
        if k in c and (not is_int(c[k]) or not 0 <= c[k] <= 0xFFFFFF):
            rep.error(where, f"'{k}' must be a 24-bit RGB number")
    if "shortcut" in c:
        s = c["shortcut"]
        if not (isinstance(s, str) and (re.fullmatch(r"F([1-9]|1[0-2])", s)
                                        or re.fullmatch(r"Ctrl\+[A-Z]", s))):
            rep.error(where, f"shortcut {s!r} is not F1..F12 or Ctrl+A..Ctrl+Z")
    if "font_size" in c and (not is_number(c["font_size"]) or not 4 <= c["font_size"] <= 72):
        rep.error(where, "font_size must be 4..72 points")


def check_text_room(rep, where, c):
    """Visible controls must be big enough for their texts at the default font."""
    kind, w, h = c["kind"], c["width"], c["height"]
    pt = c.get("font_size", DEFAULT_PT)
    label = c.get("label", "")
    need_w, h_range = 0, None
    if kind == "command_button":
        need_w, h_range = text_w(label, pt) + 16, (22, 40)
    elif kind == "toggle_button":
        faces = [c.get("on_text", ""), c.get("off_text", "")]
        if not any(faces):
            faces = [label]
        need_w, h_range = max(text_w(f, pt) for f in faces) + 16, (22, 40)
    elif kind == "check_box":
        need_w, h_range = text_w(label, pt) + 24, (18, 30)
    elif kind == "binary_switch":
        need_w = text_w(c.get("on_text", ""), pt) + text_w(c.get("off_text", ""), pt) + 36
        h_range = (22, 34)
    elif kind == "ring":
        longest = max((text_w(i["label"], pt) for i in c.get("items", [])), default=0)
        need_w, h_range = max(longest + 30, 50), (20, 30)
    elif kind == "string":
        need_w, h_range = max(text_w(c.get("default", ""), pt) + 10, 40), (20, 30)
    elif kind == "numeric":
        need_w, h_range = 50, (20, 30)
    elif kind == "text_message":
        lines = str(c.get("default", "")).split("\n")
        need_w = max(text_w(line, pt) for line in lines) + 6
        need_h = len(lines) * 16 * pt / DEFAULT_PT + 2
        if h < need_h:
            rep.error(where, f"height {h} too small for {len(lines)} line(s), needs {need_h:.0f}")
    elif kind == "radio_group":
        need_h = 22 * max(len(c.get("items", [])), 1)
        if h < need_h:
            rep.error(where, f"height {h} too small for its items, needs {need_h}")
    elif kind in ("list_box", "text_box"):
        if h < 40:
            rep.error(where, "a list or text box needs at least 40 pixels of height")
    elif kind in ("graph", "activex"):
        if w < 60 or h < 60:
            rep.error(where, "a graph needs at least 60x60 pixels")
    elif kind == "slide":
        if max(w, h) < 80 or min(w, h) < 20:
            rep.error(where, "a slide needs at least 80 pixels of length and 20 of thickness")
    elif kind == "led":
        if w < 14 or h < 14:
            rep.error(where, "an LED needs at least 14x14 pixels")
    if need_w and w < need_w:
        rep.error(where, f"width {w} too small for its text, needs {need_w:.0f}")
    if h_range and not h_range[0] <= h <= h_range[1]:
        rep.error(where, f"height {h} outside {h_range[0]}..{h_range[1]} for a one-line {kind}")


def check_layout(rep, pwhere, p, controls, subpanels):
    pw, ph = p["width"], p["height"]
    for c in controls:
        where = f"{pwhere} control {c['id']} {c['name']}"
        l, t, r, b = footprint(c)
        if l < 0 or t < 0 or r > pw or b > ph:
            rep.error(where, f"lies outside the {pw}x{ph} panel (with caption and display: "
                             f"{l:.0f},{t:.0f} to {r:.0f},{b:.0f})")
        if not c.get("hidden", False):
            check_text_room(rep, where, c)

    visible = [c for c in controls if not c.get("hidden", False)]
    for i, a in enumerate(visible):
        for b in visible[i + 1:]:
            fa, fb = footprint(a), footprint(b)
            if not intersects(fa, fb):
                continue
            frames = [(x, y) for x, y in ((a, b), (b, a))
                      if x["kind"] == "decoration" and not is_placeholder(x)
                      and contains(body(x), footprint(y))]
            if frames:
                continue
            what = "covers the placeholder" if is_placeholder(a) or is_placeholder(b) else \
                "overlaps"
            rep.error(pwhere, f"{a['id']} {a['name']} {what} {b['id']} {b['name']}")

    for c in controls:
        if is_placeholder(c):
            check_placeholder(rep, f"{pwhere} control {c['id']} {c['name']}", c, subpanels)

    for anchor in (c for c in controls if LED_ANCHOR in c["name"]):
        where = f"{pwhere} control {anchor['id']} {anchor['name']}"
        if anchor["left"] < LED_MIN_LEFT:
            rep.error(where, f"the LED row needs the anchor at least {LED_MIN_LEFT} pixels "
                             "from the left edge")
        zone = (max(anchor["left"] - LED_ZONE_SIDE, 0), anchor["top"] - LED_ZONE_ABOVE,
                anchor["left"] + anchor["width"] + LED_ZONE_SIDE,
                anchor["top"] + LED_ZONE_BELOW)
        if zone[1] < 0 or zone[3] > ph:
            rep.error(where, f"the LED rows ({zone[1]}..{zone[3]}) do not fit the panel height")
        for c in controls:
            if c is not anchor and intersects(zone, footprint(c)):
                rep.error(where, f"control {c['id']} {c['name']} stands where the LED rows go")


def check_placeholder(rep, where, c, subpanels):
    """A placeholder must leave the sub-panel laid over it its designed size."""
    name = c["name"]
    if "PORTCOMBOUI" in name:
        sub, inset, scales = subpanels.get("COMCOMBO.UIR", {}).get(1), 4, True
    elif "GRAPHUI" in name:
        sub, inset, scales = subpanels.get("GRAPHUI.UIR", {}).get(2), 4, None
    elif "GRAPH_SPC" in name:
        sub, inset, scales = subpanels.get("GRAPHSPECTRUM.UIR", {}).get(1), 4, None
    else:
        sub, inset, scales = subpanels.get("WHELLUI.UIR", {}).get(1), 0, None
    if not sub:
        return
    if scales is None:
        scales = sub.get("scale_on_resize", False)
    w, h = c["width"] - inset, c["height"] - inset
    if w < sub["width"] or h < sub["height"]:
        rep.error(where, f"gives its sub-panel {w}x{h}, smaller than its "
                         f"{sub['width']}x{sub['height']}")
    elif (w, h) != (sub["width"], sub["height"]) and not scales:
        rep.warn(where, f"gives its sub-panel {w}x{h} but it is drawn for "
                        f"{sub['width']}x{sub['height']} and does not scale")


def check_menubars(rep, fname, bars):
    if not isinstance(bars, list):
        rep.error(fname, "'menubars' must be a list")
        return
    numbers = set()
    for bar in bars:
        where = f"{fname} menu bar {bar.get('number', '?') if isinstance(bar, dict) else '?'}"
        if not check_keys(rep, where, bar, ["number", "name", "menus"],
                          {"number", "name", "menus"}):
            continue
        if not is_int(bar["number"]) or bar["number"] < 1 or bar["number"] in numbers:
            rep.error(where, "number must be unique and from 1")
        numbers.add(bar["number"])
        menu_names, item_names = set(), set()
        if not isinstance(bar["menus"], list):
            rep.error(where, "'menus' must be a list")
            continue
        for menu in bar["menus"]:
            mw = f"{where} menu {menu.get('name', '?') if isinstance(menu, dict) else '?'}"
            if not check_keys(rep, mw, menu, ["name", "label", "items"],
                              {"name", "label", "items"}):
                continue
            if menu["name"] in menu_names:
                rep.error(mw, "menu name used twice")
            menu_names.add(menu["name"])
            if not isinstance(menu["items"], list):
                rep.error(mw, "'items' must be a list")
                continue
            for it in menu["items"]:
                iw = f"{mw} item {it.get('name', '?') if isinstance(it, dict) else '?'}"
                if not check_keys(rep, iw, it, ["name"], {"name", "label", "checked"}):
                    continue
                if it["name"] != "SEPARATOR":
                    if not isinstance(it.get("label"), str) or not it["label"]:
                        rep.error(iw, "needs a label")
                    if it["name"] in item_names:
                        rep.error(iw, "item name used twice in the menu bar")
                    item_names.add(it["name"])
                if "checked" in it and not isinstance(it["checked"], bool):
                    rep.error(iw, "'checked' must be true or false")


def check_file(rep, path, subpanels):
    fname = os.path.basename(path)
    if not fname.endswith(".UIR") or fname != fname.upper():
        rep.error(fname, "definition files are named in capitals with the .UIR extension")
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        rep.error(fname, f"not readable as JSON: {e}")
        return
    if not check_keys(rep, fname, data, [], {"panels", "menubars"}):
        return
    panels = data.get("panels", [])
    if not isinstance(panels, list):
        rep.error(fname, "'panels' must be a list")
        panels = []
    if not panels and not data.get("menubars"):
        rep.error(fname, "holds neither a panel nor a menu bar")
    numbers = set()
    for p in panels:
        pwhere = f"{fname} panel {p.get('number', '?') if isinstance(p, dict) else '?'}"
        if not check_keys(rep, pwhere, p, PANEL_REQUIRED, PANEL_KEYS):
            continue
        pwhere += f" {p['name']}"
        if not is_int(p["number"]) or p["number"] < 1 or p["number"] in numbers:
            rep.error(pwhere, "number must be unique and from 1")
        numbers.add(p["number"])
        if not isinstance(p["name"], str) or not p["name"] or not isinstance(p["title"], str):
            rep.error(pwhere, "name must be a non-empty text and title a text")
        if not is_int(p["width"]) or not is_int(p["height"]) or p["width"] <= 0 \
                or p["height"] <= 0:
            rep.error(pwhere, "width and height must be positive whole numbers")
            continue
        if "scale_on_resize" in p and not isinstance(p["scale_on_resize"], bool):
            rep.error(pwhere, "'scale_on_resize' must be true or false")
        if not isinstance(p["controls"], list):
            rep.error(pwhere, "'controls' must be a list")
            continue
        good, ids, names = [], [], set()
        for n, c in enumerate(p["controls"]):
            where = f"{pwhere} control #{n + 1}"
            if not check_keys(rep, where, c, CONTROL_REQUIRED, CONTROL_KEYS):
                continue
            where = f"{pwhere} control {c['id']} {c['name']}"
            before = len(rep.errors)
            check_control_fields(rep, where, c)
            if c["name"] in names:
                rep.error(where, "constant name used twice in the panel")
            names.add(c["name"])
            ids.append(c["id"])
            if len(rep.errors) == before:
                good.append(c)
        if len(set(ids)) != len(ids):
            rep.error(pwhere, "control ids are not unique")
        if ids != sorted(ids):
            rep.error(pwhere, "controls are not in control-number order")
        elif ids and ids != list(range(1, len(ids) + 1)):
            rep.warn(pwhere, "control numbers are not 1..n without gaps")
        check_layout(rep, pwhere, p, good, subpanels)
    if "menubars" in data:
        check_menubars(rep, fname, data["menubars"])


def load_subpanels(folder):
    """Panels laid over placeholders, by file name and panel number, when readable."""
    out = {}
    if not os.path.isdir(folder):
        return out
    for entry in os.listdir(folder):
        key = entry.upper()
        if key in ("COMCOMBO.UIR", "GRAPHUI.UIR", "GRAPHSPECTRUM.UIR", "WHELLUI.UIR"):
            try:
                with open(os.path.join(folder, entry), encoding="utf-8") as f:
                    data = json.load(f)
                out[key] = {p["number"]: p for p in data.get("panels", [])
                            if isinstance(p, dict) and "number" in p}
            except (OSError, ValueError, TypeError):
                pass
    return out


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    targets = argv[1:] or [os.path.join(here, "..", "panels", "definitions")]
    files, folder = [], None
    for t in targets:
        if os.path.isdir(t):
            folder = folder or t
            files += sorted(os.path.join(t, f) for f in os.listdir(t)
                            if f.upper().endswith(".UIR"))
        else:
            files.append(t)
    folder = folder or (os.path.dirname(os.path.abspath(files[0])) if files else ".")
    rep = Report()
    subpanels = load_subpanels(folder)
    for path in files:
        check_file(rep, path, subpanels)
    for line in rep.warnings + rep.errors:
        print(line)
    print(f"{len(files)} definition(s) checked: {len(rep.errors)} error(s), "
          f"{len(rep.warnings)} warning(s)")
    return 1 if rep.errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
