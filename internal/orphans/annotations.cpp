#include "internal/orphans/annotations.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace tarvo::orphans {

namespace {

using annotationsNameSet = std::unordered_set<std::string_view>;

// The annotations each language documents as inert for reachability:
// deprecation, warnings and lints, nullability and contracts, inlining and
// other code-generation hints, visibility and ABI hints, derived code that
// adds members without registering the declaration, and documentation.
// Every other annotation registers its declaration. This is the one list
// to extend; a name missing from it errs towards "used".
const annotationsNameSet kJavaInert = {
    "Deprecated", "SuppressWarnings", "SafeVarargs", "FunctionalInterface", "Serial",
    // Meta-annotations of an annotation type.
    "Documented", "Retention", "Target", "Inherited", "Repeatable", "Native",
    // Nullability and contracts (JSR 305, JetBrains, Checker Framework, AndroidX).
    "Nullable", "NonNull", "Nonnull", "NotNull", "CheckForNull", "ParametersAreNonnullByDefault",
    "CheckReturnValue", "CanIgnoreReturnValue", "Contract", "Pure", "Immutable", "ThreadSafe", "NotThreadSafe",
    "GuardedBy", "NonNls", "Nls", "MustBeInvokedByOverriders", "OverridingMethodsMustInvokeSuper",
    "VisibleForTesting", "TestOnly", "Beta", "RequiresApi", "TargetApi", "SuppressLint", "MainThread",
    "WorkerThread", "UiThread", "AnyThread", "CallSuper", "CheckResult",
    // Lombok writes members into the class; it registers nothing.
    "Getter", "Setter", "Data", "Value", "Builder", "ToString", "EqualsAndHashCode", "NoArgsConstructor",
    "AllArgsConstructor", "RequiredArgsConstructor", "Slf4j", "Log", "Log4j", "Log4j2", "CommonsLog",
    "SneakyThrows", "Synchronized", "Accessors", "With", "FieldDefaults"};

const annotationsNameSet kKotlinInert = {
    "Deprecated", "DeprecatedSinceKotlin", "Suppress", "SuppressWarnings", "ReplaceWith", "SinceKotlin",
    "WasExperimental", "OptIn", "RequiresOptIn", "PublishedApi", "InlineOnly", "Throws", "Volatile", "Transient",
    "Strictfp", "Synchronized", "DslMarker", "BuilderInference", "OverloadResolutionByLambdaReturnType",
    // JVM and JavaScript code generation.
    "JvmStatic", "JvmOverloads", "JvmName", "JvmField", "JvmSynthetic", "JvmInline", "JvmWildcard",
    "JvmSuppressWildcards", "JvmDefault", "JvmDefaultWithoutCompatibility", "JvmDefaultWithCompatibility",
    "JvmMultifileClass", "JvmRecord", "JsName",
    // Meta-annotations of an annotation class.
    "Target", "Retention", "MustBeDocumented", "Repeatable",
    // Nullability, threading and lint hints (AndroidX, JetBrains).
    "Nullable", "NonNull", "NotNull", "VisibleForTesting", "TestOnly", "CheckResult", "MainThread",
    "WorkerThread", "UiThread", "AnyThread", "CallSuper", "RequiresApi", "TargetApi", "SuppressLint",
    "Stable", "Immutable",
    // The Compose compiler rewrites a composable; nothing finds it by that
    // mark. A preview is found by its own annotation, which registers.
    "Composable", "ReadOnlyComposable", "NonRestartableComposable", "NonSkippableComposable"};

const annotationsNameSet kSwiftInert = {
    "available", "discardableResult", "inlinable", "inline", "usableFromInline", "frozen", "MainActor",
    "preconcurrency", "Sendable", "unchecked", "nonobjc", "warn_unqualified_access", "ViewBuilder", "escaping",
    "autoclosure", "backDeployed", "_spi", "_transparent", "_alwaysEmitIntoClient", "_effects", "_semantics",
    "_disfavoredOverload", "_specialize"};

const annotationsNameSet kCSharpInert = {
    "Obsolete", "MethodImpl", "DebuggerStepThrough", "DebuggerHidden", "DebuggerDisplay", "DebuggerBrowsable",
    "DebuggerNonUserCode", "StackTraceHidden", "EditorBrowsable", "Pure", "SuppressMessage",
    "UnconditionalSuppressMessage", "ExcludeFromCodeCoverage", "CLSCompliant", "Serializable", "NonSerialized",
    "StructLayout", "FieldOffset", "Flags", "CompilerGenerated", "GeneratedCode", "AttributeUsage", "Conditional",
    "SkipLocalsInit", "RequiresUnreferencedCode", "RequiresDynamicCode", "ComVisible", "Guid",
    // Nullability analysis (System.Diagnostics.CodeAnalysis, JetBrains).
    "NotNull", "CanBeNull", "ItemNotNull", "ItemCanBeNull", "MaybeNull", "AllowNull", "DisallowNull",
    "NotNullWhen", "MaybeNullWhen", "NotNullIfNotNull", "MemberNotNull", "MemberNotNullWhen", "DoesNotReturn",
    "DoesNotReturnIf"};

// Rust's attributes by their whole path; a tool's lint attributes
// (`clippy::…`, `rustfmt::…`) by their first segment.
const annotationsNameSet kRustInert = {
    "derive", "cfg", "cfg_attr", "allow", "warn", "deny", "forbid", "expect", "must_use", "inline", "cold",
    "track_caller", "doc", "deprecated", "non_exhaustive", "repr", "automatically_derived", "optimize",
    "target_feature", "instrument", "tracing::instrument", "async_trait", "async_trait::async_trait",
    // Helpers of derives, which belong to the derive.
    "serde", "error"};
const annotationsNameSet kRustInertTools = {"clippy", "rustfmt", "diagnostic", "rustversion"};

const annotationsNameSet kPythonInert = {
    "property", "cached_property", "setter", "getter", "deleter", "staticmethod", "classmethod", "abstractmethod",
    "abstractproperty", "abstractclassmethod", "abstractstaticmethod", "dataclass", "total_ordering", "wraps",
    "lru_cache", "cache", "cached", "memoize", "memoized", "memoized_property", "reify", "contextmanager",
    "asynccontextmanager", "overload", "final", "deprecated", "no_type_check", "runtime_checkable", "unique",
    "singledispatch", "singledispatchmethod", "retry", "retrying", "timeout", "synchronized", "timed", "profile",
    "hybrid_property", "hybrid_method",
    // attrs' class decorators, data classes in all but name.
    "attrs", "define", "frozen", "mutable"};

const annotationsNameSet kPhpInert = {
    "Deprecated", "ReturnTypeWillChange", "SensitiveParameter", "AllowDynamicProperties", "Pure", "Immutable",
    "NoReturn", "ArrayShape", "ExpectedValues", "Language", "CodeCoverageIgnore"};

const annotationsNameSet kScalaInert = {
    "deprecated", "deprecatedName", "deprecatedOverriding", "deprecatedInheritance", "inline", "noinline", "tailrec",
    "throws", "transient", "volatile", "native", "specialized", "unchecked", "uncheckedVariance", "nowarn", "unused",
    "switch", "implicitNotFound", "implicitAmbiguous", "varargs", "SerialVersionUID", "strictfp", "targetName",
    "threadUnsafe", "experimental", "elidable", "compileTimeOnly", "BeanProperty", "BooleanBeanProperty"};

const annotationsNameSet kDartInert = {
    "deprecated", "Deprecated", "visibleForTesting", "visibleForOverriding", "protected", "mustCallSuper",
    "mustBeOverridden", "immutable", "sealed", "required", "factory", "literal", "nonVirtual", "optionalTypeArgs",
    "doNotStore", "doNotSubmit", "useResult", "internal", "experimental", "redeclare", "reopen", "alwaysThrows",
    "awaitNotRequired", "mustBeConst", "Since"};

const annotationsNameSet kScriptInert = {"autobind", "bind", "boundMethod", "memoize", "Memoize", "deprecated",
                                      "Deprecated"};

const annotationsNameSet kAnnotationsNone = {};

const annotationsNameSet& annotationsInertOf(std::string_view language) {
  if (language == "java") return kJavaInert;
  if (language == "kotlin") return kKotlinInert;
  if (language == "swift") return kSwiftInert;
  if (language == "csharp") return kCSharpInert;
  if (language == "rust") return kRustInert;
  if (language == "python") return kPythonInert;
  if (language == "php") return kPhpInert;
  if (language == "scala") return kScalaInert;
  if (language == "dart") return kDartInert;
  if (language == "typescript" || language == "javascript") return kScriptInert;
  return kAnnotationsNone;
}

// The name without a leading "@" or "#[", its argument list and its
// qualifier: `@pytest.fixture(scope="x")` is fixture, `ORM\Entity` is Entity.
std::string_view annotationsSimpleName(std::string_view name) {
  if (name.starts_with("#[")) name.remove_prefix(2);
  if (name.starts_with('@')) name.remove_prefix(1);
  name = name.substr(0, name.find_first_of("(<[ "));
  size_t cut = 0;
  for (std::string_view sep : {std::string_view("."), std::string_view("::"), std::string_view("\\"),
                               std::string_view(":")}) {
    if (const size_t at = name.rfind(sep); at != std::string_view::npos) cut = std::max(cut, at + sep.size());
  }
  return name.substr(cut);
}

// A Rust attribute's path without its arguments.
std::string_view annotationsRustPath(std::string_view name) {
  if (name.starts_with("#[")) name.remove_prefix(2);
  return name.substr(0, name.find_first_of("( ="));
}

}  // namespace

