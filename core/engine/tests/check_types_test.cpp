// What the twelve check types show: names, short descriptions, links and
// popup actions; and how the ping check judges an echo answer.
#include <gtest/gtest.h>

#include "core/engine/ping_check.h"
#include "core/model/check_types.h"
#include "core/model/global_manager.h"
#include "core/model/tests/item_test_support.h"

namespace {

using item_test::ErrorText;

class CheckTypes : public ::testing::Test {
 protected:
  template <class T>
  T* Make(ObjectType type) {
    return dynamic_cast<T*>(manager.GetProto(manager.NewItem(kRootGroupId, type)));
  }

  item_test::TemporaryHives hives;
  GlobalManager manager;
};

TEST_F(CheckTypes, NamesAndShortDescriptions) {
  auto* ping = Make<PingProto>(otPing);
  ping->put_Address4120("router");
  EXPECT_EQ(ping->GetTypeName(), "PING");
  EXPECT_EQ(ping->GetShortDescription(), "router");
  EXPECT_EQ(ping->GetCheckTypeString(), "IP ping");
  ping->put_PingType4131(2);
  EXPECT_EQ(ping->GetCheckTypeString(), "IPX ping");

  auto* port = Make<PortProto>(otPort);
  port->put_Port4141(8080);
  EXPECT_EQ(port->GetCheckTypeString(), "PORT [8080]");
  port->put_PortName4141("http-alt");  // shown instead; the number still counts
  EXPECT_EQ(port->GetShortDescription(), "http-alt");
  EXPECT_EQ(port->get_Port4141(), 8080);

  auto* ftp = Make<FtpProto>(otFtp);
  ftp->put_Address4120("files");
  EXPECT_EQ(ftp->GetShortDescription(), "files:21");
  ftp->put_FTPSecured4143(true);
  ftp->put_FTPUserName4144("joe");
  EXPECT_EQ(ftp->GetShortDescription(), "joe@files:21");

  auto* http = Make<HttpProto>(otHttp);
  http->put_Address4120("web");
  http->put_HTTPPort4152(8443);
  EXPECT_EQ(http->GetCheckTypeString(), "HTTP [web:8443]");
  http->put_IsHTTPS4381(true);
  http->put_Secured4148(true);
  http->put_HTTPUserName4149("ann");
  EXPECT_EQ(http->GetCheckTypeString(), "HTTPS [ann@web:8443]");

  auto* disk = Make<DiskSpaceProto>(otDiskSpace);
  disk->put_Address4120("filer");
  disk->put_ResourceName4164("data");
  disk->put_SizeLow4165(10);
  disk->put_SizeType4316(4);
  EXPECT_EQ(disk->GetShortDescription(), "\\\\filer\\data\\ not less 10%");
  disk->put_ResourceName4164("C:\\");
  disk->put_FailCondition4167(1);
  disk->put_SizeLow4165(1.5);
  disk->put_SizeType4316(3);
  EXPECT_EQ(disk->GetShortDescription(), "C:\\ not more 1.5GB");
  disk->put_ResourceName4164("/var");
  EXPECT_EQ(disk->BuildDiskPath(), "/var");

  auto* db = Make<DbProto>(otDatabase);
  db->put_DatabaseName4301("sales");
  EXPECT_EQ(db->GetShortDescription(), "ODBC:sales");
  db->put_Engine4300(1);
  EXPECT_EQ(db->GetShortDescription(), "MSSQL:sales");
  db->put_Engine4300(3);
  EXPECT_EQ(db->GetShortDescription(), ":sales");

  auto* script = Make<ScriptProto>(otScript);
  EXPECT_EQ(script->GetShortDescription(), "JScript(func:Run)");
  EXPECT_EQ(script->get_Address4120(), "localhost");

  auto* process = Make<ProcessProto>(otProcess);
  process->put_ProcessName4161("sshd");
  process->put_ProcessID4162(42);
  const std::pair<uint8_t, const char*> using_[] = {{0, "ID:42"}, {1, "image:sshd"}, {2, "image:sshd;ID:42"}};
  for (const auto& [how, text] : using_) {
    process->put_CheckUsing4163(how);
    EXPECT_EQ(process->GetShortDescription(), text);
  }

  auto* events = Make<EventLogProto>(otEventLog);
  events->put_FileName4335("Application");
  events->put_TypeError4345(1);
  events->put_TypeWarning4347(1);
  events->put_TypeInfo4346(0);
  events->put_TypeSucess4351(0);
  events->put_TypeAuditFail4348(0);
  events->put_TypeAuditSuccess4349(0);
  events->put_UseEventID4336(true);
  events->put_EventID4337(7);
  events->put_UseEventDescription4342(true);
  events->put_EventDescription4343("disk");
  events->put_DescriptionSearchType4344(9);
  EXPECT_EQ(events->GetShortDescription(), "file:Application;type(s):Error,Warning;id:7;descr:disk[All phrases]");

  auto* service = Make<NtServiceProto>(otNtService);
  service->put_ServiceName4159("cron");
  EXPECT_EQ(service->GetShortDescription(), "cron");

  auto* external = Make<ExternalProto>(otExternal);
  setenv("CORVANE_TEST_TOOL", "/opt/t", 1);
  external->put_Command4206("%CORVANE_TEST_TOOL%/probe %h");
  external->put_Address4120("box");
  EXPECT_EQ(external->GetShortDescription(), "/opt/t/probe box");
  unsetenv("CORVANE_TEST_TOOL");
}

std::vector<std::string> g_opened;
void Record(const std::string& link) { g_opened.push_back(link); }

TEST_F(CheckTypes, LinksOfFtpAndHttp) {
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
  http->RunPopupAction("VIEW LINK IN BROWSER");
  http->RunPopupAction("View link");
  ftp->RunPopupAction("view link in browser");
  EXPECT_EQ(g_opened, (std::vector<std::string>{"https://web/index.htm", "ftp://files"}));
  SetLinkOpener(previous);
}

TEST(PingAnswer, IcmpMessagesNameTheFailure) {
  struct Case {
    bool replied;
    uint8_t type, code;
    const char* text;
  };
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
    SCOPED_TRACE(testing::Message() << int(c.type) << "/" << int(c.code) << " replied " << c.replied);
    EXPECT_EQ(ErrorText([&] { JudgeEchoAnswer(c.replied, c.type, c.code); }), c.text);
  }
}

}  // namespace
