/*
 * Creates a throwaway certificate authority and a server certificate signed by it, on first use.
 * It runs the openssl command-line tool in a fresh temporary folder and hands out the paths.
 * Static locals make this happen once per process, and the folder object deletes everything when
 * the process exits. A second helper writes the system bundle followed by the test authority into
 * a file in the same folder.
 */
#include "support/test_pki.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velkor::testkit {
namespace {

void run(const std::string& command) {
  // Output is discarded, and any nonzero exit aborts the run, because no test can work without
  // these files.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "test PKI: command failed: %s\n", command.c_str());
    std::abort();
  }
}

struct Folder {
  std::string path;
  // Errors are ignored so that the cleanup at exit never throws.
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

TestPki make_pki(const std::string& dir) {
  const TestPki pki{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // P-256 keys without a passphrase (-nodes), so the server loads its key unattended; both
  // certificates are valid for two days.
  run("openssl req -x509" + ec + " -keyout " + dir + "/ca.key -out " + pki.ca_file +
      " -days 2 -subj '/CN=Velkor test authority'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req" + ec + " -keyout " + pki.key_file + " -out " + dir + "/server.csr -subj /CN=eutils.ncbi.nlm.nih.gov");
  std::ofstream(dir + "/server.ext")
      << "basicConstraints=CA:FALSE\n"
         "subjectAltName=DNS:eutils.ncbi.nlm.nih.gov,DNS:elsewhere.test,DNS:localhost,IP:127.0.0.1\n";
  // The extension file puts each name the tests connect under into the server certificate's
  // subjectAltName.
  run("openssl x509 -req -in " + dir + "/server.csr -CA " + pki.ca_file + " -CAkey " + dir +
      "/ca.key -CAcreateserial -days 2 -out " + pki.cert_file + " -extfile " + dir + "/server.ext");
  return pki;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "test PKI: cannot read %s\n", path.c_str());
    std::abort();
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

const TestPki& test_pki() {
  // Declared before pki, so it is destroyed after it; mkdtemp rewrites the XXXXXX in place, hence
  // pattern.data().
  static Folder folder{[] {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkor-pki-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }()};
  static const TestPki pki = make_pki(folder.path);
  return pki;
}

const std::string& system_bundle_with_test_ca() {
  static const std::string path = [] {
    const std::string file = std::filesystem::path(test_pki().ca_file).replace_filename("system-and-test.pem");
    std::ofstream(file, std::ios::binary) << read_file(system_bundle) << read_file(test_pki().ca_file);
    return file;
  }();
  return path;
}

}  // namespace velkor::testkit
