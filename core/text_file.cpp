/*
 * Loads a whole file into memory up to a byte limit and sorts what went wrong into one fault
 * value, which FaultText turns into words. ReadTextFile passes what it read through TextFault and
 * empties the text on a fault, so no partial content reaches the caller. A leading UTF-8 mark
 * stays in the text until a reader drops it with WithoutByteOrderMark.
 */
#include "core/text_file.h"

#include <fstream>

namespace core {

TextFile ReadTextFile(const std::string& path, std::size_t maxBytes) {
    TextFile file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        file.fault = FileFault::Unreadable;
        return file;
    }
    // One byte past the bound tells a file that is too large; a file that
    // reports no size (a device, a pipe) is bounded the same way.
    constexpr std::size_t kPiece = 64 * 1024;
    while (file.text.size() <= maxBytes) {
        const std::size_t at = file.text.size();
        file.text.resize(at + kPiece);
        in.read(file.text.data() + at, static_cast<std::streamsize>(kPiece));
        // Cut back to the bytes that arrived before the stream state is tested, because the last
        // piece is normally short and sets the fail bit.
        file.text.resize(at + static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    // Tests bad() rather than fail(), which the ordinary end of the file sets too.
    if (in.bad()) {
        file.text.clear();
        file.fault = FileFault::Unreadable;
    } else if (file.text.size() > maxBytes) {
        file.text.clear();
        file.fault = FileFault::TooLarge;
    } else {
        file.fault = TextFault(file.text);
        if (file.fault != FileFault::None) file.text.clear();
    }
    return file;
}

FileFault TextFault(std::string_view content) {
    // The marks are tested first, since UTF-16 text usually holds zero bytes and would be reported
    // as binary.
    if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF")) return FileFault::Utf16;
    if (content.find('\0') != std::string_view::npos) return FileFault::Binary;
    return FileFault::None;
}

std::string FaultText(FileFault fault, std::size_t maxBytes) {
    switch (fault) {
        case FileFault::None:
            return {};
        case FileFault::Unreadable:
            return "cannot be read";
        case FileFault::TooLarge:
            return maxBytes >= 1024 * 1024
                       ? "is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MB"
                       : "is larger than " + std::to_string(maxBytes) + " bytes";
        case FileFault::Utf16:
            return "is UTF-16 text";
        case FileFault::Binary:
            return "holds binary data (zero bytes)";
    }
    return {};
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

}  // namespace core
