// The Settings pages of the database, disk-space, event-log and
// external-program checks, and the choosers they open, with sample values.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

#include "core/dialogs/check_pages/database/choose_database_dialog.h"
#include "core/dialogs/check_pages/database/db_proto_dialog.h"
#include "core/dialogs/check_pages/disk_space/disk_space_proto_dialog.h"
#include "core/dialogs/check_pages/disk_space/list_mount_dialog.h"
#include "core/dialogs/check_pages/event_log/choose_event_log_item_dialog.h"
#include "core/dialogs/check_pages/event_log/event_log_proto_dialog.h"
#include "core/dialogs/check_pages/external/external_proto_dialog.h"
#include "core/model/check_data.h"
#include "core/model/configurator.h"
#include "tests/support/temporary_hives.h"
#include "tools/screenshots/shots.h"
#include "ui_choose_event_log_item_dialog.h"

namespace {

// Private settings: the history boxes read theirs.
void PrivateSettings() {
  // Static, so the hives last until the program ends, and declared before rooted so that they
  // exist when the settings root is set.
  static support_test::TemporaryHives hives;
  // A static initialiser runs once, so repeated calls from several pictures set the root a single
  // time.
  static const bool rooted = [] {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    return true;
  }();
  (void)rooted;
}

// A page made over bag, which goes with the picture.
template <class Page, class Bag>
std::unique_ptr<QWidget> Framed(std::unique_ptr<Bag> bag) {
  // Must come before the page is made, as the page's history boxes read the settings.
  PrivateSettings();
  auto page = std::make_unique<Page>(bag.get());
  // The page holds a plain pointer to the bag. Moving the unique pointer changes the owner but not
  // the address, so the page's pointer stays good while the picture keeps the bag.
  return shots::PageWindow(std::move(page), std::move(bag));
}

}  // namespace

CORVANE_SHOT(check_page_database) {
  auto bag = std::make_unique<_data::DbData>();
  bag->put_Engine4300(1);
  bag->put_DatabaseName4301("inventory");
  bag->put_DBLoginName4302("monitor");
  bag->put_DBPassword4303("secret");
  bag->put_RunSQLScript4305(true);
  // The script's lines are parted by CR LF, not by a bare LF.
  bag->put_SQLScript4306("SELECT COUNT(*)\r\nFROM orders\r\nWHERE state = 'open'");
  bag->put_CheckType4307(1);
  // The expected result is passed as text, even though this sample's query yields a count.
  bag->put_DBResult4308("500");
  return Framed<CDbProtoDialog>(std::move(bag));
}

CORVANE_SHOT(check_page_disk_space) {
  auto bag = std::make_unique<_data::DiskSpaceData>();
  bag->put_ResourceName4164("/var/lib/postgresql");
  // The amount may have a fraction; the number in the next call is stored apart from it.
  bag->put_SizeLow4165(2.5);
  bag->put_SizeType4316(3);
  return Framed<CDiskSpaceProtoDialog>(std::move(bag));
}

CORVANE_SHOT(check_page_event_log) {
  auto bag = std::make_unique<_data::EventLogData>();
  bag->put_FileName4335("System");
  bag->put_UseEventSource4338(true);
  bag->put_EventSrc4339("smartd");
  bag->put_UseEventDescription4342(true);
  bag->put_EventDescription4343("(failed|FAILING_NOW)");
  bag->put_DescriptionSearchType4344(2);
  // Three of the type flags are switched off. The others are not touched and keep the values a new
  // EventLogData starts with.
  bag->put_TypeInfo4346(0);
  bag->put_TypeSucess4351(0);
  bag->put_TypeAuditSuccess4349(0);
  return Framed<CEventLogProtoDialog>(std::move(bag));
}

CORVANE_SHOT(check_page_external) {
  auto bag = std::make_unique<_data::ExternalData>();
  // The program and its arguments go into one string.
  bag->put_Command4206("/usr/local/lib/monitor/check_backup.sh --max-age 26h");
  bag->put_UseStartupDir4205(true);
  bag->put_Directory4207("/srv/backup");
  bag->put_CheckType4210(3);
  bag->put_ErrorLevel4209(0);
  bag->put_HideConsole4211(1);
  return Framed<CExternalProtoDialog>(std::move(bag));
}

// The rows are put straight into the dialog's model, so the picture shows the same sources
// whatever the computer has installed.
CORVANE_SHOT(choose_database_odbc) {
  auto dialog = std::make_unique<CChooseDatabaseDialog>(0, QString(), false, QString(), QString());
  const std::pair<const char*, const char*> sources[] = {
      {"inventory", "SQLite3"}, {"orders", "PostgreSQL Unicode"}, {"reports", "PostgreSQL ANSI"}};
  for (const auto& [name, driver] : sources) {
    // The model takes ownership of the items in an appended row, so they are created with plain
    // new and not deleted here. The order of the items is the order of the columns.
    dialog->Model()->appendRow({new QStandardItem(name), new QStandardItem(driver)});
  }
  // Rows count from 0, so row 1 is "orders". The index is valid only once the rows are in, and the
  // tree is found by an object name that must match the dialog's.
  dialog->findChild<QTreeView*>("databaseList")->setCurrentIndex(dialog->Model()->index(1, 0));
  return dialog;
}

