#include "internal/facts/byte_order.h"

#include <algorithm>
#include <cstring>

#include "internal/base/huge_pages.h"
#include "internal/facts/chunks.h"

namespace tarvo::facts {

namespace {

// Sixteen bytes of a text from some depth on, as two big-endian words, so
// that comparing the words compares the bytes; bytes past the end count as
// zero.
struct Keyed {
  uint64_t hi;
  uint64_t lo;
  uint32_t index;
};

uint64_t WordAt(std::string_view s, size_t at) {
  unsigned char b[8] = {};
  if (at < s.size()) std::memcpy(b, s.data() + at, std::min<size_t>(8, s.size() - at));
  uint64_t w;
  std::memcpy(&w, b, 8);
  return __builtin_bswap64(w);
}

void KeyAt(Keyed& k, std::string_view s, size_t depth) {
  k.hi = WordAt(s, depth);
  k.lo = WordAt(s, depth + 8);
}

bool KeyLess(const Keyed& a, const Keyed& b) {
  return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
}

bool KeyEqual(const Keyed& a, const Keyed& b) { return a.hi == b.hi && a.lo == b.lo; }

// Below this many texts a range is sorted by plain comparisons.
constexpr size_t kSmall = 16;
// Texts are read this many items ahead when keys are loaded at random.
constexpr size_t kAhead = 8;

}  // namespace

// A most-significant-first sort in steps of sixteen bytes: the keys are
// sorted as integers, and each run of equal keys is keyed again from sixteen
// bytes further on. The texts themselves are read only to load keys, once
// per text and step, instead of at every comparison.
//
// Zero bytes past the end make a text that ends inside a step sort before
// every longer one with the same bytes so far, unless those have zero bytes
// there themselves; such a run is told apart by going on until every text
// of it has ended, and then by length.
std::vector<uint32_t> OrderByBytes(std::span<const std::string_view> texts) {
  const size_t n = texts.size();
  std::vector<Keyed> items(n);
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) __builtin_prefetch(texts[i + kAhead].data());
    items[i].index = static_cast<uint32_t>(i);
    KeyAt(items[i], texts[i], 0);
  }
  struct Run {
    size_t begin, end, depth;
  };
  std::vector<Run> todo{{0, n, 0}};
  while (!todo.empty()) {
    const Run run = todo.back();
    todo.pop_back();
    Keyed* b = items.data() + run.begin;
    Keyed* e = items.data() + run.end;
    if (run.end - run.begin <= kSmall) {
      std::sort(b, e, [&](const Keyed& x, const Keyed& y) {
        // The bytes before depth are equal, zero bytes standing for the
        // end, so the rest decides; when both texts ended, the shorter.
        const std::string_view tx = texts[x.index], ty = texts[y.index];
        const int c = tx.substr(std::min(run.depth, tx.size())).compare(ty.substr(std::min(run.depth, ty.size())));
        return c != 0 ? c < 0 : tx.size() < ty.size();
      });
      continue;
    }
    std::sort(b, e, KeyLess);
    const size_t next = run.depth + 16;
    for (Keyed* r = b; r != e;) {
      Keyed* q = r + 1;
      while (q != e && KeyEqual(*q, *r)) ++q;
      if (q - r > 1) {
        bool longer = false;
        for (Keyed* k = r; k != q && !longer; ++k) longer = texts[k->index].size() > next;
        if (!longer) {
          // All of them ended: equal but for trailing zero bytes.
          std::sort(r, q, [&](const Keyed& x, const Keyed& y) {
            return texts[x.index].size() < texts[y.index].size();
          });
        } else {
          for (Keyed* k = r; k != q; ++k) {
            if (q - k > static_cast<std::ptrdiff_t>(kAhead)) {
              const std::string_view ahead = texts[k[kAhead].index];
              if (ahead.size() > next) __builtin_prefetch(ahead.data() + next);
            }
            KeyAt(*k, texts[k->index], next);
          }
          todo.push_back({static_cast<size_t>(r - items.data()), static_cast<size_t>(q - items.data()), next});
        }
      }
      r = q;
    }
  }
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = items[i].index;
  return order;
}

