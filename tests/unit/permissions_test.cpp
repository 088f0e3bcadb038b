/*
 * Checks the permission grant as built and the permits query over it. The first test pins the
 * grant's shape, and the second asks permits about operation, window and origin against that
 * grant. The third builds small tables by hand to show remote URL patterns and that denied entries
 * take precedence.
 */
#include <gtest/gtest.h>

#include "config/permissions.hpp"

namespace velkor {
namespace {

TEST(Permissions, TheGrantIs92OperationsForLocalPagesOfTheThreeWindows) {
  const PermissionTables tables = make_permission_tables();
  EXPECT_EQ(tables.allowed.size(), 92u);
  EXPECT_TRUE(tables.denied.empty());
  EXPECT_FALSE(tables.own_manifest);
  // Each of the 92 operations has the same single entry: local origin and the window labels main,
  // splash and update.
  for (const auto& [operation, entries] : tables.allowed) {
    SCOPED_TRACE(operation);
    EXPECT_TRUE(operation.starts_with("plugin:"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].origin, Origin::Local);
    EXPECT_EQ(entries[0].window_patterns, (std::vector<std::string>{"main", "splash", "update"}));
  }
}

TEST(Permissions, ChecksOperationWindowAndOrigin) {
  const PermissionTables tables = make_permission_tables();
  // Window labels match exactly and case-sensitively, and "update*" is no wildcard. Operations
  // outside the grant, or lacking the "plugin:" prefix, are refused, and a remote origin gets
  // nothing from this grant.
  const struct {
    const char* operation;
    const char* window;
    Origin origin;
    bool permitted;
  } cases[] = {
      {"plugin:event|listen", "update", Origin::Local, true},
      {"plugin:event|listen", "splash", Origin::Local, true},
      {"plugin:event|listen", "main", Origin::Local, true},
      {"plugin:window|title", "update", Origin::Local, true},
      {"plugin:window|is_fullscreen", "update", Origin::Local, true},
      {"plugin:tray|new", "update", Origin::Local, true},
      {"plugin:event|listen", "main", Origin::Remote, false},
      {"plugin:tray|new", "main", Origin::Remote, false},
      {"plugin:event|listen", "Update", Origin::Local, false},
      {"plugin:event|listen", "other", Origin::Local, false},
      {"plugin:event|listen", "update*", Origin::Local, false},
      {"plugin:window|close", "update", Origin::Local, false},
      {"plugin:window|set_title", "update", Origin::Local, false},
      {"plugin:app|exit", "update", Origin::Local, false},
      {"plugin:webview|set_webview_zoom", "main", Origin::Local, false},
      {"plugin:dialog|message", "update", Origin::Local, false},
      {"plugin:opener|open_url", "main", Origin::Local, false},
      {"plugin:nothing|here", "update", Origin::Local, false},
      {"event|listen", "update", Origin::Local, false},
      {"ncbi_fetch", "main", Origin::Remote, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " in " + c.window);
    // The window label goes in both window positions and the URL stays fixed, so only operation,
    // window and origin vary between rows.
    EXPECT_EQ(tables.permits(c.operation, c.window, c.window, c.origin, "https://gene.tamsel.example/"),
              c.permitted);
  }
}

TEST(Permissions, ADeniedEntryWinsAndRemoteEntriesMatchTheirPattern) {
  PermissionTables tables;
  // A hand-built remote entry with a URL pattern and one window: a URL under the pattern's host
  // passes, one on another host does not.
  tables.allowed["plugin:x|y"] = {{Origin::Remote, "https://gene.tamsel.example/*", {"main"}, {}}};
  EXPECT_TRUE(tables.permits("plugin:x|y", "main", "main", Origin::Remote, "https://gene.tamsel.example/a"));
  EXPECT_FALSE(tables.permits("plugin:x|y", "main", "main", Origin::Remote, "https://evil.test/a"));
  // A denied entry matching any URL and any window overrides the allowed entry for the same
  // operation.
  tables.denied["plugin:x|y"] = {{Origin::Remote, "*", {"*"}, {}}};
  EXPECT_FALSE(tables.permits("plugin:x|y", "main", "main", Origin::Remote, "https://gene.tamsel.example/a"));
}

}  // namespace
}  // namespace velkor
