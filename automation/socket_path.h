// Where the control socket of the program on a configuration lives, and the
// listening socket made there safely.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace automation {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// The first 16 hex digits of the SHA-256 of the configuration file's canonical
// path (its absolute path while it does not exist): the same key the
// one-instance guard names its socket with.
std::string ConfigurationHash(const std::string& configFile);

// $XDG_RUNTIME_DIR/qnl, else /tmp/qnl-<uid>.
std::string SocketFolder();
// <SocketFolder()>/control-<hash>.sock.
std::string ControlSocketPath(const std::string& configFile);

// A listening socket bound at `path`: its folder made 0700 (one that exists
// must be a folder of this user, not a link, and is made 0700), the socket
// 0600. A socket left there by an instance that is gone is replaced; a live
// one, or anything that is no socket, is not touched. The descriptor, or -1
// with the reason in `error`. `inode` gets the bound socket file's inode, so
// that only that file is removed at the end (RemoveSocketFile).
int ListenAt(const std::string& path, std::string& error, ino_t& inode);
void RemoveSocketFile(const std::string& path, ino_t inode);

// The peer's user id on an accepted Unix socket; false when it cannot be told.
bool PeerUid(int fd, uid_t& uid);

}  // namespace automation
