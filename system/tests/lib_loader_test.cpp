/*
 * Checks that a shared library is loaded, shared between copies, bound and released correctly,
 * using fake libraries whose paths come from macros. Failures are compared as numbers: 126 when
 * the library can't be loaded, 127 when a function isn't found in it. Whether the library is still
 * held is asked of the dynamic linker, so those checks depend on loaders being destroyed at the
 * end of their scope. Constructing an AdvApi32 over a loader loads and binds it, and calls on the
 * api then reach the fake.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "system/adv_api32.h"
#include "system/lib_loader.h"
#include "system/system_error.h"

using bastrel::AdvApi32;
using bastrel::LibLoader;
using bastrel::SystemError;

namespace {

// A call that throws nothing is recorded as a failure and yields 0, which matches neither 126 nor
// 127. Other exception types pass through to gtest.
template <typename F>
uint32_t SystemErrorCode(F f) {
  try {
    f();
  } catch (const SystemError& e) {
    return e.Code();
  }
  ADD_FAILURE() << "no SystemError";
  return 0;
}

// Whether the library is in the process now (asking does not load it).
bool IsResident(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  // A successful RTLD_NOLOAD open still adds a reference. Without this close the probe itself
  // would keep the library in the process.
  dlclose(h);
  return true;
}

}  // namespace

TEST(LibLoader, Errors) {
  LibLoader missing("libbastrel_no_such_library.so");
  EXPECT_EQ(SystemErrorCode([&] { missing.Load(); }), 126u);
  EXPECT_FALSE(missing.IsLoaded());

  LibLoader lib(FAKE_ADVAPI_PATH);
  EXPECT_EQ(SystemErrorCode([&] { lib.GetProcAddress("OpenServiceA"); }), 127u);  // before Load
  lib.Load();
  EXPECT_NE(lib.GetProcAddress("OpenServiceA"), nullptr);
  EXPECT_EQ(SystemErrorCode([&] { lib.GetProcAddress("NoSuchFunction"); }), 127u);
  EXPECT_EQ(SystemErrorCode([&] { lib.GetProcAddress(nullptr); }), 127u);
  EXPECT_EQ(SystemErrorCode([] { LibLoader("").Load(); }), 126u);
}

TEST(LibLoader, LoadsOnceAndCopiesUnloadOnce) {
  // Fatal, because a library left in by earlier code would make the checks after each block
  // meaningless.
  ASSERT_FALSE(IsResident(FAKE_ADVAPI_PATH));
  {
    LibLoader lib(FAKE_ADVAPI_PATH);
    lib.Load();
    void* first = lib.GetProcAddress("QueryServiceStatus");
    lib.Load();  // loaded already: nothing more
    EXPECT_EQ(lib.GetProcAddress("QueryServiceStatus"), first);
    EXPECT_TRUE(IsResident(FAKE_ADVAPI_PATH));
  }
  // One Load more than unloads would keep it in the process.
  EXPECT_FALSE(IsResident(FAKE_ADVAPI_PATH));

  {
    // On the heap so that it can die before its copies. After the delete, two objects still share
    // the load, and the library may leave only when the closing brace destroys the last of them.
    auto* original = new LibLoader(FAKE_ADVAPI_PATH);
    original->Load();
    LibLoader copy(*original);
    LibLoader assigned("other");
    assigned = copy;
    delete original;
    EXPECT_TRUE(IsResident(FAKE_ADVAPI_PATH));
    EXPECT_NE(copy.GetProcAddress("StartServiceA"), nullptr);
    EXPECT_EQ(assigned.GetName(), FAKE_ADVAPI_PATH);
  }
  EXPECT_FALSE(IsResident(FAKE_ADVAPI_PATH));
}

TEST(AdvApi32, TheProcessLoaderNamesTheServiceLibrary) {
  EXPECT_EQ(AdvApi32::m_loader.GetName(), "libcorvane_advapi.so");
  AdvApi32::AdvApiLdr absent("libbastrel_no_such_advapi.so");
  // The load is tried by the api's constructor, so the error comes out of it and the loader stays
  // unbound.
  EXPECT_EQ(SystemErrorCode([&] { AdvApi32 api(absent); }), 126u);
  EXPECT_FALSE(absent.IsBound());
}

TEST(AdvApi32, BindsTheNineFunctions) {
  AdvApi32::AdvApiLdr loader(FAKE_ADVAPI_PATH);
  AdvApi32 api(loader);
  EXPECT_TRUE(loader.IsBound());

  bastrel::ServiceHandle manager = api.OpenSCManagerA(nullptr, nullptr, 0xF003F);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(api.OpenSCManagerA("remote", nullptr, 0), nullptr);
  bastrel::ServiceHandle service = api.OpenServiceA(manager, "corvane", 0xF01FF);
  ASSERT_NE(service, nullptr);
  char name[64];
  uint32_t size = sizeof name;
  EXPECT_EQ(api.GetServiceDisplayNameA(manager, "corvane", name, &size), 1);
  EXPECT_STREQ(name, "Corvane Service");
  // In goes the buffer size, 64; out comes the text length without its terminator: 7 + 1 + 7 = 15.
  EXPECT_EQ(size, 15u);
  bastrel::ServiceStatus status{};
  EXPECT_EQ(api.QueryServiceStatus(service, &status), 1);
  EXPECT_EQ(status.currentState, 4u);
  EXPECT_EQ(api.ControlService(service, 1, &status), 1);
  EXPECT_EQ(status.currentState, 3u);
  EXPECT_EQ(api.StartServiceA(service, 0, nullptr), 1);
  EXPECT_EQ(api.DeleteService(service), 0);  // the answer comes back unchanged
  // Both start at 9 so that the zeros checked below must have been written by the call.
  uint32_t needed = 9, returned = 9;
  EXPECT_EQ(api.EnumServicesStatusA(manager, 0x30, 3, nullptr, 0, &needed, &returned, nullptr), 1);
  EXPECT_EQ(needed + returned, 0u);
  EXPECT_EQ(api.CloseServiceHandle(service), 1);
  EXPECT_EQ(api.CloseServiceHandle(manager), 1);

  auto calls = reinterpret_cast<int (*)()>(loader.GetProcAddress("fake_advapi_calls"));
  // Two OpenSCManagerA and two CloseServiceHandle calls plus one call of each of the other seven
  // functions make 11.
  EXPECT_EQ(calls(), 11);
}

TEST(AdvApi32, FirstMissingFunctionThrowsAndLeavesTheLoaderUnbound) {
  AdvApi32::AdvApiLdr loader(FAKE_ADVAPI_PARTIAL_PATH);
  EXPECT_EQ(SystemErrorCode([&] { AdvApi32 api(loader); }), 127u);
  EXPECT_FALSE(loader.IsBound());
  // The functions before the missing one were found; the next Load tries
  // again and fails the same way.
  EXPECT_NE(loader.enumServicesStatusA_, nullptr);
  // Binding stops at the first failure, so a single non-null pointer doesn't show that the loader
  // is bound; IsBound does.
  EXPECT_EQ(loader.startServiceA_, nullptr);
  EXPECT_EQ(SystemErrorCode([&] { loader.Load(); }), 127u);
  EXPECT_FALSE(loader.IsBound());
}

TEST(AdvApi32, ThreadsBindOneLoaderAtOnce) {
  AdvApi32::AdvApiLdr loader(FAKE_ADVAPI_PATH);
  std::atomic<int> bound{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      // Eight threads construct an api over one unbound loader, so the first load and bind are
      // contended. A thread counts itself only after a call through the bound function gave the
      // right answer.
      AdvApi32 api(loader);
      bastrel::ServiceStatus status{};
      if (api.QueryServiceStatus(nullptr, &status) == 1 && status.currentState == 4) ++bound;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bound.load(), 8);
}
