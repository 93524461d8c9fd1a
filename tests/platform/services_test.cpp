/*
 * Tests the platform services: splitting a shell command into program and parameters, running it
 * without a command interpreter, naming Windows versions, system properties including the
 * temporary directory, the title and close prompt, pointer visibility by display mode, and the
 * command line. ExecFileTest runs argument-recording scripts in a scratch directory. ScopedEnv
 * swaps an environment variable for one case. The pointer test sets the shared display mode itself
 * and restores it afterwards.
 */
#include "platform/services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "os/window/window.h"
#include "support/argument_recorder.h"
#include "support/platform_probe.h"
#include "support/scratch_dir.h"
#include "services_fixture.h"

namespace {

TEST(SplitShellCommand, SplitsTheProgramFromItsParameters) {
  const struct {
    const char* command;
    const char* program;
    const char* parameters;
  } cases[] = {
      {"   tool  param   ", "tool", "param"},
      {"\"my tool.exe\"   -x y  ", "my tool.exe", "-x y"},
      {"\"my tool.exe -x", "\"my tool.exe -x", ""},  // no closing quote: nothing is split
      {"tool", "tool", ""},
      {"\"\"", "", ""},
      {"tool\tx", "tool\tx", ""},  // only the space character separates
  };
  for (const auto& c : cases) {
    // Leading and trailing spaces are trimmed from both parts, and a quoted program loses its
    // quotes.
    const ShellCommand split = split_shell_command(c.command);
    EXPECT_EQ(split.program, c.program) << c.command;
    EXPECT_EQ(split.parameters, c.parameters) << c.command;
  }
}

class ExecFileTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Both scripts are executable copies of the recorder. The second sits in a folder whose name
    // has a space, to exercise quoting.
    scratch.write("record.sh", kArgumentRecorder, true);
    scratch.write("My Tools/Record Two.sh", kArgumentRecorder, true);
  }
  std::string recorded(const std::string& script) {
    return recorded_arguments(scratch.path() / script);
  }
  ScratchDir scratch;
};

TEST_F(ExecFileTest, RunsTheProgramWithItsParametersAsArguments) {
  // Running from the scratch directory lets bare names such as record.sh be found there.
  const InDirectory here(scratch.path());
  const struct {
    const char* command;
    const char* script;
    const char* arguments;
  } cases[] = {
      {"  record.sh  one   ", "record.sh", "[one]\n"},
      {"\"my tools\\record two.sh\"  \"a b\" c ", "My Tools/Record Two.sh", "[a b]\n[c]\n"},
      {"RECORD.SH", "record.sh", ""},
      // No command interpreter sees the text: its separators and substitutions are arguments.
      {"record.sh ; touch x && touch y $(touch z)", "record.sh",
       "[;]\n[touch]\n[x]\n[&&]\n[touch]\n[y]\n[$(touch]\n[z)]\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(runtime->execFile(c.command)) << c.command;
    // The second and third cases find the scripts despite backslashes and different letter case.
    // The recorder writes one bracketed line per argument.
    EXPECT_EQ(recorded(c.script), c.arguments) << c.command;
  }
  // None of x, y or z exists afterwards, so the separators and substitution never ran as commands.
  for (const char* made : {"x", "y", "z"}) EXPECT_FALSE(std::filesystem::exists(made)) << made;
}

TEST_F(ExecFileTest, RefusesWhatCannotBeStarted) {
  const InDirectory here(scratch.path());
  // Empty or blank text, a missing program and a program starting with a dash, quoted or not, are
  // all refused.
  for (const char* command : {"", "   ", "missing.exe", "-rf record.sh", "\"-x\" record.sh"})
    EXPECT_FALSE(runtime->execFile(command)) << command;
}

TEST(WindowsVersionName, NamesTheKnownVersionsOnly) {
  const struct {
    uint32_t major, minor;
    const char* name;
  } cases[] = {
      {3, 51, "Windows NT 3.1"},
      {4, 0, "Windows 95"},
      {4, 10, "Windows 98"},
      {4, 90, "Windows ME"},
      {5, 0, "Windows 2000"},
      {5, 1, "Windows XP"},
      {6, 0, ""},
      {5, 2, ""},
  };
  // Pairs not listed, such as 6.0 and 5.2, give an empty name.
  for (const auto& c : cases) EXPECT_STREQ(windows_version_name(c.major, c.minor), c.name);
}

// Sets or clears an environment variable for its scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Any old value is remembered, empty or not, so the destructor can put it back.
    if (const char* old = std::getenv(name)) saved_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, saved_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // name_ only points at the caller's text, which must outlive the object. String literals do
  // here.
  const char* name_;
  std::string saved_;
  bool had_ = false;
};

