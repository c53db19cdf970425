// The run's parameters, its target selection, and the hook command's forms.
#include <algorithm>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "pkg/install/install.h"

namespace tarvo::install {
namespace {

// Asking SelectedTargets and not the raw list makes an empty targets list count as every target.
bool selects(const Options& opts, std::string_view target) {
  const auto selected = opts.SelectedTargets();
  return std::find(selected.begin(), selected.end(), target) != selected.end();
}

// Bytes a shell takes literally outside quotes.
bool plainPathByte(unsigned char c) {
  // Spelled-out ranges keep the locale out of it: bytes from 0x80 up, as in UTF-8 names, are not
  // plain and lead to quoting.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._+,@%=:-").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

const std::vector<std::string>& AllTargets() {
  static const std::vector<std::string> targets = {"claude", "cursor", "agents", "codex", "copilot", "pi", "opencode"};
  return targets;
}

std::string Options::HookCommand() const { return command.empty() ? "tarvo" : command; }

// Walking AllTargets and not the given list drops duplicates and unknown names: {"agents",
// "agents", "vim"} gives agents once. Callers that must refuse unknown names have to check before
// this.
std::vector<std::string> Options::SelectedTargets() const {
  if (targets.empty()) return AllTargets();
  std::vector<std::string> out;
  for (const std::string& t : AllTargets()) {
    if (std::find(targets.begin(), targets.end(), t) != targets.end()) out.push_back(t);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The selection alone decides; neither the hooks switch nor the scope is looked at.
bool Options::InstallsSessionHooks() const {
  return selects(*this, "claude") || selects(*this, "codex") || selects(*this, "pi");
}

bool Options::InstallsOpencodePlugin() const { return selects(*this, "opencode"); }

bool Options::InstallsPiExtension() const {
  return (scope.empty() || scope == kScopeLocal) && selects(*this, "pi");
}

std::string HookCommandFor(std::string_view executable_path) {
  // all_of is true for an empty range, so the explicit test is what sends an empty path to the
  // quoted form.
  if (!executable_path.empty() &&
      std::all_of(executable_path.begin(), executable_path.end(),
                  [](char c) { return plainPathByte(static_cast<unsigned char>(c)); })) {
    return std::string(executable_path);
  }
  return "\"" + std::string(executable_path) + "\"";
}

std::string BarePath(std::string_view command) {
  // The size test keeps a lone quote, which is both front and back, from making size() - 2 wrap
  // around.
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"') {
    command = command.substr(1, command.size() - 2);
  }
  return std::string(command);
}

std::string ShellUnsafeReason(std::string_view command) {
  // The enclosing quotes come off first, or a command quoted by HookCommandFor would be refused
  // for them.
  const std::string bare = BarePath(command);
  // As signed char, UTF-8 bytes would be negative and count as control characters below 0x20.
  for (unsigned char c : bare) {
    if (c == '"' || c == '$' || c == '`' || c == '\\' || c < 0x20 || c == 0x7f) {
      return fmt::format(
          "the hook command {} holds a character that a shell interprets even inside double quotes; hooks "
          "not installed — run tarvo from a path without it and re-run",
          base::quote(bare));
    }
  }
  return "";
}

}  // namespace tarvo::install
