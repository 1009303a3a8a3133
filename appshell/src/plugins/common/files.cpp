/*
 * Replaces and reads whole files, prepares folders and finds the running program's path for the
 * plugins. Both replace functions only decide which path to write and which mode it gets;
 * write_and_rename then does the work through a temporary file in the same folder. Failed system
 * calls become Errors that carry errno, whereas a missing file is an ordinary empty result when
 * reading.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace appshell::plugins::detail {

// Takes the error number as an argument so that callers can save errno before a close or unlink
// overwrites it.
Error sys_error(std::string_view what, int err) {
  return Error(std::string(what) + ": " + std::strerror(err), err);
}

std::string parent_dir(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Result<std::string> current_exe() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n < 0) return sys_error("cannot read the program's path", errno);
  // readlink adds no terminating zero, so the length has to come from its result.
  std::string path(buf, static_cast<std::size_t>(n));
  // The kernel marks a program file that was removed after it started.
  constexpr std::string_view kDeleted = " (deleted)";
  // The suffix alone proves nothing, as a file may really have such a name; only when no file
  // exists at the full path is it taken as the kernel's mark.
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0 &&
      ::access(path.c_str(), F_OK) != 0)
    return Error("the running program's file has been removed");
  return path;
}

// Works from the deepest folder upwards and creates on the way back. For /a/b/c with only /a
// present, the calls for c and b find nothing, the call for /a returns, and then b and c are made
// in that order. The umask still applies to the mode.
Status make_dirs(const std::string& dir, mode_t mode) {
  if (dir.empty()) return Error("empty folder path");
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return Error(dir + " is not a folder");
    return {};
  }
  if (errno != ENOENT) return sys_error("cannot reach " + dir, errno);
  std::string parent = parent_dir(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (auto st_parent = make_dirs(parent, mode); !st_parent) return st_parent;
  }
  // EEXIST is accepted because another process may have made the folder since the stat above. It
  // also covers a trailing slash: for x/y/ the parent x/y has just created the same folder.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return sys_error("cannot create " + dir, errno);
  return {};
}

Status ensure_private_dir(const std::string& dir) {
  if (auto st = make_dirs(dir, 0700); !st) return st;
  // Owner and mode are checked and changed through this one descriptor, so they concern the same
  // folder even if the path is changed meanwhile. O_NOFOLLOW makes a link as the last component
  // fail.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return sys_error("cannot open " + dir, errno);
  struct stat st {};
  Status result;
  if (::fstat(fd, &st) != 0) {
    result = sys_error("cannot inspect " + dir, errno);
  } else if (st.st_uid != ::geteuid()) {
    // Group and other bits are dropped while the owner's and the special bits stay, so 0755
    // becomes 0700.
    result = Error(dir + " belongs to another user");
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0) {
    result = sys_error("cannot make " + dir + " private", errno);
  }
  ::close(fd);
  return result;
}

namespace {

// A write may take only part of the bytes, so the view is shortened by what was written until
// nothing is left; an interrupted call is repeated.
Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_error("cannot write", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string random_suffix() {
  unsigned char raw[6];
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) {
    // Only uniqueness matters here (the file is created exclusively).
    auto v = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::clock());
    std::memcpy(raw, &v, sizeof raw < sizeof v ? sizeof raw : sizeof v);
  }
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  // Each byte gives one character, so the suffix has six; a byte of 40 gives 40 % 36 = 4, the
  // digit 4.
  for (unsigned char c : raw) s.push_back(kDigits[c % 36]);
  return s;
}

}  // namespace

namespace {

// Writes a temporary file beside `path` and renames it over `path`; the new
// file gets `mode` (less the umask), or exactly `exact_mode` when given.
Status write_and_rename(const std::string& requested, const std::string& path, std::string_view bytes, mode_t mode,
                        std::optional<mode_t> exact_mode);

}  // namespace

Status replace_file(const std::string& requested, std::string_view bytes, mode_t mode) {
  if (requested.empty()) return Error("empty file path");
  std::string path = requested;
  std::optional<mode_t> keep_mode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Error(requested + " is not a regular file");
    keep_mode = st.st_mode & 07777;
    // Replace the file a link points to, not the link.
    if (char* real = ::realpath(requested.c_str(), nullptr)) {
      // With the real path, the temporary file is made beside the link's target and the rename
      // leaves the link in place.
      path = real;
      std::free(real);
    }
  } else if (errno != ENOENT) {
    return sys_error("cannot reach " + requested, errno);
  }
  return write_and_rename(requested, path, bytes, mode, keep_mode);
}

Status replace_file_private(const std::string& path, std::string_view bytes) {
  if (path.empty()) return Error("empty file path");
  struct stat st {};
  // The path itself, not what a link there points to: the link is replaced.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Error(path + " is not a regular file");
  } else if (errno != ENOENT) {
    return sys_error("cannot reach " + path, errno);
  }
  // The exact mode is passed too, because the creation mode alone would be reduced by the umask.
  return write_and_rename(path, path, bytes, 0600, mode_t{0600});
}

namespace {

Status write_and_rename(const std::string& requested, const std::string& path, std::string_view bytes, mode_t mode,
                        std::optional<mode_t> exact_mode) {
  const std::string dir = parent_dir(path);
  const std::string base = base_name(path);
  // A path that ends in a slash has an empty last component and is refused here.
  if (base.empty() || base == "." || base == "..") return Error(requested + " does not name a file");

  std::string temp;
  int fd = -1;
  // Only a name that is already taken leads to another try, at most 16 in all; other failures end
  // at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = dir + "/." + base + "." + random_suffix() + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return sys_error("cannot create a file in " + dir, errno);
  }
  if (fd < 0) return Error("cannot create a temporary file in " + dir);

  auto fail = [&](Error e) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return e;
  };
  // Set while the file is still empty, so the content never sits under a wider mode than the final
  // one.
  if (exact_mode && ::fchmod(fd, *exact_mode) != 0) return fail(sys_error("cannot set the mode of " + temp, errno));
  if (auto w = write_all(fd, bytes); !w) return fail(Error(w.error().message + " " + temp, w.error().code));
  // The data has to reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) return fail(sys_error("cannot sync " + temp, errno));
  // From here on the cleanup no longer goes through fail, which would close the descriptor a
  // second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return sys_error("cannot close " + temp, err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return sys_error("cannot replace " + path, err);
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

}  // namespace appshell::plugins::detail

namespace appshell::plugins::detail {

Result<std::optional<std::string>> read_file(const std::string& path, std::size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that a parent in the path is not a folder, so there can be no file here
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return sys_error("cannot read " + path, errno);
  }
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return sys_error("cannot read " + path, err);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
    // Checked after each chunk rather than from the file's size, so a file that grows while being
    // read is caught too. Exactly limit bytes are still accepted.
    if (content.size() > limit) {
      ::close(fd);
      return Error(path + " is too large");
    }
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

}  // namespace appshell::plugins::detail