// The texts are dealt into one bucket per thread by splitters sampled from
// them, every text of a bucket ordering after those of the buckets before;
// each bucket is then ordered on its own thread, and the orders follow one
// another.
std::vector<uint32_t> OrderByBytes(std::span<const std::string_view> texts, size_t threads) {
  constexpr size_t kMinBucket = 16384;
  const size_t n = texts.size();
  const size_t buckets = std::min<size_t>({threads, n / kMinBucket, 256});
  if (buckets <= 1) return OrderByBytes(texts);

  const size_t samples = 64 * buckets;
  std::vector<std::string_view> sample(samples);
  for (size_t i = 0; i < samples; ++i) sample[i] = texts[i * n / samples];
  std::sort(sample.begin(), sample.end());
  std::vector<std::string_view> splitters(buckets - 1);
  for (size_t b = 0; b + 1 < buckets; ++b) splitters[b] = sample[(b + 1) * samples / buckets];

  // The bucket of each text, and how many texts of each range go to each.
  std::vector<uint8_t> bucket_of(n);
  std::vector<std::vector<uint32_t>> counts(buckets, std::vector<uint32_t>(buckets, 0));
  ForEachChunk(n, buckets, [&](size_t c, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (i + kAhead < end) __builtin_prefetch(texts[i + kAhead].data());
      const auto b = static_cast<size_t>(std::upper_bound(splitters.begin(), splitters.end(), texts[i]) -
                                         splitters.begin());
      bucket_of[i] = static_cast<uint8_t>(b);
      ++counts[c][b];
    }
  });
  // Where each range's texts of each bucket go, in range order.
  std::vector<size_t> bucket_start(buckets + 1, 0);
  std::vector<std::vector<uint32_t>> fill(buckets, std::vector<uint32_t>(buckets, 0));
  size_t at = 0;
  for (size_t b = 0; b < buckets; ++b) {
    bucket_start[b] = at;
    for (size_t c = 0; c < buckets; ++c) {
      fill[c][b] = static_cast<uint32_t>(at);
      at += counts[c][b];
    }
  }
  bucket_start[buckets] = at;
  std::vector<uint32_t> dealt(n);
  ForEachChunk(n, buckets, [&](size_t c, size_t begin, size_t end) {
    std::vector<uint32_t>& next = fill[c];
    for (size_t i = begin; i < end; ++i) dealt[next[bucket_of[i]]++] = static_cast<uint32_t>(i);
  });
  std::vector<uint32_t> order(n);
  ForEachChunk(buckets, buckets, [&](size_t, size_t first, size_t last) {
    for (size_t b = first; b < last; ++b) {
      const size_t begin = bucket_start[b], size = bucket_start[b + 1] - begin;
      std::vector<std::string_view> part(size);
      for (size_t k = 0; k < size; ++k) part[k] = texts[dealt[begin + k]];
      const std::vector<uint32_t> local = OrderByBytes(part);
      for (size_t k = 0; k < size; ++k) order[begin + k] = dealt[begin + local[k]];
    }
  });
  return order;
}

// A least-significant-digit radix sort over the bits in which the keys
// differ: keys that are addresses share their high bits and their alignment,
// so two or three passes of fourteen bits cover them. Each pass is stable,
// which keeps equal keys in their order. The items are scattered at random
// in each pass, so the spare array is on huge pages.
void SortByKey(std::span<KeyedIndex> items) {
  const size_t n = items.size();
  constexpr size_t kSmallSort = 256;
  if (n < kSmallSort) {
    std::stable_sort(items.begin(), items.end(),
                     [](const KeyedIndex& a, const KeyedIndex& b) { return a.key < b.key; });
    return;
  }
  uint64_t low = UINT64_MAX;
  for (const KeyedIndex& it : items) low = std::min(low, it.key);
  uint64_t varying = 0;  // the bits in which some key differs from the lowest
  for (const KeyedIndex& it : items) varying |= it.key - low;
  if (varying == 0) return;
  const int shift = __builtin_ctzll(varying);
  const int bits = 64 - __builtin_clzll(varying) - shift;
  constexpr int kDigitBits = 14;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  const int passes = (bits + kDigitBits - 1) / kDigitBits;
  auto digit = [&](const KeyedIndex& it, int pass) {
    return static_cast<size_t>(((it.key - low) >> shift >> (pass * kDigitBits)) & (kBuckets - 1));
  };
  std::vector<size_t> counts(static_cast<size_t>(passes) * kBuckets, 0);
  for (const KeyedIndex& it : items) {
    for (int pass = 0; pass < passes; ++pass) ++counts[pass * kBuckets + digit(it, pass)];
  }
  base::HugeVector<KeyedIndex> spare(n);
  KeyedIndex* from = items.data();
  KeyedIndex* to = spare.data();
  for (int pass = 0; pass < passes; ++pass) {
    size_t* next = counts.data() + pass * kBuckets;
    size_t at = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const size_t count = next[b];
      next[b] = at;
      at += count;
    }
    for (size_t i = 0; i < n; ++i) to[next[digit(from[i], pass)]++] = from[i];
    std::swap(from, to);
  }
  if (from != items.data()) std::copy(from, from + n, items.data());
}

}  // namespace tarvo::facts
