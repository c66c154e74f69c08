// The disk-space check's Settings page: values stored or refused, the
// mount table it offers as this computer's shares (/proc), and the share
// browse's answers to an empty or another computer's host.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTreeView>

#include "core/dialogs/check_options/settings_pages.h"
#include "core/dialogs/check_pages/disk_space/disk_space_proto_dialog.h"
#include "core/dialogs/check_pages/disk_space/list_mount_dialog.h"
#include "core/dialogs/tests/check_page_test_support.h"
#include "core/model/check_data.h"
#include "ui_disk_space_proto_dialog.h"

namespace disk_space_page_test {

using check_page_test::WhenShown;

TEST(MountPoints, PseudoFileSystemsLeftOutEscapesDecodedLastMountWins) {
  // The table has the layout of /proc/mounts: device, path, type, then options. sysfs, proc and
  // cgroup2 are dropped while tmpfs stays. "\040" is octal for 32, a space. /srv is mounted twice
  // and the later mount covers the earlier one, so xfs remains. The last line has a single field
  // and is skipped.
  const QByteArray table =
      "sysfs /sys sysfs rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sda1 / ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n"
      "/dev/sdc1 /srv ext4 rw 0 0\n"
      "/dev/sdd1 /srv xfs rw 0 0\n"
      "broken\n";
  QStringList seen;
  for (const auto& mount : tesselui::ParseMounts(table)) seen << mount.path + "|" + mount.device + "|" + mount.type;
  EXPECT_EQ(
      QStringList({"/|/dev/sda1|ext4", "/run|tmpfs|tmpfs", "/media/My Disk|/dev/sdb1|vfat", "/srv|/dev/sdd1|xfs"}),
      seen);

  // This reads the real mounts of the machine running the test, so it checks only paths whose
  // presence or absence does not depend on its disks.
  QStringList local;
  for (const auto& mount : tesselui::LocalMountPoints()) local << mount.path;
  EXPECT_TRUE(local.contains("/"));
  EXPECT_FALSE(local.contains("/proc"));
  EXPECT_FALSE(local.contains("/sys"));
}

class DiskSpacePage : public check_page_test::PageTest {
 protected:
  // These are the values a new page shows. The browse tests rely on "/var" to tell whether the
  // resource was replaced.
  DiskSpacePage() {
    target_.put_Address4120("localhost");
    target_.put_ResourceName4164("/var");
    target_.put_SizeLow4165(10);
  }
  // Builds the page through the type's registration, not its constructor, so a missing
  // registration fails here. Each call destroys the page of the call before, so a pointer returned
  // earlier must not be used again.
  CDiskSpaceProtoDialog* Make() {
    page_.reset(
        dynamic_cast<CDiskSpaceProtoDialog*>(tesselui::MakeSettingsPage(otDiskSpace, {&target_, &target_}).release()));
    EXPECT_NE(nullptr, page_) << "the disk-space type registers its page";
    EXPECT_TRUE(page_->Create(&window_));
    return page_.get();
  }
  DiskSpaceProto& target_ = NewCheck<DiskSpaceProto>(otDiskSpace);
  // As a member of the derived fixture it is destroyed before the base's window, so the page
  // leaves its parent window before that window goes.
  std::unique_ptr<CDiskSpaceProtoDialog> page_;
};

TEST_F(DiskSpacePage, ValuesStoredOrRefused) {
  struct Case {
    const char* resource;
    const char* size;
    int unit;
    std::string message;
    double stored;
  };
  // An empty message means the page agrees, and only then is the stored number compared. Spaces
  // around a number and a leading plus are accepted; 1e999 is beyond the range of a double, whose
  // largest value is about 1.8e308, and is refused like text.
  const Case cases[] = {
      {"/home", "12.5", 2, "", 12.5},
      {"/home", " 7 ", 4, "", 7},
      {"/home", "+3", 3, "", 3},
      {"", "1", 1, "String value is not allowed to be empty!", 0},
      {"/home", "", 1, "Enter a number.", 0},
      {"/home", "ten", 1, "Enter a number.", 0},
      {"/home", "1e999", 1, "Enter a number.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + " " + c.size);
    // An accepted case writes into the shared target, so the starting values are put back before
    // the next page is built from it.
    target_.put_ResourceName4164("/var");
    target_.put_SizeLow4165(10);
    CDiskSpaceProtoDialog* page = Make();
    EXPECT_EQ("/var", page->Form().resourceCombo->currentText());
    EXPECT_EQ("10", page->Form().sizeEdit->text());
    page->Form().resourceCombo->setEditText(c.resource);
    page->Form().sizeEdit->setText(c.size);
    page->Form().sizeTypeCombo->setCurrentIndex(c.unit);
    page->Form().failConditionCombo->setCurrentIndex(1);
    EXPECT_EQ(c.message, Ok(*page));
    // A refused page is not written back, so there is nothing to compare in the target.
    if (!c.message.empty()) continue;
    page->WriteBack();
    EXPECT_EQ(c.resource, target_.get_ResourceName4164());
    EXPECT_DOUBLE_EQ(c.stored, target_.get_SizeLow4165());
    // The unit is stored as the index of the drop-down entry.
    EXPECT_EQ(c.unit, target_.get_SizeType4316());
    EXPECT_EQ(1, target_.get_FailCondition4167());
    EXPECT_EQ("localhost", target_.get_Address4120());
  }
}

TEST_F(DiskSpacePage, ShareBrowseListsThisComputersFileSystems) {
  auto* page = InArray(std::make_unique<CDiskSpaceProtoDialog>(&target_), "localhost");
  QStringList listed;
  QString computer;
  // The handler has to be in place before BrowseShare opens the dialog, because it is what picks a
  // row and closes it.
  WhenShown<CListMountDialog>([&](CListMountDialog& dialog) {
    for (int row = 0; row < dialog.Model()->rowCount(); ++row) listed << dialog.Model()->item(row, 0)->text();
    computer = dialog.findChild<QComboBox*>("computerCombo")->currentText();
    EXPECT_FALSE(dialog.findChild<QComboBox*>("computerCombo")->isEnabled());
    const auto found = dialog.Model()->findItems("/");
    // Accepting with "/" as the current row is what carries that path into the page's resource
    // field.
    dialog.findChild<QTreeView*>("mountList")->setCurrentIndex(found.value(0)->index());
    dialog.accept();
  });
  page->BrowseShare();
  EXPECT_TRUE(listed.contains("/"));
  EXPECT_FALSE(listed.contains("/proc"));
  EXPECT_EQ("localhost", computer);
  EXPECT_EQ("/", page->Form().resourceCombo->currentText());
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(DiskSpacePage, ShareBrowseWithoutAHostOrForAnotherComputer) {
  // A host of blanks only counts as no host at all.
  auto* page = InArray(std::make_unique<CDiskSpaceProtoDialog>(&target_), "   ");
  window_.show();
  page->BrowseShare();
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ("Host name is not specified", boxes_.Shown()[0].text);
  EXPECT_EQ("Can't list shared resources", boxes_.Shown()[0].caption);
  // The mask keeps the icon bits of the style, so the choice of buttons does not matter here.
  EXPECT_EQ(kv::kMbIconStop, boxes_.Shown()[0].style & 0xF0);
  // The refusal also moves the user to the General page, index 0, where the host is entered.
  EXPECT_EQ(0, array_.GetSelected()) << "the General page is shown";
  EXPECT_TRUE(general_->isVisible());
  EXPECT_FALSE(page->isVisible());

  general_->host->setEditText("faraway.example.org");
  // Goes back to the settings page, which the first refusal had left, before browsing again.
  array_.Select(1);
  page->BrowseShare();
  ASSERT_EQ(2u, boxes_.Shown().size());
  EXPECT_EQ("Only the file systems of this computer can be listed; faraway.example.org is another computer.",
            boxes_.Shown()[1].text);
  // Neither refusal may touch the resource already entered.
  EXPECT_EQ("/var", page->Form().resourceCombo->currentText());
}

}  // namespace disk_space_page_test
