// Where the definitions live and how the per-definition tests are named.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue.h"

namespace suite {

// The copy beside the executables, which the program loads.
inline std::string StoredFolder() {
    return QNL_BIN_DIR "/definitions";
}
// The files in the source tree, which the build copies.
inline std::string ShippedFolder() {
    return QNL_SOURCE_DIR "/panels/definitions";
}

// "MARVOTH-02-USB.UIR" -> "MARVOTH_02_USB_UIR"
inline std::string EntryTestName(const ::testing::TestParamInfo<catalogue::Entry>& info) {
    std::string name = info.param.file;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace suite

namespace catalogue {
// Names the definition in failure headers instead of dumping the whole entry.
inline void PrintTo(const Entry& entry, std::ostream* os) {
    *os << entry.file;
}
}  // namespace catalogue
