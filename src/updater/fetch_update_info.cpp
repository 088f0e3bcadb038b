#include "updater/update_info.hpp"

#include "updater/http_client.hpp"

namespace velkor {
namespace {

// Stops as soon as the body passes the limit, so that no more of it is ever held.
Expected<std::string> read_body(http::Response& response) {
  std::string body;
  for (;;) {
    auto chunk = response.next_chunk();
    if (!chunk) return chunk;
    if (chunk->empty()) return body;
    if (chunk->size() > update_info_body_limit - body.size()) return Error{std::string(undecodable_body)};
    body += *chunk;
  }
}

}  // namespace

Expected<UpdateInfo> fetch_update_info(const UpdateFetchOptions& options) {
  auto client = make_http_client(options.overrides);
  if (!client) return Error{client.error()};
  auto response = client->send(with_no_store(client->get(options.url)));
  if (!response) return Error{response.error()};
  if (!response->is_success()) return Error{"HTTP " + response->status_text()};
  auto body = read_body(*response);
  if (!body) return Error{body.error()};
  return read_update_info(*body);
}

}  // namespace velkor
