/*
 * Wraps POSIX file calls behind UTF-16 paths and reports failure by a plain false. Copying and
 * replacing both write the complete contents to a temporary file in the target's own folder, flush
 * it, and only then give it the final name, so a half-written target is not seen under that name.
 * They differ in that last step: a copy must not displace an existing target, a replacement must.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Utf.h"

namespace platform {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    // The member is cleared before closing so that the destructor does not close the same number
    // again, which might by then belong to another open file. The result matters after writing,
    // since close can report a late write error.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // A write may accept fewer bytes than asked, so the loop advances by what was taken; a
        // call interrupted by a signal is simply repeated.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, std::string &out)
{
    out.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string FolderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at position 0 must yield the root: "/a" gives "/", where the plain substring would
    // be empty. "x/a" gives "x".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a temporary file beside `path`, writes the bytes and flushes them.
bool WriteTemporary(const std::string &path, const std::string &bytes, mode_t mode,
                    std::string &tempPath)
{
    // The same folder means the same file system, which both link and rename require. mkstemp
    // replaces the six X characters in place, so the pattern afterwards holds the real name.
    std::string pattern = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
    const int raw = ::mkstemp(pattern.data());
    if (raw < 0)
        return false;
    Fd fd(raw);
    tempPath = pattern;
    // Some file systems (FAT on a stick) keep no access modes: not an error.
    (void)::fchmod(fd.get(), mode);
    // The order matters: the data is flushed before the file gets its final name, and the first
    // failing step skips the rest and leads to removal of the temporary file.
    const bool ok = WriteAll(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0 && fd.Close();
    if (!ok)
        ::unlink(tempPath.c_str());
    return ok;
}

} // namespace

bool PathExists(const std::u16string &path)
{
    // This follows symbolic links, so a link whose target is gone counts as absent.
    struct stat st;
    return ::stat(Utf8FromUtf16(path).c_str(), &st) == 0;
}

bool CopyFileIfAbsent(const std::u16string &source, const std::u16string &target)
{
    const std::string src = Utf8FromUtf16(source);
    const std::string dst = Utf8FromUtf16(target);
    struct stat st;
    // lstat looks at the link itself, so even a dangling link occupies the target name and stops
    // the copy.
    if (::lstat(dst.c_str(), &st) == 0)
        return false;
    Fd in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    // The check uses the open descriptor, so type and mode belong to the very file being read,
    // even if the path changes meanwhile.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::string bytes;
    if (!ReadAll(in.get(), bytes))
        return false;
    std::string temp;
    if (!WriteTemporary(dst, bytes, st.st_mode & 07777, temp))
        return false;
    // Put the copy in place without replacing a file that appeared meanwhile:
    // a hard link where the file system has them, else a rename that refuses
    // an existing target, else a plain rename after a last look.
    if (::link(temp.c_str(), dst.c_str()) == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    // errno still comes from link here. EEXIST means that another file took the name, so the
    // renames are skipped and only the temporary file is removed.
    if (errno != EEXIST) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EEXIST && ::lstat(dst.c_str(), &st) != 0 && ::rename(temp.c_str(), dst.c_str()) == 0)
            return true;
    }
    ::unlink(temp.c_str());
    return false;
}

bool DeleteFile(const std::u16string &path)
{
    return ::unlink(Utf8FromUtf16(path).c_str()) == 0;
}

bool CreateDirectory(const std::u16string &path)
{
    std::string p = Utf8FromUtf16(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty())
        return false;
    // Creates one level at a time: "/a/b" makes "/a", then "/a/b". Starting at 1 skips a leading
    // slash, and running up to the size includes the last component, which has no slash after it.
    for (std::size_t pos = 1; pos <= p.size(); ++pos) {
        if (pos != p.size() && p[pos] != '/')
            continue;
        const std::string part = p.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // EEXIST above may also have meant an ordinary file, so success is decided by what the path
    // finally is.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned ReplacementFileMode(bool existed, unsigned oldMode, bool ownerOnly)
{
    // A file of mode 0644 keeps it, or becomes 0600 with ownerOnly; a new file starts at 0600. The
    // mask drops the file type bits that stat returns along with the permissions.
    const unsigned mode = existed ? (oldMode & 07777) : 0600u;
    return ownerOnly ? (mode & ~077u) : mode;
}

bool ReplaceFileContents(const std::u16string &path, const std::string &bytes, bool ownerOnly)
{
    std::string target = Utf8FromUtf16(path);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link points to, not the link.
        char resolved[PATH_MAX];
        if (::realpath(target.c_str(), resolved) != nullptr)
            target = resolved;
    }
    const bool existed = ::stat(target.c_str(), &st) == 0;
    const auto mode = static_cast<mode_t>(ReplacementFileMode(existed, existed ? st.st_mode : 0, ownerOnly));
    std::string temp;
    if (!WriteTemporary(target, bytes, mode, temp))
        return false;
    // Within one file system rename swaps the name in a single step, so a reader opening the path
    // gets either the old contents or the new.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ReadFileContents(const std::u16string &path, std::string &bytes)
{
    bytes.clear();
    Fd in(::open(Utf8FromUtf16(path).c_str(), O_RDONLY | O_CLOEXEC));
    // When a read fails midway, the bytes gathered so far stay in the output, so callers must go
    // by the result.
    return in.get() >= 0 && ReadAll(in.get(), bytes);
}

} // namespace platform
