const path = require('path');

const SOURCE_CLUSTER = 'app/models';
const TARGET_CLUSTER = 'app/controllers';
// Import aliases of the project and what they stand for, as in
// { '@app': 'app' }; fill in what the bundler or tsconfig declares.
const PATH_ALIASES = {};

function repoRelative(filename) {
  return filename.split(path.sep).join('/');
}

function underCluster(rel, cluster) {
  return rel.includes('/' + cluster + '/') || rel.startsWith(cluster + '/');
}

function resolveSpecifier(specifier, rel) {
  for (const [alias, replacement] of Object.entries(PATH_ALIASES)) {
    if (specifier === alias || specifier.startsWith(alias + '/')) {
      return replacement + specifier.slice(alias.length);
    }
  }
  if (specifier.startsWith('.')) {
    return path.posix.normalize(path.posix.join(path.posix.dirname(rel), specifier));
  }
  return specifier;
}

function importsInto(specifier, rel, cluster) {
  const resolved = resolveSpecifier(specifier, rel);
  return resolved === cluster || underCluster(resolved, cluster);
}

module.exports = {
  meta: {
    type: 'problem',
    docs: {
      description: 'imports edges leaving app/models/ land outside app/controllers/',
    },
    schema: [],
    messages: {
      forbiddenImport: 'Files under ' + SOURCE_CLUSTER + '/ do not import from ' + TARGET_CLUSTER + "/ ('{{specifier}}').",
    },
  },
  create(context) {
    let filename = context.filename;
    if (filename === undefined || filename === null) {
      filename = context.getFilename();
    }
    const rel = repoRelative(filename);
    if (!underCluster(rel, SOURCE_CLUSTER)) {
      return {};
    }
    return {
      ImportDeclaration(node) {
        const specifier = node.source.value;
        if (importsInto(specifier, rel, TARGET_CLUSTER)) {
          context.report({
            node: node.source,
            messageId: 'forbiddenImport',
            data: { specifier },
          });
        }
      },
    };
  },
};
