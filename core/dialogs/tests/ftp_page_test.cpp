// The FTP check's Settings page.
#include "core/dialogs/check_pages/ftp/ftp_proto_dialog.h"

#include "core/dialogs/tests/settings_page_fixture.h"
#include "core/model/check_data.h"
#include "ui_ftp_proto_dialog.h"

namespace settings_page_test {

using FtpPage = SettingsPageTest;

// Only the path is set by the test, so port 21 and the user Anonymous are what the page shows for
// a fresh target. The box is off at first; each click on it turns both login fields over.
TEST_F(FtpPage, LoginFieldsFollowTheAuthorizationBox) {
  _data::FtpData target;
  target.put_FTPFilePath4146("/pub/readme");
  auto& page = Make<CFtpProtoDialog>(otFtp, target);
  auto& ui = page.Form();
  EXPECT_EQ("/pub/readme", ui.pathCombo->currentText());
  EXPECT_EQ("21", ui.portEdit->text());
  EXPECT_EQ("Anonymous", ui.userEdit->text()) << "filled although not in use";
  EXPECT_FALSE(ui.userEdit->isEnabled());
  EXPECT_FALSE(ui.passwordEdit->isEnabled());
  QTest::mouseClick(ui.securedCheck, Qt::LeftButton);
  EXPECT_TRUE(ui.userEdit->isEnabled());
  EXPECT_TRUE(ui.passwordEdit->isEnabled());
  QTest::mouseClick(ui.securedCheck, Qt::LeftButton);
  EXPECT_FALSE(ui.userEdit->isEnabled());
}

// Every row types into a new page over a new target, so no row depends on the one before. Refused
// rows have no stored values to compare.
TEST_F(FtpPage, ValuesAreStoredOrRefused) {
  struct Case {
    const char* path;
    const char* port;
    bool secured;
    const char* user;
    QString refusal;  // empty: stored
    const char* storedPath;
    int storedPort;
    const char* storedUser;
  } cases[] = {
      // Kept as typed: a relative path is the login folder's, another file
      // than the one from the server's root.
      {"pub/file.txt", "21", false, "", {}, "pub/file.txt", 21, "Anonymous"},
      {"/pub/file.txt", "2121", true, "ann", {}, "/pub/file.txt", 2121, "ann"},
      {"file", " 990 ", false, "ignored", {}, "file", 990, "Anonymous"},
      {"", "21", false, "", "String value is not allowed to be empty!", nullptr, 0, nullptr},
      {"/f", "0", false, "", "Enter a value between 1 and 65535.", nullptr, 0, nullptr},
      {"/f", "65536", false, "", "Enter a value between 1 and 65535.", nullptr, 0, nullptr},
      {"/f", "65535", false, "", {}, "/f", 65535, "Anonymous"},
      // The port field takes digits only, and says the port's own range.
      {"/f", "ftp", false, "", "Enter a whole number between 1 and 65535.", nullptr, 0, nullptr},
      {"/x", "-21", false, "", {}, "/x", 21, "Anonymous"},
  };
  for (const Case& c : cases) {
    _data::FtpData target;
    target.put_FTPFilePath4146("/old");
    // A full copy, compared later with no property left out, so a refusal that stored even one
    // field would be noticed.
    const _data::FtpData before = target;
    auto& page = Make<CFtpProtoDialog>(otFtp, target);
    auto& ui = page.Form();
    if (c.secured) QTest::mouseClick(ui.securedCheck, Qt::LeftButton);
    Retype(ui.pathCombo, c.path);
    // Typed key by key, so the field's filter takes part: " 990 " becomes 990, "-21" becomes 21,
    // and "ftp" leaves the field empty. "65536" passes the filter and is refused only by OK.
    Retype(ui.portEdit, c.port);
    for (const QChar typed : ui.portEdit->text()) EXPECT_TRUE(typed.isDigit()) << c.port;
    // setText also works on a locked field. That is how the row with the user "ignored" gets a
    // name in while the box is off, and Anonymous is still what is stored.
    if (*c.user != '\0') ui.userEdit->setText(c.user);
    // Read before OK, so that a refusal can be shown to leave the history alone.
    const std::string history = History("FTP Alert File");
    EXPECT_EQ(c.refusal, Ok()) << c.path << " " << c.port;
    if (!c.refusal.isEmpty()) {
      EXPECT_TRUE(target.IsEqual(before, {})) << c.path << " " << c.port << ": a refusal stores nothing";
      EXPECT_EQ(history, History("FTP Alert File"));
      // The stored columns are null in a refused row and must not reach the comparisons below.
      continue;
    }
    EXPECT_EQ(c.storedPath, target.get_FTPFilePath4146()) << c.path;
    EXPECT_EQ(c.storedPath, ui.pathCombo->currentText()) << c.path << ": the field shows what is stored";
    EXPECT_EQ(c.storedPort, target.get_FTPPort4147()) << c.port;
    EXPECT_EQ(c.secured, target.get_FTPSecured4143());
    EXPECT_EQ(c.storedUser, target.get_FTPUserName4144());
    // The newest path is the first line of the history. With a single entry find returns npos, and
    // substr then gives the whole text.
    EXPECT_EQ(c.storedPath, History("FTP Alert File").substr(0, History("FTP Alert File").find('\n')));
  }
}

}  // namespace settings_page_test
