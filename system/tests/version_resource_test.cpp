/*
 * Checks how VersionResource and Resource find data embedded in a module, and which error code
 * they throw when there is none. The module is given by an address inside it, or is the running
 * program when no address is given. FakeLibrary loads the test libraries and supplies such
 * addresses; it has to outlive the objects built from them, as its destructor closes the library.
 * Expected strings must match the records built into the test program and the libraries.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "system/system_error.h"
#include "system/version_resource.h"

using bastrel::Resource;
using bastrel::SystemError;
using bastrel::VersionResource;

namespace {

// Runs f and returns the code of the SystemError it throws. ADD_FAILURE records the failure
// without leaving the function, so a value must still be returned; exceptions of other types pass
// through to the test.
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

// The stand-in service library, loaded for the length of a test.
struct FakeLibrary {
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so two of these can be loaded
  // together, both exporting fake_advapi_calls, without one answering for the other.
  explicit FakeLibrary(const char* path = FAKE_ADVAPI_PATH) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~FakeLibrary() {
    if (handle) dlclose(handle);
  }
  // The symbol serves only as an address that lies within the library; it is not called here.
  const void* Address() const { return dlsym(handle, "fake_advapi_calls"); }
  void* handle;
};

// Passes a number where a name is expected: the pointer's value is the id itself, so it must not
// be read as text.
const char* Res(uintptr_t id) { return reinterpret_cast<const char*>(id); }

}  // namespace

TEST(VersionResource, TheProgramsOwnRecord) {
  VersionResource version;  // the running program
  ASSERT_EQ(version.GetTranslationCount(), 1);
  EXPECT_EQ(version.GetTranslationLan(0), 0x0409);
  EXPECT_EQ(version.GetTranslationCP(0), 0x04B0);
  EXPECT_STREQ(version.GetFileDescription(0), "Bastrel tests");
  EXPECT_STREQ(version.GetProductName(0), "Corvane Test");
  EXPECT_STREQ(version.GetFileVersion(0), "1, 5, 2, 41");
  EXPECT_STREQ(version.GetProductVersion(0), "1, 5, 2, 41");
  EXPECT_STREQ(version.GetCompanyName(0), "Halvex Ltd.");
  EXPECT_STREQ(version.GetLegalCopyright(0), "Copyright (C) Halvex Ltd.");
  EXPECT_STREQ(version.QueryValue(0, "InternalName"), "bastrel_tests");
  EXPECT_STREQ(version.QueryValue(0, "comments"), "Read back by the version tests");

  // Out of the table, or a name the record lacks: null.
  EXPECT_EQ(version.QueryValue(1, "ProductName"), nullptr);
  EXPECT_EQ(version.QueryValue(-1, "ProductName"), nullptr);
  EXPECT_EQ(version.QueryValue(0, "PrivateBuild"), nullptr);
  EXPECT_EQ(version.QueryValue(0, nullptr), nullptr);
  // Outside the table the numeric getters give 0, where the text getters give null.
  EXPECT_EQ(version.GetTranslationLan(1), 0);

  std::string v, b;
  // Of "1, 5, 2, 41" the first two fields make the version, the third the build, and the fourth is
  // dropped.
  EXPECT_TRUE(version.GetProductVersion(0, v, b));
  EXPECT_EQ(v, "1.5");
  EXPECT_EQ(b, "2");
  // A failed call also clears the version left by the successful one above.
  EXPECT_FALSE(version.GetProductVersion(3, v, b));
  EXPECT_EQ(v, "");
}

TEST(VersionResource, ProductVersionIntoBuffers) {
  VersionResource version;
  char v[50], b[50];
  ASSERT_TRUE(version.GetProductVersion(0, v, sizeof v, b, sizeof b));
  EXPECT_STREQ(v, "1.5");
  EXPECT_STREQ(b, "2");
  // Three bytes hold two characters and the terminator, so "1.5" is cut to "1.". A null build
  // buffer is accepted, even with a nonzero size as in the last call.
  char small[3];
  version.GetProductVersion(0, small, sizeof small, nullptr, 0);
  EXPECT_STREQ(small, "1.");
  char one[1] = {'z'};
  version.GetProductVersion(0, one, 1, nullptr, 5);
  EXPECT_STREQ(one, "");
}

// Both commas and dots separate fields, and spaces around them are dropped. An empty field keeps
// its place: in "2,0,,9" the build is empty, not "9". The "old" values show that both outputs are
// overwritten even when there is nothing to store.
TEST(VersionResource, SplitTable) {
  struct Case {
    const char* text;
    const char* version;
    const char* build;
  } cases[] = {
      {"1, 5, 2, 41", "1.5", "2"},
      {"1, 2, 65, 0", "1.2", "65"},
      {"1.0.75", "1.0", "75"},
      {" 3 , 1 ", "3.1", ""},
      {"7", "7", ""},
      {"", "", ""},
      {"2,0,,9", "2.0", ""},
  };
  for (const Case& c : cases) {
    std::string v = "old", b = "old";
    bastrel::SplitProductVersion(c.text, v, b);
    EXPECT_EQ(v, c.version) << c.text;
    EXPECT_EQ(b, c.build) << c.text;
  }
}

TEST(VersionResource, ALibrarysOwnRecordAndModulesWithout) {
  VersionResource bastrel(bastrel::BastrelModule());
  EXPECT_STREQ(bastrel.GetFileDescription(0), "Corvane system classes");
  EXPECT_STREQ(bastrel.GetProductName(0), "Corvane");
  EXPECT_STREQ(bastrel.QueryValue(0, "InternalName"), "libbastrel.so");

  // A library without a record must not answer with the record of a
  // library it depends on.
  FakeLibrary fake;
  ASSERT_NE(fake.Address(), nullptr);
  EXPECT_EQ(SystemErrorCode([&] { VersionResource none(fake.Address()); }), 1813u);

  // A library loaded at run time finds its own record.
  FakeLibrary plugin(FAKE_ADVAPI_PARTIAL_PATH);
  ASSERT_NE(plugin.Address(), nullptr);
  VersionResource own(plugin.Address());
  EXPECT_STREQ(own.GetFileDescription(0), "Check File Existance");
  char v[50], b[50];
  ASSERT_TRUE(own.GetProductVersion(0, v, sizeof v, b, sizeof b));
  EXPECT_STREQ(v, "1.2");
  EXPECT_STREQ(b, "65");

  // An address that belongs to no module.
  auto heap = std::make_unique<int>(0);
  EXPECT_EQ(SystemErrorCode([&] { VersionResource none(heap.get()); }), 126u);
}

TEST(Resource, FoundByTypeAndName) {
  FakeLibrary fake;
  ASSERT_NE(fake.Address(), nullptr);
  Resource tips(Res(282), fake.Address(), "binary");
  EXPECT_EQ(std::string(static_cast<const char*>(tips.Data()), tips.Size()), "first tip\r\nsecond tip\r\n");
  Resource byText("#282", fake.Address(), "BINARY");
  // The number 282 and the text "#282" name the same entry, the type ignores case, and both
  // objects point at the same bytes.
  EXPECT_EQ(byText.Data(), tips.Data());
  Resource greeting("greeting", fake.Address(), "TEXT");
  EXPECT_EQ(greeting.Size(), 5u);

  // Code 1814 is expected when the type exists but the name does not, 1813 when the type itself is
  // not there.
  EXPECT_EQ(SystemErrorCode([&] { Resource r(Res(283), fake.Address(), "BINARY"); }), 1814u);
  EXPECT_EQ(SystemErrorCode([&] { Resource r("EMPTY", fake.Address(), "BINARY"); }), 1814u);
  EXPECT_EQ(SystemErrorCode([&] { Resource r(Res(282), fake.Address(), "ICON"); }), 1813u);
  // The program has no table at all.
  EXPECT_EQ(SystemErrorCode([&] { Resource r(Res(282), nullptr, "BINARY"); }), 1813u);
}
