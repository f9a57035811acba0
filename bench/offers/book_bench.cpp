// Reading and writing an offers history book at its caps (600 offers seen,
// 5,000 payments, 400 days) against the JSON library's own parse and dump of
// the same document text (the baseline): the book's strict reader and
// ordered writer should cost a small multiple of the plain library.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench/support/load_average.h"
#include "core/json.h"
#include "src/offers/history.h"
#include "src/offers/value.h"

namespace {

using qz::app::offers::Book;
using qz::app::offers::Seen;
using qz::app::offers::Spend;
using qz::core::Json;

Json contents(std::mt19937_64& rng) {
  qz::app::offers::OfferContents c;
  c.r[4] = static_cast<double>(rng() % 5000);
  c.r[2] = static_cast<double>(rng() % 1000000);
  c.i[1001 + static_cast<std::int64_t>(rng() % 5)] = static_cast<double>(rng() % 30 + 1);
  if (rng() % 3 == 0) c.o["heroes"] = 1;
  return qz::app::offers::contents_to_json(c);
}

Book make_book() {
  std::mt19937_64 rng(7);
  Book book;
  book.v = 1;
  for (int k = 0; k < 600; ++k) {
    Seen s;
    s.src = k % 2 ? "shop" : "personal";
    s.promo = 100000 + k;
    s.kind = "combo_offer";
    if (k % 4) s.title = "Набор героя " + std::to_string(k);
    s.usd = 0.99 + static_cast<double>(rng() % 100);
    s.c = contents(rng);
    s.first_t = 1700000000 + k * 600;
    s.last_t = s.first_t + static_cast<std::int64_t>(rng() % 86400);
    if (k % 3) s.ends_t = s.last_t + 86400;
    s.open = k % 5 == 0;
    book.seen[(k % 2 ? "c:" : "p:") + std::to_string(s.promo)] = std::move(s);
  }
  for (int k = 0; k < 5000; ++k) {
    Spend p;
    p.t = 1600000000 + k * 3600;
    p.usd = 0.99 + static_cast<double>(rng() % 10000) / 100;
    p.kind = k % 3 ? "offer" : "static_offer";
    if (k % 2) p.promo = 100000 + k % 600;
    p.typ = static_cast<std::int64_t>(rng() % 5);
    p.refunded = k % 97 == 0;
    p.c = contents(rng);
    if (k % 2) p.m = "c:" + std::to_string(100000 + k % 600);
    if (k % 4) p.plat = 9;
    book.spend.push_back(std::move(p));
  }
  for (int d = 0; d < 400; ++d) {
    std::string day = qz::app::offers::format_day_secs(1690000000 + static_cast<std::int64_t>(d) * 86400);
    book.daily[day] = {{"r:1", 130},  {"r:2", 2.5e6}, {"r:4", 1200}, {"i:1001", 10},
                       {"i:1002", 4}, {"i:1003", 1},  {"i:1004", 2}, {"i:1005", 0}};
  }
  book.base_gpd = 100.2;
  return book;
}

const Book& book() {
  static const Book b = make_book();
  return b;
}
const std::string& text() {
  static const std::string t = qz::app::offers::book_text(book());
  return t;
}

void BM_library_parse(benchmark::State& state) {
  for (auto _ : state) {
    Json doc = Json::parse(text());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_read_book(benchmark::State& state) {
  for (auto _ : state) {
    auto b = qz::app::offers::parse_book(text());
    if (!b) state.SkipWithError("book did not read");
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_library_dump(benchmark::State& state) {
  const Json doc = Json::parse(text());
  for (auto _ : state) {
    std::string s = doc.dump();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_write_book(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = qz::app::offers::book_text(book());
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

BENCHMARK(BM_library_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_book)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_library_dump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_book)->Unit(benchmark::kMillisecond);

}  // namespace

QZ_BENCHMARK_MAIN()
