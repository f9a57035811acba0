#include "reader/memory/scan.h"

#include <immintrin.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/saturate.h"
#include "core/try.h"

namespace qz::reader {

static_assert(std::endian::native == std::endian::little, "the game's words are read as little-endian");

std::string too_many_hits_text() {
  return "memory scan: more than " + std::to_string(SCAN_MAX_HITS) +
         " matches; this memory is not the game's as the layouts know it";
}

std::vector<ScanChunk> plan_scan_chunks(std::span<const MemoryRegion> regions, std::uint64_t overlap) {
  std::vector<ScanChunk> chunks;
  for (const auto& r : regions) {
    for (std::uint64_t at = 0; at < r.size; at += SCAN_CHUNK_SIZE) {
      std::uint64_t own = std::min(SCAN_CHUNK_SIZE, r.size - at);
      std::uint64_t after = r.size - at - own;
      chunks.push_back(ScanChunk{r.base + at, own + std::min(overlap, after), own});
    }
  }
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const ScanChunk& a, const ScanChunk& b) { return a.read_length > b.read_length; });
  return chunks;
}

unsigned scan_thread_count_for(unsigned processors) {
  if (processors == 0) return 4;
  return std::min(processors, 8u);
}

unsigned scan_thread_count() { return scan_thread_count_for(platform::system_processes().processor_count()); }

unsigned scan_worker_count(unsigned threads, std::size_t chunks) {
  return static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(chunks, 1)));
}

namespace {

// A worker's window over its chunk: one piece and the bytes that the search
// of the previous piece left for the next (a pattern that may run on, the
// start of a word). Windows are kept for the next scan, so a read neither
// allocates nor zero-fills scan buffers again: the bytes of a piece are
// always copied in before they are searched. A window starts at the same
// place in a cache line as its first byte's address in the game, so that
// what is aligned there (words, 32-byte blocks) is aligned here too and the
// search's loads do not straddle lines.
class ScanWindow {
 public:
  explicit ScanWindow(std::size_t capacity)
      : data_(take(capacity + 2 * LINE)), capacity_(std::max(capacity + 2 * LINE, data_.second)) {}
  ~ScanWindow() { give_back(std::move(data_.first), capacity_); }
  ScanWindow(const ScanWindow&) = delete;
  ScanWindow& operator=(const ScanWindow&) = delete;
  // Where a window whose first byte is at `address` in the game starts.
  std::byte* at(std::uint64_t address) {
    std::byte* base = data_.first.get();
    const auto misaligned = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(base) % LINE);
    return base + (LINE - misaligned) % LINE + static_cast<std::size_t>(address % LINE);
  }

 private:
  using Buffer = std::pair<std::unique_ptr<std::byte[]>, std::size_t>;
  // At most this many windows wait for the next scan (one per worker).
  static constexpr std::size_t POOL_SIZE = 8;
  static constexpr std::size_t LINE = 64;
  static std::mutex& pool_mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<Buffer>& pool() {
    static std::vector<Buffer> p;
    return p;
  }
  static Buffer take(std::size_t capacity) {
    {
      std::lock_guard lock(pool_mutex());
      auto& p = pool();
      for (auto it = p.begin(); it != p.end(); ++it) {
        if (it->second >= capacity) {
          Buffer b = std::move(*it);
          p.erase(it);
          return b;
        }
      }
    }
    // Not value-initialised: no zero-filling, no page touched before its copy.
    return {std::unique_ptr<std::byte[]>(new std::byte[capacity]), capacity};
  }
  static void give_back(std::unique_ptr<std::byte[]> buffer, std::size_t capacity) {
    std::lock_guard lock(pool_mutex());
    auto& p = pool();
    if (p.size() < POOL_SIZE) p.emplace_back(std::move(buffer), capacity);
  }
  Buffer data_;
  std::size_t capacity_;
};

// State shared by the workers of one scan; lives on the caller's stack.
struct ScanState {
  ScanState(const MemorySource& s, const std::vector<ScanChunk>& c, const ProgressCallback& p, bool object)
      : source(s), chunks(c), progress(p), object_scan(object) {}
  const MemorySource& source;
  const std::vector<ScanChunk>& chunks;
  const ProgressCallback& progress;
  bool object_scan;
  std::uint64_t total = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;  // over the results and `error`
  std::string error;
};

