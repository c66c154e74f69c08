// The file systems of this computer that have room to measure: the mount
// points of /proc/self/mounts without the kernel's pseudo file systems.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tesselui {

struct MountPoint {
  QString path;
  QString device;
  QString type;
};

// The mounts of a mounts table's text, in order, each path once (the last
// mount on a path hides the earlier ones), without pseudo file systems.
// Octal escapes (\040 for a blank) are decoded.
std::vector<MountPoint> ParseMounts(const QByteArray& text);
// Whether a file-system type is one of the kernel's pseudo file systems.
bool IsPseudoFileSystem(const QString& type);
// This computer's mounts (ParseMounts of /proc/self/mounts) that have
// blocks: a file system without any has nothing free to measure.
std::vector<MountPoint> LocalMountPoints();

}  // namespace tesselui
