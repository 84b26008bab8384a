// A reply line taken apart once, on the output thread, for everything that
// reads it: the controls, the reply log and the time graph. They all see the
// same fields and the same numbers, so a control, a log column and a graph
// point never tell different stories about one field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

// The longest line the output thread hands on (a receive-ring record).
inline constexpr std::size_t kLongestReply = 255;
// The data layout: field i is the five characters from position 6i + 1, and
// position 6i + 6 is its separator; a field that runs past the end of the line
// ends with it.
inline constexpr std::size_t kFixedFieldWidth = 6;
// Fixed fields that start inside the longest reply.
inline constexpr std::size_t kMostFixedFields = (kLongestReply - 1 + kFixedFieldWidth - 1) /
                                                kFixedFieldWidth;

// The text of fixed field `index`; empty when it starts beyond the line.
std::string_view FixedField(std::string_view line, std::size_t index);

// The finite decimal number a reply text starts with (after blanks, with a
// sign): what a numeric control takes from a comma field, an offset or a
// prefix. Nothing when the text does not start with one (an empty text, "nan",
// "inf", a hex float, "12ab") or the number is too large for a double.
std::optional<double> ReadReplyNumber(std::string_view text);
// The number of a fixed field. The layout carries right-aligned unsigned
// numbers ("%5d", 0..99999), so a field with a minus sign is damaged and holds
// no number; otherwise as ReadReplyNumber.
std::optional<double> ReadFieldNumber(std::string_view field);

struct ReplyField {
    std::string_view text;          // a view into the line
    std::optional<double> number;  // nothing when the text holds no number
};

// A reply's fields are read when first asked for and kept: each one once, by
// one rule, however many readers take it, and none for a reply whose fixed
// fields nobody reads. One thread reads a reply (the output thread hands it to
// the sinks and the controls in turn).
class Reply {
  public:
    // The reply refers to `line`, which must outlive it.
    explicit Reply(std::string_view line);
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    std::string_view line() const { return line_; }
    // The reply letter; '\0' for an empty line.
    char letter() const { return line_.empty() ? '\0' : line_.front(); }
    // A "D" line: the data that the log and the time graph record.
    bool isData() const { return letter() == 'D'; }
    // Fixed fields that start inside the line.
    std::size_t fieldCount() const { return count_; }
    // Fixed field `index`; beyond the line an empty field without a number.
    ReplyField field(std::size_t index) const;
    // Its text alone, for a reader that wants no number (the log).
    std::string_view text(std::size_t index) const { return FixedField(line_, index); }

  private:
    std::string_view line_;
    std::size_t count_ = 0;
    // Bit i of read_: field i has been read; of numeric_: it holds a number,
    // and numbers_[i] is it. Only numbers of fields read are written.
    mutable std::uint64_t read_ = 0;
    mutable std::uint64_t numeric_ = 0;
    mutable std::array<double, kMostFixedFields> numbers_;
};

}  // namespace engine
