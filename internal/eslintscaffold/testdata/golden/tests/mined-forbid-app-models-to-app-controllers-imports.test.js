const path = require('path');
const { RuleTester } = require('eslint');
const rule = require('../mined-forbid-app-models-to-app-controllers-imports');

const ruleTester = new RuleTester({
  languageOptions: {
    ecmaVersion: 2022,
    sourceType: 'module',
  },
});

function repoFile(relPath) {
  return path.join(path.sep, 'repo', relPath);
}

ruleTester.run('mined-forbid-app-models-to-app-controllers-imports', rule, {
  valid: [
    {
      name: 'app/models/user.ts imports lib/db, outside app/controllers',
      filename: repoFile('app/models/user.ts'),
      code: 'import dep from "lib/db";',
    },
    {
      name: 'a file outside app/models/ is not checked',
      filename: repoFile('elsewhere/file.js'),
      code: 'import dep from "app/controllers/anything";',
    },
  ],
  invalid: [
    {
      name: 'app/models/account.ts imports app/controllers/accounts_controller, the recorded exception',
      filename: repoFile('app/models/account.ts'),
      code: 'import dep from "app/controllers/accounts_controller";',
      errors: [{ messageId: 'forbiddenImport', data: { specifier: 'app/controllers/accounts_controller' } }],
    },
  ],
});
