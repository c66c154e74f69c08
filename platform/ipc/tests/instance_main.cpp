// A monitor in miniature for the tests: it runs the single-instance test with
// its arguments and, when it is the instance, serves hand-overs and its
// mailslot. It reports on standard output, one line each, and takes orders
// on standard input:
//   out: first | other-runs | no-answer | error <text>
//        open <path> | activate | reboot | pong | pending yes|no
//   in:  close   enter shutdown and stay (a shutdown that hangs)
//        hang    stop serving hand-overs; serve  serve them again
//        pending whether a hand-over waits
//        ping    answers pong (every earlier order has been carried out)
// Usage: ipc_test_instance [file [answer-ms]]
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ipc/mailslot.h"
#include "platform/ipc/runtime_folder.h"
#include "platform/ipc/single_instance.h"
#include "system/error.h"

namespace {

void Say(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(1, text.data(), text.size()) < 0) std::_Exit(4);
}

int Serve(ipc::SingleInstance& instance, const std::string& folder, const std::string& file) {
  instance.Record().SetMainWindow(1);
  instance.Record().SetProcessId(static_cast<uint32_t>(::getpid()));
  ipc::Mailslot slot(folder);
  Say("first");
  if (!file.empty()) Say("open " + file);
  bool serving = true;
  std::string input;
  for (;;) {
    pollfd fds[3] = {{0, POLLIN, 0}, {slot.Descriptor(), POLLIN, 0}, {serving ? instance.Descriptor() : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents != 0) {
      while (auto request = instance.TakeRequest()) Say(request->path.empty() ? "activate" : "open " + request->path);
    }
    if (fds[1].revents != 0) {
      while (auto message = slot.Read()) {
        if (ipc::IsRestartRequest(*message)) {
          Say("reboot");
          instance.MarkClosing();
          return 0;
        }
      }
    }
    if (fds[0].revents == 0) continue;
    char buffer[256];
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) return 0;
    input.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
      const std::string order = input.substr(0, end);
      if (order == "close") {
        instance.MarkClosing();
        serving = false;
      } else if (order == "hang") {
        serving = false;
      } else if (order == "serve") {
        serving = true;
      } else if (order == "pending") {
        pollfd p{instance.Descriptor(), POLLIN, 0};
        Say(::poll(&p, 1, 0) > 0 ? "pending yes" : "pending no");
      } else if (order == "ping") {
        Say("pong");
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : "";
  const auto bound = argc > 2 ? std::chrono::milliseconds(std::atoi(argv[2])) : ipc::SingleInstance::kAnswerBound;
  try {
    const std::string folder = ipc::RuntimeFolder();
    ipc::SingleInstance instance(folder);
    switch (instance.CheckSingleInstance(file, bound)) {
      case ipc::SingleInstance::OtherRuns:
        Say("other-runs");
        return 0;
      case ipc::SingleInstance::NoAnswer:
        Say("no-answer");
        return 3;
      case ipc::SingleInstance::First:
        return Serve(instance, folder, file);
    }
  } catch (const std_error::Error& e) {
    Say(std::string("error ") + e.Message());
  }
  return 2;
}
