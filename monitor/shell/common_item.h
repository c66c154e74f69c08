// The "Corvane Common Item" record that the groups tree and the checks list
// put on the clipboard and into drags: little-endian 32-bit words, the cut
// flag (1 cut, 0 copy), the kind (0 a group, 1 checks), the item ids and a
// terminating 0. One layout for the clipboard and for drags in both views;
// readers take the ids up to the 0. The ids may come from another monitor
// process: a reader looks each one up before using it.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class QMimeData;

namespace monitor {

// The record's MIME type, ours alone.
inline constexpr const char* kCommonItemMime = "application/x-corvane-common-item";

enum class CommonItemKind : std::uint32_t { Group = 0, Checks = 1 };

struct CommonItem {
  bool cut = false;
  CommonItemKind kind = CommonItemKind::Checks;
  std::vector<std::uint32_t> ids;  // never 0: 0 ends the list

  friend bool operator==(const CommonItem&, const CommonItem&) = default;
};

// The record's bytes. Ids of 0 cannot be written (0 ends the list) and are
// left out.
QByteArray EncodeCommonItem(const CommonItem& item);
// The record of bytes read from a clipboard or a drop; nothing when they are
// not a record (shorter than the cut flag, the kind and the 0, a length that
// is not whole words, a kind that is neither 0 nor 1, or no 0 ending the ids).
// An id named more than once is taken once, where it is first named.
std::optional<CommonItem> DecodeCommonItem(const QByteArray& bytes);

// A record may come from anywhere and name ids this document never had. A
// document holding held items cannot take more than that: the ids past them
// are dropped (true when some were). The views say so with CutRecordText,
// given how many of the ids left they took.
bool CutToItemsHeld(CommonItem& item, std::size_t held);
QString CutRecordText(std::size_t taken);

// A QMimeData holding the record (the caller owns it); the record of one
// (nothing when it holds none or a damaged one).
QMimeData* MakeCommonItemMimeData(const CommonItem& item);
std::optional<CommonItem> CommonItemOf(const QMimeData* data);

}  // namespace monitor
