/*
 * Turns the text of a mounts table into a list of file systems worth measuring. ParseMounts works
 * on text alone: it splits lines, decodes fields, drops pseudo file systems and resolves repeated
 * paths. LocalMountPoints feeds it the live table and then asks the system about each remaining
 * path.
 */
#include "core/dialogs/check_pages/disk_space/mount_points.h"

#include <sys/statvfs.h>

#include <QFile>
#include <algorithm>

namespace tesselui {

namespace {

// Decodes a backslash followed by three octal digits: "\040" is 32, a blank. A sequence that is
// too short, not octal or above 255, such as "\400" (256), stays as plain text. Bytes are
// collected first and converted to a QString at the end, so a multi-byte character written as
// several escapes comes out whole.
QString Unescape(const QByteArray& field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const QByteArray digits = field.mid(i + 1, 3);
      bool ok = false;
      const int value = digits.toInt(&ok, 8);
      if (ok && digits.size() == 3 && value < 256) {
        out.append(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.append(field[i]);
  }
  return QString::fromLocal8Bit(out);
}

}  // namespace

bool IsPseudoFileSystem(const QString& type) {
  static const QStringList pseudo = {"autofs",  "binfmt_misc", "bpf",      "cgroup",          "cgroup2",    "configfs",
                                     "debugfs", "devpts",      "efivarfs", "fusectl",         "hugetlbfs",  "mqueue",
                                     "nsfs",    "proc",        "pstore",   "rpc_pipefs",      "securityfs", "selinuxfs",
                                     "sysfs",   "tracefs",     "ramfs",    "fuse.gvfsd-fuse", "fuse.portal"};
  return pseudo.contains(type);
}

std::vector<MountPoint> ParseMounts(const QByteArray& text) {
  std::vector<MountPoint> mounts;
  for (const QByteArray& line : text.split('\n')) {
    // Splitting comes before Unescape, so a blank inside a path, still written as \040, does not
    // break the field in two. The table's order is device, path, type.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 3) continue;
    MountPoint mount{Unescape(fields[1]), Unescape(fields[0]), QString::fromLatin1(fields[2])};
    if (mount.path.isEmpty() || IsPseudoFileSystem(mount.type)) continue;
    // The earlier entry is erased and the new one appended, so a path mounted twice takes the
    // position of its last mount.
    mounts.erase(
        std::remove_if(mounts.begin(), mounts.end(), [&](const MountPoint& m) { return m.path == mount.path; }),
        mounts.end());
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::vector<MountPoint> LocalMountPoints() {
  QFile file(QStringLiteral("/proc/self/mounts"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  std::vector<MountPoint> mounts = ParseMounts(file.readAll());
  mounts.erase(std::remove_if(mounts.begin(), mounts.end(),
                              [](const MountPoint& mount) {
                                struct statvfs volume {};
                                const QByteArray path = mount.path.toLocal8Bit();
                                // A path that statvfs cannot query is left out as well, just like
                                // one with no blocks.
                                return ::statvfs(path.constData(), &volume) != 0 || volume.f_blocks == 0;
                              }),
               mounts.end());
  return mounts;
}

}  // namespace tesselui
