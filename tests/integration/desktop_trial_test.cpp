// The desktop monitor as a user meets it: the real corvane on a private X
// server (Xvfb) under a window manager (openbox), typed into and clicked
// through the X server (xdotool), beside a private session bus with a tray,
// a notification daemon and accessibility. What the user sees is read from
// the program's accessible objects (tests/support/peers/accessible_tree.py);
// what is stored, from the saved data file through the model's loader.
// Every case runs on a light palette, on a dark colour scheme (qt6ct's
// "darker") and on a small screen.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine.h"
#include "core/model/check_data.h"
#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "tests/support/peers/net_peers.h"
#include "tests/support/peers/process_peer.h"
#include "tests/support/peers/session_bus.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace desktop_trial_test {

using peers_test::ReadText;
using peers_test::RunToEnd;
using peers_test::ServerProcess;
using peers_test::TempDir;
using peers_test::WriteText;
using support_test::WaitFor;
using Strings = std::vector<std::string>;

constexpr std::chrono::seconds kBound(60);

// How the screen looks to the program.
struct Look {
  const char* name;
  int width;
  int height;
  bool dark;
};

std::string PrintLook(const ::testing::TestParamInfo<Look>& info) { return info.param.name; }
void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

// One accessible object, as accessible_tree.py prints it.
struct Node {
  int depth = 0;
  std::string role;
  uint64_t states = 0;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;  // a text field's contents
  std::string name;

  static constexpr uint64_t kActive = 1u << 1;
  static constexpr uint64_t kShowing = 1u << 25;
  bool Showing() const { return (states & kShowing) != 0; }
  bool Active() const { return (states & kActive) != 0; }
  bool Within(int screenWidth, int screenHeight) const {
    return x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight;
  }
  bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
  std::string Place() const {
    return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
  }
};

// What the program showed at one moment: its objects, parents before their
// children.
class Screen {
 public:
  explicit Screen(const std::string& listing) {
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
      Strings fields;
      std::istringstream parts(line);
      for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
      if (fields.size() == 8) fields.emplace_back();  // an empty name
      if (fields.size() != 9) continue;
      Node node;
      node.depth = std::atoi(fields[0].c_str());
      node.role = fields[1];
      node.states = std::strtoull(fields[2].c_str(), nullptr, 16);
      node.x = std::atoi(fields[3].c_str());
      node.y = std::atoi(fields[4].c_str());
      node.width = std::atoi(fields[5].c_str());
      node.height = std::atoi(fields[6].c_str());
      node.text = fields[7];
      node.name = fields[8];
      nodes_.push_back(std::move(node));
    }
  }

  // The showing window whose name begins with title.
  const Node* Window(const std::string& title) const {
    for (const Node& node : nodes_)
      if (node.depth == 1 && node.Showing() && node.name.rfind(title, 0) == 0) return &node;
    return nullptr;
  }

  // The first showing object of role named name inside window (anywhere
  // when window is null).
  const Node* Find(const Node* window, const std::string& role, const std::string& name) const {
    const Node* found = nullptr;
    Visit(window, [&](const Node& node) {
      if (found == nullptr && node.Showing() && node.role == role && node.name == name) found = &node;
    });
    return found;
  }

  // The first showing object of role whose name begins with prefix inside
  // window.
  const Node* FindPrefix(const Node* window, const std::string& role, const std::string& prefix) const {
    const Node* found = nullptr;
    if (window == nullptr) return nullptr;
    Visit(window, [&](const Node& node) {
      if (found == nullptr && node.Showing() && node.role == role && node.name.rfind(prefix, 0) == 0) found = &node;
    });
    return found;
  }

  // The first showing object of role on the row of the label named label
  // inside window: the field the label names.
  const Node* Labelled(const Node* window, const std::string& label, const std::string& role) const {
    const Node* caption = Find(window, "label", label);
    const Node* found = nullptr;
    if (caption == nullptr) return nullptr;
    Visit(window, [&](const Node& node) {
      const int middle = node.y + node.height / 2;
      if (found == nullptr && node.Showing() && node.role == role && middle >= caption->y &&
          middle < caption->y + caption->height)
        found = &node;
    });
    return found;
  }

  // The rows of a table: each row's cells by the column's title.
  std::vector<std::map<std::string, std::string>> Rows(const Node* table) const {
    std::vector<std::map<std::string, std::string>> rows;
    Strings titles;
    size_t column = 0;
    Visit(table, [&](const Node& node) {
      if (node.depth != table->depth + 1) return;
      if (node.role == "column header") {
        titles.push_back(node.name);
      } else if (node.role == "row header") {
        rows.emplace_back();
        column = 0;
      } else if (node.role == "cell" && !rows.empty()) {
        rows.back()[column < titles.size() ? titles[column] : std::to_string(column)] = node.name;
        ++column;
      }
    });
    return rows;
  }

  // The windows on the screen, for messages.
  std::string Windows() const {
    std::string names;
    for (const Node& node : nodes_)
      if (node.depth == 1 && node.Showing()) names += " \"" + node.name + "\"";
    return names.empty() ? " none" : names;
  }

 private:
  // Calls visit for every object below window (itself excluded).
  void Visit(const Node* window, const std::function<void(const Node&)>& visit) const {
    size_t i = 0;
    if (window != nullptr) {
      i = static_cast<size_t>(window - nodes_.data()) + 1;
      for (; i < nodes_.size() && nodes_[i].depth > window->depth; ++i) visit(nodes_[i]);
      return;
    }
    for (; i < nodes_.size(); ++i) visit(nodes_[i]);
  }

  std::vector<Node> nodes_;
};

