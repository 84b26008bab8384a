// Reading a text file the operator may have damaged, replaced or saved in
// another encoding: a bounded read that says what is wrong with the file
// instead of handing its readers bytes that are no text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

enum class FileFault { None, Unreadable, TooLarge, Utf16, Binary };

struct TextFile {
    std::string text;  // the file's bytes as they are, byte-order mark included
    FileFault fault = FileFault::None;
};

// The whole file when it holds at most `maxBytes` bytes of 8-bit text. A larger
// file is not read past the bound, so a wrong choice in a file dialog (a disc
// image, a device) cannot fill the memory or hold up the user interface.
TextFile ReadTextFile(const std::string& path, std::size_t maxBytes);
// Why `content` is no 8-bit text, or None: UTF-16 is what an editor saving as
// "Unicode" writes; a zero byte is never part of a text file.
FileFault TextFault(std::string_view content);
// What the operator reads after the file's name: "cannot be read", "is larger
// than 16 MB", "is UTF-16 text", "holds binary data (zero bytes)".
std::string FaultText(FileFault fault, std::size_t maxBytes);
// The text after an editor's UTF-8 byte-order mark, when it starts with one.
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace core