bool annotationRegisters(std::string_view language, std::string_view name) {
  if (annotationMarksOverride(language, name)) return false;
  if (language == "rust") {
    // What only a test build compiles is the tests' (a #[cfg(test)] helper
    // type), and the tests are left out.
    if (name == "cfg(test)") return true;
    const std::string_view path = annotationsRustPath(name);
    if (kRustInert.contains(path)) return false;
    const size_t colons = path.find("::");
    return colons == std::string_view::npos || !kRustInertTools.contains(path.substr(0, colons));
  }
  const std::string_view simple = annotationsSimpleName(name);
  return !simple.empty() && !annotationsInertOf(language).contains(simple);
}

bool annotationRegisters(std::string_view language, std::string_view name, const localInertAnnotations& markers) {
  if (!markers.empty() && (language == "java" || language == "kotlin") &&
      markers.contains(annotationsSimpleName(name))) {
    return false;
  }
  return annotationRegisters(language, name);
}

void markMembersOfRegisteredInterfaces(std::span<symInput> inputs) {
  std::unordered_set<std::string_view> registered;
  for (const symInput& in : inputs) {
    if (in.Annotated && in.Kind == "interface") registered.insert(in.Name.view());
  }
  if (registered.empty()) return;
  for (symInput& in : inputs) {
    if (in.Annotated || in.Kind != "method") continue;
    if (const std::string_view owner = splitMember(in.Name.view()).first; registered.contains(owner)) {
      in.Annotated = true;
    }
  }
}

bool annotationMarksOverride(std::string_view language, std::string_view name) {
  const std::string_view simple = annotationsSimpleName(name);
  if (language == "java" || language == "php") return simple == "Override";
  if (language == "python" || language == "dart") return simple == "override";
  return false;
}

bool annotationPublishes(std::string_view language, std::string_view name) {
  const std::string_view simple = annotationsSimpleName(name);
  if (language == "kotlin") return simple == "PublishedApi";
  if (language == "swift") return simple == "usableFromInline";
  return false;
}

}  // namespace tarvo::orphans