// Runs the search over every chunk on the scan's workers. Each chunk arrives
// in pieces; `search(start, window, complete, local)` sees the window (the
// bytes left over from the previous piece, then the new piece) starting at
// address `start`, and `local.consumed()` tells how many leading bytes it is
// done with; at most `carry` bytes are ever left over. The bytes searched are
// those of one read of the whole chunk with its fallback (zeros exactly on
// unreadable pages). `merge(local)` runs under the state's mutex for chunks
// that found something and answers true to stop the scan.
template <typename Local, typename Search, typename Merge>
std::expected<void, std::string> run_workers(ScanState& state, std::size_t carry, const Local& prototype, Search search,
                                             Merge merge) {
  for (const auto& c : state.chunks) state.total += c.own_length;

  auto worker = [&state, carry, &prototype, &search, &merge] {
    try {
      ScanWindow window(SCAN_READ_PIECE + carry);
      Local local = prototype;
      while (!state.stop.load(std::memory_order_relaxed)) {
        std::size_t index = state.next.fetch_add(1);
        if (index >= state.chunks.size()) break;
        const ScanChunk& chunk = state.chunks[index];
        local.start();
        std::uint64_t start = chunk.start;  // the address of the window's first byte
        std::size_t kept = 0;
        for (std::uint64_t at = 0; at < chunk.read_length; at += SCAN_READ_PIECE) {
          const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(SCAN_READ_PIECE, chunk.read_length - at));
          std::byte* data = window.at(start);
          read_region_chunk(state.source, chunk.start + at, std::span(data + kept, n));
          const std::size_t available = kept + n;
          const bool complete = at + n == chunk.read_length;
          search(start, std::span<const std::byte>(data, available), complete, local);
          if (complete) break;
          const std::size_t consumed = std::min(local.consumed(), available);
          kept = available - consumed;
          if (kept > carry) throw std::logic_error("scan window overflow");
          std::memmove(window.at(start + consumed), data + consumed, kept);
          local.shift(consumed);
          start += consumed;
        }
        if (local.has_results()) {
          std::lock_guard lock(state.mutex);
          if (merge(local)) state.stop.store(true);
        }
        std::uint64_t done = state.done.fetch_add(chunk.own_length) + chunk.own_length;
        if (state.progress) {
          state.progress(state.object_scan ? ExtractProgress{ExtractProgress::ObjectScan{done, state.total}}
                                           : ExtractProgress{ExtractProgress::ClassScan{done, state.total}});
        }
      }
    } catch (const std::exception& e) {
      std::lock_guard lock(state.mutex);
      if (state.error.empty()) state.error = std::string("memory scan failed: ") + e.what();
      state.stop.store(true);
    } catch (...) {
      std::lock_guard lock(state.mutex);
      if (state.error.empty()) state.error = "memory scan failed";
      state.stop.store(true);
    }
  };

  run_on_workers(scan_worker_count(scan_thread_count(), state.chunks.size()), worker);

  if (!state.error.empty()) return std::unexpected(state.error);
  return {};
}

// A set of bytes as the fast search tests it, 32 bytes at once, giving zero
// exactly at the members: either its one member, XORed with each byte, or a
// lookup by a byte's low four bits (pshufb) in up to two tables that hold
// the members of those low bits, XORed with the byte itself (the lower of
// the two tables' answers). A byte from 0x80 up looks up zero, so members
// must be below it to be in a table; an unused entry holds a byte of other
// low bits, which no byte that looks it up equals.
struct ByteTables {
  int tables = -1;  // 0: the single member `one`; 1 or 2 tables; -1: the set does not fit
  unsigned char one = 0;
  std::array<std::array<unsigned char, 16>, 2> table{};

  explicit ByteTables(const std::vector<unsigned char>& set) {
    if (set.size() == 1) {
      tables = 0;
      one = set[0];
      return;
    }
    for (auto& t : table) {
      for (unsigned i = 0; i < 16; ++i) t[i] = static_cast<unsigned char>(i ^ 1);
    }
    std::array<int, 16> used{};
    int needed = 1;
    for (unsigned char b : set) {
      int& slot = used[b & 15];
      if (b >= 0x80 || slot == 2) return;
      table[static_cast<std::size_t>(slot)][b & 15] = b;
      needed = std::max(needed, ++slot);
    }
    tables = needed;
  }
};

// The patterns of one scan. Those of two bytes or more are searched together
// in one pass: a position is a candidate when its byte is the first byte of
// some pattern and the next byte the second byte of some pattern (for class
// names between NULs: a NUL and a name's first letter), and only candidates
// are compared in full. One-byte patterns are searched on their own.
struct PatternSet {
  std::vector<std::string> patterns;
  std::size_t longest = 0;
  std::vector<std::uint32_t> group;    // patterns of two bytes or more
  std::vector<std::uint32_t> singles;  // one-byte patterns
  std::vector<unsigned char> firsts;   // distinct first bytes of the group
  std::vector<unsigned char> seconds;  // distinct second bytes of the group
  std::size_t group_longest = 0;
  // The first and second bytes for the fast search: both fit, or it takes
  // one compare per distinct byte.
  ByteTables first_tables{{}}, second_tables{{}};

