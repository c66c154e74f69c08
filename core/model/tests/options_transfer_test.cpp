// The settings package of the options distribution and the ssh side that
// carries it: what the monitor sends and the other machine's program reads.
#include "core/model/options_transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temporary_hives.h"

namespace {

using transfer::Kind;
using transfer::OptionsPackage;

TEST(OptionsPackage, ComesBackAsItWasSentAndAnyCutIsRefusedWhole) {
  OptionsPackage sent;
  sent.kind = Kind::kService;
  sent.registry = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\X]\n\"A\"=\"1\"\n";
  // The explicit length 14 is needed because the text holds a zero byte, where a plain literal
  // would end. The "end 0" inside looks like the closing record, so decoding has to go by the
  // lengths and not search for it.
  sent.files = {{"/tmp/a b/file.kvd", std::string("bin\0ary\nend 0\n", 14)}, {"/tmp/empty", ""}};
  sent.autostart = false;
  sent.restart = true;
  const std::string bytes = transfer::Encode(sent);
  OptionsPackage got;
  std::string error;
  ASSERT_TRUE(transfer::Decode(bytes, got, error)) << error;
  EXPECT_EQ(Kind::kService, got.kind);
  EXPECT_EQ(sent.registry, got.registry);
  EXPECT_EQ(sent.files, got.files);
  // The optional tells "off" from "not mentioned", so the decoded value is compared with an
  // optional holding false.
  EXPECT_EQ(std::optional<bool>(false), got.autostart);
  EXPECT_TRUE(got.restart);
  // Every shorter stream (a connection cut anywhere) is refused.
  for (size_t length = 0; length < bytes.size(); ++length)
    EXPECT_FALSE(transfer::Decode(bytes.substr(0, length), got, error)) << length;
}

TEST(OptionsPackage, DamagedOrForeignInputIsRefused) {
  // A record is a name and a byte count on one line, then that many bytes and a line feed: "kind
  // 7" goes before "service", which has 7 letters. The count 99 asks for more bytes than follow.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no header", "kind 7\napplication\nend 0\n\n"},
      {"unknown kind", "corvane-options 1\nkind 5\nother\nend 0\n\n"},
      {"relative file", "corvane-options 1\nkind 7\nservice\npath 4\nx/yz\ndata 0\n\nend 0\n\n"},
      {"data without path", "corvane-options 1\nkind 7\nservice\ndata 1\nx\nend 0\n\n"},
      {"length past the end", "corvane-options 1\nkind 99\nservice\nend 0\n\n"},
      {"negative length", "corvane-options 1\nkind -1\nservice\nend 0\n\n"},
      {"unknown autostart", "corvane-options 1\nkind 7\nservice\nautostart 3\nyes\nend 0\n\n"},
      {"unknown record", "corvane-options 1\nkind 7\nservice\nrun 2\nrm\nend 0\n\n"},
  };
  for (const auto& c : cases) {
    OptionsPackage got;
    std::string error;
    EXPECT_FALSE(transfer::Decode(c.bytes, got, error)) << c.name;
    // A refusal has to come with a text, since the caller has nothing else to show.
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(OptionsPackage, LocalFilesAreReadAsTheyAreSentAndAFileThatShrinksCutsThePackage) {
  support_test::TemporaryHives dir;
  const std::string file = dir.Dir() + "/data.kvd";
  // The + binds before the <<, so 3145728 + 3 = 3145731 bytes are written. The unnamed stream
  // closes at the end of the statement, which puts the data on disk before Encode reads it.
  std::ofstream(file, std::ios::binary) << std::string(3 << 20, 'x') + "end";
  OptionsPackage local;
  local.registry = "REGEDIT4\n";
  // The third member set to true means that the content is taken from the path while encoding. The
  // copy in held carries the same bytes in memory, and both must encode alike.
  local.files = {{file, std::string(), true}};
  OptionsPackage held = local;
  held.files = {{file, std::string(3 << 20, 'x') + "end"}};
  EXPECT_EQ(transfer::Encode(held), transfer::Encode(local));

  transfer::PackageStream stream(local);
  EXPECT_EQ(transfer::Encode(held).size(), stream.Size());
  // The file shrinks to 1048576 bytes after the stream was built on 3145731, so the promised
  // length can no longer be met.
  ASSERT_EQ(0, truncate(file.c_str(), 1 << 20));
  std::string piece, sent;
  // The loop ends in two ways: an empty piece with ok true is the regular end, and ok false is a
  // failure. Only ok tells them apart afterwards.
  bool ok = true;
  while ((ok = stream.Next(piece)) && !piece.empty()) sent += piece;
  EXPECT_FALSE(ok) << "the rest cannot be had";
  EXPECT_NE(std::string::npos, stream.Error().find("became shorter")) << stream.Error();
  EXPECT_EQ(file, stream.FailedPath());
  OptionsPackage got;
  std::string error;
  EXPECT_FALSE(transfer::Decode(sent, got, error)) << "what was sent is refused whole";
}

TEST(OptionsPackage, ARemoteRunGoesOnWhileBytesMoveAndEndsWhenNothingDoes) {
  // A stand-in for ssh: the "remote side" takes its input slowly, or not
  // at all.
  support_test::TemporaryHives dir;
  // The slow script takes 65536 bytes every 0.1 s, so 2097152 bytes need 32 rounds or about 3.2 s.
  // That is longer than the 2000 ms given to RunRemote, which must therefore limit the time
  // without progress and not the whole run. In the silent script exec lets sleep replace the
  // shell, so the process started is the one that sleeps.
  const struct {
    const char* name;
    const char* script;
    bool timedOut;
  } cases[] = {
      {"slow", "while [ \"$(head -c 65536 | wc -c)\" -gt 0 ]; do sleep 0.1; done; echo taken", false},
      {"silent", "exec sleep 60", true},
  };
  const std::string input(2 << 20, 'x');  // at least 3 s for the slow one
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fake = dir.Dir() + "/" + c.name;
    // The unnamed stream has closed the file before it is run; a script still open for writing can
    // be refused by the system.
    std::ofstream(fake) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    setenv("CORVANE_SSH_COMMAND", fake.c_str(), 1);
    const transfer::RemoteRun run = transfer::RunRemote("far", {"corvane-receive-options"}, input, 2000);
    // The variable belongs to the whole process, so it is removed at once and later tests get the
    // ordinary ssh command.
    unsetenv("CORVANE_SSH_COMMAND");
    EXPECT_EQ(c.timedOut, run.timedOut) << run.errors;
    EXPECT_EQ(c.timedOut ? "" : "taken\n", run.output);
  }
}

