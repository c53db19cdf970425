// facts.jsonl and insights.json: writing the store's facts as sorted JSON
// lines carrying fact ids, reading them back, and the insights text whose
// evidence carries the ids of the facts it names.
#include <simdjson.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <shared_mutex>
#include <unordered_map>

#include "internal/base/format.h"
#include "internal/base/json_simd.h"
#include "internal/base/json_writer.h"
#include "internal/facts/byte_order.h"
#include "internal/facts/chunks.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/store.h"

namespace tarvo::facts {

namespace {

using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

constexpr size_t kFirstReadBuffer = 1 << 20;
// The read buffer grows up to this size and must hold a whole line with its
// line feed: a line of this many bytes or more is refused.
constexpr size_t kMaxLine = 10 << 20;
constexpr size_t kWriteChunk = 64 * 1024;
// A pass over fewer items than this is not split between threads. An item
// (a fact's record, a target's look-up) takes about a microsecond, starting
// a thread tens of them: a store of a few thousand facts is worth a few.
constexpr size_t kMinChunk = 2048;
// Bytes of lines below which a window is not split further between threads.
constexpr size_t kMinStretch = 256 << 10;

// The ids a route fact carries in its props for the facts they name: a
// caller symbol in the route's own file and repository, and each matched
// route. Null when the props need none of them changed.
std::optional<ValueMap> WithFactRefIDs(const ValueMap& props, std::string_view repo,
                                       std::string_view file) {
  const Value* matched = props.find("matched_routes");
  const ValueList* routes = matched ? matched->as_list() : nullptr;
  if (routes && routes->empty()) routes = nullptr;
  const Value* caller_value = props.find("caller");
  const Str* caller = caller_value ? caller_value->as_string() : nullptr;
  if (caller && caller->empty()) caller = nullptr;
  if (!routes && !caller && !props.contains("caller_id")) return std::nullopt;

  ValueMap out = props;
  out.erase("caller_id");
  if (caller) out.set("caller_id", FactID(repo, "symbol", *caller, file));
  if (routes) {
    ValueList list;
    list.reserve(routes->size());
    for (const Value& elem : *routes) {
      const ValueMap* m = elem.as_map();
      if (!m) {
        list.push_back(elem);
        continue;
      }
      ValueMap route = *m;
      const Value* r = route.find("repo");
      const Value* n = route.find("name");
      const Str* route_repo = r ? r->as_string() : nullptr;
      const Str* route_name = n ? n->as_string() : nullptr;
      if (route_repo && !route_repo->empty() && route_name && !route_name->empty()) {
        const Value* f = route.find("file");
        const Str* route_file = f ? f->as_string() : nullptr;
        route.set("id", FactID(*route_repo, "route", *route_name,
                               route_file ? route_file->view() : std::string_view()));
      } else {
        route.erase("id");
      }
      list.push_back(Value(std::move(route)));
    }
    out.set("matched_routes", Value(std::move(list)));
  }
  return out;
}

// Takes out of a route fact read back the ids that WithFactRefIDs added.
void StripFactRefIDs(Fact& f) {
  if (f.kind != "route" || f.props.absent()) return;
  const ValueMap& props = *f.props;
  const Value* matched = props.find("matched_routes");
  const ValueList* routes = matched ? matched->as_list() : nullptr;
  bool routes_have_ids = false;
  if (routes) {
    for (const Value& e : *routes) {
      const ValueMap* m = e.as_map();
      if (m && m->contains("id")) routes_have_ids = true;
    }
  }
  if (!routes_have_ids && !props.contains("caller_id")) return;
  ValueMap& edit = f.props.mut();
  edit.erase("caller_id");
  if (!routes_have_ids) return;
  ValueList list = *routes;
  for (Value& e : list) {
    if (const ValueMap* m = e.as_map(); m && m->contains("id")) {
      ValueMap route = *m;
      route.erase("id");
      e = Value(std::move(route));
    }
  }
  edit.set("matched_routes", Value(std::move(list)));
}

// Hands every line of source (line feed and one carriage return before it
// removed) to fn, with the number of bytes readable from the line's start,
// which is at least its length plus the JSON padding. Stops at fn's first
// error, a read error, or a line of kMaxLine bytes or more.
template <class Fn>
base::Status EachLine(base::ByteSource& source, Fn&& fn) {
  std::string buf;
  size_t cap = kFirstReadBuffer;  // bytes of buf that hold data
  buf.resize(cap + base::kJsonPadding);
  size_t start = 0, end = 0, scanned = 0;
  bool eof = false;
  auto emit = [&](size_t from, size_t to) -> base::Status {
    size_t len = to - from;
    if (len > 0 && buf[from + len - 1] == '\r') --len;
    return fn(buf.data() + from, len, buf.size() - from);
  };
  for (;;) {
    const char* nl = static_cast<const char*>(memchr(buf.data() + scanned, '\n', end - scanned));
    if (nl) {
      size_t at = static_cast<size_t>(nl - buf.data());
      if (base::Status st = emit(start, at); !st) return st;
      start = scanned = at + 1;
      continue;
    }
    scanned = end;
    if (eof) {
      if (start < end) return emit(start, end);
      return {};
    }
    if (start > 0) {
      std::memmove(buf.data(), buf.data() + start, end - start);
      end -= start;
      scanned -= start;
      start = 0;
    }
    if (end == cap) {
      if (cap >= kMaxLine) {
        return base::Error("fact line too long (" + std::to_string(kMaxLine) + " bytes or more)");
      }
      cap = std::min(cap * 2, kMaxLine);
      buf.resize(cap + base::kJsonPadding);
    }
    auto n = source.Read(buf.data() + end, cap - end);
    if (!n.ok()) return n.error();
    if (*n == 0) {
      eof = true;
    } else {
      end += *n;
    }
  }
}

// Decodes the fact lines of source, empty ones skipped, and hands each fact
// to fn. A decoding error is wrapped in context unless that is empty.
template <class Fn>
base::Status DecodeLines(base::ByteSource& source, std::string_view context, Fn&& fn) {
  base::JsonDocParser parser;
  FactDecoder decoder;
  auto failed = [&](base::Error e) {
    return context.empty() ? e : base::Error::wrap(context, std::move(e));
  };
  return EachLine(source, [&](const char* data, size_t len, size_t capacity) -> base::Status {
    if (len == 0) return {};
    auto doc = parser.parse(data, len, capacity);
    if (!doc.ok()) return failed(doc.error());
    Fact fact;
    if (base::Status st = decoder.Decode(*doc, fact); !st) return failed(st.error());
    StripFactRefIDs(fact);
    return fn(std::move(fact));
  });
}

// The lines of one stretch of a window, decoded: the facts of the lines
// up to the first that fails, and that line's error.
struct DecodedStretch {
  std::vector<Fact> facts;
  TargetTexts targets;
  base::Status error;
};

// One thread's decoder, kept from window to window.
struct StretchDecoder {
  base::JsonDocParser parser;
  FactDecoder decoder;
};

// Bytes a window of lines is read in: a few of them keep every thread
// busy on a store's file without holding much of it. A window grows to
// hold a longer line.
constexpr size_t kWindowBytes = size_t{4} << 20;

// Whole lines read from a source, the JSON padding after them.
struct LineWindow {
  std::string bytes;  // size + kJsonPadding
  size_t size = 0;
};

// Reads into window the lines of source that follow carry (the bytes read
// after the last line feed of the previous window): at least kWindowBytes
// unless the source ends first, up to the last line feed read, whose
// following bytes are left in carry. A window without a line feed ends at
// the source's end or holds a line too long to read (kMaxLine bytes). An
// empty window is the source's end. On a read error the window holds the
// whole lines read before it.
base::Status ReadWindow(base::ByteSource& source, std::string& carry, LineWindow& window) {
  std::string& bytes = window.bytes;
  bytes.assign(carry);
  carry.clear();
  size_t end = bytes.size();
  size_t want = std::max(end, kWindowBytes);
  base::Status read;
  const void* nl = nullptr;
  for (;;) {
    bytes.resize(want + base::kJsonPadding);
    while (end < want) {
      auto n = source.Read(bytes.data() + end, want - end);
      if (!n.ok()) {
        read = n.error();
        break;
      }
      if (*n == 0) break;
      end += *n;
    }
    if (end < want) break;  // the source's end, or a read error
    nl = memrchr(bytes.data(), '\n', end);
    if (nl || want >= kMaxLine) break;
    want = std::min(2 * want, kMaxLine);
  }
  // After a read error only the whole lines read before it count.
  if (end >= want || !read) {
    if (!nl) nl = memrchr(bytes.data(), '\n', end);
    if (nl || !read) {
      const size_t cut = nl ? static_cast<size_t>(static_cast<const char*>(nl) - bytes.data()) + 1 : 0;
      carry.assign(bytes, cut, end - cut);
      end = cut;
    }
  }
  window.size = end;
  bytes.resize(end + base::kJsonPadding);
  return read;
}

// Decodes the lines of window[begin, end) (whole lines) into out, stopping
// at the first that fails. A line of kMaxLine bytes or more fails.
void DecodeStretch(const LineWindow& window, size_t begin, size_t end, std::string_view context,
                   StretchDecoder& d, bool defer_targets, DecodedStretch& out) {
  d.decoder.DeferTargets(defer_targets ? &out.targets : nullptr);
  auto failed = [&](base::Error e) { return context.empty() ? e : base::Error::wrap(context, std::move(e)); };
  const char* data = window.bytes.data();
  const size_t readable = window.bytes.size();
  for (size_t at = begin; at < end;) {
    const void* nl = memchr(data + at, '\n', end - at);
    const size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) : end;
    size_t len = stop - at;
    if (len >= kMaxLine) {
      out.error = base::Error("fact line too long (" + std::to_string(kMaxLine) + " bytes or more)");
      return;
    }
    if (len > 0 && data[at + len - 1] == '\r') --len;
    if (len > 0) {
      auto doc = d.parser.parse(data + at, len, readable - at);
      if (!doc.ok()) {
        out.error = failed(doc.error());
        return;
      }
      Fact fact;
      if (base::Status st = d.decoder.Decode(*doc, fact); !st) {
        out.error = failed(st.error());
        return;
      }
      StripFactRefIDs(fact);
      out.facts.push_back(std::move(fact));
    }
    at = stop + 1;
  }
}

// DecodeLines on up to threads threads: the source is read a window at a
// time while the window before it is decoded, each window cut into one
// stretch of whole lines per thread, and every stretch's facts are handed
// to fn(facts, targets) in line order, the targets deferred when asked
// for. A stretch's facts are handed over before its error is returned, so
// that fn sees exactly the lines before the first that fails. Each
// window's bytes go to observe, when given, in the source's order, on a
// thread of its own beside the window's decoding.
template <class Fn>
base::Status DecodeLinesOnThreads(base::ByteSource& source, std::string_view context, size_t threads,
                                  bool defer_targets, const ByteObserver& observe, Fn&& fn) {
  threads = std::max<size_t>(1, threads);
  std::vector<StretchDecoder> decoders(threads);
  std::string carry;
  LineWindow window, next;
  base::Status read = ReadWindow(source, carry, window);
  while (window.size > 0) {
    // Stretch c begins after the first line feed at or past its share.
    const size_t size = window.size;
    const char* data = window.bytes.data();
    const size_t stretches = std::min(threads, std::max<size_t>(1, size / kMinStretch));
    std::vector<size_t> starts(stretches + 1, size);
    starts[0] = 0;
    for (size_t c = 1; c < stretches; ++c) {
      const size_t from = std::max(starts[c - 1], ChunkStart(size, stretches, c));
      const void* nl = from < size ? memchr(data + from, '\n', size - from) : nullptr;
      starts[c] = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1 : size;
    }
    std::vector<DecodedStretch> decoded(stretches);
    std::thread decoding([&] {
      ForEachChunk(stretches, stretches, [&](size_t c, size_t, size_t) {
        DecodeStretch(window, starts[c], starts[c + 1], context, decoders[c], defer_targets, decoded[c]);
      });
    });
    std::thread observing;
    if (observe) observing = std::thread([&] { observe(std::string_view(data, size)); });
    // Nothing is read past a read error.
    base::Status read_next = read ? ReadWindow(source, carry, next) : base::Status();
    decoding.join();
    if (observing.joinable()) observing.join();
    for (DecodedStretch& d : decoded) {
      if (base::Status st = fn(d.facts, defer_targets ? &d.targets : nullptr); !st) return st;
      if (!d.error) return d.error;
    }
    if (!read) return read;
    read = std::move(read_next);
    std::swap(window, next);
  }
  return read;
}

}  // namespace