CORVANE_SHOT(choose_database_sql_server) {
  auto dialog = std::make_unique<CChooseDatabaseDialog>(1, "db.example.org", false, "sa", "secret");
  // Four texts to a row, one for each column filled below; the array's fixed width keeps the rows
  // the same length.
  const char* const rows[][4] = {
      {"inventory", "sa", "2023-03-14 09:12:40", "D:\\Data\\inventory.mdf"},
      {"master", "sa", "2003-04-08 09:13:36", "C:\\Program Files\\Microsoft SQL Server\\MSSQL\\DATA\\master.mdf"},
      {"orders", "shop", "2024-01-02 17:45:03", "D:\\Data\\orders.mdf"},
      {"tempdb", "sa", "2024-06-01 06:00:12", "C:\\Program Files\\Microsoft SQL Server\\MSSQL\\DATA\\tempdb.mdf"},
  };
  for (const auto& row : rows) {
    dialog->Model()->appendRow(
        {new QStandardItem(row[0]), new QStandardItem(row[1]), new QStandardItem(row[2]), new QStandardItem(row[3])});
  }
  auto* list = dialog->findChild<QTreeView*>("databaseList");
  // Widths are fitted after the rows are added, because fitting measures the contents present at
  // the time.
  for (int column = 0; column < 4; ++column) list->resizeColumnToContents(column);
  // Row 2, counted from 0, is again "orders"; inserting a sample above it would move the
  // selection.
  list->setCurrentIndex(dialog->Model()->index(2, 0));
  dialog->resize(760, 300);
  return dialog;
}

CORVANE_SHOT(list_mount) {
  // Each entry gives the mount point, the device or source, and the file system type. The samples
  // mix local disks, a memory file system and a network share.
  const std::vector<tesselui::MountPoint> mounts = {{"/", "/dev/nvme0n1p2", "ext4"},
                                                    {"/boot/efi", "/dev/nvme0n1p1", "vfat"},
                                                    {"/home", "/dev/mapper/vg0-home", "ext4"},
                                                    {"/run", "tmpfs", "tmpfs"},
                                                    {"/srv/backup", "nas:/export/backup", "nfs4"}};
  // The last argument equals the mount point of the third entry, so it names a row that is really
  // in the list.
  return std::make_unique<CListMountDialog>("localhost", mounts, "/home");
}

CORVANE_SHOT(choose_event_log_item) {
  auto dialog = std::make_unique<CChooseEventLogItemDialog>(QString(), "System");
  // A flat row for the table below. EventLogEntry keeps its numbers in a nested record and its
  // texts beside it, so the loop copies the fields across one by one.
  struct Sample {
    uint16_t type;
    uint32_t time;
    const char* source;
    uint16_t category;
    uint32_t id;
    const char* text;
  };
  // The first number is the Windows event type: 1 error, 2 warning, 4 information, 8 audit
  // success, 16 audit failure. The six rows show all five, with information twice. The second is a
  // time in seconds since 1970, rising down the table.
  const Sample samples[] = {
      {4, 1718000000, "systemd", 0, 0, "Started Daily apt upgrade and clean activities."},
      {2, 1718000360, "smartd", 0, 0, "Device: /dev/sda [SAT], 8 Currently unreadable (pending) sectors"},
      {1, 1718000725, "kernel", 3, 0, "EXT4-fs error (device sda1): ext4_find_entry: reading directory lblock 0"},
      {8, 1718001000, "sshd", 0, 0, "Accepted publickey for backup from 192.0.2.10 port 50122 ssh2"},
      {16, 1718001300, "sudo", 0, 0, "pam_unix(sudo:auth): authentication failure; logname=guest"},
      {4, 1718001500, "corvane", 2, 1001, "Check \"Public web site\" passed"},
  };
  std::vector<tesselui::EventLogEntry> entries;
  uint32_t number = 1;
  for (const Sample& s : samples) {
    tesselui::EventLogEntry entry;
    // Record numbers start at 1 and follow the table's order, so the six samples get 1 to 6.
    entry.record.RecordNumber = number++;
    entry.record.EventType = s.type;
    entry.record.TimeGenerated = s.time;
    entry.record.EventCategory = s.category;
    entry.record.EventID = s.id;
    entry.source = s.source;
    entry.description = s.text;
    entries.push_back(entry);
  }
  // The entries are moved into the model before the columns are fitted and a row is selected, as
  // both steps need rows to work on.
  dialog->Model().SetEntries(std::move(entries));
  dialog->Form().recordList->resizeColumnsToContents();
  // Rows count from 0 while record numbers count from 1, so this selects record 2, the smartd
  // warning.
  dialog->Form().recordList->selectRow(1);
  return dialog;
}