TEST_F(ServicesTest, SystemPropertiesByKeyInAnyCase) {
  const struct {
    const char* key;
    const char* answer;
  } cases[] = {
      {"cpu", "Intel"},  {"CPU", "Intel"}, {"Cpu", "Intel"}, {"os", ""},     {"WindowsDir", ""},
      {"systemdir", ""}, {"cpu ", ""},     {"", ""},         {"memory", ""},
  };
  // Keys match in any letter case but otherwise exactly: a trailing space or an unknown key gives
  // an empty answer.
  for (const auto& c : cases) EXPECT_EQ(runtime->systemProperty(c.key), c.answer) << c.key;

  const std::string appDir = runtime->systemProperty("AppDir");
  ASSERT_FALSE(appDir.empty());
  EXPECT_EQ(appDir.back(), '/');
  // AppDir ends in a slash and names the same directory as the test program's.
  EXPECT_TRUE(std::filesystem::equivalent(appDir, TEST_PROGRAM_DIR)) << appDir;
}

TEST_F(ServicesTest, TempDirEndsInOneSeparator) {
  const struct {
    const char* tmpdir;
    const char* answer;
  } cases[] = {
      {nullptr, "/tmp/"},
      {"", "/tmp/"},
      {"/var/scratch", "/var/scratch/"},
      {"/var/scratch/", "/var/scratch/"},
      {"/var/scratch///", "/var/scratch/"},
      {"/", "/"},
  };
  // An unset or empty TMPDIR falls back to /tmp/. Trailing slashes collapse to one, and "/" stays
  // "/".
  for (const auto& c : cases) {
    const ScopedEnv env("TMPDIR", c.tmpdir);
    EXPECT_EQ(runtime->systemProperty("TEMPDIR"), c.answer) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST_F(ServicesTest, TitleAndClosePromptReachTheWindow) {
  runtime->setTitle("Gorm", "Really quit?");
  EXPECT_EQ(os::window_title(runtime->window()), "Gorm");
  EXPECT_EQ(PlatformRuntimeProbe::title(runtime), "Gorm");
  EXPECT_EQ(PlatformRuntimeProbe::closePrompt(runtime), "Really quit?");
  runtime->setTitle("Other", "");
  EXPECT_EQ(os::window_title(runtime->window()), "Other");
  EXPECT_EQ(PlatformRuntimeProbe::closePrompt(runtime), "");
}

TEST_F(ServicesTest, PointerVisibilityTouchesTheCursorOnlyInAWindowOnChange) {
  const struct {
    int32_t mode;
    bool visible;
    bool cursorHidden;  // no cursor afterwards, starting from a shown one
  } cases[] = {
      {kWindowed, false, true},
      {kScaledWindow, false, true},
      {kFullScreen, false, false},
      {kNoDisplay, false, false},
  };
  // displayMode is shared runtime state, so it is saved here and restored at the end.
  const int32_t savedMode = platformState.displayMode;
  for (const auto& c : cases) {
    // Each case starts from a shown pointer and cursor. Only the two windowed modes hide the
    // cursor; the other modes only record the flag.
    PlatformRuntimeProbe::pointerVisible(runtime) = 1;
    os::set_no_cursor(false);
    platformState.displayMode = c.mode;
    runtime->setPointerVisible(c.visible);
    EXPECT_EQ(PlatformRuntimeProbe::pointerVisible(runtime), c.visible ? 1 : 0) << c.mode;
    EXPECT_EQ(os::no_cursor(), c.cursorHidden) << c.mode << " " << c.visible;
  }
  // Hidden again while hidden: the cursor set meanwhile stays as it is.
  platformState.displayMode = kWindowed;
  PlatformRuntimeProbe::pointerVisible(runtime) = 0;
  os::set_no_cursor(false);
  runtime->setPointerVisible(false);
  EXPECT_FALSE(os::no_cursor());
  platformState.displayMode = savedMode;
}

class CommandLineTest : public ServicesTest {
  // The fixture passes this text to create, and commandLine must return it unchanged.
  const char* arguments() const override { return "level2 -fast"; }
};

TEST_F(CommandLineTest, IsACopyOfTheCommandText) {
  EXPECT_EQ(runtime->commandLine(), "level2 -fast");
}

}  // namespace