  explicit PatternSet(std::span<const std::string> texts) : patterns(texts.begin(), texts.end()) {
    for (std::uint32_t k = 0; k < patterns.size(); ++k) {
      const std::string& p = patterns[k];
      longest = std::max(longest, p.size());
      if (p.size() < 2) {
        singles.push_back(k);
        continue;
      }
      group.push_back(k);
      group_longest = std::max(group_longest, p.size());
      auto add = [](std::vector<unsigned char>& set, char c) {
        auto b = static_cast<unsigned char>(c);
        if (std::find(set.begin(), set.end(), b) == set.end()) set.push_back(b);
      };
      add(firsts, p[0]);
      add(seconds, p[1]);
    }
    first_tables = ByteTables(firsts);
    second_tables = ByteTables(seconds);
  }
  bool tables_fit() const { return first_tables.tables >= 0 && second_tables.tables >= 0; }
};

// What one worker keeps while it searches a chunk.
struct PatternLocal {
  std::vector<std::pair<std::size_t, std::uint64_t>> hits;
  std::vector<SelfMark> marks;
  std::size_t next = 0;         // the group's next start to test
  std::size_t single_next = 0;  // the one-byte patterns' next position
  std::size_t mark_next = 0;    // the next word the self-mark search looks at, once known
  std::size_t mark_back = 0;    // bytes before it kept for the peeked words
  bool mark_started = false;
  void start() {
    hits.clear();
    marks.clear();
    next = 0;
    single_next = 0;
    mark_next = 0;
    mark_started = false;
  }
  bool has_results() const { return !hits.empty() || !marks.empty(); }
  std::size_t consumed() const {
    return std::min({next, single_next, mark_next > mark_back ? mark_next - mark_back : std::size_t{0}});
  }
  void shift(std::size_t n) {
    next -= n;
    single_next -= n;
    mark_next -= n;
  }
};

// The self-mark search of one scan: its settings and the marks counted so
// far over all workers.
struct MarkSearch {
  explicit MarkSearch(const SelfMarkSearch& s)
      : settings(s),
        back(s.peek_offset <= s.self_offset && s.self_offset - s.peek_offset <= MAX_BACK
                 ? static_cast<std::size_t>(s.self_offset - s.peek_offset)
                 : 0) {}
  // The window keeps this much before the next word at most, so that a
  // peeked word that lies before its self word is at hand.
  static constexpr std::size_t MAX_BACK = 1024;
  SelfMarkSearch settings;
  std::size_t back;
  std::atomic<std::size_t> count{0};
  std::atomic<bool> given_up{false};
};

// Records the mark of the word at offset `off` of the window (address
// `start + off`), which holds that address less the self offset.
void record_mark(MarkSearch& search, const unsigned char* d, std::size_t off, std::size_t available,
                 std::uint64_t start, PatternLocal& local) {
  const std::uint64_t at = start + off;
  const std::uint64_t self = search.settings.self_offset;
  if (at < self) return;
  SelfMark mark;
  mark.structure = at - self;
  if (auto peek = core::checked_add(mark.structure, search.settings.peek_offset);
      peek && *peek >= start && *peek - start <= available - 8) {
    std::memcpy(&mark.peeked, d + (*peek - start), 8);
    mark.peeked_known = true;
  }
  if (search.count.fetch_add(1, std::memory_order_relaxed) >= search.settings.limit) {
    search.given_up.store(true);
    local.marks.clear();
    return;
  }
  local.marks.push_back(mark);
}

// The aligned words from `off` on (and before `until`) that hold their own
// address less the self offset; answers the offset of the first word not
// looked at: the first not wholly in the window, or the first at `until`.
std::size_t search_marks_portable(MarkSearch& search, const unsigned char* d, std::size_t off, std::size_t available,
                                  std::uint64_t start, PatternLocal& local, std::size_t until = SIZE_MAX) {
  const std::uint64_t self = search.settings.self_offset;
  for (; off + 8 <= available && off < until; off += 8) {
    std::uint64_t word;
    std::memcpy(&word, d + off, 8);
    if (word + self == start + off) record_mark(search, d, off, available, start, local);
  }
  return off;
}

