// The Ansible extractor: every role as a module and a symbol (its template
// count, the roles its task files include), every play of a playbook as a
// symbol that depends on the roles it applies. Only paths and the YAML shape
// of task files and playbooks are read; nothing is run or evaluated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::ansibleextractor {

// Stateless: one value serves every run. It walks the repository itself,
// so its cache entry is keyed by what that walk finds and reads: the paths,
// and the bytes of the task files and playbooks it decodes.
class Extractor : public plugin::Extractor, public plugin::FileListDetector, public plugin::InputKeyed {
 public:
  std::string Name() override { return "ansible"; }
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
  base::Result<std::string> InputDigest(std::string_view root) override;
};

// The ".yml", ".yaml" and ".j2" files under root, relative, in bytewise
// order; build, vendor and hidden directories below the root are left out.
std::vector<std::string> walkAnsibleFiles(std::string_view root);

// The role names a task file includes or imports, in file order, repeats
// kept; none when the file cannot be read or is not a list of tasks.
std::vector<std::string> roleRefsInTasks(std::string_view root, std::string_view rel);

}  // namespace tarvo::ansibleextractor
