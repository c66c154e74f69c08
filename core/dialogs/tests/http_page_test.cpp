// The HTTP check's Settings page.
#include "core/dialogs/check_pages/http/http_proto_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>

#include "core/dialogs/tests/settings_page_fixture.h"
#include "core/model/check_data.h"
#include "ui_http_proto_dialog.h"

namespace settings_page_test {

using HttpPage = SettingsPageTest;

// The port changes only if it is the usual one of the scheme being left: ticking turns 80 into
// 443, unticking turns 443 into 80. Blanks around the number are ignored, so " 80 " moves too,
// while 8080 stays, as does a port that already suits the new scheme.
TEST_F(HttpPage, TheSchemeBoxMovesOnlyTheOtherSchemesUsualPort) {
  struct Case {
    const char* port;
    bool storedHttps;  // the box's state before the click
    const char* after;
  } cases[] = {
      {"80", false, "443"}, {" 80 ", false, "443"}, {"8080", false, "8080"}, {"443", false, "443"},
      {"443", true, "80"},  {"8443", true, "8443"}, {"80", true, "80"},
  };
  for (const Case& c : cases) {
    _data::HttpData target;
    target.put_IsHTTPS4381(c.storedHttps);
    // The stored port matches the stored scheme, so the check after loading would notice a port
    // moved by merely setting the box.
    target.put_HTTPPort4152(c.storedHttps ? 443 : 80);
    auto& page = Make<CHttpProtoDialog>(otHttp, target);
    auto& ui = page.Form();
    EXPECT_EQ(c.storedHttps ? "443" : "80", ui.portEdit->text()) << "loading moves no port";
    ui.portEdit->setText(c.port);
    // The click toggles the box: it ticks it where storedHttps is false and unticks it where it is
    // true.
    QTest::mouseClick(ui.httpsCheck, Qt::LeftButton);
    EXPECT_EQ(c.after, ui.portEdit->text()) << c.port << (c.storedHttps ? " unticked" : " ticked");
  }
}

TEST_F(HttpPage, LoginAndProxyFieldsFollowTheirBoxes) {
  _data::HttpData target;
  // The data is left at its defaults, with neither login nor proxy in use, so both sets of fields
  // start disabled.
  auto& page = Make<CHttpProtoDialog>(otHttp, target);
  auto& ui = page.Form();
  QWidget* login[] = {ui.userEdit, ui.passwordEdit};
  QWidget* proxy[] = {ui.proxyAddressCombo, ui.proxyPortEdit, ui.proxyUserEdit, ui.proxyPassEdit};
  for (QWidget* field : login) EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
  for (QWidget* field : proxy) EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
  // The two boxes work independently: this one enables the four proxy fields and must leave the
  // login fields as they are.
  QTest::mouseClick(ui.proxyCheck, Qt::LeftButton);
  for (QWidget* field : login) EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
  for (QWidget* field : proxy) EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
  QTest::mouseClick(ui.securedCheck, Qt::LeftButton);
  for (QWidget* field : login) EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
}

TEST_F(HttpPage, ValuesAreStoredOrRefused) {
  // A URL without a leading slash gets one, so "a/b" is stored as "/a/b", while "/status?full" is
  // kept as it is.
  struct Case {
    const char* url;
    const char* proxyAddress;  // null: proxy not used
    const char* proxyPort;
    QString refusal;  // empty: stored
    const char* storedUrl;
  } cases[] = {
      {"index.html", nullptr, nullptr, {}, "/index.html"},
      {"/status?full", nullptr, nullptr, {}, "/status?full"},
      // A proxy that asks for no login is stored without a user.
      {"a/b", "proxy.example.org", "3128", {}, "/a/b"},
      {"", nullptr, nullptr, "String value is not allowed to be empty!", nullptr},
      {"/", "proxy.example.org", "70000", "Enter a value between 1 and 65535.", nullptr},
  };
  for (const Case& c : cases) {
    _data::HttpData target;
    target.put_URL4151("/old");
    // Copied before the page is made, so a refusal can be checked against the whole of the data
    // and not just the field that was refused.
    const _data::HttpData before = target;
    auto& page = Make<CHttpProtoDialog>(otHttp, target);
    auto& ui = page.Form();
    Retype(ui.urlCombo, c.url);
    if (c.proxyAddress != nullptr) {
      // Must come before the typing: the address and port fields are disabled until the box is
      // ticked.
      QTest::mouseClick(ui.proxyCheck, Qt::LeftButton);
      Retype(ui.proxyAddressCombo, c.proxyAddress);
      Retype(ui.proxyPortEdit, c.proxyPort);
    }
    // Ok() gives the text of the refusal, or an empty string if the page was accepted.
    EXPECT_EQ(c.refusal, Ok()) << c.url;
    if (!c.refusal.isEmpty()) {
      EXPECT_TRUE(target.IsEqual(before, {})) << c.url << ": a refusal stores nothing";
      continue;
    }
    EXPECT_EQ(c.storedUrl, target.get_URL4151()) << c.url;
    EXPECT_EQ(c.proxyAddress != nullptr, target.get_UseProxy4153());
    // The cases share one history with the newest entry first, so only the part up to the first
    // line feed belongs to this case.
    EXPECT_EQ(c.storedUrl, History("HTTP Check URL").substr(0, History("HTTP Check URL").find('\n')));
    if (c.proxyAddress == nullptr) continue;
    EXPECT_EQ(c.proxyAddress, target.get_ProxyAddress4156());
    EXPECT_EQ(std::stoi(c.proxyPort), target.get_ProxyPort4157());
    EXPECT_EQ("", target.get_ProxyUser4154());
    // Compared whole, because only one case gets as far as storing a proxy address. A further one
    // with another address would need the same cut as the URL.
    EXPECT_EQ(c.proxyAddress, History("HTTP Check Proxy Address"));
  }
}

TEST_F(HttpPage, TheProxyAddressIsSuggestedFromItsHistory) {
  // Written before the page is made, so that its combo has entries to suggest. "cac" begins only
  // the second of them.
  cfg::GetCfgr("Application").WriteStr("History", "HTTP Check Proxy Address", "proxy.example.org\ncache.local");
  _data::HttpData target;
  auto& page = Make<CHttpProtoDialog>(otHttp, target);
  auto& ui = page.Form();
  QTest::mouseClick(ui.proxyCheck, Qt::LeftButton);
  Retype(ui.proxyAddressCombo, "cac");
  EXPECT_EQ("cache.local", ui.proxyAddressCombo->completer()->currentCompletion());
  EXPECT_EQ("cac", ui.proxyAddressCombo->currentText()) << "a suggestion is not typed for the user";
}

// With the URL's suggestions open, Alt+O goes to the port (its mnemonic)
// and what is typed then lands there; the URL keeps what was typed in it.
TEST_F(HttpPage, UrlSuggestionsLetAMnemonicThrough) {
  // Both entries begin with "/in", so typing that leaves the list of suggestions with something to
  // show.
  cfg::GetCfgr("Application").WriteStr("History", "HTTP Check URL", "/index.html\n/info.html");
  _data::HttpData target;
  auto& page = Make<CHttpProtoDialog>(otHttp, target);
  auto& ui = page.Form();
  window_.show();
  window_.activateWindow();
  // Keyboard focus and mnemonics need an active window, so the test stops here if it cannot get
  // one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  QTest::mouseClick(ui.urlCombo->lineEdit(), Qt::LeftButton);
  ui.urlCombo->lineEdit()->selectAll();
  // With a null target QTest sends the key to an open popup, or else to the widget with the focus,
  // as real typing would go. Naming the line edit would bypass the suggestions and test nothing.
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Delete);
  QTest::keyClicks(static_cast<QWidget*>(nullptr), "/in");
  ASSERT_TRUE(ui.urlCombo->completer()->popup()->isVisible()) << "the scene: suggestions open";
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_O, Qt::AltModifier);
  // Selects the loaded port so that the digits replace it; this does not move the focus.
  ui.portEdit->selectAll();
  // Again sent without a target: had the popup swallowed Alt+O, the digits would not reach the
  // port and the checks below would fail.
  QTest::keyClicks(static_cast<QWidget*>(nullptr), "8080");
  EXPECT_EQ("/in", ui.urlCombo->currentText());
  EXPECT_EQ("8080", ui.portEdit->text());
  EXPECT_EQ(QString(), Ok());
  EXPECT_EQ("/in", target.get_URL4151());
  EXPECT_EQ(8080, target.get_HTTPPort4152());
}

}  // namespace settings_page_test
