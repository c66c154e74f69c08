// Folder and computer choosers. Each answers true when the user chose
// something; the choice is then read from the object.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QListView;
class QStringListModel;

namespace kv {

class CKvShell {
 public:
  explicit CKvShell(const QString& title) : title_(title) {}

  // The folder the browser starts in; afterwards, the folder chosen.
  void SetFolder(const QString& folder) { folder_ = folder; }
  const QString& GetFolder() const { return folder_; }
  const QString& GetComputer() const { return computer_; }

  bool BrowseForFolder(QWidget* parent);
  bool BrowseForComputer(QWidget* parent);

 private:
  QString title_;
  QString folder_;
  QString computer_;
};

// The machines the computer picker offers: this machine's name and the
// names of /etc/hosts, without multicast entries and without repeats.
QStringList KnownComputers();
// The host names of a hosts file's text, in order, without repeats; lines
// on multicast or unparsable addresses are left out.
QStringList HostsFileNames(const QString& text);

// A small dialog: the known machines in a list and a field for a name that
// is not in it.
class ComputerPicker : public QDialog {
  Q_OBJECT
 public:
  ComputerPicker(const QString& title, const QStringList& computers, QWidget* parent = nullptr);
  QString Computer() const;

 private:
  QStringListModel* model_;
  QListView* list_;
  QLineEdit* name_;
};

}  // namespace kv