namespace {

// Of the facts bearing one name (candidates, in name-index order): the first
// that `prefer` accepts, unless a later accepted one has another identity;
// when none is accepted, the first, provided every candidate shares its
// identity.
template <class Prefer>
std::optional<size_t> PickNamed(const std::vector<Fact>& list, std::span<const int32_t> candidates,
                                const Prefer& prefer) {
  const Fact* choice = nullptr;
  size_t choice_pos = 0;
  for (int32_t p : candidates) {
    const Fact& f = list[p];
    if (!prefer(f)) continue;
    if (!choice) {
      choice = &f;
      choice_pos = static_cast<size_t>(p);
    } else if (!SameIdentity(f, *choice)) {
      return std::nullopt;
    }
  }
  if (choice) return choice_pos;
  const Fact& first = list[candidates[0]];
  for (int32_t p : candidates.subspan(1)) {
    if (!SameIdentity(list[p], first)) return std::nullopt;
  }
  return static_cast<size_t>(candidates[0]);
}

}  // namespace

std::optional<size_t> Store::TargetFactFor(int32_t named, std::string_view repo) const {
  // A name that one fact bears names that fact, whatever its repository.
  if (named >= 0) return static_cast<size_t>(named);
  return PickNamed(*facts_, by_name_dup_[~named], [&](const Fact& f) { return f.repo == repo; });
}

