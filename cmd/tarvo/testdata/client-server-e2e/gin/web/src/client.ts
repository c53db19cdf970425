// The API root is prepended by the caller's configuration.
const root = window.config.apiRoot;

export async function login(body: unknown) {
  return fetch(`${root}/users/login`, { method: 'POST', body: JSON.stringify(body) });
}

export async function signUp(body: unknown) {
  return fetch(`${root}/users`, { method: 'POST', body: JSON.stringify(body) });
}

export async function getUser(id: string) {
  return fetch(`${root}/users/${id}`);
}

export async function updateUser(id: string, body: unknown) {
  return fetch(`${root}/users/${id}`, { method: 'PUT', body: JSON.stringify(body) });
}

export async function tags() {
  return fetch(`${root}/tags`);
}

export async function article(slug: string) {
  return fetch(`${root}/articles/${slug}`);
}
