// The open vocabularies tool arguments name: fact kinds and relation kinds.
// No fixed list holds them all (every subsystem adds its own), so a value is
// checked against what the served store holds, and an unknown one fails the
// call with the values it could have been, instead of answering nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::facts {
class Store;
}

namespace tarvo::server {

enum class Vocabulary { FactKinds, RelationKinds };

// The store's kinds of the vocabulary, sorted and each once.
std::vector<std::string> VocabularyOf(const facts::Store& store, Vocabulary vocabulary);

// Checks the values an argument named; blank ones are dropped and each
// other takes the store's spelling (compared without regard to ASCII case).
// Empty when every value is known, else the error text naming the argument,
// the value and the allowed ones. The store is read only when some value is
// not among the common kinds.
std::string CheckVocabulary(std::string_view key, std::vector<std::string>& values, bool list,
                            const facts::Store& store, Vocabulary vocabulary);

}  // namespace tarvo::server
