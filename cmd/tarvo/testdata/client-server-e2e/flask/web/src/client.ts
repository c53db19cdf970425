export async function orders() {
  return fetch('/api/orders');
}

export async function placeOrder(body: unknown) {
  return fetch('/api/orders', { method: 'POST', body: JSON.stringify(body) });
}

export async function order(id: number) {
  return fetch(`/api/orders/${id}`);
}

export async function users() {
  return fetch('/backoffice/users');
}