namespace {

// A copy of text followed by suffix at the end of the last block, a new
// block begun when they do not fit; the blocks never grow, so earlier copies
// stay where they are. Gives where the copy of text begins.
const char* CopyInto(std::vector<HugeVector<char>>& blocks, std::string_view text,
                     std::string_view suffix) {
  constexpr size_t kBlock = size_t{4} << 20;
  const size_t size = text.size() + suffix.size();
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < size) {
    blocks.emplace_back().reserve(std::max(kBlock, size));
  }
  HugeVector<char>& block = blocks.back();
  const size_t at = block.size();
  block.insert(block.end(), text.begin(), text.end());
  block.insert(block.end(), suffix.begin(), suffix.end());
  return block.data() + at;
}

}  // namespace

// The targets name facts at random, so each look-up waits for several cache
// misses in turn: the target's bytes, its slot in the name table, the entry
// the slot names, that entry's name and the id of its fact. Equal targets
// share one buffer, and most are named by several relations, so the
// relations are sorted by the address of their target's bytes and each
// buffer is looked up once, in address order, which reads the targets' bytes
// as one pass through memory. The look-ups run as a pipeline, kLead buffers
// between stages, each stage requesting what the next one reads, so that the
// misses overlap.
Store::RelationTargets Store::TargetPositions(const char* fact_ids, size_t threads) const {
  const std::vector<Fact>& list = *facts_;
  RelationTargets out;
  HugeVector<const Relation*>& rels = out.relations;
  HugeVector<KeyedIndex> by_buffer;  // the relations with a target, keyed by its bytes' address
  rels.reserve(list.size() * 4);
  by_buffer.reserve(list.size() * 4);
  out.first.reserve(list.size() + 1);
  // A fact's relation list is two hops away (the shared holder, then its
  // array): both are requested ahead.
  constexpr size_t kFactLead = 8;
  for (size_t p = 0; p < list.size(); ++p) {
    if (p + 2 * kFactLead < list.size()) __builtin_prefetch(list[p + 2 * kFactLead].relations.get());
    if (p + kFactLead < list.size()) {
      if (const RelationList* ahead = list[p + kFactLead].relations.get()) {
        __builtin_prefetch(ahead->data());
      }
    }
    out.first.push_back(static_cast<uint32_t>(rels.size()));
    for (const Relation& r : list[p].Rels()) {
      if (!r.target.empty()) {
        by_buffer.push_back({reinterpret_cast<uintptr_t>(r.target.data()),
                             static_cast<uint32_t>(rels.size())});
      }
      rels.push_back(&r);
    }
  }
  out.first.push_back(static_cast<uint32_t>(rels.size()));
  out.target.resize(rels.size());
  // Each range resolves its own relations; the look-ups only read.
  const size_t m = by_buffer.size();
  const size_t chunks = m < kMinChunk ? 1 : threads;
  std::vector<std::vector<HugeVector<char>>> copies(chunks);
  ForEachChunk(m, chunks, [&](size_t c, size_t begin, size_t end) {
    const std::span<KeyedIndex> items(by_buffer.data() + begin, end - begin);
    SortByKey(items);
    // The first item of each buffer.
    std::vector<uint32_t> heads;
    heads.reserve(items.size() / 2 + 1);
    for (size_t i = 0; i < items.size(); ++i) {
      if (i == 0 || items[i].key != items[i - 1].key) heads.push_back(static_cast<uint32_t>(i));
    }
    heads.push_back(static_cast<uint32_t>(items.size()));
    const size_t buffers = heads.size() - 1;
    constexpr size_t kLead = 16, kRing = 128;  // the ring spans more than five leads
    constexpr size_t kStages = 5;
    uint32_t hashes[kRing];
    uint32_t found[kRing];
    const auto& ids = by_name_.ids;
    const auto& entries = by_name_.entries;
    auto holder = [&](size_t g) { return rels[items[heads[g]].index]; };
    for (size_t g = 0; g < buffers + kStages * kLead; ++g) {
      // The relation that holds the buffer, whose address the next stage
      // reads, and the buffer itself, which the one after that hashes.
      if (g < buffers) {
        __builtin_prefetch(&rels[items[heads[g]].index]);
        __builtin_prefetch(reinterpret_cast<const void*>(items[heads[g]].key));
      }
      if (g >= kLead && g - kLead < buffers) __builtin_prefetch(holder(g - kLead));
      if (g >= 2 * kLead && g - 2 * kLead < buffers) {
        const size_t j = g - 2 * kLead;
        hashes[j % kRing] = NameTable::Hash(holder(j)->target.view());
        ids.PrefetchSlot(hashes[j % kRing]);
      }
      if (g >= 3 * kLead && g - 3 * kLead < buffers) {
        const size_t j = g - 3 * kLead;
        found[j % kRing] = ids.PeekSlot(hashes[j % kRing]);
        if (found[j % kRing] != NameTable::kNone) __builtin_prefetch(&entries[found[j % kRing]]);
      }
      if (g >= 4 * kLead && g - 4 * kLead < buffers) {
        const uint32_t id = found[(g - 4 * kLead) % kRing];
        if (id != NameTable::kNone) {
          __builtin_prefetch(entries[id].name.data());
          if (entries[id].pos >= 0) __builtin_prefetch(fact_ids + entries[id].pos * kFactIDLen);
        }
      }
      if (g >= kStages * kLead) {
        const size_t j = g - kStages * kLead;
        const std::string_view target = holder(j)->target.view();
        const uint32_t id = by_name_.Find(target, hashes[j % kRing]);
        const int32_t named = id == NameTable::kNone ? kUnnamed : entries[id].pos;
        const std::string_view fact_id =
            named >= 0 ? std::string_view(fact_ids + named * kFactIDLen, kFactIDLen) : std::string_view();
        const TargetRef ref{CopyInto(copies[c], target, fact_id), static_cast<uint32_t>(target.size()), named};
        for (size_t i = heads[j]; i < heads[j + 1]; ++i) out.target[items[i].index] = ref;
      }
    }
  });
  for (std::vector<HugeVector<char>>& blocks : copies) {
    for (HugeVector<char>& block : blocks) out.copies.push_back(std::move(block));
  }
  return out;
}