// Four words per compare, sixteen per step: almost no word is a mark. A
// word w at address a is one when w + self = a, that is w = a - self (both
// modulo 2^64), so each word is compared with its address less the offset.
[[gnu::target("avx2")]] std::size_t search_marks_avx2(MarkSearch& search, const unsigned char* d, std::size_t off,
                                                      std::size_t available, std::uint64_t start, PatternLocal& local) {
  const std::uint64_t self = search.settings.self_offset;
  const __m256i step = _mm256_set1_epi64x(128);
  while (off + 128 <= available) {
    const std::uint64_t at = start + off - self;
    auto lane = [at](std::uint64_t k) { return static_cast<std::int64_t>(at + 8 * k); };
    __m256i where[4];
    for (std::uint64_t k = 0; k < 4; ++k) {
      where[k] = _mm256_setr_epi64x(lane(4 * k), lane(4 * k + 1), lane(4 * k + 2), lane(4 * k + 3));
    }
    // The steps without a mark call nothing, so that all stays in registers.
    __m256i eq[4];
    bool found = false;
    for (; off + 128 <= available; off += 128) {
      for (int k = 0; k < 4; ++k) {
        eq[k] = _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + off + 32 * k)), where[k]);
        where[k] = _mm256_add_epi64(where[k], step);
      }
      const __m256i any = _mm256_or_si256(_mm256_or_si256(eq[0], eq[1]), _mm256_or_si256(eq[2], eq[3]));
      if (!_mm256_testz_si256(any, any)) {
        found = true;
        break;
      }
    }
    if (!found) break;
    for (int k = 0; k < 4; ++k) {
      auto mask = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(eq[k])));
      while (mask != 0) {
        record_mark(search, d,
                    off + 32 * static_cast<std::size_t>(k) + 8 * static_cast<std::size_t>(std::countr_zero(mask)),
                    available, start, local);
        mask &= mask - 1;
      }
    }
    off += 128;
  }
  return search_marks_portable(search, d, off, available, start, local);
}

// Processors with AVX2 (nearly all that run the game) test 32 positions per
// step; the others one at a time. QZ_SCAN_PORTABLE=1 in the environment
// takes the portable path on any processor, so that it can be tested.
const bool HAVE_AVX2 = [] {
  const char* portable = std::getenv("QZ_SCAN_PORTABLE");
  if (portable != nullptr && std::string_view(portable) == "1") return false;
  return __builtin_cpu_supports("avx2") != 0;
}();

// Every pattern of the group that starts at `at` and lies in the first `available` bytes.
void verify_group(const PatternSet& set, const unsigned char* d, std::size_t at, std::size_t available,
                  std::uint64_t start, PatternLocal& local) {
  for (std::uint32_t k : set.group) {
    const std::string& p = set.patterns[k];
    if (at + p.size() <= available && d[at] == static_cast<unsigned char>(p[0]) &&
        d[at + 1] == static_cast<unsigned char>(p[1]) && std::memcmp(d + at, p.data(), p.size()) == 0) {
      local.hits.emplace_back(k, start + at);
    }
  }
}

// The group's positions from `i` on, one at a time (up to `until` at
// most). Until the whole buffer is there, a position is tested only once
// every pattern fits after it.
std::size_t search_group_from(const PatternSet& set, const unsigned char* d, std::size_t i, std::size_t available,
                              bool complete, std::uint64_t start, PatternLocal& local, std::size_t until = SIZE_MAX) {
  const std::size_t end =
      std::min(until, complete ? (available >= 2 ? available - 1 : 0)
                               : (available >= set.group_longest ? available - set.group_longest + 1 : 0));
  for (; i < end; ++i) {
    if (std::find(set.firsts.begin(), set.firsts.end(), d[i]) == set.firsts.end()) continue;
    if (std::find(set.seconds.begin(), set.seconds.end(), d[i + 1]) == set.seconds.end()) continue;
    verify_group(set, d, i, available, start, local);
  }
  return i;
}

void search_singles(const PatternSet& set, const unsigned char* d, std::size_t available, std::uint64_t start,
                    PatternLocal& local) {
  for (std::size_t i = local.single_next; i < available; ++i) {
    for (std::uint32_t k : set.singles) {
      if (d[i] == static_cast<unsigned char>(set.patterns[k][0])) local.hits.emplace_back(k, start + i);
    }
  }
  local.single_next = available;
}

void search_patterns_portable(const PatternSet& set, std::uint64_t start, std::span<const std::byte> window,
                              bool complete, PatternLocal& local) {
  const auto* d = reinterpret_cast<const unsigned char*>(window.data());
  const std::size_t available = window.size();
  if (!set.singles.empty()) search_singles(set, d, available, start, local);
  if (!set.group.empty()) local.next = search_group_from(set, d, local.next, available, complete, start, local);
}

// The 32 positions from `at` whose byte is one of the first bytes and whose
// next byte one of the second bytes.
template <std::size_t NF, std::size_t NS>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i group_candidates(const unsigned char* at,
                                                                            const __m256i* firsts, std::size_t nf,
                                                                            const __m256i* seconds, std::size_t ns) {
  if constexpr (NF != 0) nf = NF;
  if constexpr (NS != 0) ns = NS;
  __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
  __m256i a = _mm256_cmpeq_epi8(x, firsts[0]);
  for (std::size_t f = 1; f < nf; ++f) a = _mm256_or_si256(a, _mm256_cmpeq_epi8(x, firsts[f]));
  __m256i b = _mm256_cmpeq_epi8(y, seconds[0]);
  for (std::size_t n = 1; n < ns; ++n) b = _mm256_or_si256(b, _mm256_cmpeq_epi8(y, seconds[n]));
  return _mm256_and_si256(a, b);
}

