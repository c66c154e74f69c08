#include "platform/services/unit_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "system/system_error.h"
#include "tests/support/peers/process_peer.h"

using services::UnitFile;
using services::UnitFileSettings;

namespace {

uint32_t ErrorOf(const UnitFileSettings& settings) {
  try {
    UnitFile::Compose(settings);
  } catch (const bastrel::SystemError& e) {
    return e.Code();
  }
  return 0;
}

}  // namespace

TEST(UnitFile, ComposesAServiceThatTellsSystemdWhenItRuns) {
  peers_test::TempDir dir;
  const std::string program = dir / "my 100% program";
  ASSERT_TRUE(peers_test::WriteText(program, "#!/bin/sh\n"));

  UnitFileSettings settings;
  settings.description = "Corvane 100%";
  settings.command = program;
  settings.user = "monitor";
  settings.autoStart = true;
  EXPECT_EQ(UnitFile::Compose(settings),
            "# Installed as a service; removed when the service is uninstalled.\n"
            "[Unit]\n"
            "Description=Corvane 100%%\n"
            "\n[Service]\n"
            "Type=notify\n"
            "NotifyAccess=main\n"
            "ExecStart=\"" +
                dir.Path() +
                "/my 100%% program\"\n"
                "User=monitor\n"
                "KillMode=mixed\n"
                "TimeoutStopSec=60\n"
                "\n[Install]\n"
                "WantedBy=multi-user.target\n");
}

TEST(UnitFile, ACommandWithArgumentsIsWrittenAsGiven) {
  UnitFileSettings settings;
  settings.description = "x";
  settings.command = "/usr/bin/prog --home=$HOME \"a b\" 50%";
  const std::string text = UnitFile::Compose(settings);
  EXPECT_NE(text.find("\nExecStart=/usr/bin/prog --home=$$HOME \"a b\" 50%%\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("[Install]"), std::string::npos);
  EXPECT_EQ(text.find("User="), std::string::npos);
}

TEST(UnitFile, TextsThatWouldAddLinesOfTheirOwnAreRefused) {
  struct Case {
    const char* description;
    const char* command;
    const char* user;
  };
  const Case cases[] = {
      {"name\nExecStartPre=/bin/rm -rf /", "/bin/true", ""},
      {"tab\tname", "/bin/true", ""},
      {"x", "/bin/true\nExecStopPost=/bin/sh", ""},
      {"x", "/bin/true --continued \\", ""},
      {"x", "", ""},
      {"x", "/bin/true", "two words"},
      {"x", "/bin/true", "-option"},
      {"x", "/bin/true", "root\nUser=other"},
  };
  for (const Case& c : cases) {
    UnitFileSettings settings;
    settings.description = c.description;
    settings.command = c.command;
    settings.user = c.user;
    EXPECT_EQ(ErrorOf(settings), 87u) << c.description << " | " << c.command << " | " << c.user;
  }
  // A trailing backslash of a display name would join the next line: dropped.
  UnitFileSettings settings;
  settings.description = "ends in a backslash\\";
  settings.command = "/bin/true";
  EXPECT_NE(UnitFile::Compose(settings).find("Description=ends in a backslash\n"), std::string::npos);
}

TEST(UnitFile, WritesAndRemovesFilesInTheUnitFolder) {
  unsetenv(services::kUnitDirVariable);
  EXPECT_EQ(UnitFile::Directory(), "/etc/systemd/system");

  peers_test::TempDir dir;
  setenv(services::kUnitDirVariable, dir.Path().c_str(), 1);
  EXPECT_EQ(UnitFile::PathOf("a.service"), dir / "a.service");
  UnitFileSettings settings;
  settings.description = "A";
  settings.command = "/bin/true";
  const mode_t old = umask(077);
  UnitFile::Write("a.service", settings);
  umask(old);
  EXPECT_TRUE(UnitFile::Exists("a.service"));
  EXPECT_EQ(peers_test::ReadText(dir / "a.service"), UnitFile::Compose(settings));
  struct stat st;
  ASSERT_EQ(stat((dir / "a.service").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // systemd and users read it, whatever the umask

  EXPECT_TRUE(UnitFile::Remove("a.service"));
  EXPECT_FALSE(UnitFile::Exists("a.service"));
  EXPECT_FALSE(UnitFile::Remove("a.service"));

  setenv(services::kUnitDirVariable, (dir / "missing").c_str(), 1);
  EXPECT_THROW(UnitFile::Write("a.service", settings), bastrel::SystemError);
  unsetenv(services::kUnitDirVariable);
}