std::optional<size_t> Store::EvidenceFactFor(const Evidence& ev) const {
  const std::string_view name = ev.symbol.empty() ? ev.fact.view() : ev.symbol.view();
  if (name.empty()) return std::nullopt;
  int32_t single = 0;
  const std::span<const int32_t> candidates = NamedIdxs(name, single);
  if (candidates.empty()) return std::nullopt;
  if (candidates.size() == 1) return static_cast<size_t>(candidates[0]);
  return PickNamed(*facts_, candidates,
                   [&](const Fact& f) { return !ev.file.empty() && f.file == ev.file; });
}

size_t Store::EstimateJSONLSize() const {
  const std::vector<Fact>& list = *facts_;
  const size_t n = list.size();
  if (n == 0) return 0;
  const size_t step = n >= 512 ? n / 512 : 1;
  size_t total = 0, sampled = 0;
  std::string scratch;
  for (size_t p = 0; p < n; p += step) {
    scratch.clear();
    base::JsonWriter w(scratch);
    WriteFact(w, list[p]);
    if (!w.ok()) continue;
    total += scratch.size() + 41 + 47 * list[p].Rels().size();
    ++sampled;
  }
  if (sampled == 0) return 0;
  return n * (total / sampled) * 11 / 10;
}

base::Status Store::WriteJSONL(base::ByteSink& sink) const { return WriteJSONL(sink, 1); }

