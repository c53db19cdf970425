export async function account(name: string) {
  return fetch(`/accounts/${name}`);
}

export async function saveAccount(body: unknown) {
  return fetch('/accounts/current', { method: 'PUT', body: JSON.stringify(body) });
}
