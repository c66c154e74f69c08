// A monitor killed while it saves its data file leaves the old file or the
// new one on disk, whole, never a mixture or a stub: a child process saves
// two models in turn, over and over, and is killed at random moments. The
// same holds for the pages of the HTML site, which a browser may read at
// any moment.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/model/archive.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "core/model/xml_saver.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A model whose file is a few megabytes of long texts, so that a save
// spends most of its time writing the file rather than building it.
void Fill(GlobalManager& model, const std::string& tag, int groups, int checksPerGroup) {
  model.SetPassiveMode(true);
  for (int g = 0; g < groups; ++g) {
    const uint32_t group = model.NewItem(kRootGroupId, otGroup);
    model.GetGroup(group)->put_name(tag + " group " + std::to_string(g));
    for (int c = 0; c < checksPerGroup; ++c) {
      IProtoItem* check = model.GetProto(model.NewItem(group, c % 2 ? otPing : otHttp));
      check->put_Address4120(tag + "-" + std::to_string(g) + "-" + std::to_string(c) + ".example.org");
      check->put_Description4121(std::string(200000, static_cast<char>('a' + (c % 26))));
    }
  }
}

Bytes FileOf(const GlobalManager& model, const std::string& comment) {
  _data::Archive archive;
  archive.WriteString(comment);
  model.Save(archive);
  return archive.Bytes();
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits until a file whose name begins with prefix is created in the folder
// that watch watches; false when none was within the bound.
bool WaitForCreation(int watch, const std::string& prefix, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{watch, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) != 1) return false;
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::string(event->name).rfind(prefix, 0) == 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Waits for the first byte on fd; false when none came within the bound.
bool WaitForByte(int fd, std::chrono::seconds bound) {
  pollfd wait{fd, POLLIN, 0};
  if (::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(bound).count())) != 1) return false;
  char byte = 0;
  return ::read(fd, &byte, 1) == 1;
}

TEST(KillDuringSave, TheFileOnDiskIsAlwaysTheOldOrTheNewOneWhole) {
  char pattern[] = "/tmp/corvane-kill-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string path = (dir / "monitor.kvd").string();

  GlobalManager first;
  GlobalManager second;
  Fill(first, "A", 2, 10);
  Fill(second, "B", 3, 6);
  const Bytes a = FileOf(first, "A");
  const Bytes b = FileOf(second, "B");
  ASSERT_NE(a, b);

  // How long one save takes, to spread the kills over it.
  first.SaveDataFile(path, "A");
  const auto start = std::chrono::steady_clock::now();
  second.SaveDataFile(path, "B");
  const auto cycle =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(ReadFile(path), b);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, 2 * cycle);
  int killedWhileWriting = 0;
#if defined(__SANITIZE_THREAD__)
  // A child of a ThreadSanitizer process starts slowly; fewer rounds keep
  // the test within its time there, and the other builds run them all.
  constexpr int kRounds = 6;
#else
  constexpr int kRounds = 40;
#endif
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    ::fcntl(saved[1], F_SETFL, O_NONBLOCK);
    ::fcntl(saved[0], F_SETFL, O_NONBLOCK);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved[0]);
      try {
        for (;;) {
          first.SaveDataFile(path, "A");
          [[maybe_unused]] ssize_t n1 = ::write(saved[1], "a", 1);
          second.SaveDataFile(path, "B");
          [[maybe_unused]] ssize_t n2 = ::write(saved[1], "b", 1);
        }
      } catch (...) {
      }
      ::_exit(3);
    }
    ::close(saved[1]);
    bool running = WaitForByte(saved[0], std::chrono::seconds(60));
    if (running && round % 2 == 0) {
      // Anywhere in a save, building the file in memory included.
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    } else if (running) {
      // Shortly after the new file was begun.
      const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ::inotify_add_watch(watch, dir.c_str(), IN_CREATE);
      running = WaitForCreation(watch, "monitor.kvd.tmp-", std::chrono::seconds(60));
      ::close(watch);
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random) % 2000));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(saved[0]);
    ASSERT_TRUE(running) << "the saving child never finished a save or never began one";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended on its own";

    // A temporary file left behind shows the kill came while it was written.
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename() == "monitor.kvd") continue;
      ++killedWhileWriting;
      fs::remove(entry.path());
    }
    const Bytes onDisk = ReadFile(path);
    ASSERT_TRUE(onDisk == a || onDisk == b) << "a file of " << onDisk.size() << " bytes is neither";

    GlobalManager reader;
    reader.SetPassiveMode(true);
    const std::string comment = reader.LoadDataFile(path);
    EXPECT_EQ(reader.GetCount(), comment == "A" ? first.GetCount() : second.GetCount());
  }
  std::printf("kills while the new file was being written: %d of %d\n", killedWhileWriting, kRounds);
  EXPECT_GT(killedWhileWriting, 0);
  fs::remove_all(dir);
}