// A check as the data file stores it.
struct StoredCheck {
  std::string host;
  std::string description;
};

// The checks of a data file read with the model's loader; empty when the
// file cannot be read (yet).
std::vector<StoredCheck> StoredChecks(const std::string& path) {
  std::vector<StoredCheck> checks;
  try {
    GlobalManager manager;
    manager.SetPassiveMode(true);
    manager.LoadDataFile(path);
    std::vector<uint32_t> groups{manager.TopItem()->id()};
    while (!groups.empty()) {
      IGroupItem* group = manager.GetGroup(groups.back());
      groups.pop_back();
      if (group == nullptr) continue;
      for (uint32_t id : group->get_childs()) {
        if (IProtoItem* check = manager.GetProto(id)) {
          checks.push_back({check->get_Address4120(), check->get_Description4121()});
        } else {
          groups.push_back(id);
        }
      }
    }
    manager.Terminate();
  } catch (const std::exception&) {
    checks.clear();
  }
  return checks;
}

class DesktopTrial : public ::testing::TestWithParam<Look> {
 protected:
  static void SetUpTestSuite() { InitEngine(); }

  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    for (const char* folder : {"home", "config", "state", "data", "runtime"})
      std::filesystem::create_directories(dir_ / folder);
    chmod((dir_ / "runtime").c_str(), 0700);
    const Look& look = GetParam();

    // The X server tells its display number once it takes connections.
    const std::string display = dir_ / "display";
    ASSERT_TRUE(x_.Start({"/bin/sh", "-c",
                          "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 " + std::to_string(look.width) + "x" +
                              std::to_string(look.height) + "x24 3>" + display},
                         dir_ / "xvfb.log", {}));
    ASSERT_TRUE(WaitFor([&] { return ReadText(display).find('\n') != std::string::npos; }, kBound))
        << "Xvfb did not start: " << ReadText(dir_ / "xvfb.log");
    Set("DISPLAY", ":" + ReadText(display).substr(0, ReadText(display).find('\n')));
    Set("HOME", dir_ / "home");
    Set("XDG_CONFIG_HOME", dir_ / "config");
    Set("XDG_STATE_HOME", dir_ / "state");
    Set("XDG_DATA_HOME", dir_ / "data");
    Set("XDG_RUNTIME_DIR", dir_ / "runtime");
    Set("QT_QPA_PLATFORM", "xcb");
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR"})
      Set(name, std::nullopt);
    if (look.dark) {
      // The colour scheme a user picks in qt6ct, the Qt settings tool.
      std::filesystem::create_directories(dir_ / "config/qt6ct");
      ASSERT_TRUE(WriteText(dir_ / "config/qt6ct/qt6ct.conf",
                            "[Appearance]\ncustom_palette=true\n"
                            "color_scheme_path=/usr/share/qt6ct/colors/darker.conf\n"
                            "icon_theme=breeze\nstyle=Fusion\n"));
      Set("QT_QPA_PLATFORMTHEME", "qt6ct");
    }