TEST(OptionsPackage, SshCommandKeepsItsSafetyOptionsAndRefusesOptionLikeMachines) {
  unsetenv("CORVANE_SSH_COMMAND");
  const std::vector<std::string> words = transfer::SshCommand("far", {"corvane-receive-options", "probe", "service"});
  // BatchMode keeps ssh from asking a question nobody can answer, -T keeps a terminal from
  // altering the bytes, and "--" ends the options so that what follows is read as the machine's
  // name.
  const std::vector<std::string> expected = {"ssh",
                                             "-o",
                                             "BatchMode=yes",
                                             "-o",
                                             "StrictHostKeyChecking=yes",
                                             "-o",
                                             "ConnectTimeout=15",
                                             "-T",
                                             "--",
                                             "far",
                                             "corvane-receive-options",
                                             "probe",
                                             "service"};
  EXPECT_EQ(expected, words);
  // A leading dash would be read as an option, and a blank or line feed would not stay one plain
  // name.
  for (const char* bad : {"", "-oProxyCommand=x", "a b", "a\nb"}) EXPECT_FALSE(transfer::ValidMachineName(bad)) << bad;
  // Nothing is started for such a name.
  EXPECT_FALSE(transfer::RunRemote("-oProxyCommand=touch x", {"true"}, "", 1000).started);
}

// Keywords match in any case and with "=" as separator. Patterns such as *.lan and negations such
// as !x are dropped, ALPHA repeats alpha, and the HostName and Match lines name no machine.
TEST(OptionsPackage, MachinesOfAnSshConfigurationAreItsPlainHostNames) {
  EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "gamma"}),
            transfer::MachinesOfConfig("# Host commented\nHost alpha beta\n  HostName 10.0.0.1\nHost *.lan !x\n"
                                       "host=gamma\nHost ALPHA\nMatch host delta\n"));
}

TEST(OptionsPackage, DeletionsAreWhatWentBetweenTwoExports) {
  // Covers what a line-by-line reader can trip over: a hex value continued on the next line, an
  // escaped quote inside a value name, the default value "@", and a key with a subkey of its own.
  const std::string before =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"Kept\"=\"1\"\n\"Gone\"=hex:01,\\\n  02\n\"Q\\\"uote\"=\"x\"\n@=\"d\"\n\n"
      "[HKEY_CURRENT_USER\\S\\Sub]\n\"A\"=\"1\"\n\n[HKEY_CURRENT_USER\\S\\Sub\\Deeper]\n\n"
      "[HKEY_CURRENT_USER\\S\\Other]\n\"B\"=dword:00000001\n";
  // Deletions use the registry file's own syntax: "name"=- for a value and [-key] for a key. Names
  // compare without regard to case, so "KEPT" still is "Kept", and its changed content is no
  // deletion. Removing Sub takes Deeper along, so Deeper gets no entry.
  const struct {
    const char* name;
    std::string after;
    std::string deletions;
  } cases[] = {
      {"nothing went", before, ""},
      {"values went, one renamed in case only",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"KEPT\"=\"2\"\n\n[HKEY_CURRENT_USER\\S\\Sub]\n\"A\"=\"1\"\n\n"
       "[HKEY_CURRENT_USER\\S\\Sub\\Deeper]\n\n[HKEY_CURRENT_USER\\S\\Other]\n\"B\"=dword:00000001\n",
       "[HKEY_CURRENT_USER\\S]\n\"Gone\"=-\n\"Q\\\"uote\"=-\n@=-\n\n"},
      {"a key went with its subkeys: one deletion",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\S]\n\"Kept\"=\"1\"\n\"Gone\"=hex:01,\\\n  02\n\"Q\\\"uote\"=\"x\"\n@=\"d\"\n\n"
       "[HKEY_CURRENT_USER\\S\\Other]\n\"B\"=dword:00000001\n",
       "[-HKEY_CURRENT_USER\\S\\Sub]\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.deletions, transfer::Deletions(before, c.after)) << c.name;
}

}  // namespace
