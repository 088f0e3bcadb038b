// The shell's own page operations, one call or more of each group (path, window, app), from
// a local page in a real GtkShell window: through the page API, the permission tables and
// the operation, and back to the page. The page reports the answers through a command of
// this probe; the process ends 0 when they are as expected. Needs an X display.
#include <cstdio>
#include <string>

#include "config/constants.hpp"
#include "probe_shell.hpp"

namespace velkor {
namespace {

constexpr const char* title = "探针 · operations";

// Each call as [operation, arguments, expected outcome].
Json planned_calls() {
  auto ok = [](Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; };
  auto refused = [](std::string reason) { return Json{{"ok", false}, {"reason", std::move(reason)}}; };
  return Json::array({
      {"plugin:path|join", {{"paths", {"a", "/b", "../c"}}}, ok("a/c")},
      {"plugin:path|basename", {{"path", "/x/y.tar.gz"}, {"ext", ".gz"}}, ok("y.tar")},
      {"plugin:path|dirname", {{"path", "/a/b/"}}, ok("/a")},
      {"plugin:path|extname", {{"path", "dir/.bashrc"}}, ok("")},
      {"plugin:path|normalize", {{"path", "/a/./b/../"}}, ok("/a/")},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, ok(false)},
      {"plugin:path|join", {{"paths", "a"}},
       refused("Command plugin:path|join: argument paths must be an array of strings")},
      {"plugin:window|title", Json::object(), ok(title)},
      {"plugin:window|get_all_windows", Json::object(), ok(Json::array({"update"}))},
      {"plugin:window|is_visible", {{"label", "update"}}, ok(true)},
      {"plugin:window|is_resizable", {{"label", "nowhere"}},
       refused("Command plugin:window|is_resizable: no such window")},
      {"plugin:window|close", Json::object(), refused("Command plugin:window|close not allowed by ACL")},
      {"plugin:app|name", Json::object(), ok("Velkor")},
      {"plugin:app|version", Json::object(), ok(std::string(app_version))},
      {"plugin:app|identifier", Json::object(), ok("example.tamsel.gene")},
  });
}

// Runs at the start of the page's document: makes the calls once the page is there and
// reports their outcomes, in order, with "probe_report".
std::string probe_script(const Json& calls) {
  return "(function () {\n"
         "  var calls = " + calls.dump() + ";\n"
         "  addEventListener('DOMContentLoaded', function () {\n"
         "    var invoke = window.__SHELL__.core.invoke;\n"
         "    Promise.all(calls.map(function (c) {\n"
         "      return invoke(c[0], c[1]).then(\n"
         "        function (v) { return { ok: true, value: v === undefined ? null : v }; },\n"
         "        function (e) { return { ok: false, reason: String(e && e.message || e) }; });\n"
         "    })).then(function (outcomes) { invoke('probe_report', { outcomes: outcomes }); });\n"
         "  });\n"
         "})();\n";
}

bool report(Shell& shell, Invocation& call) {
  if (call.command != "probe_report") return false;
  const Json calls = planned_calls();
  const Json& outcomes = call.args["outcomes"];
  int failures = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const Json seen = i < outcomes.size() ? outcomes[i] : Json();
    const bool same = seen == calls[i][2];
    failures += !same;
    std::printf("%s %s %s: %s%s\n", same ? "PASS" : "FAIL", calls[i][0].get<std::string>().c_str(),
                calls[i][1].dump().c_str(), seen.dump().c_str(),
                same ? "" : (", expected " + calls[i][2].dump()).c_str());
  }
  std::printf("%d of %zu calls failed\n", failures, calls.size());
  call.reply.resolve(nullptr);
  shell.exit(failures == 0 ? 0 : 1);
  return true;
}

std::optional<std::string> setup(Shell& shell) {
  WindowSpec desc;
  desc.label = "update";  // a label the tables grant local pages
  desc.content = WindowContent::local_page("update.html");
  desc.title = title;
  desc.init_scripts = {probe_script(planned_calls())};
  if (!shell.build_window(std::move(desc))) return "the window was not built";
  return std::nullopt;
}

}  // namespace
}  // namespace velkor

int main() {
  using namespace velkor;
  Handlers handlers;
  handlers.setup = setup;
  handlers.command = report;
  return run_probe_shell(std::move(handlers), 60, [](gtk::GtkShell& shell) {
    std::printf("FAIL: no report from the page within 60 s\n");
    shell.exit(3);
  });
}
