/*
 * Fetches the update information with caching turned off and reads at most update_info_body_limit
 * bytes. An empty inner value means a body that could not be decoded; every other failure step
 * returns its own Error.
 */
#include "updater/update_info.hpp"

#include "updater/http_client.hpp"

namespace velkor {

Expected<UpdateInfo> fetch_update_info(const UpdateFetchOptions& options) {
  auto client = make_http_client(options.overrides, options.deadline);
  if (!client) return Error{client.error()};
  auto response = client->send(with_no_store(client->get(options.url)));
  if (!response) return Error{response.error()};
  if (!response->is_success()) return Error{"HTTP " + response->status_text()};
  auto body = response->read_up_to(update_info_body_limit);
  if (!body) return Error{body.error()};
  if (!*body) return Error{std::string(undecodable_body)};
  return read_update_info(**body);
}

}  // namespace velkor
