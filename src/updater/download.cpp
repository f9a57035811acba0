#include "src/updater/download.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "src/updater/outside_text.h"

namespace qz::app::updater {

namespace {

// libcurl, loaded on the first download rather than with the program: it
// and the libraries it brings (TLS, LDAP, SSH, ...) would lengthen every
// start, and the first download comes seconds after it.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_multi_strerror) multi_strerror = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  std::string problem;  // why it is not there; empty when it is
};

template <class F>
bool take(void* library, const char* name, F& f, std::string& problem) {
  f = reinterpret_cast<F>(::dlsym(library, name));
  if (!f && problem.empty()) problem = std::string("libcurl has no ") + name;
  return f != nullptr;
}

// Loaded and initialised once, for the life of the process (never unloaded).
const Curl& curl() {
  static const Curl loaded = [] {
    Curl c;
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      c.problem = why ? why : "libcurl.so.4 cannot be loaded";
      return c;
    }
    bool all = take(library, "curl_global_init", c.global_init, c.problem);
    all = take(library, "curl_easy_init", c.easy_init, c.problem) && all;
    all = take(library, "curl_easy_setopt", c.easy_setopt, c.problem) && all;
    all = take(library, "curl_easy_getinfo", c.easy_getinfo, c.problem) && all;
    all = take(library, "curl_easy_strerror", c.easy_strerror, c.problem) && all;
    all = take(library, "curl_easy_cleanup", c.easy_cleanup, c.problem) && all;
    all = take(library, "curl_slist_append", c.slist_append, c.problem) && all;
    all = take(library, "curl_slist_free_all", c.slist_free_all, c.problem) && all;
    all = take(library, "curl_multi_init", c.multi_init, c.problem) && all;
    all = take(library, "curl_multi_add_handle", c.multi_add_handle, c.problem) && all;
    all = take(library, "curl_multi_remove_handle", c.multi_remove_handle, c.problem) && all;
    all = take(library, "curl_multi_perform", c.multi_perform, c.problem) && all;
    all = take(library, "curl_multi_poll", c.multi_poll, c.problem) && all;
    all = take(library, "curl_multi_wakeup", c.multi_wakeup, c.problem) && all;
    all = take(library, "curl_multi_info_read", c.multi_info_read, c.problem) && all;
    all = take(library, "curl_multi_strerror", c.multi_strerror, c.problem) && all;
    all = take(library, "curl_multi_cleanup", c.multi_cleanup, c.problem) && all;
    if (all && c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) c.problem = "libcurl did not initialise";
    return c;
  }();
  return loaded;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

std::string status_words(long status) {
  std::string s = std::to_string(status);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 takes the insert at the front of this string concatenation for a copy
  // that may overlap itself (a false -Wrestrict: the two strings are distinct).
  if (auto reason = reason_phrase(status); !reason.empty()) s += " " + std::string(reason);
#pragma GCC diagnostic pop
  return s;
}

bool iequals_prefix(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = line[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// "30 seconds", "1 second", "1500 ms".
std::string duration_words(std::chrono::milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " ms";
  auto s = d.count() / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

struct Transfer {
  const FetchOptions* options = nullptr;
  core::Clock* clock = nullptr;
  core::MonoTime started, window_started;
  std::uint64_t window_received = 0;  // `received` when the current speed window began
  const OnPiece* on_piece = nullptr;
  const Sink* sink = nullptr;
  std::string body;  // kept unless a sink takes it
  std::uint64_t received = 0;
  long status = 0;
  std::optional<std::uint64_t> announced;
  std::string failure;  // set when a callback ended the transfer
};

// The time limit and the lowest speed, checked after every piece and
// whenever curl asks (at least once a second, bytes or not); the text that
// ends the transfer when one is broken.
std::optional<std::string> over_limits(Transfer& t) {
  const FetchOptions& o = *t.options;
  core::MonoTime now = t.clock->mono();
  if (o.time_limit.count() > 0 && now - t.started >= o.time_limit)
    return o.time_limit_text + duration_words(o.time_limit);
  if (o.min_bytes_per_second > 0 && o.speed_window.count() > 0 && now - t.window_started >= o.speed_window) {
    // The lowest speed over the time that passed (at least a window: the
    // checks need not come exactly at its end).
    auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - t.window_started);
    long double needed = static_cast<long double>(o.min_bytes_per_second) * passed.count() / 1000.0L;
    if (static_cast<long double>(t.received - t.window_received) < needed)
      return "the download was slower than the lowest speed of " + std::to_string(o.min_bytes_per_second) +
             " bytes a second over " + duration_words(o.speed_window);
    t.window_started = now;
    t.window_received = t.received;
  }
  return std::nullopt;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (a redirect's, or the final one): its own headers count.
    t.announced.reset();
    std::size_t sp = line.find(' ');
    long status = 0;
    if (sp != std::string_view::npos) {
      const char* from = line.data() + sp + 1;
      std::from_chars(from, line.data() + line.size(), status);
    }
    t.status = status;
  } else if (iequals_prefix(line, "content-length:")) {
    std::string_view v = line.substr(15);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    std::string_view rest(end, static_cast<std::size_t>(v.data() + v.size() - end));
    bool whole = ec == std::errc() && end != v.data() && rest.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (whole) t.announced = n;
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (t.status < 200 || t.status > 299) {
    t.failure = t.options->status_text + status_words(t.status);
    return 0;  // the body of a failed response is not wanted
  }
  if (t.announced && *t.announced > t.options->max_bytes) {
    t.failure = "the download is larger than the limit of " + std::to_string(t.options->max_bytes) + " bytes";
    return 0;
  }
  if (t.announced && t.received + n > *t.announced) {
    t.failure = "the server sent more than the " + std::to_string(*t.announced) + " bytes it announced";
    return 0;
  }
  if (t.received + n > t.options->max_bytes) {
    t.failure = "the download is larger than the limit of " + std::to_string(t.options->max_bytes) + " bytes";
    return 0;
  }
  if (*t.sink) {
    if (auto taken = (*t.sink)(std::string_view(data, n)); !taken) {
      t.failure = taken.error();
      return 0;
    }
  } else {
    t.body.append(data, n);
  }
  t.received += n;
  if (*t.on_piece) (*t.on_piece)(n, t.announced);
  if (auto broken = over_limits(t)) {
    t.failure = std::move(*broken);
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.failure.empty()) return 1;
  if (t.options->stop.stop_requested()) {
    t.failure = std::string(FETCH_STOPPED_TEXT);
    return 1;
  }
  if (auto broken = over_limits(t)) {
    t.failure = std::move(*broken);
    return 1;  // ends the transfer
  }
  return 0;
}

struct EasyFree {
  void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
struct MultiFree {
  void operator()(CURLM* m) const { curl().multi_cleanup(m); }
};

// Wakes the transfer's wait from the thread that asks it to stop.
struct WakeTransfer {
  CURLM* multi;
  void operator()() const noexcept { curl().multi_wakeup(multi); }
};

// Runs the transfer of `c` to its end, or until `stop` is asked, in a multi
// handle of its own: its wait for the network is one curl_multi_poll that a
// stop wakes at once (easy_perform would notice a stop only at its next
// progress call, up to a second later). Answers the transfer's own result;
// `stopped` tells a stop.
CURLcode perform(CURL* c, const std::stop_token& stop, bool& stopped, std::string& problem) {
  const Curl& lib = curl();
  stopped = false;
  std::unique_ptr<CURLM, MultiFree> multi(lib.multi_init());
  if (!multi) {
    problem = "the network library could not start";
    return CURLE_FAILED_INIT;
  }
  if (CURLMcode mc = lib.multi_add_handle(multi.get(), c); mc != CURLM_OK) {
    problem = lib.multi_strerror(mc);
    return CURLE_FAILED_INIT;
  }
  CURLcode result = CURLE_OK;
  {
    // Destroyed before the handles are: a stop on its way out waits for it.
    std::stop_callback wake(stop, WakeTransfer{multi.get()});
    for (bool done = false; !done;) {
      if (stop.stop_requested()) {
        stopped = true;
        break;
      }
      int running = 0;
      CURLMcode mc = lib.multi_perform(multi.get(), &running);
      int left = 0;
      while (CURLMsg* msg = lib.multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) {
          result = msg->data.result;
          done = true;
        }
      }
      if (done) break;
      if (mc == CURLM_OK && running > 0) mc = lib.multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
      if (mc != CURLM_OK || running == 0) {
        problem = mc != CURLM_OK ? lib.multi_strerror(mc) : "the transfer ended without a result";
        result = CURLE_RECV_ERROR;
        break;
      }
    }
  }
  // A stopped transfer may be in a name lookup that never answers: its
  // thread is let go rather than waited for (the program is ending).
  if (stopped) lib.easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  lib.multi_remove_handle(multi.get(), c);
  return result;
}

}  // namespace

std::expected<std::string, std::string> fetch(const std::string& url, const FetchOptions& options,
                                              const OnPiece& on_piece, const Sink& sink) {
  if (!url.starts_with("https://")) return std::unexpected("only https addresses are allowed: " + outside_text(url));
  const Curl& lib = curl();
  if (!lib.problem.empty()) return std::unexpected("the network library could not start: " + lib.problem);
  std::unique_ptr<CURL, EasyFree> easy(lib.easy_init());
  if (!easy) return std::unexpected(std::string("the network library could not start"));
  CURL* c = easy.get();
  Transfer t;
  t.options = &options;
  t.clock = options.clock ? options.clock : &core::system_clock();
  t.on_piece = &on_piece;
  t.sink = &sink;
  char error[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListFree> headers;
  if (!options.accept.empty()) headers.reset(lib.slist_append(nullptr, ("Accept: " + options.accept).c_str()));

  lib.easy_setopt(c, CURLOPT_URL, url.c_str());
  lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) {
    lib.easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
    lib.easy_setopt(c, CURLOPT_CAPATH, nullptr);  // that authority alone
  }
  lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  if (headers) lib.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!options.user_agent.empty()) lib.easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  lib.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  t.started = t.window_started = t.clock->mono();
  bool stopped = false;
  std::string problem;
  CURLcode rc = perform(c, options.stop, stopped, problem);
  if (stopped) return std::unexpected(std::string(FETCH_STOPPED_TEXT));
  if (!t.failure.empty()) return std::unexpected(t.failure);
  if (!problem.empty()) return std::unexpected("download failed: " + problem);
  long redirects = 0;
  lib.easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);
  std::string detail = error[0] ? std::string(error) : std::string(lib.easy_strerror(rc));
  auto cut_short = [&] {
    return "the download ended after " + std::to_string(t.received) + " of " + std::to_string(*t.announced) + " bytes";
  };
  switch (rc) {
    case CURLE_OK: break;
    case CURLE_PARTIAL_FILE:
      // The connection closed before the announced length arrived.
      if (t.announced && t.status >= 200 && t.status <= 299) return std::unexpected(cut_short());
      return std::unexpected("download failed: " + detail);
    case CURLE_UNSUPPORTED_PROTOCOL:
      return std::unexpected(redirects > 0 || t.status / 100 == 3
                                 ? std::string("a redirect to an address that is not https was refused")
                                 : "only https addresses are allowed: " + detail);
    case CURLE_TOO_MANY_REDIRECTS:
      return std::unexpected("too many redirects (more than " + std::to_string(options.max_redirects) + ")");
    case CURLE_FILESIZE_EXCEEDED:
      return std::unexpected("the download is larger than the limit of " + std::to_string(options.max_bytes) +
                             " bytes");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR: return std::unexpected("secure connection failed: " + detail);
    default: return std::unexpected("download failed: " + detail);
  }
  // A response cut short of its announced length is no download.
  if (t.status < 200 || t.status > 299) return std::unexpected(options.status_text + status_words(t.status));
  if (t.announced && t.received != *t.announced) return std::unexpected(cut_short());
  return std::move(t.body);
}

}  // namespace qz::app::updater
