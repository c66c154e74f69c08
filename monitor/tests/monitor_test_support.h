// What the monitor's tests share: temporary settings, a passive container
// with a group of checks, and a window that records the messages it gets.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/model/configurator.h"
#include "core/model/global_manager.h"
#include "core/model/proto_item.h"
#include "monitor/shell/corvane_app.h"
#include "platform/ui/window_message.h"
#include "tests/support/temporary_hives.h"
#include "tests/support/wait_for.h"

namespace monitor_test {

struct Message {
  int msg;
  std::uint64_t wParam;
  std::int64_t lParam;
  friend bool operator==(const Message&, const Message&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << "{" << m.msg << ", " << m.wParam << ", " << m.lParam << "}";
}

// Records every message, sent or posted.
class RecordingWindow : public QObject, public kv::MessageTarget {
 public:
  RecordingWindow() { kv::DeliverMessages(this); }
  std::int64_t OnMessage(int msg, std::uint64_t wParam, std::int64_t lParam) override {
    messages.push_back({msg, wParam, lParam});
    return 1;
  }
  std::vector<Message> Of(int msg) const {
    std::vector<Message> out;
    for (const Message& m : messages) {
      if (m.msg == msg) out.push_back(m);
    }
    return out;
  }
  std::vector<Message> messages;
};

// Runs the event loop until condition holds (false after the bound).
inline bool Until(const std::function<bool()>& condition) {
  return support_test::WaitFor([&] {
    QCoreApplication::processEvents();
    return condition();
  });
}

// Runs start, which opens a modal dialog (a check's property sheet), and
// hands that dialog to act once it is up; act ends it. False when no dialog
// opened.
inline bool WithModalDialog(const std::function<void()>& start, const std::function<void(QDialog*)>& act) {
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll.stop();
    seen = true;
    act(dialog);
  });
  poll.start(5);
  start();
  return seen;
}

class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() {
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, "Software\\Halvex\\Corvane", nullptr);
    manager.SetPassiveMode(true);
  }

  std::uint32_t Group(std::uint32_t parent, const std::string& name) {
    const std::uint32_t id = manager.NewItem(parent, otGroup);
    manager.GetGroup(id)->put_name(name);
    return id;
  }
  std::uint32_t Check(std::uint32_t parent, ObjectType type, const std::string& address, int interval = 60) {
    const std::uint32_t id = manager.NewItem(parent, type);
    IProtoItem* check = manager.GetProto(id);
    check->put_Address4120(address);
    check->put_Description4121("about " + address);
    check->put_Interval4122(interval);
    return id;
  }
  IProtoItem& Proto(std::uint32_t id) { return *manager.GetProto(id); }

  support_test::TemporaryHives hives;
  GlobalManager manager;
};

// A monitor application of the test's own: private hives and runtime folder.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = hives_.Dir() + "/runtime";
    std::filesystem::create_directories(runtime_);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // Backups of new documents go under the state folder: the test's own.
    setenv("XDG_STATE_HOME", hives_.Dir().c_str(), 1);
    cfg::GetCfgr("Application").SetConfigRoot(HKEY_CURRENT_USER, monitor::kUserRoot, nullptr);
    // No Tip of the Day at start unless a test asks for it.
    cfg::GetCfgr("Application").WriteInt("Program", "Show Tip Of The Day", 0);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_STATE_HOME");
  }

  std::unique_ptr<monitor::CCorvaneApp> Start(const std::vector<std::string>& args = {}) {
    auto app = std::make_unique<monitor::CCorvaneApp>();
    EXPECT_TRUE(app->InitInstance(args));
    return app;
  }

  support_test::TemporaryHives hives_;
  std::string runtime_;
};

}  // namespace monitor_test
