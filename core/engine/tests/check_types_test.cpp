// What the twelve check types show: names, short descriptions, links and
// popup actions; and how the ping check judges an echo answer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/engine/ping_check.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "core/model/tests/item_test_support.h"
#include "tests/support/error_text.h"
#include "tests/support/temporary_hives.h"

namespace {

using support_test::ErrorText;

class CheckTypes : public ::testing::Test {
 protected:
  template <class T>
  T* Make(ObjectType type) {
    // T must be the class made for this type: a mismatch makes the cast null, and the callers use
    // the pointer without a check.
    return dynamic_cast<T*>(manager.GetProto(manager.NewItem(kRootGroupId, type)));
  }

  // Declared before the manager, so the hives are in place when it is built and are still there
  // while it is destroyed.
  support_test::TemporaryHives hives;
  GlobalManager manager;
};

// Each row sets up one check and reads one of its texts.
TEST_F(CheckTypes, NamesAndShortDescriptions) {
  struct Case {
    const char* what;
    // A function rather than a finished string: the check is made and read only when the loop
    // reaches the row, after the environment variable has been set.
    std::function<std::string()> text;
    const char* expected;
  };
  auto ping = [&](int type) {
    auto* c = Make<PingProto>(otPing);
    c->put_Address4120("router");
    c->put_PingType4131(static_cast<uint8_t>(type));
    return c;
  };
  // The number is set in every case. With an empty name the text falls back to it, as "PORT
  // [8080]"; with a name the text shows the name, and a separate row proves that the number is
  // still stored.
  auto port = [&](const char* name) {
    auto* c = Make<PortProto>(otPort);
    c->put_Port4141(8080);
    c->put_PortName4141(name);
    return c;
  };
  // No port is set, so the ":21" in the expected texts is what a new FTP check starts with. The
  // user name is set in both cases but shows only when secured: "files:21" against "joe@files:21".
  auto ftp = [&](bool secured) {
    auto* c = Make<FtpProto>(otFtp);
    c->put_Address4120("files");
    c->put_FTPSecured4143(secured);
    c->put_FTPUserName4144("joe");
    return c;
  };
  // One flag drives both the scheme and the logon, so the rows cover plain HTTP without a user and
  // HTTPS with one. "ann" is stored either way and must stay out of the plain text.
  auto http = [&](bool https) {
    auto* c = Make<HttpProto>(otHttp);
    c->put_Address4120("web");
    c->put_HTTPPort4152(8443);
    c->put_IsHTTPS4381(https);
    c->put_Secured4148(https);
    c->put_HTTPUserName4149("ann");
    return c;
  };
  // Condition 0 reads "not less" and 1 "not more"; unit 3 reads "GB" and 4 "%". The address is
  // always set, but only a bare share name uses it: "data" becomes "\\filer\data\", while "C:\"
  // and "/var" are already full paths and stay as they are.
  auto disk = [&](const char* resource, uint8_t fail, double size, uint8_t unit) {
    auto* c = Make<DiskSpaceProto>(otDiskSpace);
    c->put_Address4120("filer");
    c->put_ResourceName4164(resource);
    c->put_FailCondition4167(fail);
    c->put_SizeLow4165(size);
    c->put_SizeType4316(unit);
    return c;
  };
  // Engine 0 gives the prefix "ODBC" and 1 "MSSQL". A value without a name, such as 3, leaves the
  // prefix empty but keeps the colon, hence ":sales".
  auto db = [&](uint8_t engine) {
    auto* c = Make<DbProto>(otDatabase);
    c->put_DatabaseName4301("sales");
    c->put_Engine4300(engine);
    return c;
  };
  // Name and ID are both stored each time; the last value picks what is shown: 0 the ID, 1 the
  // image, 2 both, joined by a semicolon.
  auto process = [&](uint8_t how) {
    auto* c = Make<ProcessProto>(otProcess);
    c->put_ProcessName4161("sshd");
    c->put_ProcessID4162(42);
    c->put_CheckUsing4163(how);
    return c;
  };
  // Of the six type flags two are on, so the text must list just "Error,Warning". Every flag is
  // set explicitly, so the result does not depend on what a new check starts with.
  auto events = [&] {
    auto* c = Make<EventLogProto>(otEventLog);
    c->put_FileName4335("Application");
    c->put_TypeError4345(1);
    c->put_TypeWarning4347(1);
    c->put_TypeInfo4346(0);
    c->put_TypeSucess4351(0);
    c->put_TypeAuditFail4348(0);
    c->put_TypeAuditSuccess4349(0);
    c->put_UseEventID4336(true);
    c->put_EventID4337(7);
    c->put_UseEventDescription4342(true);
    c->put_EventDescription4343("disk");
    c->put_DescriptionSearchType4344(9);
    return c;
  };

  // The rows hold references to the helper lambdas above, so the table must not outlive this
  // function.
  const Case cases[] = {
      {"ping type name", [&] { return ping(0)->GetTypeName(); }, "PING"},
      {"ping description", [&] { return ping(0)->GetShortDescription(); }, "router"},
      {"IP ping", [&] { return ping(0)->GetCheckTypeString(); }, "IP ping"},
      {"IPX ping", [&] { return ping(2)->GetCheckTypeString(); }, "IPX ping"},
      {"port by number", [&] { return port("")->GetCheckTypeString(); }, "PORT [8080]"},
      {"port by name", [&] { return port("http-alt")->GetShortDescription(); }, "http-alt"},
      {"port name keeps the number", [&] { return std::to_string(port("http-alt")->get_Port4141()); }, "8080"},
      {"FTP", [&] { return ftp(false)->GetShortDescription(); }, "files:21"},
      {"FTP with a user", [&] { return ftp(true)->GetShortDescription(); }, "joe@files:21"},
      {"HTTP", [&] { return http(false)->GetCheckTypeString(); }, "HTTP [web:8443]"},
      {"HTTPS with a user", [&] { return http(true)->GetCheckTypeString(); }, "HTTPS [ann@web:8443]"},
      {"share in percent", [&] { return disk("data", 0, 10, 4)->GetShortDescription(); },
       "\\\\filer\\data\\ not less 10%"},
      {"drive in GB", [&] { return disk("C:\\", 1, 1.5, 3)->GetShortDescription(); }, "C:\\ not more 1.5GB"},
      {"Linux path", [&] { return disk("/var", 0, 1, 3)->BuildDiskPath(); }, "/var"},
      {"ODBC", [&] { return db(0)->GetShortDescription(); }, "ODBC:sales"},
      {"SQL Server", [&] { return db(1)->GetShortDescription(); }, "MSSQL:sales"},
      {"unknown engine", [&] { return db(3)->GetShortDescription(); }, ":sales"},
      {"script", [&] { return Make<ScriptProto>(otScript)->GetShortDescription(); }, "JScript(func:Run)"},
      {"script address", [&] { return Make<ScriptProto>(otScript)->get_Address4120(); }, "localhost"},
      {"process by ID", [&] { return process(0)->GetShortDescription(); }, "ID:42"},
      {"process by image", [&] { return process(1)->GetShortDescription(); }, "image:sshd"},
      {"process by both", [&] { return process(2)->GetShortDescription(); }, "image:sshd;ID:42"},
      {"event log", [&] { return events()->GetShortDescription(); },
       "file:Application;type(s):Error,Warning;id:7;descr:disk[All phrases]"},
      {"service",
       [&] {
         auto* c = Make<NtServiceProto>(otNtService);
         c->put_ServiceName4159("cron");
         return c->GetShortDescription();
       },
       "cron"},
      {"external program with variables",
       [&] {
         // Two kinds of variable in one command: the first comes from the environment, "%h" from
         // the address set on the next line. Together they give "/opt/t/probe box".
         auto* c = Make<ExternalProto>(otExternal);
         c->put_Command4206("%CORVANE_TEST_TOOL%/probe %h");
         c->put_Address4120("box");
         return c->GetShortDescription();
       },
       "/opt/t/probe box"},
  };
  // Must come before the loop, since the external program's row expands the variable when it runs.
  setenv("CORVANE_TEST_TOOL", "/opt/t", 1);
  for (const Case& c : cases) EXPECT_EQ(c.text(), c.expected) << c.what;
  unsetenv("CORVANE_TEST_TOOL");
}

// Record is a plain function without captures, so the links it receives have to go to a global.
// The test clears it before use.
std::vector<std::string> g_opened;
void Record(const std::string& link) { g_opened.push_back(link); }

TEST_F(CheckTypes, LinksOfFtpAndHttp) {
  // From here until the old opener is put back, opened links land in g_opened, where they can be
  // compared.
  LinkOpener previous = SetLinkOpener(&Record);
  g_opened.clear();
  auto* ftp = Make<FtpProto>(otFtp);
  ftp->put_Address4120("files");
  const std::pair<const char*, const char*> paths[] = {
      {"pub/file", "ftp://files/pub/file"}, {"/pub", "ftp://files/pub"}, {"", "ftp://files"}};
  for (const auto& [path, link] : paths) {
    ftp->put_FTPFilePath4146(path);
    EXPECT_EQ(ftp->GetLink(), link);
  }
  std::vector<std::string> actions;
  ftp->GetPopupActions(actions);
  EXPECT_EQ(actions, std::vector<std::string>{"View link in browser"});

  auto* http = Make<HttpProto>(otHttp);
  http->put_Address4120("web");
  http->put_URL4151("/index.htm");
  http->put_IsHTTPS4381(true);
  // Action names match regardless of case, but only as a whole: "View link" opens nothing. Three
  // calls therefore leave two links, in call order.
  http->RunPopupAction("VIEW LINK IN BROWSER");
  http->RunPopupAction("View link");
  ftp->RunPopupAction("view link in browser");
  EXPECT_EQ(g_opened, (std::vector<std::string>{"https://web/index.htm", "ftp://files"}));
  SetLinkOpener(previous);
}

TEST(PingAnswer, IcmpMessagesNameTheFailure) {
  struct Case {
    bool replied;
    // ICMP type and code of the answer: 3 is destination unreachable, 11 time exceeded, 12 a
    // parameter problem, 5 a redirect and 8 an echo request.
    uint8_t type, code;
    const char* text;
  };
  // Codes without a text of their own fall back to the general one of their type: 3/13 gives
  // "Destination unreachable" and 11/2 "Time to live exceeded". Types that name no failure, such
  // as 5, end as a timeout even when something was received.
  const Case cases[] = {
      {true, 0, 0, "no error"},
      {false, 0, 0, "Request timed out"},
      {true, 3, 0, "Network unreachable"},
      {true, 3, 1, "Host unreachable"},
      {true, 3, 2, "Protocol unreachable"},
      {true, 3, 3, "Port unreachable"},
      {true, 3, 4, "Fragmentation needed and DF set"},
      {true, 3, 5, "Source route failed"},
      {true, 3, 13, "Destination unreachable"},
      {true, 11, 0, "Time to live exceeded in transit"},
      {true, 11, 1, "Fragment reassembly time exceeded"},
      {true, 11, 2, "Time to live exceeded"},
      {true, 12, 0, "Problem with option"},
      {true, 5, 0, "Request timed out"},
      // No reply at all, but an error came back: it names the failure.
      {false, 3, 3, "Port unreachable"},
      {false, 11, 0, "Time to live exceeded in transit"},
      {false, 8, 0, "Request timed out"},
  };
  for (const Case& c : cases) {
    // The casts make the trace show numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << int(c.type) << "/" << int(c.code) << " replied " << c.replied);
    EXPECT_EQ(ErrorText([&] { JudgeEchoAnswer(c.replied, c.type, c.code); }), c.text);
  }
}

}  // namespace
