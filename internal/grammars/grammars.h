#pragma once

// The tree-sitter grammars compiled into tarvo, one function per language.
// Each returns the grammar's static language object: never null, valid for
// the life of the process, shareable across threads, never freed.

#include <tree_sitter/api.h>

namespace tarvo::grammars {

const TSLanguage* typescript();
const TSLanguage* tsx();
const TSLanguage* ruby();
const TSLanguage* python();
const TSLanguage* java();
const TSLanguage* kotlin();
const TSLanguage* scala();
const TSLanguage* swift();
const TSLanguage* dart();
const TSLanguage* c();
const TSLanguage* cpp();
const TSLanguage* c_sharp();
// PHP files with HTML around the code (the usual kind).
const TSLanguage* php();
// PHP code without the leading "<?php" and surrounding HTML.
const TSLanguage* php_only();
const TSLanguage* rust();
const TSLanguage* go();

}  // namespace tarvo::grammars