// An export killed at any moment leaves every page of the site there and
// whole, each of one export or the other: a page is never missing, torn or
// empty. The two exports differ in every check's page, so that each of
// them replaces pages the other wrote.
TEST(KillDuringSave, EveryPageOfTheSiteIsWholeAfterAKilledExport) {
  setenv("CORVANE_DATA_DIR", (fs::path(CORVANE_SOURCE_DIR) / "share").c_str(), 1);
  char pattern[] = "/tmp/corvane-kill-site-XXXXXX";
  const fs::path site = fs::path(::mkdtemp(pattern)) / "site";

  GlobalManager model;
  model.SetPassiveMode(true);
  std::vector<IProtoItem*> checks;
  std::vector<std::string> pages{"index.htm", "log.htm", "item" + std::to_string(kRootGroupId) + ".htm"};
  std::set<std::string> checkPages;
  for (int g = 0; g < 4; ++g) {
    const uint32_t group = model.NewItem(kRootGroupId, otGroup);
    pages.push_back("item" + std::to_string(group) + ".htm");
    for (int c = 0; c < 25; ++c) {
      const uint32_t id = model.NewItem(group, c % 2 ? otPing : otHttp);
      checks.push_back(model.GetProto(id));
      checks.back()->put_Address4120("host-" + std::to_string(g) + "-" + std::to_string(c) + ".example.org");
      pages.push_back("item" + std::to_string(id) + ".htm");
      checkPages.insert(pages.back());
    }
  }
  _data::XmlSaverData options;
  auto exportAs = [&](const std::string& tag) {
    for (IProtoItem* check : checks) check->put_Description4121("export " + tag + " " + std::string(2000, 'x'));
    model.AsHTML(site.string(), 0, options);
  };
  exportAs("A");
  const auto start = std::chrono::steady_clock::now();
  exportAs("B");
  const auto cycle =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> delay(0, 2 * cycle);
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 6;
#else
  constexpr int kRounds = 20;
#endif
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    int exported[2];
    ASSERT_EQ(::pipe(exported), 0);
    ::fcntl(exported[1], F_SETFL, O_NONBLOCK);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(exported[0]);
      try {
        for (;;) {
          exportAs("A");
          [[maybe_unused]] ssize_t n1 = ::write(exported[1], "a", 1);
          exportAs("B");
          [[maybe_unused]] ssize_t n2 = ::write(exported[1], "b", 1);
        }
      } catch (...) {
      }
      ::_exit(3);
    }
    ::close(exported[1]);
    const bool running = WaitForByte(exported[0], std::chrono::seconds(60));
    if (running) std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(exported[0]);
    ASSERT_TRUE(running) << "the exporting child never finished an export";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the exporting child ended on its own";

    for (const std::string& name : pages) {
      const Bytes bytes = ReadFile((site / name).string());
      const std::string text(bytes.begin(), bytes.end());
      ASSERT_NE(text.find("</html>"), std::string::npos) << name << " is missing or torn: " << text.size() << " bytes";
      EXPECT_EQ(text.find_last_not_of("\n"), text.rfind("</html>") + 6) << name << " ends in the middle";
      if (checkPages.count(name) != 0) {
        EXPECT_TRUE(text.find("export A") != std::string::npos || text.find("export B") != std::string::npos)
            << name << " is of neither export";
      }
    }
  }
  fs::remove_all(site.parent_path());
}

}  // namespace
