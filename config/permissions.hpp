#pragma once
// Which of the shell's own page operations ("plugin:<group>|<operation>") a page may
// call, by operation, window label and origin. The program's own commands are not
// covered: they carry no "plugin:" prefix.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

enum class Origin { Local, Remote };

struct PermissionEntry {
  Origin origin = Origin::Local;
  std::string remote_url_pattern;            // for a remote origin only
  std::vector<std::string> window_patterns;  // glob patterns over the window label
  std::vector<std::string> webview_patterns;
};

struct PermissionTables {
  std::map<std::string, std::vector<PermissionEntry>, std::less<>> allowed;
  std::map<std::string, std::vector<PermissionEntry>, std::less<>> denied;
  bool own_manifest = false;

  // True when an allowed entry matches and no denied one does.
  bool permits(std::string_view operation, std::string_view window_label,
               std::string_view webview_label, Origin origin, std::string_view page_url) const;
};

PermissionTables make_permission_tables();

}  // namespace velkor
