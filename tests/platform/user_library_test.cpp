/*
 * Drives callDll against the probe library to check both calling conventions, the stack pointer
 * and x87 control word around each call, the library and procedure cache that PlatformRuntimeProbe
 * exposes, retries of libraries that failed to load, and unloading when the runtime is destroyed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "base/fpu.h"
#include "os/files/user_library.h"
#include "services_fixture.h"
#include "support/platform_probe.h"
#include "support/scratch_dir.h"

namespace {

const std::string kLibrary = USER_PROBE_LIBRARY;

using UserLibraryTest = ServicesTest;

// Over 2000 rounds, each stack_probe result (the address of its first argument) goes into one set,
// so a single element means every call saw the same stack pointer. The word is set to kProgramWord
// first so that the probe's change to it shows up if it is not undone.
TEST_F(UserLibraryTest, CallsBothConventionsOnAnAlignedStackThatStaysPut) {
  const unsigned char in[] = {1, 2, 3, 4, 5};
  unsigned char out[8] = {};
  const uint16_t saved = fpu::control_word();
  fpu::set_control_word(fpu::kProgramWord);
  std::set<int32_t> stackPointers;
  bool wordKept = true, reversed = true;
  for (int i = 0; i < 2000; ++i) {
    stackPointers.insert(runtime->callDll(kLibrary, "stack_probe", nullptr, 0, nullptr, 0));
    wordKept = wordKept && fpu::control_word() == fpu::kProgramWord;
    // reverse_bytes gets 5 input bytes but room for 3, so it writes in[4], in[3], in[2], that is
    // 5, 4, 3. It returns 3 and leaves out[3] at 0.
    reversed = reversed && runtime->callDll(kLibrary, "reverse_bytes",
                                            const_cast<unsigned char*>(in), 5, out, 3) == 3;
  }
  fpu::set_control_word(saved);
  EXPECT_TRUE(wordKept);
  EXPECT_TRUE(reversed);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(out[3], 0);
  ASSERT_EQ(stackPointers.size(), 1u);  // the stdcall pops never moved the caller's stack
  EXPECT_EQ(*stackPointers.begin() % 16, 0);
}

TEST_F(UserLibraryTest, LoadsTheLibraryAndLooksTheProcedureUpOnce) {
  unsigned char in[] = {7, 8}, out[2] = {};
  ASSERT_NE(runtime->callDll(kLibrary, "stack_probe", nullptr, 0, nullptr, 0), 0);
  ASSERT_NE(runtime->callDll(kLibrary, "stack_probe", nullptr, 0, nullptr, 0), 0);
  // Two calls by one name leave one library entry holding one cached procedure.
  ASSERT_EQ(PlatformRuntimeProbe::userLibraries(runtime).size(), 1u);
  UserLibrary& library = PlatformRuntimeProbe::userLibraries(runtime).begin()->second;
  ASSERT_EQ(library.procs.size(), 1u);
  // The cached address is what the next call uses: no new look-up by name.
  library.procs["stack_probe"] = os::library_proc(library.module, "reverse_bytes");
  EXPECT_EQ(runtime->callDll(kLibrary, "stack_probe", in, 2, out, 2), 2);
  EXPECT_EQ(out[0], 8);
  // Names are exact byte strings.
  EXPECT_EQ(runtime->callDll(kLibrary, "Stack_Probe", nullptr, 0, nullptr, 0), 0);
}

TEST_F(UserLibraryTest, AMissingLibraryIsTriedAgainAndADllNameFindsTheSo) {
  ScratchDir scratch;
  const std::string name = scratch / "LATE.DLL";
  // While the file is missing the call yields 0 and nothing is cached, so a later call loads
  // again.
  EXPECT_EQ(runtime->callDll(name, "reverse_bytes", nullptr, 0, nullptr, 0), 0);
  EXPECT_TRUE(PlatformRuntimeProbe::userLibraries(runtime).empty());
  std::filesystem::copy_file(kLibrary, scratch / "late.so");
  unsigned char in[] = {1, 2}, out[2] = {};
  // The upper-case .DLL name reaches the copy named late.so, and the entry is keyed by the name as
  // passed.
  EXPECT_EQ(runtime->callDll(name, "reverse_bytes", in, 2, out, 2), 2);
  EXPECT_EQ(PlatformRuntimeProbe::userLibraries(runtime).count(name), 1u);
}

TEST_F(UserLibraryTest, AMissingProcedureKeepsTheLibrary) {
  EXPECT_EQ(runtime->callDll(kLibrary, "no_such_procedure", nullptr, 0, nullptr, 0), 0);
  ASSERT_EQ(PlatformRuntimeProbe::userLibraries(runtime).size(), 1u);
  void* module = PlatformRuntimeProbe::userLibraries(runtime).at(kLibrary).module;
  // A failed look-up caches nothing, and the loaded module stays and is reused by the next call.
  EXPECT_TRUE(PlatformRuntimeProbe::userLibraries(runtime).at(kLibrary).procs.empty());
  unsigned char in[] = {1}, out[1] = {};
  EXPECT_EQ(runtime->callDll(kLibrary, "reverse_bytes", in, 1, out, 1), 1);
  EXPECT_EQ(PlatformRuntimeProbe::userLibraries(runtime).at(kLibrary).module, module);
}

TEST(UserLibraryLifetime, DestroyingTheRuntimeUnloadsItsLibraries) {
  QuietDebugger debugger;
  unsetenv("USER_PROBE_UNLOADED");
  // Uses its own runtime so that destroy can be checked. The probe library's destructor sets the
  // variable.
  PlatformRuntime* runtime = PlatformRuntime::create(nullptr, "", &debugger);
  ASSERT_NE(runtime, nullptr);
  ASSERT_NE(runtime->callDll(kLibrary, "stack_probe", nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(std::getenv("USER_PROBE_UNLOADED"), nullptr);
  PlatformRuntime::destroy(runtime);
  EXPECT_NE(std::getenv("USER_PROBE_UNLOADED"), nullptr);
}

}  // namespace
