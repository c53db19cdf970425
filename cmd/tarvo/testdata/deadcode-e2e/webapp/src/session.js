import { save } from './store.js';

async function asyncNoop() {}

function onSave(event) {
  return save(event);
}

function noop() {}

const operators = {
  eq: (a, b) => a === b,
};

// Really dead: nothing names it.
function legacyFormat(value) {
  return String(value);
}

export function install(request) {
  request.logout = asyncNoop;
  return { handler: onSave, action: noop, operators };
}