// The group's candidates from `i` on, 64 positions per step while every
// pattern fits after all of them, one compare per distinct first and second
// byte, with NF first and NS second bytes (0: as many as the set has, at
// most 8): for the byte sets that do not fit in tables (see ByteTables).
// Answers the first position not tested.
template <std::size_t NF, std::size_t NS>
[[gnu::target("avx2")]] std::size_t search_group_avx2(const PatternSet& set, const unsigned char* d, std::size_t i,
                                                      std::size_t available, std::uint64_t start, PatternLocal& local) {
  const std::size_t nf = NF != 0 ? NF : set.firsts.size(), ns = NS != 0 ? NS : set.seconds.size();
  __m256i firsts[NF != 0 ? NF : 8], seconds[NS != 0 ? NS : 8];
  for (std::size_t f = 0; f < nf; ++f) firsts[f] = _mm256_set1_epi8(static_cast<char>(set.firsts[f]));
  for (std::size_t n = 0; n < ns; ++n) seconds[n] = _mm256_set1_epi8(static_cast<char>(set.seconds[n]));
  if (available < 64 + set.group_longest) return i;
  const std::size_t end = available - 64 - set.group_longest;
  while (i <= end) {
    // The steps without a candidate, which are nearly all, call nothing, so
    // that the compared bytes stay in registers.
    __m256i low, high;
    bool candidate = false;
    for (; i <= end; i += 64) {
      low = group_candidates<NF, NS>(d + i, firsts, nf, seconds, ns);
      high = group_candidates<NF, NS>(d + i + 32, firsts, nf, seconds, ns);
      const __m256i any = _mm256_or_si256(low, high);
      if (!_mm256_testz_si256(any, any)) {
        candidate = true;
        break;
      }
    }
    if (!candidate) break;
    std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
    while (mask != 0) {
      verify_group(set, d, i + static_cast<std::size_t>(std::countr_zero(mask)), available, start, local);
      mask &= mask - 1;
    }
    i += 64;
  }
  return i;
}

// The bytes of one of a group's byte sets, made for the fast search.
struct ByteTest {
  __m256i one, table0, table1;
};

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i both_lanes(const std::array<unsigned char, 16>& bytes) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())));
}

[[gnu::target("avx2"), gnu::always_inline]] inline ByteTest byte_test(const ByteTables& t) {
  return ByteTest{_mm256_set1_epi8(static_cast<char>(t.one)), both_lanes(t.table[0]), both_lanes(t.table[1])};
}

// Zero in each byte of `v` that is one of the set's, with T tables (0: the
// one member; -1: the one member NUL, as before every class name).
template <int T>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i not_in_set(__m256i v, const ByteTest& test) {
  if constexpr (T == -1) {
    return v;
  } else if constexpr (T == 0) {
    return _mm256_xor_si256(v, test.one);
  } else if constexpr (T == 1) {
    return _mm256_xor_si256(_mm256_shuffle_epi8(test.table0, v), v);
  } else {
    return _mm256_min_epu8(_mm256_xor_si256(_mm256_shuffle_epi8(test.table0, v), v),
                           _mm256_xor_si256(_mm256_shuffle_epi8(test.table1, v), v));
  }
}