base::Status Store::WriteJSONL(base::ByteSink& sink, size_t threads) const {
  auto encoded = EncodeJSONL(threads);
  if (!encoded.ok()) return encoded.error();
  return (*encoded)->Emit(sink);
}

base::Result<std::shared_ptr<const EncodedJSONL>> Store::EncodeJSONL(size_t threads) const {
  // The facts are encoded in ranges, each into a text of its own, which
  // may run on threads of their own; the lines come out in one byte order
  // whatever the number of ranges.
  auto encoded = std::make_shared<EncodedJSONL>();
  std::vector<std::string>& texts = encoded->texts_;
  std::vector<std::string_view>& lines = encoded->lines_;
  std::vector<uint32_t>& order = encoded->order_;
  {
    ReadLock lock(mu_);
    const std::vector<Fact>& list = *facts_;
    const size_t n = list.size();
    const size_t chunks = std::max<size_t>(1, n < kMinChunk ? 1 : std::min(threads, n / kMinChunk));
    const size_t estimate = EstimateJSONLSize();

    // Every fact's id once, by position: relation targets reuse them.
    HugeVector<char> ids(n * kFactIDLen);
    ForEachChunk(n, chunks, [&](size_t, size_t begin, size_t end) {
      for (size_t p = begin; p < end; ++p) {
        // The name's and the file's bytes lie in buffers of their own.
        if (p + 8 < end) {
          __builtin_prefetch(list[p + 8].name.data());
          __builtin_prefetch(list[p + 8].file.data());
        }
        const Fact& f = list[p];
        FactIDInto(ids.data() + p * kFactIDLen, f.repo, f.kind, f.name, f.file);
      }
    });
    const RelationTargets targets = TargetPositions(ids.data(), chunks);

    texts.resize(chunks);
    std::vector<std::vector<size_t>> starts(chunks);
    std::vector<base::Status> failures(chunks);
    ForEachChunk(n, chunks, [&](size_t c, size_t begin, size_t end) {
      std::string& text = texts[c];
      text.reserve(estimate / chunks + 4096);
      // Ids of alias keys, computed when first needed.
      std::unordered_map<const FactKey*, std::array<char, kFactIDLen>> alias_ids;
      auto target_id = [&](const TargetRef& t, std::string_view repo) -> std::string_view {
        if (t.named >= 0) return {t.text + t.size, kFactIDLen};
        if (t.named != kUnnamed) {
          if (auto pos = TargetFactFor(t.named, repo)) return {ids.data() + *pos * kFactIDLen, kFactIDLen};
        }
        if (!target_aliases_) return {};
        auto it = target_aliases_->find(t.view());
        if (it == target_aliases_->end()) return {};
        const FactKey& key = it->second;
        auto [entry, fresh] = alias_ids.try_emplace(&key);
        if (fresh) FactIDInto(entry->second.data(), key.repo, key.kind, key.name, key.file);
        return {entry->second.data(), kFactIDLen};
      };

      // The relations, their targets and the targets' ids lie anywhere in
      // memory: what a relation kAhead places on reads is requested while
      // this one is written, its relation a further kAhead before.
      constexpr size_t kAhead = 8;
      const size_t rel_begin = targets.first[begin];
      const size_t rel_end = targets.first[end];
      auto prefetch_relation = [&](size_t k) {
        if (k < rel_end) __builtin_prefetch(targets.relations[k]);
        if (k >= rel_begin + kAhead && k - kAhead < rel_end) {
          const size_t j = k - kAhead;
          // The target's text and, after it, its id.
          const TargetRef& t = targets.target[j];
          if (t.text) {
            __builtin_prefetch(t.text);
            __builtin_prefetch(t.text + t.size + kFactIDLen - 1);
          }
        }
      };
      size_t ahead = rel_begin;  // relations requested so far, counted from the one kAhead on
      for (; ahead < rel_begin + 2 * kAhead; ++ahead) prefetch_relation(ahead);

      std::vector<size_t>& at = starts[c];
      at.reserve(end - begin + 1);
      std::vector<RelationRef> wire;
      wire.reserve(8);
      for (size_t p = begin; p < end; ++p) {
        if (p + kAhead < end) {
          const Fact& next = list[p + kAhead];
          __builtin_prefetch(next.name.data());
          __builtin_prefetch(next.file.data());
          __builtin_prefetch(next.props.get());
        }
        const Fact& f = list[p];
        wire.clear();
        for (size_t k = targets.first[p]; k < targets.first[p + 1]; ++k) {
          prefetch_relation(ahead++);
          const TargetRef& t = targets.target[k];
          wire.push_back({targets.relations[k], t.view(), target_id(t, f.repo)});
        }
        if (wire.size() > 1) {
          std::sort(wire.begin(), wire.end(), [](const RelationRef& a, const RelationRef& b) {
            if (a.relation->kind != b.relation->kind) return a.relation->kind < b.relation->kind;
            return a.target < b.target;
          });
        }

        std::optional<ValueMap> route_props;
        if (f.kind == "route" && f.props.get()) route_props = WithFactRefIDs(*f.props, f.repo, f.file);
        const ValueMap* props = route_props ? &*route_props : f.props.get();

        at.push_back(text.size());
        if (base::Status st = AppendFactRecord(text, f, props, wire,
                                               std::string_view(ids.data() + p * kFactIDLen, kFactIDLen));
            !st) {
          failures[c] = base::Error::wrap("encoding fact " + base::quote(f.name), st.error());
          return;
        }
      }
      at.push_back(text.size());
    });
    for (base::Status& st : failures) {
      if (!st) return st.error();
    }
    lines.reserve(n);
    for (size_t c = 0; c < chunks; ++c) {
      const std::vector<size_t>& at = starts[c];
      for (size_t i = 0; i + 1 < at.size(); ++i) {
        lines.emplace_back(texts[c].data() + at[i], at[i + 1] - at[i]);
      }
    }

    // Ascending by bytes, a line that is a prefix of another first; equal
    // lines are identical, so their order does not show.
    order = OrderByBytes(lines, chunks);
  }
  for (const std::string_view l : lines) encoded->size_ += l.size() + 1;
  return std::shared_ptr<const EncodedJSONL>(std::move(encoded));
}

