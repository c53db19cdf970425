/*
 * Wraps the C entry points of the tree-sitter grammars in functions of the tarvo::grammars
 * namespace. Each wrapper forwards one call and returns its pointer unchanged, with no cache, lock
 * or other state here. Adding a language takes a declaration, a wrapper and a line in the header.
 */
#include "internal/grammars/grammars.h"

// Entry points of the grammar libraries built in third_party/tree-sitter.
extern "C" {
// These declarations are written by hand and must match the libraries' symbols exactly. C linkage
// keeps the names unmangled; a misspelt one compiles and is only noticed when the program is
// linked.
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_scala(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_dart(void);
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_php_only(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_go(void);
}

namespace tarvo::grammars {

const TSLanguage* typescript() { return tree_sitter_typescript(); }
const TSLanguage* tsx() { return tree_sitter_tsx(); }
const TSLanguage* ruby() { return tree_sitter_ruby(); }
const TSLanguage* python() { return tree_sitter_python(); }
const TSLanguage* java() { return tree_sitter_java(); }
const TSLanguage* kotlin() { return tree_sitter_kotlin(); }
const TSLanguage* scala() { return tree_sitter_scala(); }
const TSLanguage* swift() { return tree_sitter_swift(); }
const TSLanguage* dart() { return tree_sitter_dart(); }
const TSLanguage* c() { return tree_sitter_c(); }
const TSLanguage* cpp() { return tree_sitter_cpp(); }
const TSLanguage* c_sharp() { return tree_sitter_c_sharp(); }
const TSLanguage* php() { return tree_sitter_php(); }
const TSLanguage* php_only() { return tree_sitter_php_only(); }
const TSLanguage* rust() { return tree_sitter_rust(); }
const TSLanguage* go() { return tree_sitter_go(); }

}  // namespace tarvo::grammars
