// Fault injection: the directives that tests and operators give on the
// command line or in the control file, and what the faults do to the bytes of
// each reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/devsim/sensor.h"

namespace devsim {

enum class Toggle { Off, On, Once };

struct Directive {
    enum class Kind {
        None,  // empty line or comment
        Silence,
        Delay,
        Garbage,
        Bit7,
        Long,
        NoCr,
        Hangup,
        Send,
        LedButton,
        Group,
        Knob,
        Trigger,
        Temperature,
        Reset,
        After,
        Deaf,   // stops reading the terminal, so the program's writes stall
        Split,  // a pause in the middle of each reply line
        Raw,    // bytes sent exactly as given, with no CR added
    };
    Kind kind = Kind::None;
    Toggle toggle = Toggle::On;
    long number = 0;   // milliseconds, a count, a length or a channel
    double value = 0;  // percent or degrees
    std::string text;  // the line to send, or the directive that "after" runs
};

// Parses one directive line. Returns an empty text on success, else what is
// wrong with it (the directive is then left as Kind::None).
std::string parseDirective(std::string_view line, Directive& out);

inline constexpr long kDefaultLongLength = 300;
inline constexpr long kMaxLongLength = 4096;

struct FaultSettings {
    bool silence = false;
    long delayMs = 0;
    bool garbageBefore = false;  // a garbage line ahead of every reply
    Toggle bit7 = Toggle::Off;
    Toggle longLines = Toggle::Off;
    long longLength = kDefaultLongLength;
    Toggle noCr = Toggle::Off;
    bool deaf = false;
    Toggle split = Toggle::Off;
    long splitMs = 0;
};

class Faults {
  public:
    explicit Faults(std::uint64_t seed) : rng_(seed ^ 0x9E3779B97F4A7C15ULL) {}

    // Takes over a fault directive; false for directives that are no fault
    // setting (the caller acts on those).
    bool apply(const Directive& d);
    // The bytes that go out for one reply line: nothing while silent, else the
    // reply (and a garbage line before it when asked), each with its CR unless
    // the CR is being left out. "Once" faults are used up here.
    std::vector<std::string> shape(std::string_view line);
    // A line of noise with its CR. It never starts with a letter or a digit,
    // so it cannot pass for a reply; "send" makes crafted bad replies.
    std::string garbageLine();
    double delaySeconds() const { return static_cast<double>(settings_.delayMs) / 1000.0; }
    // The pause inside the next reply line (0: the line goes out whole); a
    // "once" split is used up here.
    double takeSplitSeconds();
    const FaultSettings& settings() const { return settings_; }

  private:
    FaultSettings settings_;
    Rng rng_;
};

}  // namespace devsim
