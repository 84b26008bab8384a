// libFuzzer entry: any bytes as the text of QNL_Config.ini, in memory. Reads
// and listings keep their bounds, and a written key reads back while every
// other line of the file survives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    for (const char* section : {"Section", "SAVE", "PRODUCT_NAME", "S", ""}) {
        std::size_t bytes = 0;
        for (const auto& [key, value] : core::ReadIniSectionFromText(input, section))
            bytes += key.size() + value.size() + 2;
        if (bytes > 499) std::abort();
        if (core::ReadIniStringFromText(input, section, "Key", "", 52).size() > 51) std::abort();
        if (core::ReadIniStringFromText(input, section, "k", "", 260).size() > 259) std::abort();
        (void)core::ReadIniIntFromText(input, section, "COM_Port", -1);
    }

    const auto written = core::WriteIniStringToText(input, "S", "k", "fuzzed");
    if (!written || core::ReadIniStringFromText(*written, "S", "k", "", 260) != "fuzzed")
        std::abort();
    // Only one line may change: what differs between the old and the new text,
    // taken between their common beginning and common end, holds no line break
    // of the old text.
    std::size_t head = 0;
    while (head < input.size() && head < written->size() && input[head] == (*written)[head]) ++head;
    std::size_t tail = 0;
    while (tail < input.size() - head && tail < written->size() - head &&
           input[input.size() - 1 - tail] == (*written)[written->size() - 1 - tail]) {
        ++tail;
    }
    if (input.substr(head, input.size() - head - tail).find('\n') != std::string::npos) {
        std::abort();
    }
    const auto again = core::WriteIniStringToText(*written, "S", "k", "again");
    if (!again || core::ReadIniStringFromText(*again, "S", "k", "", 52) != "again") std::abort();
    return 0;
}
