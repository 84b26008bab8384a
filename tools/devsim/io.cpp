#include "tools/devsim/io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/devsim/text.h"

namespace devsim {
namespace {

constexpr std::size_t kMaxControlFile = 1 << 20;

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        if (!line.empty()) out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string Recorder::open(const std::string& path) {
    file_.reset(std::fopen(path.c_str(), "w"));
    if (!file_) return path + ": " + std::strerror(errno);
    return {};
}

void Recorder::write(double seconds, std::string_view bytes) {
    if (!file_) return;
    std::fprintf(file_.get(), "%.6f\t%s\n", seconds, escapeForRecord(bytes).c_str());
    std::fflush(file_.get());
}

std::vector<std::string> ControlFile::poll() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Gone: when it comes back, all of it is new.
        content_.clear();
        done_.clear();
        inode_ = 0;
        return {};
    }
    // File times move in coarse steps, so two quick writes can share one:
    // the content is compared on every look, and the time only tells a
    // rewrite with the same text from no write at all.
    std::ifstream in(path_, std::ios::binary);
    if (!in) return {};
    std::string content(kMaxControlFile, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    const bool sameFile = st.st_ino == inode_;
    const bool touched =
        !sameFile || st.st_mtim.tv_sec != mtime_.tv_sec || st.st_mtim.tv_nsec != mtime_.tv_nsec;
    mtime_ = st.st_mtim;
    inode_ = st.st_ino;
    if (sameFile && content == content_ && !touched) return {};

    const std::size_t lastNewline = content.rfind('\n');
    const std::string complete =
        lastNewline == std::string::npos ? std::string() : content.substr(0, lastNewline + 1);
    std::string fresh;
    if (sameFile && content == content_) {
        fresh = complete;  // written again with the same text: run it again
    } else if (sameFile && complete.size() >= done_.size() &&
               complete.compare(0, done_.size(), done_) == 0) {
        fresh = complete.substr(done_.size());
    } else {
        fresh = complete;
    }
    content_ = std::move(content);
    done_ = complete;
    return linesOf(fresh);
}

}  // namespace devsim
