export async function apps() {
  return fetch('/api/v1/apps');
}

export async function app(id: string) {
  return fetch(`/api/v1/apps/${id}`);
}

export async function removeApp(id: string) {
  return fetch(`/api/v1/apps/${id}`, { method: 'DELETE' });
}
