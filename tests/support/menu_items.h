// Finding a menu item the way the operator names it: by its constant name.
#pragma once

#include <string>

#include "panels/model.h"

namespace testsupport {

// The id of the first item of a menu bar with that constant name, 0 when none.
inline int ItemByName(int menuBar, const std::string& name) {
    const auto bar = tk::SnapshotMenuBar(menuBar);
    if (!bar) return 0;
    for (const auto& menu : bar->menus)
        for (const auto& item : menu.items)
            if (item.name == name) return item.id;
    return 0;
}

}  // namespace testsupport