// The group's candidates, and with MARKS the self words, from `i` on, 128
// positions per step while every pattern fits after all of them, each 32
// bytes loaded once for both: a byte of the block is zero in `v` exactly
// where a candidate starts, and a word is a mark when it equals its address
// less the self offset. FT and ST are the table counts of the first and
// second bytes (as `not_in_set` takes them). `d + i` is 32-byte aligned (and
// so, with MARKS, the offset of an aligned word). Answers the first position
// (and word) not tested.
template <int FT, int ST, bool MARKS>
[[gnu::target("avx2")]] std::size_t search_block_avx2(const PatternSet& set, MarkSearch* marks, const unsigned char* d,
                                                      std::size_t i, std::size_t available, std::uint64_t start,
                                                      PatternLocal& local) {
  // Every pattern fits after the block, and so does the next block's first 32 bytes.
  const std::size_t reach = std::max<std::size_t>(set.group_longest, 32);
  if (available < 128 + reach) return i;
  const std::size_t end = available - 128 - reach;
  const ByteTest first = byte_test(set.first_tables), second = byte_test(set.second_tables);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i step = _mm256_set1_epi64x(128);
  while (i <= end) {
    __m256i where[4]{};
    if constexpr (MARKS) {
      const std::uint64_t at = start + i - marks->settings.self_offset;
      auto lane = [at](std::uint64_t k) { return static_cast<std::int64_t>(at + 8 * k); };
      for (std::uint64_t k = 0; k < 4; ++k) {
        where[k] = _mm256_setr_epi64x(lane(4 * k), lane(4 * k + 1), lane(4 * k + 2), lane(4 * k + 3));
      }
    }
    // The steps without a candidate or a mark, which are nearly all, call
    // nothing, so that all stays in registers.
    __m256i v[4], eq[4]{};
    bool found = false;
    for (; i <= end; i += 128) {
      __m256i x[5];
      for (int k = 0; k < 5; ++k) x[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(d + i + 32 * k));
      for (int k = 0; k < 4; ++k) {
        // The next bytes, from the same loads: a load one byte on would
        // straddle a cache line every other time.
        const __m256i y = _mm256_alignr_epi8(_mm256_permute2x128_si256(x[k], x[k + 1], 0x21), x[k], 1);
        v[k] = _mm256_or_si256(not_in_set<FT>(x[k], first), not_in_set<ST>(y, second));
        if constexpr (MARKS) {
          eq[k] = _mm256_cmpeq_epi64(x[k], where[k]);
          where[k] = _mm256_add_epi64(where[k], step);
        }
      }
      __m256i any = _mm256_cmpeq_epi8(_mm256_min_epu8(_mm256_min_epu8(v[0], v[1]), _mm256_min_epu8(v[2], v[3])), zero);
      if constexpr (MARKS) {
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(eq[0], eq[1]), _mm256_or_si256(eq[2], eq[3])));
      }
      if (!_mm256_testz_si256(any, any)) {
        found = true;
        break;
      }
    }
    if (!found) break;
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = i + 32 * static_cast<std::size_t>(k);
      auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v[k], zero)));
      while (mask != 0) {
        verify_group(set, d, at + static_cast<std::size_t>(std::countr_zero(mask)), available, start, local);
        mask &= mask - 1;
      }
      if constexpr (MARKS) {
        auto words = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(eq[k])));
        while (words != 0) {
          record_mark(*marks, d, at + 8 * static_cast<std::size_t>(std::countr_zero(words)), available, start, local);
          words &= words - 1;
        }
      }
    }
    i += 128;
  }
  return i;
}

using BlockSearch = std::size_t (*)(const PatternSet&, MarkSearch*, const unsigned char*, std::size_t, std::size_t,
                                    std::uint64_t, PatternLocal&);

template <int FT, bool MARKS>
BlockSearch block_search_for_second(int second_tables) {
  switch (second_tables) {
    case 0: return &search_block_avx2<FT, 0, MARKS>;
    case 1: return &search_block_avx2<FT, 1, MARKS>;
    default: return &search_block_avx2<FT, 2, MARKS>;
  }
}

template <bool MARKS>
BlockSearch block_search_for(const PatternSet& set) {
  switch (set.first_tables.tables) {
    case 0:
      return set.first_tables.one == 0 ? block_search_for_second<-1, MARKS>(set.second_tables.tables)
                                       : block_search_for_second<0, MARKS>(set.second_tables.tables);
    case 1: return block_search_for_second<1, MARKS>(set.second_tables.tables);
    default: return block_search_for_second<2, MARKS>(set.second_tables.tables);
  }
}

// The patterns, and the self marks when `marks` is given, on processors with
// AVX2: whole blocks while every pattern fits after them, then the rest one
// at a time. When the group's bytes fit in tables, the marks are looked for
// in the same loads as the patterns, from the first aligned word both
// searches have yet to test; otherwise each has a pass of its own.
[[gnu::target("avx2")]] void search_avx2(const PatternSet& set, MarkSearch* marks, std::uint64_t start,
                                         std::span<const std::byte> window, bool complete, PatternLocal& local) {
  const auto* d = reinterpret_cast<const unsigned char*>(window.data());
  const std::size_t available = window.size();
  if (!set.singles.empty()) search_singles(set, d, available, start, local);
  if (set.group.empty() || !set.tables_fit()) {
    if (!set.group.empty()) {
      std::size_t i = local.next;
      if (set.firsts.size() <= 8 && set.seconds.size() <= 8) {
        i = search_group_avx2<0, 0>(set, d, i, available, start, local);
      }
      local.next = search_group_from(set, d, i, available, complete, start, local);
    }
    if (marks != nullptr) local.mark_next = search_marks_avx2(*marks, d, local.mark_next, available, start, local);
    return;
  }
  // The blocks start at the first 32-byte aligned address that both
  // searches have yet to test (the window lies in cache lines as the game's
  // memory does); each first catches up with it one position at a time.
  std::size_t i = local.next;
  const std::size_t words = marks != nullptr ? local.mark_next : i;
  const std::size_t behind = std::max(i, words);
  const std::size_t from = behind + static_cast<std::size_t>((32 - (start + behind) % 32) % 32);
  i = search_group_from(set, d, i, available, complete, start, local, from);
  if (marks == nullptr) {
    if (i == from) i = block_search_for<false>(set)(set, nullptr, d, i, available, start, local);
    local.next = search_group_from(set, d, i, available, complete, start, local);
    return;
  }
  std::size_t w = search_marks_portable(*marks, d, words, available, start, local, from);
  if (i == from && w == from) {
    i = block_search_for<true>(set)(set, marks, d, i, available, start, local);
    w = i;
  }
  local.next = search_group_from(set, d, i, available, complete, start, local);
  local.mark_next = search_marks_portable(*marks, d, w, available, start, local);
}

