# Sourced by scripts/tarvo and scripts/test: the two stamps in the build
# directory that tell whether the program is current, so that scripts/tarvo
# can run it without the package check and the build. Set root, build and
# build_type before sourcing. Checking costs one find and shell builtins.
#   .tarvo-deps.sha256  the hash of the package list and the lockfiles that
#                       scripts/deps last installed from; it stands while no
#                       one of them is newer than it (when one is, its hash
#                       decides);
#   .tarvo-built-TYPE   touched just before the last successful build; a
#                       build input newer than it (an edited file, or a
#                       directory where a file was added or removed) means
#                       the build must run again.
deps_stamp="$build/.tarvo-deps.sha256"
built_stamp="$build/.tarvo-built-$build_type"
deps_inputs=("$root/scripts/deps" "$root/third_party/tree-sitter/package-lock.json"
  "$root/internal/mcp/testdata/sdk-client/package-lock.json")

deps_hash() {
  cat "${deps_inputs[@]}" | sha256sum | cut -d' ' -f1
}

# The packages are as the last install left them: no input is newer than the
# stamp, or one is but its bytes hash as before (a checkout rewrote it).
deps_current() {
  [[ -f "$deps_stamp" ]] || return 1
  local f newer=false
  for f in "${deps_inputs[@]}"; do
    if [[ "$f" -nt "$deps_stamp" ]]; then newer=true; fi
  done
  $newer || return 0
  local have=""
  read -r have <"$deps_stamp" || true
  [[ "$have" == "$(deps_hash)" ]] || return 1
  touch "$deps_stamp"
}

# After scripts/deps has run: what it installed from. The stamp may be the
# first thing written into the build directory (scripts/tarvo as the first
# command of a fresh clone), so the directory is made here.
deps_installed() {
  mkdir -p "$build"
  deps_hash >"$deps_stamp.new"
  mv "$deps_stamp.new" "$deps_stamp"
}

# Inputs of the program newer than the stamp: its sources and the CMake
# files. Left out, unread: node_modules (the lockfiles' hash covers it), and
# what only the tests and the benchmarks are built from (their sources, the
# fixtures, the corpora), which is a third of the tree.
changed_since_build() {
  [[ -f "$built_stamp" && -x "$build/cmd/tarvo/tarvo" ]] || return 0
  local newer
  newer="$(cd "$root" && find CMakeLists.txt cmake cmd pkg internal bench third_party build/CMakeCache.txt \
    \( -name node_modules -o -name testdata -o -name '*_test.cpp' -o -path 'bench/corpus-*' \
    -o -path 'bench/*.cpp' -o -path 'bench/*.h' \) -prune \
    -o -newer "$built_stamp" -print -quit 2>/dev/null)"
  [[ -n "$newer" ]]
}

# Around a build of the program: stamped before it starts, so that a file
# edited while it runs is newer than the stamp and makes the next call build
# again; the stamp counts only once the build has succeeded.
build_starts() {
  rm -f "$build"/.tarvo-built-*
  touch "$built_stamp.new"
}
build_succeeded() {
  mv "$built_stamp.new" "$built_stamp"
}
