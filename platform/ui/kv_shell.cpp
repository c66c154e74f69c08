/*
 * Runs the folder and computer choosers and collects the machine names on offer. BrowseForComputer
 * asks KnownComputers for the list, which joins this machine's name with what HostsFileNames reads
 * from /etc/hosts, and shows it in a ComputerPicker. In the picker the name field holds the
 * answer: a selected row is copied into it, and Computer() reads it back trimmed. A cancelled
 * chooser leaves the earlier choice as it was.
 */
#include "platform/ui/kv_shell.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

namespace kv {

namespace {

// A unicast address of either family; multicast lines of a hosts file name
// groups, not machines.
bool IsMachineAddress(const QString& text) {
  const QByteArray address = text.toLatin1();
  unsigned char bytes[16];
  // The top four bits mark IPv4 multicast: a first byte of 239 (0xEF) gives 0xE0 and is refused,
  // 192 (0xC0) passes. In IPv6 a first byte of 0xFF marks it.
  if (inet_pton(AF_INET, address.constData(), bytes) == 1) return (bytes[0] & 0xF0) != 0xE0;
  if (inet_pton(AF_INET6, address.constData(), bytes) == 1) return bytes[0] != 0xFF;
  return false;
}

QString ThisMachine() {
  char name[256] = {};
  // The last byte stays zero, so a name cut to fit is still terminated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return QString::fromLocal8Bit(name);
}

}  // namespace

bool CKvShell::BrowseForFolder(QWidget* parent) {
  const QString chosen = QFileDialog::getExistingDirectory(parent, title_, folder_);
  if (chosen.isEmpty()) return false;
  folder_ = chosen;
  return true;
}

bool CKvShell::BrowseForComputer(QWidget* parent) {
  ComputerPicker picker(title_, KnownComputers(), parent);
  // accept() also comes from a double click, past the OK button, so an empty name is tested for
  // here too.
  if (picker.exec() != QDialog::Accepted || picker.Computer().isEmpty()) return false;
  computer_ = picker.Computer();
  return true;
}

// An address followed by "alpha Alpha beta # gamma" yields alpha and beta: the comment is cut
// first, and repeats are compared without case, the first spelling staying.
QStringList HostsFileNames(const QString& text) {
  QStringList names;
  for (QString line : text.split('\n')) {
    const qsizetype hash = line.indexOf('#');
    if (hash >= 0) line.truncate(hash);
    // simplified() also turns tabs and a carriage return into single spaces or drops them at the
    // ends.
    const QStringList fields = line.simplified().split(' ', Qt::SkipEmptyParts);
    if (fields.size() < 2) continue;
    if (!IsMachineAddress(fields[0])) continue;
    for (qsizetype i = 1; i < fields.size(); ++i) {
      if (!names.contains(fields[i], Qt::CaseInsensitive)) names << fields[i];
    }
  }
  return names;
}

QStringList KnownComputers() {
  QStringList names;
  const QString self = ThisMachine();
  if (!self.isEmpty()) names << self;
  QFile hosts("/etc/hosts");
  if (hosts.open(QIODevice::ReadOnly)) {
    for (const QString& name : HostsFileNames(QString::fromUtf8(hosts.readAll()))) {
      // HostsFileNames removes repeats within the file; this test removes one that matches this
      // machine's name.
      if (!names.contains(name, Qt::CaseInsensitive)) names << name;
    }
  }
  return names;
}

ComputerPicker::ComputerPicker(const QString& title, const QStringList& computers, QWidget* parent)
    : QDialog(parent),
      model_(new QStringListModel(computers, this)),
      list_(new QListView(this)),
      name_(new QLineEdit(this)) {
  setWindowTitle(title);
  setObjectName("computerPicker");
  list_->setObjectName("computerList");
  // Set before selectionModel() is used below, because setModel gives the view a new selection
  // model.
  list_->setModel(model_);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setAccessibleName("Computers");
  name_->setObjectName("computerEdit");
  name_->setAccessibleName("Computer name");
  auto* label = new QLabel("&Computer:", this);
  label->setBuddy(name_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* known = new QLabel("&Machines known to this computer:", this);
  known->setBuddy(list_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(known);
  layout->addWidget(list_);
  layout->addWidget(label);
  layout->addWidget(name_);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The selection, not the current row: the list takes a current row by
  // itself when it gets the focus, which must not overwrite a typed name.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QModelIndexList chosen = list_->selectionModel()->selectedIndexes();
    // An emptied selection leaves the field alone.
    if (!chosen.isEmpty()) name_->setText(chosen.front().data().toString());
  });
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) accept();
  });
  connect(name_, &QLineEdit::textChanged, this,
          [ok](const QString& text) { ok->setEnabled(!text.trimmed().isEmpty()); });
  resize(320, 360);
}

QString ComputerPicker::Computer() const { return name_->text().trimmed(); }

}  // namespace kv
