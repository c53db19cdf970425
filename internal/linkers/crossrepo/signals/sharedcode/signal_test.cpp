/*
 * Tests the shared-code signal on whole runs through crossrepo::ComputeLinks and its naming rules
 * one by one. A Scenario holds facts, file texts, a vocabulary and other signals to run first;
 * Links runs them and prints each dependency as a line. Most link tests start from
 * ThreeSharedTypes, whose three shared names just reach the default minimum, and change one thing.
 * The later tests call the identity, path, camel-case and token helpers directly.
 */
#include "internal/linkers/crossrepo/signals/sharedcode/signal.h"

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/format.h"
#include "internal/linkers/crossrepo/crossrepo.h"
#include "internal/base/unicode_case.h"

namespace tarvo::signals::sharedcode {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The language property is what the signal's comparison of primary languages rests on, so
// repositories built with the default agree.
facts::Fact Module(std::string_view repo, std::string_view name, std::string_view language = "typescript") {
  facts::Fact f;
  f.kind = "module";
  f.name = name;
  f.file = std::string(repo) + "/" + std::string(name);
  f.repo = repo;
  f.SetProp("language", base::Str(language));
  return f;
}

// A type declared in <repo>/<file>.
facts::Fact Type(std::string_view repo, std::string_view name, std::string_view file,
                 std::string_view kind = "class") {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = std::string(repo) + "/" + std::string(file);
  f.repo = repo;
  f.SetProp("symbol_kind", base::Str(kind));
  return f;
}

// A fake directional signal that makes an HTTP edge.
class HttpEdge : public plugin::CrossRepoSignal {
 public:
  HttpEdge(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  void Contribute(plugin::SignalInput&, plugin::EvidenceSink& sink) override { sink.Edge(from_, to_).Via("http"); }
  std::string Name() override { return "http"; }
  plugin::SignalPhase Phase() override { return plugin::kPhaseDirectional; }

 private:
  std::string from_, to_;
};

// One run's input, which a test may change between calls of Links. The read counter is not reset,
// so it adds up over several calls.
struct Scenario {
  std::vector<facts::Fact> facts;
  std::map<std::string, std::string> files;  // path -> text; none: no source reader
  bool with_source = true;
  // Not owned: the signals must live as long as Links is called.
  std::vector<plugin::CrossRepoSignal*> before;
  vocab::Set v = vocab::Default();
  int reads = 0;