std::vector<std::string_view> EncodedJSONL::LinesInOrder() const {
  std::vector<std::string_view> out;
  out.reserve(order_.size());
  for (const uint32_t k : order_) out.push_back(lines_[k]);
  return out;
}

base::Status EncodedJSONL::Emit(base::ByteSink& sink) const {
  const std::vector<std::string_view>& lines = lines_;
  const std::vector<uint32_t>& order = order_;
  constexpr size_t kAheadLines = 4;
  std::string chunk;
  chunk.reserve(kWriteChunk + 4096);
  for (size_t k = 0; k < order.size(); ++k) {
    if (k + kAheadLines < order.size()) __builtin_prefetch(lines[order[k + kAheadLines]].data());
    const std::string_view l = lines[order[k]];
    if (chunk.size() + l.size() + 1 > kWriteChunk && !chunk.empty()) {
      if (base::Status st = sink.Write(chunk); !st) return st;
      chunk.clear();
    }
    if (l.size() + 1 > kWriteChunk) {
      // A line longer than the chunk goes out as it is.
      if (base::Status st = sink.Write(l); !st) return st;
      if (base::Status st = sink.Write("\n"); !st) return st;
      continue;
    }
    chunk.append(l).push_back('\n');
  }
  if (!chunk.empty()) {
    if (base::Status st = sink.Write(chunk); !st) return st;
  }
  return sink.Flush();
}

