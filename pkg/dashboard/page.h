// The dashboard page: one self-contained HTML document written from a
// pageData record. Its stylesheet and script are inline, its diagrams
// inline SVG with the coordinates the views computed, and it loads nothing
// from anywhere: a change of view that needs new data is a navigation to
// "/" with a module query; tabs, dialogs, highlighting and filters run in
// the browser over the data in the page. Every repository text reaches the
// page through the page writer's escaping doors (html_writer.h).
#pragma once

#include <string>
#include <string_view>

#include "pkg/dashboard/page_model.h"

namespace tarvo::dashboard {

struct PageOptions {
  // The script's nonce, which the response's Content-Security-Policy names.
  std::string_view nonce;
  // The project's public source repository; only an https address is linked
  // (footer and "Report extraction issue"), anything else leaves the links out.
  std::string_view project_url;
};

// The address this build was configured with; empty for none.
std::string_view buildProjectURL();

// The whole page, appended to out.
void renderPage(const pageData& page, const PageOptions& options, std::string& out);
inline std::string renderPage(const pageData& page, const PageOptions& options) {
  std::string out;
  renderPage(page, options, out);
  return out;
}

}  // namespace tarvo::dashboard
