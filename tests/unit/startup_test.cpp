/*
 * Checks what assemble_application builds at start: a fresh AppState stamped with the instant it
 * is given, every handler installed, and a context filled from the configuration, the package and
 * the built-in pages. It also checks that invocation keys are 32 lowercase hex characters with no
 * repeat, and that a refused thread or a misused StateRegistry ends the process with one named
 * line.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/constants.hpp"
#include "fake_shell.hpp"
#include "thread_limit.hpp"
#include "wiring/startup.hpp"

namespace velkor {
namespace {

TEST(Startup, AppStateStartsEmptyAtTheGivenInstant) {
  // The instant lies 40 ms in the past, so the equality at the end shows the state keeps the value
  // it was given instead of reading the clock itself.
  const auto started = std::chrono::steady_clock::now() - std::chrono::milliseconds(40);
  ShellSetup setup = assemble_application(started);
  AppState& state = setup.states.get<AppState>();
  EXPECT_FALSE(state.update.info || state.update.installer_path);
  EXPECT_FALSE(state.update.downloading || state.update.downloaded || state.update.installing);
  EXPECT_EQ(state.zoom, 1.0);
  EXPECT_FALSE(state.quitting || state.splash_done);
  EXPECT_EQ(state.started, started);
}

TEST(Startup, HandlersAreAllInstalledAndTheContextIsComplete) {
  ShellSetup setup = assemble_application(std::chrono::steady_clock::now());
  EXPECT_TRUE(setup.handlers.second_instance && setup.handlers.setup && setup.handlers.menu_command &&
              setup.handlers.window_event && setup.handlers.command);
  const AppContext& context = setup.context;
  EXPECT_EQ(context.config.product_name, "Velkor");
  EXPECT_EQ(context.config.version, app_version);
  EXPECT_EQ(context.config.identifier, "example.tamsel.gene");
  EXPECT_TRUE(context.config.global_page_api);
  EXPECT_EQ(context.package.version, (SemanticVersion{VELKOR_TEST_VERSION_MAJOR, VELKOR_TEST_VERSION_MINOR,
                                                     VELKOR_TEST_VERSION_PATCH, "", ""}));
  EXPECT_EQ(context.package.package_name, "velkor-desktop");
  EXPECT_FALSE(context.icon_png.empty());
  EXPECT_TRUE(context.pages.lookup("/splash.html").has_value());
}

// Each hex character carries 4 bits, so 32 of them make 128; the set of 64 draws must keep all 64
// for no key to have repeated.
TEST(Startup, InvocationKeysAre128RandomBits) {
  std::set<std::string> keys;
  for (int i = 0; i < 64; ++i) {
    std::string key = make_invocation_key();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 64u);
}

TEST(StartupDeathTest, AThreadTheSystemRefusesEndsTheStartWithItsLineAndCodeOne) {
  // The threadsafe style runs the statement in a freshly started copy of the test program, so the
  // thread refusal set inside it stays in that child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::refuse_new_threads();
        build_app_context_on_own_thread(PageStore(builtin_pages()));
      },
      ::testing::ExitedWithCode(1),
      "^velkor: creating a thread with an 8 MiB stack failed: Resource temporarily unavailable\n$");
}

// Each misuse ends the process, so each gets its own death statement and its own empty
// StateRegistry.
TEST(StateRegistryDeathTest, ASecondRegistrationOrAnEarlyLookupIsFatalAndNamesTheType) {
  EXPECT_DEATH(
      {
        StateRegistry states;
        states.add(std::make_unique<AppState>(std::chrono::steady_clock::now()));
        states.add(std::make_unique<AppState>(std::chrono::steady_clock::now()));
      },
      "state velkor::AppState is already registered");
  EXPECT_DEATH(
      {
        StateRegistry states;
        states.get<AppState>();
      },
      "state velkor::AppState was requested before it was registered");
}

}  // namespace
}  // namespace velkor
