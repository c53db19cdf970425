#include "internal/extractors/tsutil/parse.h"

#include <cstdint>

namespace tarvo::tsutil {

ParsedSource Parse(const TSLanguage* language, std::string_view src) {
  ParsedSource out;
  if (language == nullptr || src.size() > UINT32_MAX) return out;
  struct ParserDeleter {
    void operator()(TSParser* parser) const { ts_parser_delete(parser); }
  };
  const std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), language)) return out;
  out.tree_.reset(ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  return out;
}

}  // namespace tarvo::tsutil
