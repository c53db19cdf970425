const path = require('path');
const { RuleTester } = require('eslint');
const rule = require('../mined-forbid-lib-to-app-imports');

const ruleTester = new RuleTester({
  languageOptions: {
    ecmaVersion: 2022,
    sourceType: 'module',
  },
});

function repoFile(relPath) {
  return path.join(path.sep, 'repo', relPath);
}

ruleTester.run('mined-forbid-lib-to-app-imports', rule, {
  valid: [
    {
      name: 'lib/db.ts imports pg"x, outside app',
      filename: repoFile('lib/db.ts'),
      code: 'import dep from "pg\\"x";',
    },
    {
      name: 'a file outside lib/ is not checked',
      filename: repoFile('elsewhere/file.js'),
      code: 'import dep from "app/anything";',
    },
  ],
  invalid: [
    {
      name: 'an import into app/',
      filename: repoFile('lib/offender.js'),
      code: 'import dep from "app/anything";',
      errors: [{ messageId: 'forbiddenImport', data: { specifier: 'app/anything' } }],
    },
  ],
});
