#include "platform/http/trust_store.hpp"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>

#include "util/fatal.hpp"

namespace velkor::http {
namespace {

// One set of authorities, read once, by whichever connection needs it first. Each SSL
// context takes a reference of its own; the cache keeps one for the whole process.
class TrustStore {
 public:
  explicit TrustStore(std::string ca_file) : ca_file_(std::move(ca_file)) {}

  // Null when the authorities cannot be read.
  X509_STORE* get() {
    std::call_once(loaded_, [this] { store_ = load(); });
    return store_;
  }

 private:
  X509_STORE* load() const;

  std::string ca_file_;
  std::once_flag loaded_;
  X509_STORE* store_ = nullptr;
};

// What curl itself would read: the file and folder it was built with, or the file asked for.
X509_STORE* TrustStore::load() const {
  std::string file = ca_file_, folder;
  if (file.empty()) {
    CURL* probe = curl_easy_init();
    if (probe == nullptr) return nullptr;
    const char* default_file = nullptr;
    const char* default_folder = nullptr;
    curl_easy_getinfo(probe, CURLINFO_CAINFO, &default_file);
    curl_easy_getinfo(probe, CURLINFO_CAPATH, &default_folder);
    if (default_file != nullptr) file = default_file;
    if (default_folder != nullptr) folder = default_folder;
    curl_easy_cleanup(probe);
  }
  X509_STORE* store = X509_STORE_new();
  if (store == nullptr) return nullptr;
  const bool read = (!file.empty() || !folder.empty()) &&
                    (file.empty() || X509_STORE_load_file(store, file.c_str()) == 1) &&
                    (folder.empty() || X509_STORE_load_path(store, folder.c_str()) == 1);
  if (!read) {
    X509_STORE_free(store);
    return nullptr;
  }
  // The chain rules curl sets on a store of its own.
  X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

TrustStore& trust_store_for(const std::string& ca_file) {
  static std::mutex lock;
  // Never destroyed: a detached worker may still connect while the process ends.
  static auto& stores = *new std::map<std::string, TrustStore, std::less<>>();
  std::lock_guard guard(lock);
  return stores.try_emplace(ca_file, ca_file).first->second;
}

CURLcode attach_trust_store(CURL*, void* ssl_context, void* trust_store) {
  X509_STORE* store = static_cast<TrustStore*>(trust_store)->get();
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), store);
  return CURLE_OK;
}

}  // namespace

bool use_shared_trust_store(CURL* easy, const std::string& ca_file) {
  TrustStore& store = trust_store_for(ca_file);
  // Curl reads no authorities of its own; the callback hands the shared ones to each
  // connection's SSL context.
  return curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr)) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, guarded_entry<attach_trust_store>) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &store) == CURLE_OK;
}

}  // namespace velkor::http
