#include "src/offers/history.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/account_key.h"
#include "core/json_writer.h"
#include "core/store.h"
#include "src/offers/json_util.h"
#include "src/offers/value.h"

namespace qz::app::offers {

namespace fs = std::filesystem;

namespace {

// The strict reader's failure: which member of which record, never a value.
struct Bad {
  std::string what;
};

std::string at(std::string_view where, std::string_view name) {
  return where.empty() ? std::string(name) : std::string(where) + "." + std::string(name);
}

std::int64_t want_i64(const Json& v, std::string_view where) {
  auto n = core::get_i64(v);
  if (!n) throw Bad{std::string(where) + ": expected an integer"};
  return *n;
}
std::optional<std::int64_t> want_opt_i64(const Json& v, std::string_view where) {
  if (v.is_null()) return std::nullopt;
  return want_i64(v, where);
}
double want_f64(const Json& v, std::string_view where) {
  auto n = core::get_f64(v);
  if (!n) throw Bad{std::string(where) + ": expected a number"};
  return *n;
}
std::optional<double> want_opt_f64(const Json& v, std::string_view where) {
  if (v.is_null()) return std::nullopt;
  return want_f64(v, where);
}
std::string want_string(const Json& v, std::string_view where) {
  if (!v.is_string()) throw Bad{std::string(where) + ": expected a text"};
  return v.get<std::string>();
}
std::optional<std::string> want_opt_string(const Json& v, std::string_view where) {
  if (v.is_null()) return std::nullopt;
  return want_string(v, where);
}
bool want_bool(const Json& v, std::string_view where) {
  if (!v.is_boolean()) throw Bad{std::string(where) + ": expected true or false"};
  return v.get<bool>();
}
void want_object(const Json& v, std::string_view where) {
  if (!v.is_object()) throw Bad{std::string(where) + ": expected an object"};
}
void require(bool present, std::string_view where, std::string_view name) {
  if (!present) throw Bad{at(where, name) + ": missing"};
}

// Each record is read in one pass over its members (the reader has already
// refused members given twice).
Seen read_seen(const Json& v, const std::string& where) {
  want_object(v, where);
  Seen s;
  bool src = false, promo = false, kind = false, first_t = false, last_t = false;
  for (const auto& [name, value] : v.items()) {
    std::string w = at(where, name);
    if (name == "src")
      s.src = want_string(value, w), src = true;
    else if (name == "promo")
      s.promo = want_i64(value, w), promo = true;
    else if (name == "kind")
      s.kind = want_string(value, w), kind = true;
    else if (name == "title")
      s.title = want_opt_string(value, w);
    else if (name == "usd")
      s.usd = want_opt_f64(value, w);
    else if (name == "c")
      s.c = value;
    else if (name == "first_t")
      s.first_t = want_i64(value, w), first_t = true;
    else if (name == "last_t")
      s.last_t = want_i64(value, w), last_t = true;
    else if (name == "ends_t")
      s.ends_t = want_opt_i64(value, w);
    else if (name == "open")
      s.open = want_bool(value, w);
  }
  require(src, where, "src");
  require(promo, where, "promo");
  require(kind, where, "kind");
  require(first_t, where, "first_t");
  require(last_t, where, "last_t");
  return s;
}

Spend read_spend(const Json& v, const std::string& where) {
  want_object(v, where);
  Spend p;
  bool t = false, usd = false, kind = false;
  for (const auto& [name, value] : v.items()) {
    std::string w = at(where, name);
    if (name == "t")
      p.t = want_i64(value, w), t = true;
    else if (name == "usd")
      p.usd = want_f64(value, w), usd = true;
    else if (name == "kind")
      p.kind = want_string(value, w), kind = true;
    else if (name == "promo")
      p.promo = want_opt_i64(value, w);
    else if (name == "typ")
      p.typ = want_opt_i64(value, w);
    else if (name == "refunded")
      p.refunded = want_bool(value, w);
    else if (name == "c")
      p.c = value;
    else if (name == "m")
      p.m = want_opt_string(value, w);
    else if (name == "plat")
      p.plat = want_opt_i64(value, w);
  }
  require(t, where, "t");
  require(usd, where, "usd");
  require(kind, where, "kind");
  return p;
}

Book read_book(const Json& doc) {
  want_object(doc, "book");
  Book book;
  for (const auto& [name, value] : doc.items()) {
    if (name == "v") {
      auto v = core::get_u64(value);
      if (!v || *v > 0xFFFFFFFFu) throw Bad{"v: expected a version number"};
      book.v = static_cast<std::uint32_t>(*v);
    } else if (name == "seen") {
      want_object(value, "seen");
      for (const auto& [key, record] : value.items())
        book.seen.emplace_hint(book.seen.end(), key, read_seen(record, "seen." + key));
    } else if (name == "spend") {
      if (!value.is_array()) throw Bad{"spend: expected a list"};
      book.spend.reserve(value.size());
      std::size_t index = 0;
      for (const auto& record : value) book.spend.push_back(read_spend(record, "spend." + std::to_string(index++)));
    } else if (name == "daily") {
      want_object(value, "daily");
      for (const auto& [day, snapshot] : value.items()) {
        std::string w = "daily." + day;
        want_object(snapshot, w);
        DaySnapshot out;
        for (const auto& [k, amount] : snapshot.items()) out.emplace_hint(out.end(), k, want_f64(amount, at(w, k)));
        book.daily.emplace_hint(book.daily.end(), day, std::move(out));
      }
    } else if (name == "base_gpd") {
      book.base_gpd = want_opt_f64(value, "base_gpd");
    }
  }
  return book;
}

// The writer appends the file's text directly (no JSON tree is built for a
// whole book); values are written by the JSON writer's own rules.
void write_seen(core::JsonWriter& w, const Seen& s) {
  w.begin_object()
      .member("src", s.src)
      .member("promo", s.promo)
      .member("kind", s.kind)
      .member("title", s.title)
      .member("usd", s.usd)
      .member("c", s.c)
      .member("first_t", s.first_t)
      .member("last_t", s.last_t)
      .member("ends_t", s.ends_t)
      .member("open", s.open)
      .end_object();
}

void write_spend(core::JsonWriter& w, const Spend& p) {
  // A required amount must read back: one that is not finite is kept as 0
  // rather than written as null, which would make the whole book unreadable.
  w.begin_object()
      .member("t", p.t)
      .member("usd", std::isfinite(p.usd) ? p.usd : 0.0)
      .member("kind", p.kind)
      .member("promo", p.promo)
      .member("typ", p.typ)
      .member("refunded", p.refunded)
      .member("c", p.c)
      .member("m", p.m);
  if (p.plat) w.member("plat", *p.plat);
  w.end_object();
}

}  // namespace

std::mutex& offers_history_lock() {
  static std::mutex lock;
  return lock;
}

bool forget_history_book(const std::filesystem::path& dir, std::string_view ak) {
  std::lock_guard history(offers_history_lock());
  if (!core::is_lower_account_key(ak)) return false;
  std::error_code ec;
  return std::filesystem::remove(dir / (std::string(ak) + ".json"), ec) && !ec;
}

std::expected<fs::path, std::string> offers_dir(const core::Folders& folders) {
  auto dir = folders.sub("offers");
  if (!dir) return std::unexpected(std::string("no LOCALAPPDATA"));
  return *dir;
}

std::optional<std::string> offers_account_key(const Json* document) {
  if (!document) return std::nullopt;
  const Json* account = member(*document, "account");
  if (!account) return std::nullopt;
  const Json* id_hash = member(*account, "id_hash");
  if (!id_hash || !id_hash->is_string()) return std::nullopt;
  const auto& text = id_hash->get_ref<const std::string&>();
  if (text.size() != 64) return std::nullopt;
  std::string key;
  for (std::size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    bool digit = c >= '0' && c <= '9';
    bool lower = c >= 'a' && c <= 'f';
    bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !upper) return std::nullopt;
    if (k < 16) key.push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

std::string book_text(const Book& book) {
  std::string out;
  out.reserve(256 * (book.seen.size() + book.spend.size()) + 128 * book.daily.size() + 64);
  core::JsonWriter w(out);
  w.begin_object().member("v", book.v).key("seen").begin_object();
  for (const auto& [key, s] : book.seen) {
    w.key(key);
    write_seen(w, s);
  }
  w.end_object().key("spend").begin_array();
  for (const auto& p : book.spend) write_spend(w, p);
  w.end_array().key("daily").begin_object();
  for (const auto& [day, snapshot] : book.daily) {
    w.key(day).begin_object();
    for (const auto& [k, amount] : snapshot)
      if (std::isfinite(amount)) w.member(k, amount);  // null would not read back
    w.end_object();
  }
  w.end_object().member("base_gpd", book.base_gpd).end_object();
  return out;
}

std::expected<Book, std::string> parse_book(std::string_view text) {
  auto doc = core::parse_json(text);
  if (!doc) return std::unexpected(doc.error().text());
  try {
    return read_book(*doc);
  } catch (const Bad& bad) {
    return std::unexpected(bad.what);
  }
}

Book load_history_book(const fs::path& folder, std::string_view key, const OffersLog& log) {
  Book book;
  if (!core::is_lower_account_key(key)) return book;
  book.v = 1;
  fs::path path = folder / (std::string(key) + ".json");
  auto bytes = core::read_file(path, BOOK_MAX_BYTES);
  if (!bytes) {
    if (bytes.error().problem != core::FileProblem::Missing) {
      book.keep_file = true;
      log("book " + path.filename().string() + " could not be read: " + bytes.error().message);
    }
    return book;
  }
  auto parsed = parse_book(*bytes);
  if (!parsed) {
    // Answer empty, but keep what was recorded: set the file aside before any
    // save can replace it.
    if (!core::move_aside_damaged(path, parsed.error())) {
      book.keep_file = true;
      log("damaged book " + path.filename().string() + " could not be set aside");
    }
    return book;
  }
  parsed->v = 1;
  return std::move(*parsed);
}

void record_daily_snapshot(Book& book, std::string_view key, const Json* box_summary, const Json* counters,
                           std::int64_t now) {
  static constexpr std::pair<const char*, const char*> RESOURCES[] = {
      {"energy", "r:1"}, {"silver", "r:2"}, {"gems", "r:4"}};
  static constexpr std::pair<const char*, const char*> SHARDS[] = {
      {"mystery", "i:1001"}, {"ancient", "i:1002"}, {"sacred", "i:1003"}, {"void", "i:1004"}, {"primal", "i:1005"}};
  if (box_summary && offers_account_key(box_summary) != key) box_summary = nullptr;

  DaySnapshot snapshot;
  for (const Json* source : {box_summary, counters}) {
    if (!source) continue;
    auto take = [&](const char* part, const auto& pairs) {
      const Json* values = member(*source, part);
      if (!values) return;
      for (const auto& [name, k] : pairs) {
        const Json* value = member(*values, name);
        if (value && value->is_number()) snapshot[k] = *core::get_f64(*value);
      }
    };
    take("resources", RESOURCES);
    take("shards", SHARDS);
  }
  if (snapshot.empty()) return;
  book.daily[format_day_secs(now)] = std::move(snapshot);
}

void trim_history_book(Book& book) {
  if (book.seen.size() > MAX_SEEN) {
    std::vector<std::pair<std::int64_t, const std::string*>> order;
    order.reserve(book.seen.size());
    for (const auto& [key, s] : book.seen) order.emplace_back(s.last_t, &key);
    std::size_t drop = book.seen.size() - MAX_SEEN;
    auto less = [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    };
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(drop - 1), order.end(), less);
    std::vector<std::string> gone;
    gone.reserve(drop);
    for (std::size_t k = 0; k < drop; ++k) gone.push_back(*order[k].second);
    for (const auto& key : gone) book.seen.erase(key);
  }
  while (book.daily.size() > MAX_DAYS) book.daily.erase(book.daily.begin());
  if (book.spend.size() > MAX_SPEND) {
    book.spend.erase(book.spend.begin(),
                     book.spend.begin() + static_cast<std::ptrdiff_t>(book.spend.size() - MAX_SPEND));
  }
}

std::expected<void, std::string> save_history_book(const fs::path& folder, std::string_view key, const Book& book,
                                                   const OffersLog& log) {
  if (!core::is_lower_account_key(key)) return std::unexpected(std::string("not an account key"));
  std::string name = std::string(key) + ".json";
  if (book.keep_file) {
    std::string text = "book " + name + " not saved: the file on disk could not be read";
    log(text);
    return std::unexpected(text);
  }
  auto written = core::write_file_atomic(folder / name, book_text(book));
  if (!written) {
    std::string text = "book " + name + " not saved: " + written.error();
    log(text);
    return std::unexpected(text);
  }
  return {};
}

}  // namespace qz::app::offers
