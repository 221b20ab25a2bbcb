/*
 * Wraps a POSIX descriptor for output files that are only ever created with O_EXCL and written in
 * full, retrying on EINTR and short writes. Written tracks the bytes present, so WriteAt can only
 * overwrite what is already there. FreeName tries a name and then its numbered forms. CreateUnique
 * and RenameUnique claim each name as they test it, so no other file can take it between the check
 * and the create. FreePath only checks whether a name exists. LastError keeps the errno of the
 * last failure.
 */
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace platform {

namespace {
// With First at 2, the numbered forms tried run from 2 to 100001.
constexpr unsigned kMaxNumberedNames = 100000;
}

OutputFile::~OutputFile() {
  if (Fd >= 0) ::close(Fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : Fd(std::exchange(other.Fd, -1)), Written(other.Written), LastError(other.LastError),
      FilePath(std::move(other.FilePath)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    // The descriptor this object already holds is closed before the other's is taken.
    if (Fd >= 0) ::close(Fd);
    Fd = std::exchange(other.Fd, -1);
    Written = other.Written;
    LastError = other.LastError;
    FilePath = std::move(other.FilePath);
  }
  return *this;
}

bool OutputFile::Create(const std::string& path) {
  // A close error from here is lost, because LastError is reset just below.
  if (Fd >= 0) Close();
  Written = 0;
  LastError = 0;
  // O_EXCL makes open fail with EEXIST when anything exists at the path, a symlink included, and
  // the 0666 mode is still reduced by the umask.
  Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (Fd < 0) {
    LastError = errno;
    return false;
  }
  FilePath = path;
  return true;
}

bool OutputFile::CreateUnique(const std::string& folder, const std::string& name, std::string& chosen) {
  bool created = false;
  const std::string leaf = FreeName(name, [&](const std::string& candidate) {
    created = Create(folder + "/" + candidate);
    // Only EEXIST counts as taken, so any other failure ends the search at that name with created
    // false.
    return !created && LastError == EEXIST;
  });
  if (created) chosen = leaf;
  return created;
}

bool OutputFile::Write(const void* data, size_t size) {
  if (Fd < 0) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(Fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 is reported as ENOSPC.
      LastError = n < 0 ? errno : ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
    // After a failure, Written counts only the bytes that actually went through.
    Written += static_cast<uint64_t>(n);
  }
  return true;
}

bool OutputFile::Reopen(const std::string& path) {
  if (Fd >= 0) Close();
  LastError = 0;
  // No O_CREAT, so the file must already exist, and O_NOFOLLOW refuses a symlink as the last
  // component.
  Fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st{};
  if (Fd < 0 || ::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A descriptor to something other than a regular file is closed again, and EINVAL is used when
    // errno is 0.
    LastError = errno != 0 ? errno : EINVAL;
    if (Fd >= 0) ::close(std::exchange(Fd, -1));
    return false;
  }
  // Written takes the file's current size, so WriteAt may cover the whole existing content.
  Written = static_cast<uint64_t>(st.st_size);
  FilePath = path;
  return true;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  // The end must not pass Written: with Written 100, offset 90 and size 20 reach 110, so it fails.
  if (Fd < 0 || offset + size > Written) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(Fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      LastError = n < 0 ? errno : ENOSPC;
      return false;
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Close() {
  if (Fd < 0) return false;
  // Fd is set to -1 before close, so a failed close is never retried on a reused number.
  const int rc = ::close(std::exchange(Fd, -1));
  if (rc != 0) LastError = errno;
  return rc == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  // Where RENAME_NOREPLACE is not supported, link gives the same no-replace rule by failing with
  // EEXIST, and the source name is then removed.
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    rc = ::link(from.c_str(), to.c_str());
    if (rc == 0) ::unlink(from.c_str());
  }
  return rc == 0;
}

bool RenameUnique(const std::string& from, const std::string& folder, const std::string& name, std::string& chosen) {
  bool renamed = false;
  const std::string leaf = FreeName(name, [&](const std::string& candidate) {
    renamed = RenameNoReplace(from, folder + "/" + candidate);
    // This reads the errno left by RenameNoReplace's failing call.
    return !renamed && errno == EEXIST;
  });
  if (renamed) chosen = leaf;
  return renamed;
}

bool SetFileTimes(const std::string& path, const timespec* time) {
  if (time == nullptr) return true;
  // The access and modification times are both set to the one given time.
  const timespec times[2] = {*time, *time};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string NumberedName(const std::string& name, unsigned n, const TNumbering& numbering) {
  const size_t dot = name.rfind('.');
  // A leading dot is not an extension: ".profile" gives ".profile~2" and "a.tar.gz" gives
  // "a.tar~2.gz".
  const bool hasExtension = dot != std::string::npos && dot != 0;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : std::string();
  std::string number = std::to_string(n);
  if (number.size() < static_cast<size_t>(numbering.Digits))
    number.insert(0, static_cast<size_t>(numbering.Digits) - number.size(), '0');
  return stem + numbering.Mark + number + extension;
}

std::string FreeName(const std::string& name, const std::function<bool(const std::string&)>& taken,
                     const TNumbering& numbering) {
  if (!taken(name)) return name;
  for (unsigned n = numbering.First; n < numbering.First + kMaxNumberedNames; ++n) {
    std::string numbered = NumberedName(name, n, numbering);
    if (!taken(numbered)) return numbered;
  }
  // The result is empty when every numbered form is taken.
  return {};
}

std::string FreePath(const std::string& folder, const std::string& leaf, const TNumbering& numbering) {
  const auto path = [&folder](const std::string& name) { return (std::filesystem::path(folder) / name).string(); };
  const std::string free = FreeName(
      leaf,
      [&path](const std::string& name) {
        std::error_code ec;
        // symlink_status counts a dangling link as taken, and a status error counts the name as
        // free.
        return std::filesystem::exists(std::filesystem::symlink_status(path(name), ec));
      },
      numbering);
  return free.empty() ? std::string() : path(free);
}

}  // namespace platform
