// A "D" reply line as the device sends it: five-character fields, each
// followed by its separator.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

namespace testsupport {

inline std::string DLine(std::initializer_list<int> fields) {
    std::string line = "D";
    char field[16];
    for (int v : fields) {
        std::snprintf(field, sizeof field, "%5d,", v);
        line += field;
    }
    return line;
}

}  // namespace testsupport
