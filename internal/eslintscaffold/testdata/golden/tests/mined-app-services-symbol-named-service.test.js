const path = require('path');
const { RuleTester } = require('eslint');
const rule = require('../mined-app-services-symbol-named-service');

const ruleTester = new RuleTester({
  languageOptions: {
    ecmaVersion: 2022,
    sourceType: 'module',
  },
});

function repoFile(relPath) {
  return path.join(path.sep, 'repo', relPath);
}

ruleTester.run('mined-app-services-symbol-named-service', rule, {
  valid: [
    {
      name: 'UserService conforms',
      filename: repoFile('app/services/user_service.ts'),
      code: 'export default class UserService {}',
    },
    {
      name: 'InvoiceService conforms',
      filename: repoFile('app/services/billing/invoice.ts'),
      code: 'export default class InvoiceService {}',
    },
    {
      name: 'a file outside app/services/ is not checked',
      filename: repoFile('elsewhere/userservice.js'),
      code: 'export default class UserService {}',
    },
  ],
  invalid: [
    {
      name: 'Helpers is the recorded exception',
      filename: repoFile('app/services/helpers.ts'),
      code: 'export default class Helpers {}',
      errors: [{ messageId: 'nameOutsidePattern', data: { name: 'Helpers' } }],
    },
  ],
});
