/*
 * Derives one socket path per configuration file and user, and makes the listening Unix socket
 * there. The file's resolved path is hashed, and the first part of the digest names the socket
 * inside a per-user folder. Listening then goes through fixed steps: address, folder, leftover
 * socket, bind, mode, listen; the first failure ends it with -1 and a reason. The inode handed out
 * on success has to be kept by the caller, because removal at the end compares it. No state is
 * held between calls.
 */
#include "automation/socket_path.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace automation {

namespace {

constexpr std::array<std::uint32_t, 64> kRound{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

// `n` must stay within 1 to 31, since a shift by 32 is undefined; the callers here pass constants
// from 2 to 25.
std::uint32_t Rotate(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Reads exactly 64 bytes at `p` and folds them into `h`, so blocks must be given in message order,
// each starting from the state the last one left.
void Block(std::array<std::uint32_t, 8>& h, const unsigned char* p) {
    std::array<std::uint32_t, 64> w{};
    // Big-endian whatever the host: bytes 61 62 63 80 become 0x61626380. The casts come before the
    // shifts so that a high byte is not shifted into the sign bit of an int.
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16) |
               (std::uint32_t(p[4 * i + 2]) << 8) | std::uint32_t(p[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = k + s1 + ch + kRound[i] + w[i];
        const std::uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + maj;
        // Each variable takes its neighbour's old value, so the moves must run from `k` down to
        // `a`, after `t1` and `t2` have been computed.
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += k;
}

bool FillAddress(const std::string& path, sockaddr_un& address, std::string& error) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // `>=` keeps a byte for the terminating zero: with Linux's 108-byte `sun_path`, 107 characters
    // fit and 108 are refused rather than cut.
    if (path.size() >= sizeof address.sun_path) {
        error = "the socket path " + path + " is too long for a local socket";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads `errno` when called, so it must come before any cleanup call that could change it.
std::string Errno(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The folder must be this user's own and closed to everybody else.
bool PrepareFolder(const std::string& folder, std::string& error) {
    // An existing folder is no failure here, but it still has to pass the checks below. Only the
    // last component is made; a missing parent is an error.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = Errno("cannot make " + folder);
        return false;
    }
    struct stat st {};
    // `lstat` does not follow a link, so a link to a folder fails the `S_ISDIR` test.
    if (::lstat(folder.c_str(), &st) != 0) {
        error = Errno("cannot look at " + folder);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = folder + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        error = Errno("cannot make " + folder + " private");
        return false;
    }
    return true;
}

// A socket file there already: replaced when nobody listens on it any more.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& address, std::string& error) {
    struct stat st {};
    // Nothing at the path is success; any other failure sets the message and yields false through
    // the comma expression.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || (error = Errno(path), false);
    if (!S_ISSOCK(st.st_mode)) {
        error = path + " exists and is no socket; it is left alone";
        return false;
    }
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        error = Errno("cannot make a socket");
        return false;
    }
    const int r =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved because `close` may overwrite it.
    const int why = errno;
    ::close(probe);
    if (r == 0) {
        error = "another program already listens on " + path;
        return false;
    }
    // A refused connection means the socket file has no listener. Any other error, such as a
    // denied permission, proves nothing, so the file stays.
    if (why != ECONNREFUSED) {
        errno = why;
        error = Errno("cannot tell whether " + path + " is in use");
        return false;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = Errno("cannot remove the stale " + path);
        return false;
    }
    return true;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    std::array<std::uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string data(bytes);
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    // Padding ends 8 bytes short of a block to leave room for the bit count. "abc" grows to 4
    // bytes, then 56, then 64; a 56-byte input has no room left and runs on to 128, two blocks.
    data += static_cast<char>(0x80);
    while (data.size() % 64 != 56) data += '\0';
    for (int i = 7; i >= 0; --i) data += static_cast<char>((bits >> (8 * i)) & 0xFF);
    for (std::size_t i = 0; i < data.size(); i += 64)
        Block(h, reinterpret_cast<const unsigned char*>(data.data() + i));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const std::uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(word >> shift) & 0xF];
    return out;
}

std::string ConfigurationHash(const std::string& configFile) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolving links and dots gives different spellings of one file the same key.
    fs::path key = fs::canonical(configFile, ec);
    if (ec) key = fs::absolute(configFile, ec);
    return Sha256Hex(key.string()).substr(0, 16);
}

std::string SocketFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to the /tmp folder, where the user id keeps
    // users apart.
    if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/qnl";
    return "/tmp/qnl-" + std::to_string(::geteuid());
}

// The hash has a fixed length, so a deeply nested configuration file cannot push the path past the
// socket limit.
std::string ControlSocketPath(const std::string& configFile) {
    return SocketFolder() + "/control-" + ConfigurationHash(configFile) + ".sock";
}

int ListenAt(const std::string& path, std::string& error, ino_t& inode) {
    sockaddr_un address{};
    // Checked first, so a path that is too long leaves nothing behind on disk.
    if (!FillAddress(path, address, error)) return -1;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!PrepareFolder(folder, error)) return -1;
    if (!ClearStaleSocket(path, address, error)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = Errno("cannot make a socket");
        return -1;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = Errno("cannot listen on " + path);
        ::close(fd);
        // No unlink here: after a failed bind, whatever is at the path was not made by this call.
        return -1;
    }
    // The folder is closed to others already; the socket says so too.
    struct stat st {};
    // The mode is set before `listen`; until then connections are refused, so none gets in under
    // the earlier mode.
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 ||
        ::listen(fd, 16) != 0) {
        error = Errno("cannot listen on " + path);
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    inode = st.st_ino;
    return fd;
}

// Does nothing when the file is gone or another instance has since put its own socket there, as
// the inode then differs.
void RemoveSocketFile(const std::string& path, ino_t inode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == inode)
        ::unlink(path.c_str());
}

// The kernel supplies the credentials, not the peer's messages; `uid` is left unchanged on
// failure.
bool PeerUid(int fd, uid_t& uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    uid = credentials.uid;
    return true;
}

}  // namespace automation