base::Status Store::WriteJSONLFile(const std::string& path) const {
  auto file = base::FileSink::Create(path);
  if (!file.ok()) return base::Error::wrap("creating " + path, file.error());
  base::Status st = WriteJSONL(*file);
  // The text was flushed already; a failure of the close itself is not
  // reported.
  (void)file->Close();
  return st;
}

base::Status Store::ReadJSONL(base::ByteSource& source, size_t threads, const ByteObserver& observe) {
  // Added a stretch of lines at a time, in line order: the same facts in
  // the same order, with the look-ups of a stretch overlapping.
  // The targets are kept as bytes until the stretch is added: most name a
  // text the store holds already, which the stretch then shares instead of
  // making a copy only to drop it. The facts read before a failing line
  // stay in the store.
  WriteLock lock(mu_);
  return DecodeLinesOnThreads(source, "decoding fact", threads, true, observe,
                              [&](std::vector<Fact>& facts, const TargetTexts* targets) -> base::Status {
                                AddLocked(facts, targets);
                                return {};
                              });
}

base::Result<std::vector<Fact>> DecodeJSONLInOrder(base::ByteSource& source, std::span<const uint32_t> order,
                                                  size_t threads, const ByteObserver& observe) {
  std::vector<char> taken(order.size(), 0);
  for (uint32_t p : order) {
    if (p >= order.size() || taken[p]) return base::Error("decoding fact: the order given is no permutation");
    taken[p] = 1;
  }
  std::vector<Fact> facts(order.size());
  size_t k = 0;
  base::Status st = DecodeLinesOnThreads(source, "decoding fact", threads, false, observe,
                                         [&](std::vector<Fact>& read, const TargetTexts*) -> base::Status {
                                           for (Fact& fact : read) {
                                             if (k == order.size()) {
                                               return base::Error(fmt::format(
                                                   "decoding fact: more lines than the {} facts ordered", order.size()));
                                             }
                                             facts[order[k++]] = std::move(fact);
                                           }
                                           return {};
                                         });
  if (!st) return st.error();
  if (k != order.size()) return base::Error(fmt::format("decoding fact: {} facts read, {} ordered", k, order.size()));
  return facts;
}