    // The window manager runs its start-up command once it manages the screen.
    const std::string ready = dir_ / "openbox-ready";
    ASSERT_TRUE(
        wm_.Start({"/usr/bin/openbox", "--sm-disable", "--startup", "touch " + ready}, dir_ / "openbox.log", {}));
    ASSERT_TRUE(WaitFor([&] { return access(ready.c_str(), F_OK) == 0; }, kBound))
        << "openbox did not start: " << ReadText(dir_ / "openbox.log");

    const std::string bus = bus_.Start({.notifications = true, .trayWatcher = true, .accessibility = true});
    ASSERT_EQ("", bus);

    // The tip of the day would stand over the main window at every start.
    cfg::Configurator& config = cfg::GetCfgr("Application");
    config.SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    config.WriteInt("Program", "Show Tip Of The Day", 0);
    config.WriteStr("History", "Host Name", "127.0.0.1");
    // The new checks of the check dialog's cases fail (nothing answers on
    // port 80): their popup, which may come up at any moment, is for the
    // popup's own case alone.
    config.SetShowNotifyDialog(popup_ ? cfg::EVENT_FAILURES : cfg::EVENT_NONE);
  }

  void TearDown() override {
    monitor_.Stop();
    if (HasFailure()) {
      const std::string log = ReadText(dir_ / "corvane.log");
      std::fprintf(stderr, "The monitor's output:\n%s\n",
                   log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    }
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }

  // A data file of port checks of 127.0.0.1, one per description; port 0
  // stands for the port that answers.
  std::string DataFile(const std::string& name, const Strings& descriptions, uint16_t port = 0) {
    const std::string path = dir_ / name;
    GlobalManager manager;
    manager.SetPassiveMode(true);
    for (const std::string& description : descriptions) {
      IProtoItem* check = manager.GetProto(manager.NewItem(manager.TopItem()->id(), otPort));
      check->put_Address4120("127.0.0.1");
      check->put_Description4121(description);
      check->put_Interval4122(30);
      check->put_Timeout4123(5);
      dynamic_cast<_data::PortData*>(check)->put_Port4141(port == 0 ? listener_.Port() : port);
      check->put_State4541(stStarted);
    }
    manager.SaveDataFile(path);
    manager.Terminate();
    return path;
  }

  // Starts the monitor on file and waits for its main window.
  void StartMonitor(const std::string& file) {
    ASSERT_TRUE(monitor_.Start({CORVANE_MONITOR, file}, dir_ / "corvane.log", {}));
    ASSERT_TRUE(WaitForWindow(MainTitle(file))) << ReadText(dir_ / "corvane.log");
    const Screen screen = See({MainTitle(file)});
    ExpectPalette(*screen.Window(MainTitle(file)));
  }

  // The main window's title while the document is unchanged; it begins
  // with the file's name in any case.
  static std::string MainTitle(const std::string& file) { return FileName(file) + " - Corvane"; }
  static std::string FileName(const std::string& file) { return std::filesystem::path(file).filename().string(); }

  // What the monitor shows now; windows limits the reading to the windows
  // whose names begin so. Empty while it has no accessible objects.
  Screen See(const Strings& windows = {}) {
    const std::string out = dir_ / "tree.out";
    std::filesystem::remove(out);
    Strings command{peers_test::kPython, peers_test::PeerDir() + "/accessible_tree.py", bus_.Address(),
                    std::to_string(monitor_.Pid())};
    command.insert(command.end(), windows.begin(), windows.end());
    RunToEnd(command, out, 60);
    return Screen(ReadText(out));
  }

  // Waits until the window whose name begins with title shows and has the
  // keyboard; false when it did not within the bound.
  bool WaitForWindow(const std::string& title) {
    return WaitFor(
        [&] {
          const Screen screen = See({title});
          const Node* window = screen.Window(title);
          return window != nullptr && window->Active();
        },
        kBound);
  }

  bool WaitUntilGone(const std::string& title) {
    return WaitFor(
        [&] {
          const Screen screen = See({title});
          return screen.Window(title) == nullptr;
        },
        kBound);
  }

  // Runs xdotool on the trial's display.
  void Xdo(const Strings& args) {
    Strings command{"/usr/bin/xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    ASSERT_TRUE(RunToEnd(command, dir_ / "xdotool.log", 60)) << ReadText(dir_ / "xdotool.log");
  }
  void Keys(const std::string& keys) { Xdo({"key", "--delay", "40", keys}); }
  void Type(const std::string& text) { Xdo({"type", "--delay", "40", text}); }
  void Click(int x, int y) { Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}); }
  void ClickOn(const Node& node) { Click(node.x + node.width / 2, node.y + node.height / 2); }

  // The program's windows that are on the screen (the window system's, not
  // the accessible objects: popups are among them), by place and size.
  std::vector<Node> ProgramWindows() {
    const std::string out = dir_ / "windows.out";
    std::filesystem::remove(out);
    RunToEnd({"/usr/bin/xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(monitor_.Pid()),
              "--class", "corvane", "getwindowgeometry", "--shell", "%@"},
             out, 60);
    std::vector<Node> windows;
    std::istringstream in(ReadText(out));
    for (std::string line; std::getline(in, line);) {
      const size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals);
      const int value = std::atoi(line.c_str() + equals + 1);
      if (key == "WINDOW") windows.emplace_back();
      if (windows.empty()) continue;
      if (key == "X") windows.back().x = value;
      if (key == "Y") windows.back().y = value;
      if (key == "WIDTH") windows.back().width = value;
      if (key == "HEIGHT") windows.back().height = value;
    }
    return windows;
  }

  // Opens a menu of the main window and its submenus, item by item, with
  // the mouse, as a user does.
  void ChooseMenu(const std::string& title, const Strings& path) {
    for (const std::string& item : path) {
      std::optional<Node> found;
      ASSERT_TRUE(WaitFor(
          [&] {
            const Screen screen = See({title});
            const Node* node = screen.Find(screen.Window(title), "menu item", item);
            if (node != nullptr && node->width > 0) found = *node;
            return found.has_value();
          },
          kBound))
          << "no menu item \"" << item << "\"";
      ClickOn(*found);
    }
  }

  // The window's average brightness on the screen (0 black .. 1 white)
  // tells whether the colour scheme reached the program.
  void ExpectPalette(const Node& window) {
    const std::string out = dir_ / "brightness.out";
    std::filesystem::remove(out);
    ASSERT_TRUE(RunToEnd({"/usr/bin/import", "-window", "root", "-crop", window.Place(), "-colorspace", "Gray",
                          "-format", "%[fx:mean]", "info:"},
                         out, 60))
        << ReadText(out);
    const double brightness = std::atof(ReadText(out).c_str());
    if (GetParam().dark)
      EXPECT_LT(brightness, 0.4) << "the dark colour scheme did not reach the program";
    else
      EXPECT_GT(brightness, 0.6) << "the program is not drawn on its light palette";
  }

  static constexpr const char* kCheckDialog = "Check options";

  void OpenNewCheckDialog() {
    ASSERT_NO_FATAL_FAILURE(ChooseMenu(FileName(file_), {"Edit", "Add Host", "Port"}));
    ASSERT_TRUE(WaitForWindow(kCheckDialog)) << "no check dialog; windows:" << See().Windows();
  }

  // Ends the check dialog with Enter, saves the document and returns the
  // saved check described so (nullopt when none was saved).
  std::optional<StoredCheck> OkAndSave(const std::string& description) {
    Keys("Return");
    if (!WaitUntilGone(kCheckDialog)) {
      ADD_FAILURE() << "Enter did not end the check dialog; windows:" << See().Windows();
      return std::nullopt;
    }
    if (!WaitForWindow(FileName(file_))) {
      ADD_FAILURE() << "the main window did not come back; windows:" << See().Windows();
      return std::nullopt;
    }
    Keys("ctrl+s");
    std::optional<StoredCheck> stored;
    WaitFor(
        [&] {
          for (const StoredCheck& check : StoredChecks(file_))
            if (check.description == description) stored = check;
          return stored.has_value();
        },
        kBound);
    if (!stored) ADD_FAILURE() << "nothing described \"" << description << "\" was saved";
    return stored;
  }

  TempDir dir_;
  support_test::TemporaryHives hives_;
  ServerProcess x_;
  ServerProcess wm_;
  peers_test::SessionBusPeer bus_;
  ServerProcess monitor_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  // A port of 127.0.0.1 that answers, so that checks of it stay OK.
  peers_test::Listener listener_{64};
  std::string file_;    // the document the check dialog's cases save
  bool popup_ = false;  // whether failures show the popup
};

