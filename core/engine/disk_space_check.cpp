// The disk-space check: the free space of a folder's file system, as the
// calling account may use it, against a threshold in bytes, KB, MB, GB or
// percent of the volume.
//
// Linux has one tree: a drive form ("C:\", "D:\data") names it through the
// file-system helpers, a path beginning with "/" is taken as it stands, and
// an administrative share of this computer ("\\host\c$\...") is its root.
// Other shares, and every share of another computer, cannot be reached.
#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>

#include "core/engine/type_runs.h"
#include "system/file_system.h"
#include "system/last_error.h"
#include "system/local_computer.h"
#include "system/system_error.h"

namespace {

[[noreturn]] void ThrowUnreachable(const std::string& path, const char* why) {
  bastrel::SystemError error(bastrel::ERR_BAD_NETPATH);
  error.Clarify("%s: %s", path.c_str(), why);
  throw error;
}

// The local folder a path of BuildDiskPath names.
std::string LocalFolder(const std::string& path) {
  if (path.compare(0, 2, "\\\\") != 0) return bastrel::FileSystem::LocalPath(path.c_str());
  const size_t hostEnd = path.find('\\', 2);
  const std::string host = path.substr(2, hostEnd == std::string::npos ? std::string::npos : hostEnd - 2);
  if (host.empty() || !bastrel::IsLocalComputer(host)) {
    ThrowUnreachable(path, "only this computer's disks can be measured");
  }
  const size_t shareEnd = hostEnd == std::string::npos ? std::string::npos : path.find('\\', hostEnd + 1);
  const std::string share =
      hostEnd == std::string::npos ? std::string() : path.substr(hostEnd + 1, shareEnd - hostEnd - 1);
  // A drive's share ("c$") is the one tree; no other share is known here.
  if (share.size() != 2 || !std::isalpha(static_cast<unsigned char>(share[0])) || share[1] != '$') {
    ThrowUnreachable(path, "only the drive shares (C$) of this computer can be measured");
  }
  if (shareEnd == std::string::npos) return "/";
  return bastrel::FileSystem::LocalPath(path.substr(shareEnd).c_str());
}

}  // namespace

void RunDiskSpaceCheck(DiskSpaceProto& check) {
  const std::string folder = LocalFolder(check.BuildDiskPath());
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) {
    const int err = errno;
    // A folder that is not there reads as Windows says it of a missing path.
    if (err == ENOENT || err == ENOTDIR) throw bastrel::SystemError(bastrel::ERR_PATH_NOT_FOUND);
    throw bastrel::SystemError::FromErrno(err);
  }
  const double unit = static_cast<double>(volume.f_frsize);
  const double freeBytes = static_cast<double>(volume.f_bavail) * unit;
  const double totalBytes = static_cast<double>(volume.f_blocks) * unit;

  const int32_t sizeType = check.get_SizeType4316();
  double threshold = check.get_SizeLow4165();
  if (sizeType >= 1 && sizeType <= 3) {
    for (int32_t i = 0; i < sizeType; ++i) threshold *= 1024.0;
  }
  // A file system without blocks (/proc and the like) has nothing free.
  const double measure = sizeType != 4 ? freeBytes : totalBytes > 0 ? freeBytes / totalBytes * 100.0 : 0.0;

  const int32_t condition = check.get_FailCondition4167();
  if (condition == 0 && measure < threshold) {
    throw std_error::Error("Amount of free disk space is less then " + check.FormatSizeText(), 0,
                           std_error::SEVERITY_ERROR);
  }
  if (condition == 1 && measure >= threshold) {
    throw std_error::Error("Amount of free disk space is more then " + check.FormatSizeText(), 0,
                           std_error::SEVERITY_ERROR);
  }
}
