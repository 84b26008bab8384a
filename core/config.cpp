// QNL_Config.ini in the Windows initialisation-file format, read and written
// the way the Windows profile functions do, so files written by the shipped
// Windows installer read unchanged and files we write read on Windows too.
#include "core/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "core/text_file.h"

namespace core {

namespace fs = std::filesystem;

namespace {

std::mutex g_folderLock;
std::string g_folderOverride;
std::string g_configOption;

// Keys as the file compares them: without regard to case, blanks trimmed.
using SessionKey = std::pair<std::string, std::string>;
std::mutex g_sessionLock;
std::map<SessionKey, std::string> g_sessionValues;

// Writers read, change and replace the whole file; without this two threads
// writing different keys at once would each drop the other's key.
std::mutex g_writeLock;

constexpr std::string_view kFileName = "QNL_Config.ini";
// The Windows functions count CR among the blanks they trim from names and values.
constexpr std::string_view kBlanks = " \t\r\v\f";
// A section listing is 500 bytes: entries each end in a zero byte and the list
// ends in one more, so the entries and their zero bytes get 499.
constexpr std::size_t kSectionListRoom = 499;

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One line of the file, located by offsets so that writes can copy every other
// line byte for byte.
struct Line {
    std::size_t begin = 0;
    std::size_t length = 0;  // without the line feed and one CR before it (or at the file's end)
    std::size_t next = 0;    // where the next line begins
    bool crlf = false;       // ends in CR LF
    bool lf = false;         // ends in a line feed at all (the last line may not)
};

enum class Kind { Blank, Comment, Section, Entry, Other };

struct Parsed {
    Kind kind = Kind::Blank;
    std::string_view name;       // section or key name, trimmed
    std::string_view value;      // entries: the text after the first "=", trimmed
    std::size_t valueBegin = 0;  // entries: offset of the text after the first "=" in the line
};

std::vector<Line> SplitLines(std::string_view file) {
    std::vector<Line> lines;
    // An editor's UTF-8 byte-order mark is no part of the first line: read as
    // text it would hide the first section, and a write would add it again.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t pos = file.substr(0, kByteOrderMark.size()) == kByteOrderMark ? 3 : 0;
    while (pos < file.size()) {
        const auto lf = file.find('\n', pos);
        Line line;
        line.begin = pos;
        line.lf = lf != std::string_view::npos;
        const std::size_t end = line.lf ? lf : file.size();
        line.next = line.lf ? lf + 1 : end;
        line.length = end - pos;
        if (line.length > 0 && file[end - 1] == '\r') {
            --line.length;
            line.crlf = line.lf;
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

std::string_view TextOf(std::string_view file, const Line& line) {
    return file.substr(line.begin, line.length);
}

Parsed ParseLine(std::string_view text) {
    Parsed p;
    const std::string_view body = Trim(text);
    if (body.empty()) return p;
    if (body.front() == ';') {
        p.kind = Kind::Comment;
        return p;
    }
    if (body.front() == '[') {
        const auto close = body.rfind(']');
        if (close == 0 || close == std::string_view::npos) {
            p.kind = Kind::Other;
            return p;
        }
        p.kind = Kind::Section;
        p.name = Trim(body.substr(1, close - 1));
        return p;
    }
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) {
        p.kind = Kind::Other;
        p.name = body;
        return p;
    }
    p.kind = Kind::Entry;
    p.name = Trim(text.substr(0, eq));
    p.value = Trim(text.substr(eq + 1));
    p.valueBegin = eq + 1;
    return p;
}

// Where a section and a key sit in the file. Only the first section of a name
// counts, as with the Windows functions.
struct Location {
    bool sectionFound = false;
    std::size_t lastContentLine = 0;  // header or last non-blank line of the section
    bool keyFound = false;
    std::size_t keyLine = 0;
    Parsed key;
};

Location Locate(std::string_view file, const std::vector<Line>& lines, std::string_view section,
                std::string_view key) {
    Location loc;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed p = ParseLine(TextOf(file, lines[i]));
        if (!loc.sectionFound) {
            if (p.kind == Kind::Section && EqualNoCase(p.name, section)) {
                loc.sectionFound = true;
                loc.lastContentLine = i;
            }
            continue;
        }
        if (p.kind == Kind::Section) break;
        if (p.kind != Kind::Blank) loc.lastContentLine = i;
        if (!loc.keyFound && p.kind == Kind::Entry && !key.empty() && EqualNoCase(p.name, key)) {
            loc.keyFound = true;
            loc.keyLine = i;
            loc.key = p;
        }
    }
    return loc;
}

void ReportWriteProblem(const std::string& text);

// A configuration holds a few kilobytes; it is read afresh at every access, so
// a file far larger than any real one is refused rather than read again and again.
constexpr std::size_t kLargestConfigFile = 1024 * 1024;

// The shipped configuration that stands in for one that cannot be used: the
// installed default, or the portable folder's own file for a --config that
// names something else. "" when the configuration file is that file itself.
std::string ShippedConfigFor(const FileLocations& where) {
    const std::string shipped = where.sharedFolder + "/" + std::string(kFileName);
    return fs::path(shipped).lexically_normal() == fs::path(where.configFile).lexically_normal()
               ? std::string()
               : shipped;
}

std::optional<std::string> ReadWholeFile(const fs::path& path, bool report = true);

// The shipped configuration that stands in for this one, when it can be read.
std::string StandInFor(const FileLocations& where) {
    const std::string shipped = ShippedConfigFor(where);
    if (shipped.empty()) return {};
    std::error_code ec;
    const auto text = ReadWholeFile(shipped, false);
    return text && fs::exists(shipped, ec) ? shipped : std::string();
}

std::string StandInNote(const FileLocations& where) {
    const std::string standIn = StandInFor(where);
    return standIn.empty() ? std::string()
                           : "; the shipped settings (" + standIn + ") are used instead";
}

// What the operator is told of a configuration file that is not used.
std::string UnusedFileText(const fs::path& path, const std::string& fault) {
    std::string text =
        path.string() + " " + fault + ": its settings are not used and none are saved to it";
    const FileLocations where = Locations();
    if (fs::path(where.configFile).lexically_normal() == path.lexically_normal())
        text += StandInNote(where);
    return text;
}

// nullopt: the file exists but cannot be read, or holds no text we can read;
// then reads give their defaults and writes are refused, so a user's file in
// another encoding is never half rewritten. A missing file reads as empty.
std::optional<std::string> ReadWholeFile(const fs::path& path, bool report) {
    TextFile file = ReadTextFile(path.string(), kLargestConfigFile);
    if (file.fault == FileFault::Unreadable) {
        std::error_code ec;
        if (!fs::exists(path, ec) && !ec) return std::string();
        return std::nullopt;
    }
    if (file.fault != FileFault::None) {
        if (report)
            ReportWriteProblem(UnusedFileText(path, FaultText(file.fault, kLargestConfigFile)));
        return std::nullopt;
    }
    return std::move(file.text);
}

// The configuration as the readers see it. One that cannot be read, or was
// never made (its folder could not be), gives way to the shipped one, so the
// program keeps its menu bar, title and product list.
std::optional<std::string> ReadConfigText() {
    const FileLocations where = Locations();
    auto text = ReadWholeFile(where.configFile);
    std::error_code ec;
    if (text && (!text->empty() || fs::exists(where.configFile, ec))) return text;
    const std::string shipped = ShippedConfigFor(where);
    if (shipped.empty()) return text;
    auto standIn = ReadWholeFile(shipped, false);
    return standIn && !standIn->empty() ? standIn : text;
}

// New lines follow the file's own line endings; a new file gets LF.
std::string LineEndingOf(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
        if (line.lf) return line.crlf ? "\r\n" : "\n";
    }
    return "\n";
}

// For a configuration that may be written but whose folder may not (a program folder
// installed read-only with the file opened to its users): the file itself is rewritten,
// keeping its owner and permissions.
bool RewriteInPlace(const fs::path& target, const std::string& content) {
    std::FILE* out = std::fopen(target.string().c_str(), "r+b");
    if (out == nullptr) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    ok = std::fflush(out) == 0 && ok;
#if defined(__unix__) || defined(__APPLE__)
    ok = ok && ::ftruncate(::fileno(out), static_cast<off_t>(content.size())) == 0;
    ok = ::fsync(::fileno(out)) == 0 && ok;
#endif
    return std::fclose(out) == 0 && ok;
}

// Readers open the file by name, so writing beside it and renaming over it
// means a reader sees either the old or the new file, never half of one.
bool ReplaceFile(const fs::path& target, const std::string& content) {
    static std::mt19937_64 rng{std::random_device{}()};  // used under g_writeLock only
    fs::path temp;
    std::FILE* out = nullptr;
    for (int attempt = 0; attempt < 8 && out == nullptr; ++attempt) {
        temp = target;
        temp += ".tmp" + std::to_string(rng() % 1000000000u);
        out = std::fopen(temp.string().c_str(), "wbx");
    }
    if (out == nullptr) return RewriteInPlace(target, content);
    bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    ok = std::fflush(out) == 0 && ok;
#if defined(__unix__) || defined(__APPLE__)
    // A crash right after the rename must not leave an empty configuration.
    ok = ::fsync(::fileno(out)) == 0 && ok;
#endif
    ok = std::fclose(out) == 0 && ok;
    std::error_code ec;
    if (ok && fs::exists(target, ec)) {
        fs::permissions(temp, fs::status(target, ec).permissions(), ec);
        ec.clear();
    }
    if (ok) fs::rename(temp, target, ec);
    if (!ok || ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::mutex g_problemLock;
std::function<void(const std::string&)> g_problemSink;
std::set<std::string> g_toldProblems;

void ReportWriteProblem(const std::string& text) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(g_problemLock);
        if (!g_problemSink || !g_toldProblems.insert(text).second) return;
        sink = g_problemSink;
    }
    sink(text);
}

// The operator made the file read-only to keep it as it is; root could still
// replace it, which would undo that choice.
bool IsReadOnly(const fs::path& target) {
    std::error_code ec;
    const fs::perms mode = fs::status(target, ec).permissions();
    if (ec || !fs::exists(target, ec)) return false;
    constexpr fs::perms kWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (mode & kWrite) == fs::perms::none;
}

// Holds the file against writers in other processes (another instance) from
// its read to its replacement. The lock is on the folder: the file itself is
// replaced by every write, and a lock on it would be left behind on the old one.
class FileWriteLock {
  public:
    explicit FileWriteLock(const fs::path& target) {
#if defined(__unix__) || defined(__APPLE__)
        fd_ = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Without the folder the write fails anyway, and says so.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
#else
        (void)target;
#endif
    }
    ~FileWriteLock() {
#if defined(__unix__) || defined(__APPLE__)
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

  private:
    int fd_ = -1;
};

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string ExecutablePath() {
    std::error_code ec;
#if defined(__linux__)
    std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
    // An executable replaced while it runs (an update) is named with this mark;
    // its path names the new one, which is what a restart wants.
    constexpr std::string_view kReplaced = " (deleted)";
    if (!ec && exe.ends_with(kReplaced)) exe.resize(exe.size() - kReplaced.size());
    if (!ec && !exe.empty()) return exe;
#endif
    // Without a way to ask for the executable, the working folder is the best
    // guess; the location rule cuts the file name off again.
    const fs::path cwd = fs::current_path(ec);
    return ((ec ? fs::path(".") : cwd) / "qnl").string();
}

std::string ExecutableFolder() {
    {
        std::lock_guard lock(g_folderLock);
        if (!g_folderOverride.empty()) return g_folderOverride;
    }
    std::string path = ExecutablePath();
    // Cut at the last separator, searching back to the second character only,
    // so a root-level name keeps its leading separator.
    for (std::size_t i = path.size(); i-- > 1;) {
        if (path[i] == '/' || path[i] == '\\') {
            path.resize(i);
            break;
        }
    }
    return path;
}

void SetWriteProblemSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(g_problemLock);
    g_problemSink = std::move(sink);
    g_toldProblems.clear();
}

void MarkProblemTold(const std::string& text) {
    std::lock_guard lock(g_problemLock);
    g_toldProblems.insert(text);
}

void SetProgramFolderOverride(const std::string& folder) {
    std::string cleaned = folder;
    while (cleaned.size() > 1 && (cleaned.back() == '/' || cleaned.back() == '\\')) {
        cleaned.pop_back();
    }
    std::lock_guard lock(g_folderLock);
    g_folderOverride = std::move(cleaned);
}

UserFolders UserFoldersFromEnvironment() {
    auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    UserFolders user{env("XDG_CONFIG_HOME"), env("XDG_DATA_HOME"), env("HOME")};
#if defined(__unix__) || defined(__APPLE__)
    if (user.home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            user.home = entry->pw_dir;
    }
#endif
    return user;
}

FileLocations ResolveLocations(const std::string& executableFolder, bool folderHoldsConfig,
                               const std::string& configOption, const UserFolders& user) {
    FileLocations where;
    if (folderHoldsConfig) {
        where.mode = FileMode::Portable;
        where.configFile = executableFolder + "/" + std::string(kFileName);
        where.sharedFolder = executableFolder;
        where.dataFolder = executableFolder + "/data";
        where.measurementFolder = executableFolder + "/DATA";
    } else {
        where.mode = FileMode::Installed;
        // A relative XDG folder is invalid and to be ignored, as the base
        // directory rules say.
        auto base = [&](const std::string& set, const char* fallback) {
            return !set.empty() && set.front() == '/' ? set : user.home + fallback;
        };
        where.configFile = base(user.configHome, "/.config") + "/qnl/" + std::string(kFileName);
        where.dataFolder = base(user.dataHome, "/.local/share") + "/qnl/data";
        where.measurementFolder = base(user.dataHome, "/.local/share") + "/qnl/DATA";
        // <prefix>/bin/qnl reads <prefix>/share/qnl, wherever the prefix is.
        const fs::path prefix = fs::path(executableFolder).parent_path();
        where.sharedFolder = (prefix / "share" / "qnl").string();
        where.defaultConfig = where.sharedFolder + "/" + std::string(kFileName);
    }
    if (!configOption.empty()) where.configFile = configOption;
    return where;
}

FileLocations Locations() {
    std::string option;
    {
        std::lock_guard lock(g_folderLock);
        // Tests point the program at a folder they laid out as a portable one.
        if (!g_folderOverride.empty())
            return ResolveLocations(g_folderOverride, true, g_configOption, {});
        option = g_configOption;
    }
    const std::string folder = ExecutableFolder();
    std::error_code ec;
    const bool holdsConfig = fs::exists(folder + "/" + std::string(kFileName), ec);
    return ResolveLocations(folder, holdsConfig, option, UserFoldersFromEnvironment());
}

std::string ConfigFilePath() {
    return Locations().configFile;
}

std::string DefinitionsFolder() {
    return Locations().sharedFolder + "/definitions";
}

std::string DataFolder() {
    return Locations().dataFolder;
}

std::string MeasurementFolder() {
    return Locations().measurementFolder;
}

void SetConfigFileOption(const std::string& path) {
    std::error_code ec;
    // The working folder may change; a restart starts from another one.
    const fs::path absolute = path.empty() ? fs::path() : fs::absolute(path, ec);
    std::lock_guard lock(g_folderLock);
    g_configOption = ec ? path : absolute.string();
}

std::vector<std::string> RestartArguments() {
    std::lock_guard lock(g_folderLock);
    if (g_configOption.empty()) return {};
    return {"--config", g_configOption};
}

bool PrepareConfiguration(std::string* error) {
    const FileLocations where = Locations();
    std::error_code ec;
    if (fs::exists(where.configFile, ec)) return true;
    const fs::path folder = fs::path(where.configFile).parent_path();
    fs::create_directories(folder, ec);
    if (ec) {
        if (error)
            *error = "The configuration folder " + folder.string() + " cannot be made (" +
                     ec.message() + "): no settings are saved" + StandInNote(where);
        return false;
    }
    // A portable folder without its file is no portable folder; an installed
    // program starts from the shipped default.
    if (where.mode == FileMode::Installed && fs::exists(where.defaultConfig, ec)) {
        fs::copy_file(where.defaultConfig, where.configFile, fs::copy_options::skip_existing, ec);
        if (ec) {
            if (error)
                *error = "The configuration " + where.configFile + " cannot be made (" +
                         ec.message() + "): no settings are saved" + StandInNote(where);
            return false;
        }
        // The shipped file is read-only to the user; the copy is theirs to change.
        fs::permissions(where.configFile, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::add, ec);
    }
    return true;
}

std::string ConfigurationProblem() {
    const fs::path path = Locations().configFile;
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    if (fs::is_directory(path, ec))
        return UnusedFileText(path, "is a folder, not a configuration file");
    const TextFile file = ReadTextFile(path.string(), kLargestConfigFile);
    if (file.fault == FileFault::None) return {};
    std::string fault = FaultText(file.fault, kLargestConfigFile);
#if defined(__unix__) || defined(__APPLE__)
    if (file.fault == FileFault::Unreadable && ::access(path.c_str(), R_OK) != 0)
        fault += " (" + std::string(std::strerror(errno)) + ")";
#endif
    return UnusedFileText(path, fault);
}

namespace {

SessionKey SessionKeyOf(std::string_view section, std::string_view key) {
    auto lower = [](std::string_view s) {
        std::string out(Trim(s));
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    return {lower(section), lower(key)};
}

std::optional<std::string> SessionValue(const std::string& section, const std::string& key) {
    std::lock_guard lock(g_sessionLock);
    const auto found = g_sessionValues.find(SessionKeyOf(section, key));
    if (found == g_sessionValues.end()) return std::nullopt;
    return found->second;
}

}  // namespace

void SetSessionValue(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard lock(g_sessionLock);
    g_sessionValues[SessionKeyOf(section, key)] = value;
}

void ClearSessionValues() {
    std::lock_guard lock(g_sessionLock);
    g_sessionValues.clear();
}

std::string ReadIniStringFromText(std::string_view file, const std::string& section,
                                  const std::string& key, const std::string& def,
                                  std::size_t bufSize) {
    if (bufSize == 0) return {};
    std::string result = def;
    const auto lines = SplitLines(file);
    const Location loc = Locate(file, lines, Trim(section), Trim(key));
    if (loc.keyFound) result = std::string(loc.key.value);
    if (result.size() > bufSize - 1) result.resize(bufSize - 1);
    return result;
}

std::string ReadIniString(const std::string& section, const std::string& key,
                          const std::string& def, std::size_t bufSize) {
    if (bufSize == 0) return {};
    if (const auto session = SessionValue(section, key))
        return ReadIniStringFromText({}, section, key, *session, bufSize);
    const auto file = ReadConfigText();
    return ReadIniStringFromText(file ? std::string_view(*file) : std::string_view(), section, key,
                                 def, bufSize);
}

std::string ReadIniValue(const std::string& section, const std::string& key,
                         const std::string& def) {
    return ReadIniString(section, key, def, 52);
}

std::string ReadIniLongValue(const std::string& section, const std::string& key,
                             const std::string& def) {
    return ReadIniString(section, key, def, 260);
}

namespace {

int IntFromIniText(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && std::isdigit(static_cast<unsigned char>(text[1]))) {
        text.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) return text.front() == '-' ? INT_MIN : INT_MAX;
    if (ec != std::errc()) return 0;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

int ReadIniIntFromText(std::string_view file, const std::string& section, const std::string& key,
                       int def) {
    const auto lines = SplitLines(file);
    const Location loc = Locate(file, lines, Trim(section), Trim(key));
    if (!loc.keyFound) return def;
    return IntFromIniText(loc.key.value);
}

int ReadIniInt(const std::string& section, const std::string& key, int def) {
    if (const auto session = SessionValue(section, key)) return IntFromIniText(*session);
    const auto file = ReadConfigText();
    if (!file) return def;
    return ReadIniIntFromText(*file, section, key, def);
}

std::vector<std::pair<std::string, std::string>> ReadIniSectionFromText(
    std::string_view file, const std::string& section) {
    std::vector<std::pair<std::string, std::string>> entries;
    const auto lines = SplitLines(file);
    const std::string_view wanted = Trim(section);
    bool inSection = false;
    std::size_t used = 0;
    for (const Line& line : lines) {
        const Parsed p = ParseLine(TextOf(file, line));
        if (p.kind == Kind::Section) {
            if (inSection) break;
            inSection = EqualNoCase(p.name, wanted);
            continue;
        }
        if (!inSection || p.name.empty()) continue;
        if (p.kind != Kind::Entry && p.kind != Kind::Other) continue;
        // Lines without "=" take room in the listing as their bare name.
        const std::size_t size =
            p.kind == Kind::Entry ? p.name.size() + 1 + p.value.size() : p.name.size();
        // A cut entry would give a wrong value, so one that does not fit whole is left out.
        if (used + size + 1 > kSectionListRoom) break;
        used += size + 1;
        if (p.kind == Kind::Entry) entries.emplace_back(p.name, p.value);
    }
    return entries;
}

std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& section) {
    const auto file = ReadConfigText();
    if (!file) return {};
    return ReadIniSectionFromText(*file, section);
}

std::optional<std::string> WriteIniStringToText(std::string_view file, const std::string& section,
                                                const std::string& key, const std::string& value) {
    const std::string_view sectionName = Trim(section);
    const std::string_view keyName = Trim(key);
    // Names that would not read back as themselves, or would split the line and
    // plant other keys, are refused.
    if (sectionName.empty() || keyName.empty() || HasLineBreak(section) || HasLineBreak(key) ||
        keyName.find('=') != std::string_view::npos || keyName.front() == ';' ||
        keyName.front() == '[') {
        return std::nullopt;
    }
    // A line break in a value would start a line of its own; only its first line is kept.
    const std::string_view newValue =
        std::string_view(value).substr(0, std::string_view(value).find_first_of("\r\n"));

    const auto lines = SplitLines(file);
    const Location loc = Locate(file, lines, sectionName, keyName);

    std::string updated;
    updated.reserve(file.size() + sectionName.size() + keyName.size() + newValue.size() + 8);
    if (loc.keyFound) {
        const Line& line = lines[loc.keyLine];
        const std::size_t valueBegin = line.begin + loc.key.valueBegin;
        updated.append(file, 0, valueBegin);
        updated.append(newValue);
        updated.append(file.substr(line.begin + line.length));
    } else if (loc.sectionFound) {
        const Line& after = lines[loc.lastContentLine];
        const std::string eol =
            after.lf ? std::string(after.crlf ? "\r\n" : "\n") : LineEndingOf(lines);
        updated.append(file, 0, after.next);
        if (!after.lf) updated.append(eol);
        updated.append(keyName).append("=").append(newValue).append(eol);
        updated.append(file.substr(after.next));
    } else {
        const std::string eol = LineEndingOf(lines);
        updated = file;
        if (!updated.empty() && updated.back() != '\n') updated.append(eol);
        updated.append("[").append(sectionName).append("]").append(eol);
        updated.append(keyName).append("=").append(newValue).append(eol);
    }
    return updated;
}

bool WriteIniString(const std::string& section, const std::string& key, const std::string& value) {
    // Refused names are refused before the file is touched.
    if (!WriteIniStringToText({}, section, key, value)) return false;
    {
        // The file's value is the one that counts from now on.
        std::lock_guard lock(g_sessionLock);
        g_sessionValues.erase(SessionKeyOf(Trim(section), Trim(key)));
    }

    fs::path target = ConfigFilePath();
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (ec) return false;
        target = resolved;
    }

    if (IsReadOnly(target)) {
        ReportWriteProblem(target.string() + " is read-only: the settings cannot be saved");
        return false;
    }
    std::lock_guard lock(g_writeLock);
    const FileWriteLock fileLock(target);
    const auto current = ReadWholeFile(target);
    if (!current) return false;  // writing now would wipe a file we could not read
    const auto updated = WriteIniStringToText(*current, section, key, value);
    return updated && ReplaceFile(target, *updated);
}

}  // namespace core
