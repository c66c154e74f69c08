// Programs a Lua script starts (os.execute, io.popen): Lua's results, a
// stop while the script waits for one, and, on a thread that runs as
// another account, that nothing the script starts or loads gets root back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/scripting/script_engine.h"
#include "system/error.h"
#include "system/security.h"
#include "tests/support/test_account.h"

namespace {

namespace fs = std::filesystem;

// A folder every account may write into, removed with the object.
class OpenFolder {
 public:
  OpenFolder() {
    char pattern[] = "/tmp/corvane-lua-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a literal.
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
    // mkdtemp makes the folder for its owner alone; 01777 lets the other account create files in
    // it, and the sticky bit keeps accounts from removing each other's.
    chmod(path_.c_str(), 01777);
  }
  ~OpenFolder() {
    // The overload with an error_code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as an empty string, so the comparison in the test fails
// instead of an exception ending it.
std::string Text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The script with DIR set to the folder, run to the value of f().
std::string RunLua(const OpenFolder& dir, const std::string& body) {
  auto engine = scripting::CreateEngine("Lua");
  // The long bracket takes the path without any escapes. The line it stands on moves the body down
  // by one in the line numbers of errors.
  engine->Parse("DIR = [[" + dir.Path() + "]]\n" + body);
  engine->Start();
  // Only a string result has text; a function that returns anything else gives an empty string
  // here.
  return engine->Call("f").text;
}

TEST(LuaPrograms, ExecuteAndPopenKeepLuasResults) {
  OpenFolder dir;
  // show joins the results of one call, so nil, "exit", 3 becomes "nil exit 3". The first needs
  // tostring because table.concat refuses nil and booleans.
  const std::string result = RunLua(dir, R"(
    local function show(...) return table.concat({tostring(select(1, ...)), select(2, ...)}, " ") end
    function f()
      local r = {}
      r[#r + 1] = show(os.execute("exit 3"))
      r[#r + 1] = show(os.execute("true"))
      r[#r + 1] = tostring(os.execute())
      local p = io.popen("echo one; echo 'two words'; exit 4")
      r[#r + 1] = p:read("l") .. "," .. p:read("l")
      r[#r + 1] = show(p:close())
      local w = io.popen("cat > " .. DIR .. "/written", "w")
      w:write("hello")
      r[#r + 1] = show(w:close())
      -- Closed while the program still writes: it ends, the close does not hang.
      p = io.popen("yes")
      p:read("l")
      r[#r + 1] = show(p:close())
      return table.concat(r, "|")
    end)");
  // 141 is 128 + 13, the shell's way to report a program ended by SIGPIPE: yes was still writing
  // when its pipe was closed.
  EXPECT_EQ(result, "nil exit 3|true exit 0|true|one,two words|nil exit 4|true exit 0|nil exit 141");
  EXPECT_EQ(Text(dir / "written"), "hello");
}

TEST(LuaPrograms, ABadModeIsAnErrorAndAMissingShellProgramFailsLikeAShell) {
  OpenFolder dir;
  auto engine = scripting::CreateEngine("Lua");
  // The mode in f is neither "r" nor "w". g joins the second and third results of os.execute,
  // "exit" and 127.
  engine->Parse(
      "function f() return io.popen('true', 'rw') end\n"
      "function g() local ok, how, code = os.execute('corvane-no-such-program') return how .. code end");
  engine->Start();
  EXPECT_THROW(engine->Call("f"), scripting::ScriptException);
  // 127 is the status a shell gives for a command it cannot find.
  EXPECT_EQ(engine->Call("g").text, "exit127");
}

TEST(LuaPrograms, AStopEndsTheProgramTheScriptWaitsFor) {
  OpenFolder dir;
  const std::string started = dir / "started";
  auto engine = scripting::CreateEngine("Lua");
  // The file appears before sleep begins, so the stop cannot come before the shell runs. exec puts
  // sleep into the shell's own process instead of a child of it.
  engine->Parse("function f() os.execute('touch " + started + "; exec sleep 600') end");
  engine->Start();
  // Asked to stop once the program runs.
  engine->SetContinueCheck([&] { return !fs::exists(started); });
  // The call runs on a thread of its own, so that a stop without effect shows as a time-out below.
  // Only Interrupted gives true; any other exception comes out of get().
  auto running = std::async(std::launch::async, [&] {
    try {
      engine->Call("f");
    } catch (const scripting::Interrupted&) {
      return true;
    }
    return false;
  });
  // 60 seconds is a tenth of the sleep, so a run that simply waits for the program to finish does
  // not pass.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "still waiting";
  EXPECT_TRUE(running.get());
  EXPECT_TRUE(fs::exists(started));
}

// ---- on a thread that runs as another account ----

using LuaRunAs = support_test::WithTestAccount<::testing::Test>;

TEST_F(LuaRunAs, NothingTheScriptStartsOrLoadsGetsRootBack) {
  OpenFolder dir;
  // Each child tries to take root back: the shell's own reset to the real
  // user id, and a program that asks for root outright.
  const std::string script = R"(
    local function second(...) return tostring(select(2, ...)) end
    function f()
      local r = {}
      os.execute("id -u > " .. DIR .. "/execute; /usr/bin/python3 -c 'import os; os.setresuid(0, 0, 0); " ..
                 "open(\"" .. DIR .. "/root\", \"w\").write(\"root\")'")
      local p = io.popen("id -ru; id -u; /usr/bin/python3 -c 'import os; os.setuid(0)' 2>/dev/null || echo refused")
      r[#r + 1] = p:read("a")
      p:close()
      local w = io.popen("cat > " .. DIR .. "/written", "w")
      w:write("hello")
      w:close()
      r[#r + 1] = tostring(debug)
      r[#r + 1] = second(pcall(package.loadlib, "libc.so.6", "getuid"))
      r[#r + 1] = second(load(string.dump(function() end)))
      r[#r + 1] = second(load(string.dump(function() end), "x", "b", {}))
      r[#r + 1] = second(pcall(require, "corvane_no_such_module"))
      r[#r + 1] = tostring(load("return 7")())
      return table.concat(r, "|")
    end)";
  std::string result, error;
  // An exception that leaves a thread's function ends the whole process, so both kinds are caught
  // here and handed over as text.
  std::thread worker([&] {
    try {
      bastrel::ThreadSecurity security;
      security.Logon(account_->Name().c_str(), "", kPassword, bastrel::Security::LOGON_LOCAL);
      result = RunLua(dir, script);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (const std_error::Error& e) {
      error = e.Message();
    }
  });
  // The worker writes result and error without a lock; they may be read only after the join.
  worker.join();
  ASSERT_EQ(error, "");

  const std::string uid = std::to_string(account_->Uid());
  struct stat st {};
  ASSERT_EQ(stat((dir / "execute").c_str(), &st), 0);
  // The shell created this file for its redirection, so its owner shows the user the shell ran as,
  // apart from what id printed.
  EXPECT_EQ(static_cast<long>(st.st_uid), account_->Uid());
  EXPECT_EQ(Text(dir / "execute"), uid + "\n");
  // The program opens this file only after setresuid(0, 0, 0) has gone through; a refusal raises
  // an error first.
  EXPECT_FALSE(fs::exists(dir / "root")) << "a child of the script became root";
  ASSERT_EQ(stat((dir / "written").c_str(), &st), 0);
  EXPECT_EQ(static_cast<long>(st.st_uid), account_->Uid());
  EXPECT_EQ(Text(dir / "written"), "hello");

  // The first entry holds line breaks of its own, so the result is split at "|" alone.
  std::vector<std::string> parts;
  std::stringstream in(result);
  for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
  ASSERT_EQ(parts.size(), 7u) << result;
  // The first two lines are the real and the effective user id. Were the real one still root, a
  // child could switch back to it. "refused" comes from the branch after ||, taken when setuid(0)
  // fails.
  EXPECT_EQ(parts[0], uid + "\n" + uid + "\nrefused\n");
  EXPECT_EQ(parts[1], "nil");
  EXPECT_NE(parts[2].find("package.loadlib is not available to a script that runs as another account"),
            std::string::npos)
      << parts[2];
  // The two binary loads differ in the mode: the first names none, the second asks for "b"
  // outright. Both are turned down.
  EXPECT_NE(parts[3].find("attempt to load a binary chunk"), std::string::npos) << parts[3];
  EXPECT_NE(parts[4].find("attempt to load a binary chunk"), std::string::npos) << parts[4];
  EXPECT_NE(parts[5].find("C modules are not available to a script that runs as another account"), std::string::npos)
      << parts[5];
  // Source text still loads and runs.
  EXPECT_EQ(parts[6], "7");
}

}  // namespace