base::Status Store::ReadJSONLInOrder(base::ByteSource& source, std::span<const uint32_t> order, size_t threads,
                                     const ByteObserver& observe) {
  auto facts = DecodeJSONLInOrder(source, order, threads, observe);
  if (!facts.ok()) return facts.error();
  WriteLock lock(mu_);
  AddLocked(*facts);
  return {};
}

base::Status Store::ReadJSONLFile(const std::string& path) {
  auto file = base::FileSource::Open(path);
  if (!file.ok()) return base::Error::wrap("opening " + path, file.error());
  return ReadJSONL(*file);
}

base::Result<std::string> Store::MarshalInsights(
    const std::optional<std::vector<Insight>>& insights) const {
  if (!insights) return std::string("null");
  ReadLock lock(mu_);
  const std::vector<Fact>& list = *facts_;
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  std::vector<std::array<char, kFactIDLen>> ids;
  std::vector<std::string_view> id_views;
  w.begin_array();
  for (const Insight& in : *insights) {
    ids.clear();
    id_views.clear();
    if (in.evidence) {
      ids.resize(in.evidence->size());
      for (size_t i = 0; i < in.evidence->size(); ++i) {
        if (auto pos = EvidenceFactFor((*in.evidence)[i])) {
          const Fact& f = list[*pos];
          FactIDInto(ids[i].data(), f.repo, f.kind, f.name, f.file);
          id_views.emplace_back(ids[i].data(), kFactIDLen);
        } else {
          id_views.emplace_back();
        }
      }
    }
    WriteInsight(w, in, id_views);
  }
  w.end_array();
  if (!w.ok()) return w.error();
  return out;
}

base::Status ScanJSONL(base::ByteSource& source, const std::function<base::Status(Fact)>& fn) {
  return DecodeLines(source, "", [&](Fact fact) { return fn(std::move(fact)); });
}

}  // namespace tarvo::facts