// The cases with the failure popup.
class PopupTrial : public DesktopTrial {
 protected:
  PopupTrial() { popup_ = true; }
};

// The descriptions the checks list shows, row by row ("" for a blank row);
// nullopt while the main window titled title is not on the screen.
std::optional<Strings> ListedChecks(const Screen& screen, const std::string& title) {
  const Node* table = screen.Find(screen.Window(title), "table", "Checks");
  if (table == nullptr) return std::nullopt;
  Strings listed;
  for (auto& row : screen.Rows(table)) listed.push_back(row["Description"]);
  return listed;
}

std::string Joined(const Strings& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += "[" + text + "]";
  return joined;
}

// The list follows the document that is open, whichever way it was opened:
// rows of another file's checks, blank rows or a count of the last file
// are faults a user sees at once.
TEST_P(DesktopTrial, TheChecksListShowsExactlyTheOpenFilesChecks) {
  const Strings seven{"first 1", "first 2", "first 3", "first 4", "first 5", "first 6", "first 7"};
  const Strings two{"second 1", "second 2"};
  const std::string first = DataFile("first.kvd", seven);
  const std::string second = DataFile("second.kvd", two);
  ASSERT_NO_FATAL_FAILURE(StartMonitor(first));

  struct Step {
    const char* what;
    std::function<void()> act;
    std::string title;
    Strings listed;
  };
  const auto open = [&](const std::string& path) {
    Keys("ctrl+o");
    ASSERT_TRUE(WaitForWindow("Open")) << "no Open dialog";
    Type(path);
    Keys("Return");
  };
  const std::vector<Step> steps{
      {"at the start", [] {}, MainTitle(first), seven},
      {"File > Open of a file of two", [&] { open(second); }, MainTitle(second), two},
      {"File > New", [&] { Keys("ctrl+n"); }, "Untitled - Corvane", {}},
      {"File > Open of the file of seven", [&] { open(first); }, MainTitle(first), seven},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_NO_FATAL_FAILURE(step.act());
    ASSERT_TRUE(WaitForWindow(step.title)) << "windows:" << See().Windows();
    // The list may be filled after the title changed: wait for what it
    // should show, then tell what it showed.
    std::optional<Strings> listed;
    const auto sorted = [](Strings texts) {
      std::sort(texts.begin(), texts.end());
      return texts;
    };
    WaitFor(
        [&] {
          listed = ListedChecks(See({step.title}), step.title);
          return listed && sorted(*listed) == step.listed;
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(listed.has_value()) << "no checks list";
    EXPECT_EQ(Joined(step.listed), Joined(sorted(*listed)));
  }
}

// A user who opens a new check's dialog types at once: the host, Tab, the
// description and Enter. Both fields are stored, and the spaces of the
// description press no button.
TEST_P(DesktopTrial, ANewCheckTypedByKeysAloneIsStoredWithBothFields) {
  file_ = DataFile("checks.kvd", {"first 1"});
  ASSERT_NO_FATAL_FAILURE(StartMonitor(file_));
  ASSERT_NO_FATAL_FAILURE(OpenNewCheckDialog());
  Type("127.0.0.2");
  Keys("Tab");
  Type("web front end");
  const std::optional<StoredCheck> stored = OkAndSave("web front end");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ("127.0.0.2", stored->host);
}

// A remembered host typed in the host field, then a click on the
// description: what is typed next lands in the description, on the screen
// and in the stored check. Typed whole, the host has nothing more to offer
// and the click goes to the middle of the description, where a list would
// lie; typed in part, the list offers the host, and the click goes where
// the list leaves the description free, and closes the list.
TEST_P(DesktopTrial, TextTypedAfterAClickOnTheDescriptionLandsThere) {
  file_ = DataFile("checks.kvd", {"first 1"});
  ASSERT_NO_FATAL_FAILURE(StartMonitor(file_));
  struct Case {
    std::string host;
    bool listOpens;
    std::string description;
  };
  for (const Case& c : {Case{"127.0.0.1", false, "port 47101"}, Case{"127.0.0", true, "port 47102"}}) {
    SCOPED_TRACE("host " + c.host);
    ASSERT_NO_FATAL_FAILURE(OpenNewCheckDialog());
    // Into the host by a click, whatever field has the focus first.
    std::optional<Node> host, description;
    ASSERT_TRUE(WaitFor(
        [&] {
          const Screen screen = See({kCheckDialog});
          const Node* hostField = screen.Labelled(screen.Window(kCheckDialog), "Host:", "combo box");
          const Node* field = screen.Find(screen.Window(kCheckDialog), "text", "Description");
          if (hostField == nullptr || field == nullptr) return false;
          host = *hostField;
          description = *field;
          return true;
        },
        kBound));
    Click(host->x + host->width / 4, host->y + host->height / 2);
    Keys("ctrl+a");
    Type(c.host);

    // The list is a popup window of its own, which the accessible objects
    // do not show: the program's window just below (or above) the host.
    const auto isList = [&](const Node& window) {
      return std::abs(window.x - host->x) <= 3 &&
             (std::abs(window.y - (host->y + host->height)) <= 4 || std::abs(window.y + window.height - host->y) <= 4);
    };
    int x = description->x + description->width / 2;
    int y = description->y + description->height / 2;
    if (c.listOpens) {
      std::optional<Node> list;
      ASSERT_TRUE(WaitFor(
          [&] {
            for (const Node& window : ProgramWindows())
              if (isList(window)) list = window;
            return list.has_value();
          },
          kBound))
          << "the remembered host 127.0.0.1 is not offered";
      if (list->Contains(x, y)) y = description->y + description->height - 3;
      ASSERT_FALSE(list->Contains(x, y)) << "the list covers the description";
    } else {
      // What was typed is on the screen before the click.
      ASSERT_TRUE(WaitFor(
          [&] {
            const Screen screen = See({kCheckDialog});
            const Node* hostField = screen.Labelled(screen.Window(kCheckDialog), "Host:", "combo box");
            return hostField != nullptr && hostField->name == c.host;
          },
          kBound));
    }
    Click(x, y);
    Type(c.description);

    std::optional<Node> shownHost;
    WaitFor(
        [&] {
          const Screen screen = See({kCheckDialog});
          const Node* field = screen.Find(screen.Window(kCheckDialog), "text", "Description");
          const Node* hostField = screen.Labelled(screen.Window(kCheckDialog), "Host:", "combo box");
          if (field == nullptr || hostField == nullptr) return false;
          description = *field;
          shownHost = *hostField;
          return description->text == c.description;
        },
        kBound);
    EXPECT_EQ(c.description, description->text) << "the description shows what was typed";
    ASSERT_TRUE(shownHost.has_value());
    EXPECT_EQ(c.host, shownHost->name) << "the host shows what was typed there";
    for (const Node& window : ProgramWindows()) EXPECT_FALSE(isList(window)) << "the list is still open";

    const std::optional<StoredCheck> stored = OkAndSave(c.description);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(c.host, stored->host);
  }
}

// A failing check's popup is on the screen when the user opens a modal
// dialog: the popup stays on the screen with its Close button, and is back
// where it was when the dialog closes.
TEST_P(PopupTrial, AModalDialogLeavesTheFailurePopupsCloseButtonOnTheScreen) {
  file_ = DataFile("failing.kvd", {"nobody listens"}, peers_test::FreePort());
  ASSERT_NO_FATAL_FAILURE(StartMonitor(file_));
  constexpr const char* kPopup = "Corvane : Alert";
  const Look& look = GetParam();
  // The popup and its Close button ("Close (17)" while it counts down).
  struct Popup {
    Node window, close;
  };
  const auto find = [&](const Screen& screen) -> std::optional<Popup> {
    const Node* window = screen.Window(kPopup);
    const Node* close = screen.FindPrefix(window, "push button", "Close");
    if (window == nullptr || close == nullptr) return std::nullopt;
    return Popup{*window, *close};
  };
  std::optional<Popup> before;
  ASSERT_TRUE(WaitFor([&] { return (before = find(See({kPopup}))).has_value(); }, kBound))
      << "no popup for the failing check; windows:" << See().Windows();
  ASSERT_TRUE(before->close.Within(look.width, look.height)) << before->close.Place();

  // The Open dialog is modal. The popup may move when it opens: it is read
  // until two readings agree.
  ASSERT_TRUE(WaitForWindow(FileName(file_)));
  Keys("ctrl+o");
  ASSERT_TRUE(WaitForWindow("Open")) << "no Open dialog; windows:" << See().Windows();
  std::optional<Popup> during, last;
  WaitFor(
      [&] {
        last = during;
        during = find(See({kPopup}));
        return during && last && during->window.Place() == last->window.Place();
      },
      kBound);
  ASSERT_TRUE(during.has_value()) << "the popup went; windows:" << See().Windows();
  EXPECT_TRUE(during->close.Within(look.width, look.height))
      << "Close at " << during->close.Place() << " on a screen of " << look.width << "x" << look.height
      << "; the popup at " << during->window.Place();

  Keys("Escape");
  ASSERT_TRUE(WaitUntilGone("Open"));
  std::optional<Popup> after;
  WaitFor(
      [&] {
        after = find(See({kPopup}));
        return after && after->window.Place() == before->window.Place();
      },
      std::chrono::seconds(20));
  ASSERT_TRUE(after.has_value()) << "the popup went; windows:" << See().Windows();
  EXPECT_EQ(before->window.Place(), after->window.Place()) << "the popup is back where it was";
}

const auto kLooks =
    ::testing::Values(Look{"Light", 1600, 900, false}, Look{"Dark", 1600, 900, true}, Look{"Small", 1366, 768, false});
INSTANTIATE_TEST_SUITE_P(Looks, DesktopTrial, kLooks, PrintLook);
INSTANTIATE_TEST_SUITE_P(Looks, PopupTrial, kLooks, PrintLook);

}  // namespace desktop_trial_test
