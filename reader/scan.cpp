#include "reader/scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace qz::reader {

static_assert(std::endian::native == std::endian::little, "the game's words are read as little-endian");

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

// Runs `search(chunk, bytes, local)` over every chunk on the scan's workers;
// `merge(local)` runs under the state's mutex for chunks that found something
// and answers true to stop the scan.
template <typename Local, typename Search, typename Merge>
std::expected<void, std::string> run_workers(ScanState& state, Search search, Merge merge) {
  for (const auto& c : state.chunks) state.total += c.own_length;

  auto worker = [&state, &search, &merge] {
    try {
      std::vector<std::byte> buffer;
      Local local;
      while (!state.stop.load(std::memory_order_relaxed)) {
        std::size_t index = state.next.fetch_add(1);
        if (index >= state.chunks.size()) break;
        const ScanChunk& chunk = state.chunks[index];
        buffer.resize(chunk.read_length);
        read_region_chunk(state.source, chunk.start, buffer);
        local.clear();
        search(chunk, std::span<const std::byte>(buffer), local);
        if (!local.empty()) {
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

  unsigned wanted = scan_worker_count(scan_thread_count(), state.chunks.size());
  std::vector<std::thread> threads;
  threads.reserve(wanted);
  for (unsigned i = 0; i < wanted; ++i) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // the scan goes on with the workers it has
    }
  }
  // Not even one thread could start: the caller's thread does the work.
  if (threads.empty()) worker();
  for (auto& t : threads) t.join();

  if (!state.error.empty()) return std::unexpected(state.error);
  return {};
}

// A pattern with its Boyer-Moore-Horspool shift table.
struct Pattern {
  std::string bytes;
  std::array<std::size_t, 256> shift{};
};

// Patterns are searched together block by block, so that each block of the
// chunk is still in the cache while every pattern looks at it.
constexpr std::size_t SEARCH_BLOCK = 256 * 1024;

void search_patterns(const std::vector<Pattern>& patterns, std::uint64_t start, std::span<const std::byte> buffer,
                     std::vector<std::pair<std::size_t, std::uint64_t>>& out) {
  const auto* d = reinterpret_cast<const unsigned char*>(buffer.data());
  const std::size_t n = buffer.size();
  std::vector<std::size_t> next(patterns.size(), 0);
  for (std::size_t block_end = std::min(n, SEARCH_BLOCK);; block_end = std::min(n, block_end + SEARCH_BLOCK)) {
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const Pattern& p = patterns[k];
      const std::size_t len = p.bytes.size();
      if (len > n) continue;
      const auto* pat = reinterpret_cast<const unsigned char*>(p.bytes.data());
      const unsigned char last = pat[len - 1];
      const std::size_t limit = n - len;
      std::size_t s = next[k];
      while (s <= limit && s < block_end) {
        unsigned char b = d[s + len - 1];
        if (b == last && std::memcmp(d + s, pat, len - 1) == 0) out.emplace_back(k, start + s);
        s += p.shift[b];
      }
      next[k] = s;
    }
    if (block_end == n) break;
  }
}

}  // namespace

std::expected<std::vector<std::vector<std::uint64_t>>, std::string> scan_patterns(const MemorySource& source,
                                                                                  std::span<const MemoryRegion> regions,
                                                                                  std::span<const std::string> patterns,
                                                                                  const ProgressCallback& progress) {
  std::vector<Pattern> prepared;
  std::size_t longest = 0;
  for (const auto& text : patterns) {
    if (text.empty()) return std::unexpected(std::string("memory scan: empty pattern"));
    Pattern p{text, {}};
    const std::size_t len = text.size();
    p.shift.fill(len);
    for (std::size_t i = 0; i + 1 < len; ++i) p.shift[static_cast<unsigned char>(text[i])] = len - 1 - i;
    prepared.push_back(std::move(p));
    longest = std::max(longest, len);
  }

  std::vector<std::vector<std::uint64_t>> found(prepared.size());
  auto chunks = plan_scan_chunks(regions, longest == 0 ? 0 : longest - 1);
  ScanState state(source, chunks, progress, false);
  using Local = std::vector<std::pair<std::size_t, std::uint64_t>>;
  auto result = run_workers<Local>(
      state,
      [&prepared](const ScanChunk& chunk, std::span<const std::byte> bytes, Local& local) {
        search_patterns(prepared, chunk.start, bytes, local);
      },
      [&found](const Local& local) {
        for (const auto& [k, address] : local) found[k].push_back(address);
        return false;
      });
  if (!result) return std::unexpected(result.error());
  for (auto& list : found) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return found;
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
  auto chunks = plan_scan_chunks(regions, 0);
  ScanState state(source, chunks, progress, true);
  using Local = std::vector<PointerHit>;
  auto result = run_workers<Local>(
      state,
      [&](const ScanChunk& chunk, std::span<const std::byte> bytes, Local& local) {
        const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t n = bytes.size();
        std::size_t off = static_cast<std::size_t>((8 - chunk.start % 8) % 8);
        for (; off + 8 <= n; off += 8) {
          std::uint64_t word;
          std::memcpy(&word, d + off, 8);
          if (word - lo > span) continue;
          if (!std::binary_search(wanted.begin(), wanted.end(), word)) continue;
          if (!accept || accept(word, chunk.start + off)) local.push_back(PointerHit{word, chunk.start + off});
        }
      },
      [&](const Local& local) {
        hits.insert(hits.end(), local.begin(), local.end());
        return stop && stop(std::span<const PointerHit>(hits));
      });
  if (!result) return std::unexpected(result.error());
  std::sort(hits.begin(), hits.end(), [](const PointerHit& a, const PointerHit& b) {
    return a.address != b.address ? a.address < b.address : a.value < b.value;
  });
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

}  // namespace qz::reader
