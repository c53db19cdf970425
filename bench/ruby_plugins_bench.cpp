// The Ruby binders and explainers over a generated Rails store of 1,000,000
// symbols: 60,000 classes and modules (controllers, models, jobs, mailers,
// services, helpers, concerns, lib classes, policies, presenters) with ten
// methods each, 200,000 class-level methods, 130,000 constants and 10,000
// Stimulus controller symbols, beside 50,000 routes, 20,000 associations,
// 5,000 mixins, 10,000 model tables, 10,000 spec files and 3,000 Stimulus
// bindings. One method in ten carries loop props. The facts are shaped as
// the Ruby extractor writes them. Run on one core:
//   taskset -c 0 build/bench/tarvo_ruby_plugins_bench
// BM_AllRubyPlugins runs the three binders and then the four explainers in
// their registration order over a fresh copy of the store, as the link and
// explain stages do; BM_Binder/<name> runs one binder over a fresh copy
// that the binders before it have already bound; BM_Explainer/<name> runs
// one explainer over a store every binder has bound. Copies are made
// outside the timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/explainers/deadmethods/deadmethods.h"
#include "internal/explainers/domain/domain.h"
#include "internal/explainers/entrypoints/entrypoints.h"
#include "internal/explainers/queryloops/queryloops.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/frameworkroots/frameworkroots.h"
#include "internal/linkers/binders/mixinowner/mixinowner.h"
#include "internal/linkers/binders/stimulusresolver/stimulusresolver.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::rubyplugins {
namespace {

using base::Str;
using base::StringList;
using base::Value;
using base::ValueList;
using facts::Fact;

// Repo of every generated fact. The string is built once at start-up rather than for each of the
// more than one million facts.
const Str kRepo("shop");

// The class population, in id order.
constexpr int kControllers = 10000;
// The order of these counts is the order in which Classes() appends, and so fixes the global ids:
// controllers take 0 to 9,999, models 10,000 to 19,999, jobs 20,000 to 22,999, mailers 23,000 to
// 23,999, services 24,000 to 43,999, and so on up to presenters at 57,000 to 59,999. Generate()
// tests ids against plain bounds, so reordering the groups changes which classes get the extra
// symbols.
constexpr int kModels = 10000;
constexpr int kJobs = 3000;
constexpr int kMailers = 1000;
constexpr int kServices = 20000;
constexpr int kHelpers = 2000;
constexpr int kConcerns = 1000;
constexpr int kLibs = 8000;
constexpr int kPolicies = 2000;
constexpr int kPresenters = 3000;
constexpr int kClasses = kControllers + kModels + kJobs + kMailers + kServices + kHelpers + kConcerns + kLibs +
                         kPolicies + kPresenters;  // 60,000
// MethodNames() must return exactly this many names on both of its paths, since Generate() indexes
// its result up to this bound without checking the size.
constexpr int kMethodsPerClass = 10;              // 600,000 methods
// Counts global ids from 0, so it covers every group up to the concerns and the first 3,000 lib
// classes. All services fall below it, which is what makes the calls to Svc<n>.fn_0 resolve to a
// generated symbol.
constexpr int kFunctionClasses = 50000;           // 4 class-level methods each: 200,000
constexpr int kStimulusControllers = 2000;        // 1 class and 4 methods each: 10,000
constexpr int kStimulusBindings = 3000;
constexpr int kSpecFiles = 10000;
// Size of the pool of method names shared between classes. With one name per class taken from
// Common(g), 60,000 classes give each pooled name 200 owners, so a bare call to it has many
// candidates.
constexpr int kCommonNames = 300;
constexpr int kHubModels = 10;

// The recipe for one generated class or module, filled by Classes() and read by Symbol(),
// MethodNames() and Generate(). Its position in the vector is its global id g, while index
// restarts at 0 in each group: model 40 has index 40 and g 10,040.
struct rbClass {
  std::string name;
  std::string file;
  std::string dir;
  // Services, concerns, libs, policies and presenters leave it empty, and then no rails_component
  // prop is written. Concerns are therefore known only by the module flag.
  std::string component;  // rails_component, or empty
  std::string superclass;
  bool module = false;  // a module (helper, concern): symbol_kind interface
  bool controller = false;
  int index = 0;  // within its component
};

// Every tenth model sits in a namespace: 40 gives Billing::Model40 and 41 gives Model41.
// ModelFile() must use the same test, so that the class and its path agree.
std::string ModelName(int k) { return (k % 10 == 0 ? "Billing::Model" : "Model") + std::to_string(k); }
std::string ModelFile(int k) {
  return (k % 10 == 0 ? "app/models/billing/model" : "app/models/model") + std::to_string(k) + ".rb";
}
// Every fourth controller is in the admin folder: 4 gives admin/res4, 5 gives res5. Class files
// and routes both build on this path, and the Admin:: prefix of the class names follows the same k
// % 4 test.
std::string ControllerPath(int k) { return (k % 4 == 0 ? "admin/res" : "res") + std::to_string(k); }

// Builds the whole population group by group. The sequence of add calls decides the global ids,
// and the counts passed here must add up to kClasses, because Generate() walks the result by that
// constant.
std::vector<rbClass> Classes() {
  std::vector<rbClass> out;
  out.reserve(kClasses);
  auto add = [&](int n, auto&& fill) {
    for (int k = 0; k < n; ++k) {
      rbClass c;
      c.index = k;
      fill(c, k);
      // Runs after fill, which has to set a file with a folder in it. The folder becomes the
      // target of the "declares" relation and must match one of the module facts that Generate()
      // writes first.
      const size_t slash = c.file.rfind('/');
      c.dir = c.file.substr(0, slash);
      out.push_back(std::move(c));
    }
  };
  add(kControllers, [](rbClass& c, int k) {
    c.name = (k % 4 == 0 ? "Admin::Res" : "Res") + std::to_string(k) + "Controller";
    c.file = "app/controllers/" + ControllerPath(k) + "_controller.rb";
    c.component = "controller";
    c.superclass = "ApplicationController";
    c.controller = true;
  });
  add(kModels, [](rbClass& c, int k) {
    c.name = ModelName(k);
    c.file = ModelFile(k);
    c.component = "model";
    c.superclass = "ApplicationRecord";
  });
  add(kJobs, [](rbClass& c, int k) {
    c.name = "Sync" + std::to_string(k) + "Job";
    c.file = "app/jobs/sync" + std::to_string(k) + "_job.rb";
    c.component = "job";
    c.superclass = "ApplicationJob";
  });
  add(kMailers, [](rbClass& c, int k) {
    c.name = "Notice" + std::to_string(k) + "Mailer";
    c.file = "app/mailers/notice" + std::to_string(k) + "_mailer.rb";
    c.component = "mailer";
    c.superclass = "ApplicationMailer";
  });
  add(kServices, [](rbClass& c, int k) {
    c.name = "Svc" + std::to_string(k);
    c.file = "app/services/svc" + std::to_string(k) + ".rb";
  });
  add(kHelpers, [](rbClass& c, int k) {
    c.name = "Res" + std::to_string(k) + "Helper";
    c.file = "app/helpers/res" + std::to_string(k) + "_helper.rb";
    c.component = "helper";
    c.module = true;
  });
  add(kConcerns, [](rbClass& c, int k) {
    c.name = "Concern" + std::to_string(k);
    c.file = "app/models/concerns/concern" + std::to_string(k) + ".rb";
    c.module = true;
  });
  add(kLibs, [](rbClass& c, int k) {
    c.name = "Lib" + std::to_string(k);
    c.file = "lib/lib" + std::to_string(k) + ".rb";
  });
  add(kPolicies, [](rbClass& c, int k) {
    c.name = "Res" + std::to_string(k) + "Policy";
    c.file = "app/policies/res" + std::to_string(k) + "_policy.rb";
    c.superclass = "ApplicationPolicy";
  });
  add(kPresenters, [](rbClass& c, int k) {
    c.name = "Pres" + std::to_string(k);
    c.file = "app/presenters/pres" + std::to_string(k) + ".rb";
  });
  return out;
}

// Unique() picks from these with % 8, so that number has to change along with the list.
constexpr const char* kStems[] = {"compute", "build", "fetch", "apply", "render_part", "sync", "prepare", "notify"};
// Parallel to kRestVerbs: position 3 is update and PATCH. The position also matters to
// MethodNames(), which puts the actions at 0 to 4, and to the route loop, which decides by
// position whether the path ends in /:id.
constexpr const char* kRestActions[] = {"index", "show", "create", "update", "destroy"};
constexpr const char* kRestVerbs[] = {"GET", "GET", "POST", "PATCH", "DELETE"};

std::string Common(int k) { return "common_" + std::to_string(k % kCommonNames); }
// The class id and method position make the name unique across the store, and the stem only varies
// its start: class 24,000 at position 3 gives build if the remainder were 1, but here (24,000 + 3)
// % 8 is 3, so the name is apply_24000_3.
std::string Unique(int c, int i) { return std::string(kStems[(c + i) % 8]) + "_" + std::to_string(c) + "_" + std::to_string(i); }
std::string OwnerAssoc(int k) { return "owner_" + std::to_string(k); }
// Shared on purpose by three or four models: items_5 belongs to models 5, 3005, 6005 and 9005.
// OwnerAssoc() names, in contrast, belong to one model each.
std::string ItemsAssoc(int k) { return "items_" + std::to_string(k % 3000); }
// Target model of the owner association. Every twentieth model points at a hub: 40 gives (40 / 20)
// % 10 = 2. The others spread out: 41 gives 41 * 7 + 3 = 290. Both the association facts and the
// loop props use this function, so a loop over the association reaches the model the facts
// declare.
int HubOrOwnerTarget(int k) { return k % 20 == 0 ? (k / 20) % kHubModels : (k * 7 + 3) % kModels; }

// Common part of every Ruby symbol. Callers add the props that depend on the kind, such as
// exported and cyclomatic. The "declares" relation points at the folder, which is also the name of
// a module fact.
Fact Symbol(const std::string& name, const rbClass& c, int line, const char* kind) {
  Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = c.file;
  f.repo = kRepo;
  f.line = line;
  f.SetProp("framework", "rails");
  f.SetProp("language", "ruby");
  f.SetProp("symbol_kind", kind);
  f.AddRelation("declares", c.dir);
  return f;
}

// The method names of class c (its global id g), in the order written.
std::vector<std::string> MethodNames(const rbClass& c, int g) {
  std::vector<std::string> names;
  // Positions carry meaning for Generate(): 0 to 4 are the public actions, and 6 is the params
  // method that create and update call. Inserting a name before them would move those calls to
  // another method.
  if (c.controller) {
    for (const char* a : kRestActions) names.emplace_back(a);
    names.push_back("load_res" + std::to_string(c.index));           // a before_action callback
    names.push_back("res" + std::to_string(c.index) + "_params");    // called by create and update
    names.push_back("authorize_res" + std::to_string(c.index));      // named nowhere
    names.push_back(Common(g));
    names.push_back("spec_only_" + std::to_string(g));               // named by its spec only
    return names;
  }
  names.push_back(c.component == "job" ? "perform" : (c.component == "mailer" ? "welcome" : "call"));
  names.push_back(Common(g));
  // The shift of 101 is not a multiple of the 300 pooled names, so a class never gets the same
  // common name twice.
  names.push_back(Common(g + 101));
  // Starts at 3 so that the number in the name equals the position in the list. Positions 3 to 7
  // form the chain of sibling calls that Generate() adds.
  for (int i = 3; i < 8; ++i) names.push_back(Unique(g, i));
  names.push_back("unused_" + std::to_string(g));      // named nowhere
  names.push_back("spec_only_" + std::to_string(g));   // named by its spec only
  return names;
}

// Gives one method the loop props that the extractor would record. The depth runs from 1 to 3: for
// g 10,040 and i 0 it is 1 + 10,040 % 3 = 3.
void AddLoopProps(Fact& m, const rbClass& c, int g, int i) {
  const int64_t depth = 1 + (g + i) % 3;
  StringList loop_calls;
  StringList bindings;
  StringList locals;
  if (c.component == "model") {
    // A block over an association whose target is known, reading that
    // target's own association once per element.
    const int target = HubOrOwnerTarget(c.index);
    // Model 40 owns owner_40, whose target is model 2, so the binding is row=owner_40 and the call
    // in the loop is row.owner_2. The receiver's model can thus be found only by following the
    // binding through the association facts.
    bindings.push_back(Str("row=" + OwnerAssoc(c.index)));
    loop_calls.push_back(Str("row." + OwnerAssoc(target)));
    loop_calls.push_back(Str("row.name"));
  } else {
    const int model = (g * 13 + i) % kModels;
    bindings.push_back(Str("item=items"));
    // Cuts off the namespace, so Billing::Model40 is called as Model40.where. Without a colon
    // rfind returns npos, and npos + 1 wraps to 0, which keeps the whole name.
    loop_calls.push_back(Str(ModelName(model).substr(ModelName(model).rfind(':') + 1) + ".where"));
    loop_calls.push_back(Str("item.quantity"));
    // Every third class also saves a record inside the loop. The type of rec is given only in
    // local_types, with the full name of the model after the one queried above.
    if (g % 3 == 0) {
      locals.push_back(Str("rec=" + ModelName((model + 1) % kModels)));
      loop_calls.push_back(Str("rec.save"));
    }
  }
  loop_calls.push_back(Str("each"));
  m.SetProp("loop_count", depth);
  m.SetProp("loop_depth", depth);
  m.SetProp("scaling_loop_depth", depth);
  m.SetProp("block_bindings", Value(bindings));
  m.SetProp("calls_in_loop", Value(loop_calls));
  m.SetProp("calls_in_scaling_loop", Value(loop_calls));
  ValueList depths;
  // One depth per entry of loop_calls, in the same order. It has to come after the last push_back
  // to loop_calls, or the two lists would differ in length.
  for (size_t j = 0; j < loop_calls.size(); ++j) depths.push_back(Value(int64_t{1}));
  m.SetProp("calls_in_scaling_loop_depth", Value(depths));
  if (!locals.empty()) m.SetProp("local_types", Value(locals));
}

// Builds all facts in a fixed order and without random numbers, so each run measures the same
// store. Facts refer to one another by name only, which is why the helpers for names are shared
// between the sections below.
std::vector<Fact> Generate() {
  const std::vector<rbClass> classes = Classes();
  std::vector<Fact> out;
  // Room for the 1,118,014 facts the sections add up to, so the vector does not reallocate and
  // move them while it grows.
  out.reserve(1200000);

  // These names must cover every folder used as a "declares" target below, including config for
  // the routes.
  for (const char* dir : {"app/controllers", "app/controllers/admin", "app/models", "app/models/billing",
                          "app/models/concerns", "app/jobs", "app/mailers", "app/services", "app/helpers",
                          "app/policies", "app/presenters", "lib", "config", "app/javascript/controllers"}) {
    Fact m;
    m.kind = "module";
    m.name = dir;
    m.file = dir;
    m.repo = kRepo;
    m.SetProp("framework", "rails");
    m.SetProp("language", "ruby");
    m.SetProp("module_role", "production");
    out.push_back(std::move(m));
  }

  for (int g = 0; g < kClasses; ++g) {
    const rbClass& c = classes[g];
    Fact cls = Symbol(c.name, c, 1, c.module ? "interface" : "class");
    cls.SetProp("exported", true);
    if (!c.component.empty()) cls.SetProp("rails_component", c.component);
    if (!c.superclass.empty()) {
      cls.SetProp("superclass", c.superclass);
      cls.AddRelation("implements", c.superclass);
    }
    if (c.module) cls.SetProp("abstract", true);
    if (c.controller) {
      cls.AddRelation("calls", "before_action");
      // The callback is passed as a symbol, not called, so it appears under "names". This is the
      // only relation that mentions load_res<n>.
      cls.AddRelation("names", "load_res" + std::to_string(c.index));
    } else if (c.component == "model") {
      cls.AddRelation("calls", "has_many");
      // The same two names come back in the association facts further down, which is how the class
      // body and its associations match.
      cls.AddRelation("names", ItemsAssoc(c.index));
      cls.AddRelation("names", OwnerAssoc(c.index));
      // Must agree with the mixin facts below, which use the same bound and the same remainder.
      // Each of the 1,000 concerns ends up in five models.
      if (c.index < 5000) {
        cls.AddRelation("calls", "include");
        cls.AddRelation("calls", "Concern" + std::to_string(c.index % kConcerns));
      }
    } else if (c.component == "job") {
      cls.AddRelation("calls", "queue_as");
      cls.AddRelation("names", "default");
    }
    out.push_back(std::move(cls));

    const std::vector<std::string> names = MethodNames(c, g);
    for (int i = 0; i < kMethodsPerClass; ++i) {
      Fact m = Symbol(c.name + "#" + names[i], c, 2 + 4 * i, "method");
      m.SetProp("cyclomatic", static_cast<int64_t>(1 + (g + i) % 5));
      // Controller actions and model methods are public, the rest of the
      // controller's methods private; elsewhere every other method is.
      const bool exported = c.controller ? i < 5 : (c.component == "model" ? i < 3 : i % 2 == 0);
      m.SetProp("exported", exported);
      // The ten methods of a class refer to ten models in a row: class 1 uses models 31 to 40.
      const int model = (g * 31 + i) % kModels;
      const std::string model_name = ModelName(model);
      if (c.controller && (i == 2 || i == 3)) m.AddRelation("calls", names[6]);
      if (c.controller && i == 1) {
        m.AddRelation("calls", model_name + ".find");
        m.AddRelation("calls", "params");
        m.SetProp("local_types", Value(StringList{Str("@record=" + model_name)}));
      }
      // Makes a chain from position 3 to 7. Position 3 is its head and has no caller among the
      // generated facts, while 4 to 7 are each called by the one before.
      if (!c.controller && i >= 3 && i < 7) m.AddRelation("calls", names[i + 1]);  // a sibling, by bare name
      m.AddRelation("calls", model_name + ".where");
      m.AddRelation("calls", model_name);
      m.AddRelation("calls", Common(g * 7 + i));
      if (i == 0) {
        // 17 shares no factor with 20,000, so the calls spread evenly and each service is called
        // from three classes.
        const std::string svc = "Svc" + std::to_string((g * 17) % kServices);
        m.AddRelation("calls", svc + ".fn_0");
        m.AddRelation("calls", svc);
        // Only ids divisible by 5 enqueue a job, and 3,000 is divisible by 5 too, so these calls
        // reach 600 jobs, Sync0Job, Sync5Job and so on, 20 times each. The other 2,400 jobs are
        // never enqueued.
        if (g % 5 == 0) {
          const std::string job = "Sync" + std::to_string(g % kJobs) + "Job";
          m.AddRelation("calls", job + ".perform_later");
          m.AddRelation("calls", job);
        }
      }
      if (i % 3 == 0) m.AddRelation("names", "save");
      // Holds for exactly one position in each class: class 10,003 gets its loop at position 7.
      // That makes 60,000 methods with loop props, whatever the group.
      if ((g + i) % 10 == 0) AddLoopProps(m, c, g, i);
      out.push_back(std::move(m));
    }

    if (g < kFunctionClasses) {
      for (int j = 0; j < 4; ++j) {
        Fact fn = Symbol(c.name + ".fn_" + std::to_string(j), c, 50 + j, "function");
        fn.SetProp("exported", true);
        fn.SetProp("cyclomatic", int64_t{1});
        // fn_0 calls fn_1 and so on to fn_3, each by bare name. Many classes have the same four
        // names, so the right target is the one in the caller's own class.
        if (j + 1 < 4) fn.AddRelation("calls", "fn_" + std::to_string(j + 1));
        fn.AddRelation("calls", Common(g + j));
        out.push_back(std::move(fn));
      }
    }
    // Three for the first 10,000 classes and two for the other 50,000 give 130,000 constants,
    // which brings the symbols to the round million.
    const int constants = g < 10000 ? 3 : 2;
    for (int j = 0; j < constants; ++j) {
      Fact k = Symbol(c.name + "::LIMIT_" + std::to_string(j), c, 60 + j, "constant");
      k.SetProp("exported", true);
      out.push_back(std::move(k));
    }
  }

  // Models: their tables, two associations each (one in twenty pointing at
  // one of ten hub models) and one mixin for half of them.
  for (int k = 0; k < kModels; ++k) {
    const std::string model = ModelName(k);
    const std::string file = ModelFile(k);
    const std::string short_name = model.substr(model.rfind(':') + 1);
    Fact storage;
    storage.kind = "storage";
    storage.name = model;
    storage.file = file;
    storage.repo = kRepo;
    storage.line = 1;
    storage.SetProp("columns", "id name owner_id created_at");
    storage.SetProp("framework", "rails");
    storage.SetProp("language", "ruby");
    storage.SetProp("storage_kind", "model");
    storage.SetProp("table", "model" + std::to_string(k) + "s");
    storage.SetProp("table_source", "derived");
    storage.AddRelation("declares", file.substr(0, file.rfind('/')));
    out.push_back(std::move(storage));

    // The "has_many" targets form a ring, each model pointing at the next and 9,999 back at 0. The
    // position in this array also selects the macro and the line of the dependency.
    const std::pair<std::string, int> assocs[] = {{ItemsAssoc(k), (k + 1) % kModels},
                                                  {OwnerAssoc(k), HubOrOwnerTarget(k)}};
    for (int a = 0; a < 2; ++a) {
      const auto& [name, target] = assocs[a];
      const char* macro = a == 0 ? "has_many" : "belongs_to";
      Fact as;
      as.kind = "association";
      as.name = model + "#" + name;
      as.file = file;
      as.repo = kRepo;
      as.SetProp("association", name);
      as.SetProp("framework", "rails");
      as.SetProp("language", "ruby");
      as.SetProp("macro", macro);
      as.SetProp("model", short_name);
      // The association carries the short target name, while the dependency for the same macro
      // below carries the full one. For model 40 as target these are Model40 and Billing::Model40.
      as.SetProp("target", ModelName(target).substr(ModelName(target).rfind(':') + 1));
      as.SetProp("target_source", "derived");
      out.push_back(std::move(as));

      Fact dep;
      dep.kind = "dependency";
      dep.name = file + ":" + macro + " :" + name;
      dep.file = file;
      dep.repo = kRepo;
      dep.line = 3 + a;
      dep.SetProp("association", name);
      dep.SetProp("association_kind", macro);
      dep.SetProp("language", "ruby");
      dep.SetProp("source", "internal");
      dep.AddRelation("depends_on", ModelName(target));
      out.push_back(std::move(dep));
    }
    if (k < 5000) {
      const std::string concern = "Concern" + std::to_string(k % kConcerns);
      Fact mix;
      mix.kind = "dependency";
      mix.name = model + " -> " + concern;
      mix.file = file;
      mix.repo = kRepo;
      mix.line = 2;
      mix.SetProp("language", "ruby");
      mix.SetProp("mixin_kind", "include");
      mix.SetProp("source", "internal");
      mix.AddRelation("implements", concern);
      out.push_back(std::move(mix));
    }
  }

  // Routes: the five REST actions of every controller; one controller in
  // fifty is named by routes but not defined.
  for (int k = 0; k < kControllers; ++k) {
    const std::string path = ControllerPath(k);
    // The ghost numbers 49, 99, 149 and so on are all odd, so none of them falls on an admin
    // controller, and path and class name stay in step without a prefix. The real Res49Controller
    // still exists as a symbol, but no route leads to it.
    const std::string controller = k % 50 == 49 ? "ghost" + std::to_string(k) : path;
    const std::string cls = (k % 4 == 0 ? "Admin::" : "") + std::string(k % 50 == 49 ? "Ghost" : "Res") +
                            std::to_string(k) + "Controller";
    for (int a = 0; a < 5; ++a) {
      Fact r;
      r.kind = "route";
      // index and create work on the collection, while show, update and destroy, at positions 1, 3
      // and 4, take an id.
      r.name = "/" + controller + (a == 1 || a >= 3 ? "/:id" : "");
      r.file = "config/routes.rb";
      r.repo = kRepo;
      r.line = 2 + 5 * k + a;
      r.SetProp("action", kRestActions[a]);
      r.SetProp("framework", "rails");
      r.SetProp("handler", controller + "#" + kRestActions[a]);
      r.SetProp("language", "ruby");
      r.SetProp("method", kRestVerbs[a]);
      r.SetProp("resource", controller);
      r.AddRelation("declares", "config");
      r.AddRelation("handled_by", cls + "#" + kRestActions[a]);
      out.push_back(std::move(r));
    }
  }

  // Stimulus controllers and the views that bind them.
  for (int k = 0; k < kStimulusControllers; ++k) {
    const std::string file = "app/javascript/controllers/c" + std::to_string(k) + "_controller.js";
    const std::string cls = "C" + std::to_string(k) + "Controller";
    Fact js;
    js.kind = "symbol";
    js.name = "app/javascript/controllers." + cls;
    js.file = file;
    js.repo = kRepo;
    js.line = 3;
    js.SetProp("exported", true);
    js.SetProp("language", "javascript");
    js.SetProp("symbol_kind", "class");
    // Copied, not moved, because js is still the starting point for the four methods below.
    out.push_back(js);
    for (int j = 0; j < 4; ++j) {
      Fact m = js;
      m.name = js.name.str() + ".act" + std::to_string(j);
      m.line = 4 + 4 * j;
      m.SetProp("receiver", cls);
      m.SetProp("symbol_kind", "method");
      out.push_back(std::move(m));
    }
  }
  for (int b = 0; b < kStimulusBindings; ++b) {
    // 3,000 bindings over 2,000 controllers: the first 1,000 controllers are bound by two views,
    // the rest by one.
    const int k = b % kStimulusControllers;
    Fact d;
    d.kind = "dependency";
    d.name = "stimulus-binding: app/views/res" + std::to_string(b) + "/index.html.erb -> c" + std::to_string(k);
    d.file = "app/views/res" + std::to_string(b) + "/index.html.erb";
    d.repo = kRepo;
    d.SetProp("binding", "data-action data-controller");
    d.SetProp("framework", "stimulus");
    d.SetProp("language", "ruby");
    d.SetProp("resolution_level", "markup-declared");
    d.SetProp("source", "external");
    // One view in ten names a handler, missing, that no controller defines. No view names act3, so
    // that method stays without a binding in every controller.
    d.SetProp("stimulus_handlers", b % 10 == 0 ? "act0 act1 missing" : "act0 act2");
    d.AddRelation("depends_on", "app/javascript/controllers/c" + std::to_string(k) + "_controller.js");
    out.push_back(std::move(d));
  }

  // Spec files, six classes each: they name the class, its spec-only
  // method and the usual RSpec vocabulary.
  for (int s = 0; s < kSpecFiles; ++s) {
    Fact t;
    t.kind = "test_ref";
    t.name = "spec/models/spec" + std::to_string(s) + "_spec.rb";
    t.file = t.name;
    t.repo = kRepo;
    t.SetProp("language", "ruby");
    for (const char* call : {"RSpec.describe", "RSpec", "describe", "it", "expect", "to", "eq", "build"}) {
      t.AddRelation("calls", call);
    }
    // Spec s covers classes 6s to 6s + 5, so 10,000 files name each of the 60,000 classes once.
    // The second test guards the index if the counts above change.
    for (int g = 6 * s; g < 6 * s + 6 && g < kClasses; ++g) {
      t.AddRelation("calls", classes[g].name);
      t.AddRelation("calls", "spec_only_" + std::to_string(g));
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Generated on first use and kept until the process ends, so later calls cost nothing and there is
// no teardown at exit. The count goes to stderr to stay out of the benchmark results on stdout.
const std::vector<Fact>& Facts() {
  static const std::vector<Fact>* facts = [] {
    auto* v = new std::vector<Fact>(Generate());
    size_t symbols = 0;
    for (const Fact& f : *v) symbols += f.kind == "symbol" ? 1 : 0;
    std::fprintf(stderr, "store: %zu facts, %zu symbols\n", v->size(), symbols);
    return v;
  }();
  return *facts;
}

// A table entry holds a factory, not an instance, so each run can start with a plugin that has no
// state from an earlier one.
struct Binder {
  const char* name;
  std::function<std::shared_ptr<plugin::Binder>()> make;
};
struct Explainer {
  const char* name;
  std::function<std::shared_ptr<plugin::Explainer>()> make;
};

// Returns the base type so that factories for different plugins have one signature and fit in the
// same table.
template <class T, class Base>
std::shared_ptr<Base> Make() {
  return std::make_shared<T>();
}

// In registration order.
const std::vector<Binder>& Binders() {
  // Position matters here: FreshStore(n) runs the first n entries, and BM_Binder uses an entry's
  // index as the number of binders to run before it.
  static const std::vector<Binder> list = {
      {"mixin-owner", Make<binders::mixinowner::Binder, plugin::Binder>},
      {"framework-roots", Make<binders::frameworkroots::Binder, plugin::Binder>},
      {"stimulus-resolver", Make<binders::stimulusresolver::Binder, plugin::Binder>},
  };
  return list;
}
const std::vector<Explainer>& Explainers() {
  static const std::vector<Explainer> list = {
      {"domain", Make<explainers::domain::Explainer, plugin::Explainer>},
      {"query-loops", Make<explainers::queryloops::Explainer, plugin::Explainer>},
      {"dead-methods", Make<explainers::deadmethods::Explainer, plugin::Explainer>},
      {"entry-points", Make<explainers::entrypoints::Explainer, plugin::Explainer>},
  };
  return list;
}

// A fresh store of the generated facts, bound by the first `bound` binders.
std::unique_ptr<facts::Store> FreshStore(size_t bound) {
  auto store = std::make_unique<facts::Store>();
  // The store takes the facts as an extraction hands them over: lists it
  // owns alone, whose targets and keys it interns.
  std::vector<Fact> copy = Facts();
  // Must happen before the move into the store. The copy is made anew on each call, so the list in
  // Facts() stays as generated and every store starts from the same data.
  for (Fact& f : copy) {
    if (!f.relations.absent()) f.relations.mut();
    if (!f.props.absent()) f.props.mut();
  }
  store->Add(std::move(copy));
  // With 0 the store stays unbound. The value must not exceed the size of Binders().
  for (size_t i = 0; i < bound; ++i) (void)Binders()[i].make()->Bind(base::Context::background(), *store);
  return store;
}

// The store every binder has bound, shared by the explainer benchmarks.
facts::Store& BoundStore() {
  // Built once and never freed. Since all explainer runs share it, their times are comparable only
  // as long as an explainer leaves the store as it found it.
  static facts::Store* store = FreshStore(Binders().size()).release();
  return *store;
}

// A failed run gives -1, which the insights counter of BM_Explainer shows apart from a run that
// found nothing.
int64_t RunExplainer(plugin::Explainer& ex, facts::Store& store) {
  auto insights = ex.Explain(base::Context::background(), store);
  return insights.ok() ? static_cast<int64_t>(insights->size()) : -1;
}

void BM_AllRubyPlugins(benchmark::State& state) {
  int64_t insights = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = FreshStore(0);
    state.ResumeTiming();
    // Creating the plugins is part of the time here, unlike in BM_Binder and BM_Explainer, which
    // create them before the timed part.
    for (const Binder& b : Binders()) (void)b.make()->Bind(base::Context::background(), *store);
    // Reset in each iteration, so the counter shows the insights of one run and not the sum of all
    // three.
    insights = 0;
    for (const Explainer& e : Explainers()) insights += RunExplainer(*e.make(), *store);
    benchmark::DoNotOptimize(insights);
    // Freeing a store of this size takes time of its own, so it happens with the timer stopped.
    // The timer must run again before the loop goes round, as the next iteration begins by pausing
    // it.
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["insights"] = static_cast<double>(insights);
}

void BM_Binder(benchmark::State& state, size_t index) {
  for (auto _ : state) {
    state.PauseTiming();
    // Binds the earlier binders while the timer is stopped, so for index 2 the first two have
    // already run and only the third is measured.
    auto store = FreshStore(index);
    auto binder = Binders()[index].make();
    state.ResumeTiming();
    (void)binder->Bind(base::Context::background(), *store);
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
}

void BM_Explainer(benchmark::State& state, size_t index) {
  // Fetched before the loop, so the first explainer benchmark pays for building and binding the
  // store outside its timing.
  facts::Store& store = BoundStore();
  auto ex = Explainers()[index].make();
  int64_t insights = 0;
  for (auto _ : state) {
    insights = RunExplainer(*ex, store);
    benchmark::DoNotOptimize(insights);
  }
  state.counters["insights"] = static_cast<double>(insights);
}

}  // namespace
}  // namespace tarvo::rubyplugins

int main(int argc, char** argv) {
  // Called before any benchmark runs, and so before the facts are generated, which happens only on
  // first use.
  tarvo::base::UseLargeHeapPages();
  using namespace tarvo::rubyplugins;
  // The count is fixed at 3 because each iteration also copies the whole store untimed. Left to
  // itself the library would choose the count from the timed part alone.
  benchmark::RegisterBenchmark("BM_AllRubyPlugins", BM_AllRubyPlugins)->Unit(benchmark::kMillisecond)->Iterations(3);
  for (size_t i = 0; i < Binders().size(); ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Binder/") + Binders()[i].name).c_str(), BM_Binder, i)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  for (size_t i = 0; i < Explainers().size(); ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Explainer/") + Explainers()[i].name).c_str(), BM_Explainer, i)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  // Leaves on an unknown flag before any facts are built.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
