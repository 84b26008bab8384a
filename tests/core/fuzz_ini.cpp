// libFuzzer entry: any bytes as QNL_Config.ini. Reads and listings must not
// fail, and a written key must read back while the rest of the file survives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config.h"

namespace {

const std::filesystem::path& Folder() {
    static const std::filesystem::path folder = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qnl_fuzz_ini_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        core::SetProgramFolderOverride(pattern);
        return std::filesystem::path(pattern);
    }();
    return folder;
}

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = Folder() / "QNL_Config.ini";
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << input;

    for (const char* section : {"Section", "SAVE", "PRODUCT_NAME", "S", ""}) {
        std::size_t bytes = 0;
        for (const auto& [key, value] : core::ReadIniSection(section))
            bytes += key.size() + value.size() + 2;
        if (bytes > 499) std::abort();
        if (core::ReadIniValue(section, "Key", "").size() > 51) std::abort();
        if (core::ReadIniLongValue(section, "k", "").size() > 259) std::abort();
        (void)core::ReadIniInt(section, "COM_Port", -1);
    }

    if (!core::WriteIniString("S", "k", "fuzzed")) std::abort();
    if (core::ReadIniLongValue("S", "k", "") != "fuzzed") std::abort();
    // Only one line may change: what differs between the old and the new file,
    // taken between their common beginning and common end, holds no line break
    // of the old file.
    const std::string written = Slurp(file);
    std::size_t head = 0;
    while (head < input.size() && head < written.size() && input[head] == written[head]) ++head;
    std::size_t tail = 0;
    while (tail < input.size() - head && tail < written.size() - head &&
           input[input.size() - 1 - tail] == written[written.size() - 1 - tail]) {
        ++tail;
    }
    if (input.substr(head, input.size() - head - tail).find('\n') != std::string::npos) {
        std::abort();
    }
    if (!core::WriteIniString("S", "k", "again") || core::ReadIniValue("S", "k", "") != "again")
        std::abort();
    return 0;
}
