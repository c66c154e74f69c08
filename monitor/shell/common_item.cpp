/*
 * Turns a CommonItem into a flat byte record and back, and carries it in QMimeData.
 * MakeCommonItemMimeData encodes on the way out; CommonItemOf checks the format, then decodes.
 * Append and WordAt convert each word, so the record reads the same whatever the machine's byte
 * order.
 */
#include "monitor/shell/common_item.h"

#include <QMimeData>
#include <QtEndian>
#include <unordered_set>

namespace monitor {

namespace {

void Append(QByteArray& bytes, std::uint32_t word) {
  const std::uint32_t le = qToLittleEndian(word);
  bytes.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// The index counts words, not bytes, and is not checked here: DecodeCommonItem tests the length
// first.
std::uint32_t WordAt(const QByteArray& bytes, qsizetype index) {
  return qFromLittleEndian<std::uint32_t>(bytes.constData() + index * 4);
}

}  // namespace

QByteArray EncodeCommonItem(const CommonItem& item) {
  QByteArray bytes;
  // Three words besides the ids: flag, kind and closing 0, so two ids reserve 20 bytes.
  bytes.reserve(static_cast<qsizetype>((item.ids.size() + 3) * 4));
  Append(bytes, item.cut ? 1 : 0);
  Append(bytes, static_cast<std::uint32_t>(item.kind));
  for (std::uint32_t id : item.ids) {
    if (id != 0) Append(bytes, id);
  }
  Append(bytes, 0);
  return bytes;
}

std::optional<CommonItem> DecodeCommonItem(const QByteArray& bytes) {
  if (bytes.size() < 12 || bytes.size() % 4 != 0) return std::nullopt;
  const qsizetype words = bytes.size() / 4;
  const std::uint32_t kind = WordAt(bytes, 1);
  // Tested before the cast below, so the enum holds only its named values.
  if (kind != 0 && kind != 1) return std::nullopt;
  CommonItem item;
  item.cut = WordAt(bytes, 0) != 0;
  item.kind = static_cast<CommonItemKind>(kind);
  // Each id once, in the order of its first mention: a record naming one
  // check a hundred thousand times is one check.
  std::unordered_set<std::uint32_t> seen;
  for (qsizetype i = 2; i < words; ++i) {
    const std::uint32_t id = WordAt(bytes, i);
    // Words after the first 0 are ignored: 1, 1, 7, 7, 9, 0 gives a cut of checks 7 and 9.
    if (id == 0) return item;
    if (seen.insert(id).second) item.ids.push_back(id);
  }
  return std::nullopt;  // the ids never ended
}

bool CutToItemsHeld(CommonItem& item, std::size_t held) {
  // Five ids with held 3 keep the first three; equal counts change nothing.
  if (item.ids.size() <= held) return false;
  item.ids.resize(held);
  return true;
}

QString CutRecordText(std::size_t taken) {
  const QString head = QStringLiteral("The pasted or dropped items name more items than this document holds; ");
  if (taken == 0) return head + QStringLiteral("none of them could be taken.");
  if (taken == 1) return head + QStringLiteral("only one of them was taken.");
  return head + QStringLiteral("only %1 of them were taken.").arg(taken);
}

QMimeData* MakeCommonItemMimeData(const CommonItem& item) {
  auto* data = new QMimeData;
  data->setData(kCommonItemMime, EncodeCommonItem(item));
  return data;
}

std::optional<CommonItem> CommonItemOf(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(kCommonItemMime)) return std::nullopt;
  return DecodeCommonItem(data->data(kCommonItemMime));
}

}  // namespace monitor