  std::vector<std::string> Links() {
    Signal signal(v);
    std::vector<plugin::CrossRepoSignal*> signals = before;
    signals.push_back(&signal);
    // Left empty when with_source is false, so the signal skips the file comparison.
    crossrepo::SourceReader reader;
    if (with_source) {
      reader = [this](const facts::Fact& f) -> std::pair<std::string, bool> {
        ++reads;
        auto it = files.find(f.file.str());
        if (it == files.end()) return {"", false};
        return {it->second, true};
      };
    }
    std::vector<std::string> out;
    for (const auto& f : crossrepo::ComputeLinks(facts, reader, signals, v)) {
      if (f.kind != "dependency") continue;
      std::string line = f.name.str() + ": " + base::format_value(f.PropAny("via")) + " " +
                         base::format_value(f.PropAny("symbol_count")) + " " +
                         base::format_value(f.PropAny("symbol_samples"));
      // The suffix " of N" appears just when the property is set, so an expected line without it
      // also states that no name match was dropped.
      if (f.Prop("name_match_count")) line += " of " + base::format_value(f.PropAny("name_match_count"));
      out.push_back(line);
    }
    return out;
  }
};

const std::string kShared = "export class Invoice { id: string; total: number; lines: Line[] }\n";
// Adds the tokens "due" and "Date" to the 15 distinct ones of kShared, so the two score 15/17,
// about 0.88, and count as similar. It is also 11 bytes longer, which the size-limit test uses.
const std::string kNearly = "export class Invoice { id: string; total: number; lines: Line[]; due: Date }\n";
// Shares just "{", "}" and "string" with kShared: 3 of 25 distinct tokens, or 0.12, far too few to
// be similar.
const std::string kOther = "package billing\n\ntype Mailer struct{ host string }\nfunc Send() {}\n";

// Classes Invoice, InvoiceLine and PaymentMethod in repositories a and b.
Scenario ThreeSharedTypes() {
  Scenario r;
  // b's module name has a dot: only the module rule strips it whole.
  r.facts = {Module("a", "src"), Module("b", "lib/models.v2"), Module("b", "lib")};
  // Each round adds a's declaration and then b's, so the last fact is b's PaymentMethod, which a
  // test below removes with pop_back.
  for (const auto& [type, file] : std::vector<std::pair<std::string, std::string>>{
           {"Invoice", "invoice.ts"}, {"InvoiceLine", "line.ts"}, {"PaymentMethod", "payment.ts"}}) {
    r.facts.push_back(Type("a", "src." + type, "src/" + file));
    r.facts.push_back(Type("b", "lib/models.v2." + type, "lib/models/" + file));
    // The keys must equal the file that Type builds, repository label first, or the reader finds
    // nothing.
    r.files["a/src/" + file] = kShared;
    r.files["b/lib/models/" + file] = kNearly;
  }
  return r;
}

TEST(SharedCodeSignal, SharedTypesInSimilarFilesCoupleTheRepositories) {
  Scenario r = ThreeSharedTypes();
  EXPECT_THAT(r.Links(),
              ElementsAre("a <-> b: [shared_symbols] 3 [Invoice InvoiceLine PaymentMethod]"));
  // Each file is read once, however many comparisons use it.
  EXPECT_EQ(r.reads, 6);
}

TEST(SharedCodeSignal, SharedTypesJoinAnExistingDirectedEdgeInstead) {
  Scenario r = ThreeSharedTypes();
  // The edge runs from b to a, against the label order of the pair, and the shared symbols take
  // over its direction instead of adding a coupling.
  HttpEdge http("b", "a");
  r.before = {&http};
  EXPECT_THAT(r.Links(), ElementsAre("b -> a: [http shared_symbols] 3 [Invoice InvoiceLine PaymentMethod]"));
}

TEST(SharedCodeSignal, TooFewSharedNamesGiveNothing) {
  Scenario r = ThreeSharedTypes();
  // Two shared names remain, one below the default minimum.
  r.facts.pop_back();  // b's PaymentMethod
  EXPECT_THAT(r.Links(), IsEmpty());
}

TEST(SharedCodeSignal, NamesWhoseFilesDifferAreDroppedButCountedAsNameMatches) {
  Scenario r = ThreeSharedTypes();
  // Mailer is declared on both sides but in unlike files, so it counts as a name match and not as
  // a shared symbol.
  r.facts.push_back(Type("a", "src.Mailer", "src/mailer.go", "struct"));
  r.facts.push_back(Type("b", "lib/models.v2.Mailer", "lib/models/mailer.ts", "struct"));
  r.files["a/src/mailer.go"] = kOther;
  r.files["b/lib/models/mailer.ts"] = kShared;
  EXPECT_THAT(r.Links(), ElementsAre("a <-> b: [shared_symbols] 3 [Invoice InvoiceLine PaymentMethod] of 4"));

  // Without a source reader every name match stands.
  r.with_source = false;
  EXPECT_THAT(r.Links(), ElementsAre("a <-> b: [shared_symbols] 4 [Invoice InvoiceLine Mailer PaymentMethod]"));
}

TEST(SharedCodeSignal, UnreadableOversizedAndEmptyFilesNeverVerify) {
  Scenario r = ThreeSharedTypes();
  r.files.erase("a/src/invoice.ts");
  // Two empty token sets score 0.0 and not 1.0, so files without tokens do not verify each other.
  r.files["a/src/line.ts"] = " \n\t 123 ";  // no tokens at all
  r.files["b/lib/models/line.ts"] = " 456 ";
  r.v.thresholds.max_compared_file_bytes = static_cast<int64_t>(kShared.size());
  // PaymentMethod alone verifies here, which is below the minimum of three, so no link appears.
  r.files["b/lib/models/payment.ts"] = kShared;  // exactly the limit: compared
  EXPECT_THAT(r.Links(), IsEmpty());

  // The fresh scenario also brings back the default vocabulary, so the size limit has to be set
  // again.
  r = ThreeSharedTypes();
  r.v.thresholds.max_compared_file_bytes = static_cast<int64_t>(kShared.size());
  // A minimum of one lets the single verified name show up in the result.
  r.v.thresholds.min_shared_symbols = 1;
  r.files["b/lib/models/payment.ts"] = kShared;
  // b's invoice and line files are one byte over the limit.
  EXPECT_THAT(r.Links(), ElementsAre("a <-> b: [shared_symbols] 1 [PaymentMethod] of 3"));
}

TEST(SharedCodeSignal, OnlyTheFirstDeclarationsOfARepositoryAreCompared) {
  Scenario r = ThreeSharedTypes();
  // a declares Invoice in four files unlike b's before its matching
  // declaration, which so lies beyond the cap of three.
  r.v.thresholds.min_shared_symbols = 2;
  for (int i = 0; i < 4; ++i) {
    const std::string file = "src/copy" + std::to_string(i) + ".ts";
    // Index 2 lies before all type facts, so the four copies come ahead of the declaration in
    // src/invoice.ts and fill the cap first.
    r.facts.insert(r.facts.begin() + 2 + i, Type("a", "src.Invoice", file));
    r.files["a/" + file] = kOther;
  }
  EXPECT_THAT(r.Links(), ElementsAre("a <-> b: [shared_symbols] 2 [InvoiceLine PaymentMethod] of 3"));
  // At five, the four copies and the matching declaration all fit, and the fifth one verifies
  // Invoice.
  r.v.thresholds.max_facts_per_identity_repo = 5;
  EXPECT_THAT(r.Links(), ElementsAre("a <-> b: [shared_symbols] 3 [Invoice InvoiceLine PaymentMethod]"));
}

TEST(SharedCodeSignal, PrimaryLanguagesMustAgreeUnlessTheNameIsNamespaced) {
  Scenario r;
  r.with_source = false;
  // Ruby and Go differ, so LedgerEntry is dropped while the three names with "::" are kept and
  // just reach the minimum.
  r.facts = {Module("a", "app", "ruby"), Module("b", "src", "go")};
  for (std::string t : {"Billing::Invoice", "Billing::Payment", "Billing::Refund", "LedgerEntry"}) {
    r.facts.push_back(Type("a", t, "app/x.rb"));
    r.facts.push_back(Type("b", "src." + t, "src/x.go"));
  }
  EXPECT_THAT(r.Links(),
              ElementsAre("a <-> b: [shared_symbols] 3 [Billing::Invoice Billing::Payment Billing::Refund]"));
}

TEST(SharedCodeSignal, UbiquitousNamesAreIgnoredOnceEnoughRepositoriesAreLoaded) {
  Scenario r;
  r.with_source = false;
  // The last three repositories declare no types but still count as loaded, which makes the share
  // five of eight.
  const std::vector<std::string> repos = {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"};
  for (const auto& repo : repos) r.facts.push_back(Module(repo, "src"));
  // Five of eight declare the names: more than half, so ubiquitous; the
  // namespaced names escape the filter.
  for (int i = 0; i < 5; ++i) {
    for (std::string t : {"InvoiceLine", "Ledger::Entry", "Ledger::Account", "Ledger::Posting"}) {
      r.facts.push_back(Type(repos[i], "src." + t, "src/t.ts"));
    }
  }
  std::vector<std::string> links = r.Links();
  // Five declaring repositories form 5 * 4 / 2 = 10 pairs.
  ASSERT_EQ(links.size(), 10u);
  EXPECT_EQ(links[0], "r1 <-> r2: [shared_symbols] 3 [Ledger::Account Ledger::Entry Ledger::Posting]");

  Signal s(vocab::Default());
  EXPECT_TRUE(s.isUbiquitousIdentity(5, 8));
  EXPECT_FALSE(s.isUbiquitousIdentity(4, 8));
  // All three repositories declare the name, but three are too few for the filter to apply.
  EXPECT_FALSE(s.isUbiquitousIdentity(3, 3));
}

TEST(SharedCodeSignal, DistinctiveIdentities) {
  Signal s(vocab::Default());
  struct Case {
    std::string identity;
    bool distinctive;
  };
  // "CardHeaderProps" loses "Props" and leaves two generic words, so it is refused. "A::B" passes
  // despite its four bytes because it is namespaced, while "ApplicationCable::Channel" is refused
  // as a framework convention before that rule is reached.
  for (const Case& c : std::vector<Case>{{"Config", false},
                                         {"Status", false},
                                         {"Item", false},
                                         {"CardHeaderProps", false},
                                         {"ModalState", false},
                                         {"UserInfo", true},
                                         {"ApplicationRecord", false},
                                         {"ApplicationCable::Channel", false},
                                         {"A::B", true},
                                         {"", false},
                                         {"Props", true},  // the suffix is not shorter than the name
                                         {"InvoiceLine", true}}) {
    EXPECT_EQ(s.isDistinctiveIdentity(c.identity), c.distinctive) << c.identity;
  }
}

TEST(SharedCodeSignal, NonContractFiles) {
  Signal s(vocab::Default());
  // Directories match as whole parts, with or without a leading slash: "spec/support/invoice.rb"
  // is excluded here, "specs/support.rb" below is not.
  for (auto p : {"spec/support/invoice.rb", "/app/spec/support/x.rb", "src/invoice.test.ts", "gen/user.pb.go",
                 "py/user_pb2.py", "db/migrate/001.rb", "web/__mocks__/api.ts"}) {
    EXPECT_TRUE(s.isNonContractSharedFile(p)) << p;
  }
  for (auto p : {"src/invoice.ts", "specs/support.rb", "app/models/test_helper.rb"}) {
    EXPECT_FALSE(s.isNonContractSharedFile(p)) << p;
  }
}

TEST(SharedCodeSignal, TypeIdentityStripsTheLongestModuleOrTheFirstDirectory) {
  const std::vector<std::string> modules = {"pkg/v1.2", "pkg"};
  EXPECT_EQ(typeIdentity("pkg/v1.2.Outer.Inner", modules), "Outer.Inner");
  EXPECT_EQ(typeIdentity("pkg.Invoice", modules), "Invoice");
  // No module matches, so the cut falls after the first dot and the second directory part stays.
  EXPECT_EQ(typeIdentity("other.dir.Invoice", modules), "dir.Invoice");
  // Nothing follows the dot, so the name is returned whole.
  EXPECT_EQ(typeIdentity("pkg.", modules), "pkg.");
  EXPECT_EQ(typeIdentity("Billing::Invoice", modules), "Billing::Invoice");
}

TEST(SharedCodeSignal, CamelCaseSplitFollowsUnicodeCase) {
  using W = std::vector<std::string_view>;
  // The last capital of a run belongs to the next word when a lower-case letter follows it.
  EXPECT_EQ(splitCamelCase("HTTPServer"), (W{"HTTP", "Server"}));
  EXPECT_EQ(splitCamelCase("userCard"), (W{"user", "Card"}));
  EXPECT_EQ(splitCamelCase("ModalHeaderProps"), (W{"Modal", "Header", "Props"}));
  EXPECT_EQ(splitCamelCase("ÉtatCivil"), (W{"État", "Civil"}));
  // Boundaries fall at code points, so the multi-byte letters stay whole.
  EXPECT_EQ(splitCamelCase("straßeÜberΣίσυφος"), (W{"straße", "Über", "Σίσυφος"}));
  EXPECT_EQ(splitCamelCase("ABC"), (W{"ABC"}));
  EXPECT_EQ(splitCamelCase(""), W{});
  EXPECT_TRUE(base::IsUpperRune(U'Ω'));
  EXPECT_TRUE(base::IsLowerRune(U'ω'));
  EXPECT_FALSE(base::IsUpperRune(U'1'));
}

TEST(SharedCodeSignal, TokensAreIdentifiersAndSingleOtherCodePoints) {
  std::vector<std::string> tokens;
  // The number 42, the space and the tab yield no token, but the vertical tab does, and the
  // invalid byte 0xff becomes a token of its own.
  EachToken("a1 = b_2;\t42 é\xff\v_x9", [&](std::string_view t) { tokens.emplace_back(t); });
  EXPECT_THAT(tokens, ElementsAre("a1", "=", "b_2", ";", "é", "\xff", "\v", "_x9"));

  // Both sets come from one dictionary, as the numbers it gives to tokens can be compared just
  // within it. "a b c d" and "a b c e" share 3 of 5 distinct tokens.
  TokenDictionary dict;
  EXPECT_EQ(Jaccard(dict.TokenSet("a b c d"), dict.TokenSet("a b c e")), 3.0 / 5.0);
  EXPECT_EQ(Jaccard(dict.TokenSet("a a a"), dict.TokenSet("a")), 1.0);
  EXPECT_EQ(Jaccard(dict.TokenSet(""), dict.TokenSet("")), 0.0);
}

}  // namespace
}  // namespace tarvo::signals::sharedcode
