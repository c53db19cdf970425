const path = require('path');

const CLUSTER = 'app/services';
const PREFIX = '';
const SUFFIX = 'Service';
const PATTERN = '*Service';

function underCluster(filename) {
  const normalized = filename.split(path.sep).join('/');
  return normalized.includes('/' + CLUSTER + '/') || normalized.startsWith(CLUSTER + '/');
}

function matchesPattern(name) {
  return name.startsWith(PREFIX) && name.endsWith(SUFFIX);
}

function isTopLevel(node) {
  let parent = node.parent;
  if (parent && parent.type === 'VariableDeclaration') {
    parent = parent.parent;
  }
  if (!parent) {
    return false;
  }
  return (
    parent.type === 'Program' ||
    parent.type === 'ExportNamedDeclaration' ||
    parent.type === 'ExportDefaultDeclaration'
  );
}

module.exports = {
  meta: {
    type: 'suggestion',
    docs: {
      description: 'symbol facts under app/services/ are named *Service',
    },
    schema: [],
    messages: {
      nameOutsidePattern: "'{{name}}' is declared under " + CLUSTER + '/ but is not named ' + PATTERN + '.',
    },
  },
  create(context) {
    let filename = context.filename;
    if (filename === undefined || filename === null) {
      filename = context.getFilename();
    }
    if (!underCluster(filename)) {
      return {};
    }
    function check(node) {
      if (!node.id || node.id.type !== 'Identifier' || !isTopLevel(node)) {
        return;
      }
      if (!matchesPattern(node.id.name)) {
        context.report({
          node: node.id,
          messageId: 'nameOutsidePattern',
          data: { name: node.id.name },
        });
      }
    }
    return {
      ClassDeclaration: check,
      FunctionDeclaration: check,
      VariableDeclarator: check,
    };
  },
};
