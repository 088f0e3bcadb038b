#include "wiring/commands.hpp"

#include <memory>

#include "relay/ncbi_fetch.hpp"
#include "state/app_state.hpp"
#include "updater/commands.hpp"

namespace velkor {
namespace {

// How a JSON reader names a value it did not expect.
std::string json_type_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

Expected<std::string> string_argument(const Invocation& call, const std::string& key) {
  const std::string prefix = "invalid args `" + key + "` for command `" + call.command + "`: ";
  auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
  if (!call.args.is_object() || it == call.args.end())
    return Error{prefix + "command " + call.command + " missing required key " + key};
  if (!it->is_string())
    return Error{prefix + "invalid type: " + json_type_text(*it) + ", expected a string"};
  return it->get<std::string>();
}

void answer(Reply& reply, Expected<std::string> result) {
  if (result)
    reply.resolve(result.value());
  else
    reply.reject(result.error());
}

// The updater's commands take AppState; a run without it cannot answer them.
bool app_state_missing(Shell& shell, Invocation& call) {
  if (shell.states().contains<AppState>()) return false;
  call.reply.reject("state AppState is not registered (argument `state` of command `" +
                    call.command + "`)");
  return true;
}

// No worker could be started for the call: it is answered as its command answers a
// failure ("upd_start" inside its answer object), and the program goes on.
void refuse_unstarted(Invocation& call) {
  const std::string text = "后台任务无法启动：系统资源不足，请稍后重试";
  if (call.command == "upd_start")
    call.reply.resolve(failed_answer(text));
  else
    call.reply.reject(text);
}

}  // namespace

bool dispatch_command(Shell& shell, Invocation& invocation) {
  const std::string& name = invocation.command;
  if (name == "upd_quit") {
    invocation.reply.resolve(quit_for_update(shell));
  } else if (name == "upd_open_site") {
    invocation.reply.resolve(open_download_page(shell));
  } else if (name == "upd_install") {
    if (!app_state_missing(shell, invocation)) invocation.reply.resolve(install_update(shell));
  } else if (name == "upd_start" || name == "ncbi_fetch") {
    // Long-running: a task on the shell's workers, answered from its worker.
    auto call = std::make_shared<Invocation>(std::move(invocation));
    const bool started = shell.submit_task([&shell, call] {
      if (call->command == "ncbi_fetch") {
        auto url = string_argument(*call, "url");
        answer(call->reply, url ? ncbi_fetch(url.value()) : url);
      } else if (!app_state_missing(shell, *call)) {
        call->reply.resolve(download_update(shell));
      }
    });
    if (!started) refuse_unstarted(*call);
  } else {
    return false;
  }
  return true;
}

}  // namespace velkor
