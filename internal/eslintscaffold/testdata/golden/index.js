module.exports = {
  rules: {
    'mined-app-odd-dir-symbol-named-use': require('./mined-app-odd-dir-symbol-named-use.js'),
    'mined-app-services-symbol-named-service': require('./mined-app-services-symbol-named-service.js'),
    'mined-forbid-app-models-to-app-controllers-imports': require('./mined-forbid-app-models-to-app-controllers-imports.js'),
    'mined-forbid-lib-to-app-imports': require('./mined-forbid-lib-to-app-imports.js'),
  },
};
