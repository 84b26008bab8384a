// Files around the simulator: the time-stamped recordings of received and
// sent lines, and the control file that scripts it while it runs.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

// One line per record: seconds since start ("%.6f"), a tab, the line in its
// escaped form. Flushed at once, so a test can read it while the simulator
// runs.
class Recorder {
  public:
    // Creates or empties the file. Returns an error text, empty on success.
    std::string open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }
    void write(double seconds, std::string_view bytes);

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

// Watches the control file. Lines appended to it are run once each; a file
// rewritten with other content (or touched with the same content) is run
// again from its first line. Only lines ended by a newline are taken, so a
// writer caught halfway is read on the next look.
class ControlFile {
  public:
    explicit ControlFile(std::string path) : path_(std::move(path)) {}
    std::vector<std::string> poll();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string content_;  // everything read last time
    std::string done_;     // the part whose lines have been run
    timespec mtime_{};
    ino_t inode_ = 0;
};

}  // namespace devsim