// From `off` on, whole blocks of 16 words of which none lies in
// [lo, lo + span]; answers the offset of the first block that may hold one
// (or where too few bytes are left for a block).
[[gnu::target("avx2")]] std::size_t skip_out_of_range_avx2(const unsigned char* d, std::size_t off,
                                                           std::size_t available, std::uint64_t lo,
                                                           std::uint64_t span) {
  // Unsigned compares as signed ones, with the sign bit flipped on both sides.
  const __m256i bias = _mm256_set1_epi64x(INT64_MIN);
  const __m256i low = _mm256_set1_epi64x(static_cast<std::int64_t>(lo));
  const __m256i limit = _mm256_xor_si256(_mm256_set1_epi64x(static_cast<std::int64_t>(span)), bias);
  for (; off + 128 <= available; off += 128) {
    __m256i out[4];
    for (int k = 0; k < 4; ++k) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + off + 32 * k));
      out[k] = _mm256_cmpgt_epi64(_mm256_xor_si256(_mm256_sub_epi64(v, low), bias), limit);
    }
    __m256i all = _mm256_and_si256(_mm256_and_si256(out[0], out[1]), _mm256_and_si256(out[2], out[3]));
    if (_mm256_movemask_epi8(all) != -1) return off;
  }
  return off;
}

struct PointerLocal {
  std::vector<PointerHit> hits;
  bool has_results() const { return !hits.empty(); }
  std::size_t next = 0;  // the next word's offset, once known
  bool started = false;
  void start() {
    hits.clear();
    started = false;
  }
  std::size_t consumed() const { return next; }
  void shift(std::size_t n) { next -= n; }
};

}  // namespace

bool scan_uses_avx2() { return HAVE_AVX2; }

namespace {

// The pattern scan, with the self-mark search when `marks` is given.
std::expected<PatternsAndMarks, std::string> scan_patterns_with(const MemorySource& source,
                                                                std::span<const MemoryRegion> regions,
                                                                std::span<const std::string> patterns,
                                                                MarkSearch* marks, const ProgressCallback& progress) {
  for (const auto& text : patterns) {
    if (text.empty()) return std::unexpected(std::string("memory scan: empty pattern"));
  }
  const PatternSet set(patterns);

  PatternsAndMarks out;
  out.found.resize(set.patterns.size());
  auto chunks = plan_scan_chunks(regions, set.longest == 0 ? 0 : set.longest - 1);
  ScanState state(source, chunks, progress, false);
  // A pattern that may still run into the next piece starts at most its
  // length less one byte before the piece's end; a word at most 7 bytes,
  // with the bytes before it that its peeked word may take.
  const std::size_t carry = std::max<std::size_t>(set.longest, 8 + (marks ? marks->back : 0));
  std::uint64_t hits_total = 0;  // under the scan's lock, as the merges run
  bool too_many = false;
  QZ_CHECK(run_workers(
      state, carry, PatternLocal{},
      [&set, marks](std::uint64_t start, std::span<const std::byte> window, bool complete, PatternLocal& local) {
        // With no patterns of a kind, that kind is done with every byte.
        if (set.singles.empty()) local.single_next = window.size();
        MarkSearch* marking = marks;
        if (marks == nullptr || marks->given_up.load(std::memory_order_relaxed)) {
          marking = nullptr;
          local.marks.clear();
          local.mark_next = window.size();
          local.mark_back = 0;
        } else if (!local.mark_started) {
          local.mark_next = static_cast<std::size_t>((8 - start % 8) % 8);
          local.mark_back = marks->back;
          local.mark_started = true;
        }
        if (HAVE_AVX2) {
          search_avx2(set, marking, start, window, complete, local);
        } else {
          search_patterns_portable(set, start, window, complete, local);
          if (marking != nullptr) {
            const auto* d = reinterpret_cast<const unsigned char*>(window.data());
            local.mark_next = search_marks_portable(*marking, d, local.mark_next, window.size(), start, local);
          }
        }
        if (set.group.empty()) local.next = window.size();
      },
      [&out, marks, &hits_total, &too_many](const PatternLocal& local) {
        hits_total += local.hits.size();
        if (hits_total > SCAN_MAX_HITS) {
          too_many = true;
          return true;
        }
        for (const auto& [k, address] : local.hits) out.found[k].push_back(address);
        if (marks != nullptr && !marks->given_up.load()) {
          out.marks.insert(out.marks.end(), local.marks.begin(), local.marks.end());
        }
        return false;
      }));
  if (too_many) return std::unexpected(too_many_hits_text());
  for (auto& list : out.found) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  if (marks != nullptr && marks->given_up.load()) {
    out.marks_given_up = true;
    out.marks = {};
  }
  // A mark in the overlap of two chunks is found by both: keep the one that
  // carries the peeked word.
  std::sort(out.marks.begin(), out.marks.end(), [](const SelfMark& a, const SelfMark& b) {
    return a.structure != b.structure ? a.structure < b.structure : a.peeked_known > b.peeked_known;
  });
  out.marks.erase(std::unique(out.marks.begin(), out.marks.end(),
                              [](const SelfMark& a, const SelfMark& b) { return a.structure == b.structure; }),
                  out.marks.end());
  return out;
}

}  // namespace

