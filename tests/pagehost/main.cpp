// qz-pagehost: the browser test host. Serves the embedded pages on 127.0.0.1
// with the program's bridge over HTTP, so that a headless browser can drive
// the real pages. Usage: qz-pagehost --port N (0 picks a free port).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "tests/pagehost/backend.h"
#include "tests/pagehost/host.h"
#include "tests/pagehost/http.h"

namespace {

// The host's data folders live in a fresh temporary folder that goes away
// when the host is told to stop (SIGTERM or SIGINT).
std::filesystem::path make_root() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qz-pagehost-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return {};
  return tmpl;
}

void remove_root_on_stop(std::filesystem::path root) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, root] {
    int sig = 0;
    sigwait(&set, &sig);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::_Exit(0);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "qz-pagehost: bad port %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: qz-pagehost --port N\n");
      return 2;
    }
  }
  auto server = qz::pagehost::Server::listen_on(static_cast<std::uint16_t>(port));
  if (!server) {
    std::fprintf(stderr, "qz-pagehost: %s\n", server.error().c_str());
    return 1;
  }
  auto root = make_root();
  if (root.empty()) {
    std::fprintf(stderr, "qz-pagehost: no temporary folder\n");
    return 1;
  }
  remove_root_on_stop(root);
  qz::pagehost::PageHost host;
  auto backend = qz::pagehost::make_backend(host, server->port(), root);
  if (!backend) {
    std::fprintf(stderr, "qz-pagehost: %s\n", backend.error().c_str());
    return 1;
  }
  host.set_backend(backend->get());
  std::printf("listening on http://127.0.0.1:%u/\n", static_cast<unsigned>(server->port()));
  std::fflush(stdout);
  server->run([&host](const qz::pagehost::Request& req, qz::pagehost::Connection& conn) { host.handle(req, conn); });
  return 0;
}
