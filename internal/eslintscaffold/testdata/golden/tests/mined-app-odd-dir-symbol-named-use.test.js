const path = require('path');
const { RuleTester } = require('eslint');
const rule = require('../mined-app-odd-dir-symbol-named-use');

const ruleTester = new RuleTester({
  languageOptions: {
    ecmaVersion: 2022,
    sourceType: 'module',
  },
});

function repoFile(relPath) {
  return path.join(path.sep, 'repo', relPath);
}

ruleTester.run('mined-app-odd-dir-symbol-named-use', rule, {
  valid: [
    {
      name: 'UserModel conforms',
      filename: repoFile('app/o\'dd\rdir/user.js'),
      code: 'export default class UserModel {}',
    },
    {
      name: 'a file outside app/o\'dd\rdir/ is not checked',
      filename: repoFile('elsewhere/usermodel.js'),
      code: 'export default class UserModel {}',
    },
  ],
  invalid: [
    {
      name: 'a name outside the pattern',
      filename: repoFile('app/o\'dd\rdir/offender.js'),
      code: 'export default class NotUse {}',
      errors: [{ messageId: 'nameOutsidePattern', data: { name: 'NotUse' } }],
    },
  ],
});