std::expected<std::vector<std::vector<std::uint64_t>>, std::string> scan_patterns(const MemorySource& source,
                                                                                  std::span<const MemoryRegion> regions,
                                                                                  std::span<const std::string> patterns,
                                                                                  const ProgressCallback& progress) {
  QZ_TRY(scan, scan_patterns_with(source, regions, patterns, nullptr, progress));
  return std::move(scan.found);
}

std::expected<PatternsAndMarks, std::string> scan_patterns_and_self_marks(const MemorySource& source,
                                                                          std::span<const MemoryRegion> regions,
                                                                          std::span<const std::string> patterns,
                                                                          const SelfMarkSearch& marks,
                                                                          const ProgressCallback& progress) {
  MarkSearch search(marks);
  return scan_patterns_with(source, regions, patterns, &search, progress);
}

std::expected<std::vector<PointerHit>, std::string> scan_pointers(const MemorySource& source,
                                                                  std::span<const MemoryRegion> regions,
                                                                  std::span<const std::uint64_t> values,
                                                                  const ProgressCallback& progress,
                                                                  const AcceptTest& accept, const StopTest& stop) {
  std::vector<std::uint64_t> wanted(values.begin(), values.end());
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (wanted.empty()) return std::vector<PointerHit>{};
  const std::uint64_t lo = wanted.front();
  const std::uint64_t span = wanted.back() - lo;

  std::vector<PointerHit> hits;
  bool too_many = false;  // under the scan's lock, as the merges run
  auto chunks = plan_scan_chunks(regions, 0);
  ScanState state(source, chunks, progress, true);
  // A word of which only a few bytes have arrived waits for the next piece.
  constexpr std::size_t carry = 8;
  QZ_CHECK(run_workers(
      state, carry, PointerLocal{},
      [&](std::uint64_t start, std::span<const std::byte> window, bool, PointerLocal& local) {
        const auto* d = reinterpret_cast<const unsigned char*>(window.data());
        const std::size_t available = window.size();
        if (!local.started) {
          local.next = static_cast<std::size_t>((8 - start % 8) % 8);
          local.started = true;
        }
        auto check = [&](std::uint64_t word, std::size_t off) {
          if (word - lo > span || !std::binary_search(wanted.begin(), wanted.end(), word)) return;
          if (!accept || accept(word, start + off)) local.hits.push_back(PointerHit{word, start + off});
        };
        std::size_t off = local.next;
        for (;;) {
          // Almost every word is out of range: skip blocks of them quickly,
          // then look at the next block word by word.
          if (HAVE_AVX2) off = skip_out_of_range_avx2(d, off, available, lo, span);
          const std::size_t block_end = std::min(off + 128, available);
          for (; off + 8 <= block_end; off += 8) {
            std::uint64_t word;
            std::memcpy(&word, d + off, 8);
            check(word, off);
          }
          if (off + 8 > available) break;
        }
        local.next = off;
      },
      [&](const PointerLocal& local) {
        if (hits.size() + local.hits.size() > SCAN_MAX_HITS) {
          too_many = true;
          return true;
        }
        hits.insert(hits.end(), local.hits.begin(), local.hits.end());
        return stop && stop(std::span<const PointerHit>(hits));
      }));
  if (too_many) return std::unexpected(too_many_hits_text());
  std::sort(hits.begin(), hits.end(), [](const PointerHit& a, const PointerHit& b) {
    return a.address != b.address ? a.address < b.address : a.value < b.value;
  });
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

}  // namespace qz::reader
