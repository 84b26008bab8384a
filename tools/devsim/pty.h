// The simulator's end of the serial line: a pseudo-terminal in raw mode at
// 57600 8N1, reachable under a fixed path through a symbolic link.
#pragma once

#include <string>

namespace devsim {

class PtyLink {
  public:
    explicit PtyLink(std::string linkPath) : linkPath_(std::move(linkPath)) {}
    ~PtyLink() { close(); }
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Opens a new pseudo-terminal and points the link at it. Returns an error
    // text, empty on success.
    std::string open();
    // Closes both ends (the program sees a hang-up) and removes the link when
    // it still points at this terminal.
    void close();

    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    const std::string& slaveName() const { return slaveName_; }
    const std::string& linkPath() const { return linkPath_; }

  private:
    std::string linkPath_;
    std::string slaveName_;
    int master_ = -1;
    // Our own descriptor of the terminal side: while it is open, the program
    // closing the port is no hang-up for the master, and the line settings
    // stay as set here between the program's opens.
    int slave_ = -1;
};

}  // namespace devsim
