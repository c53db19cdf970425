export async function products() {
  return fetch('/api/products');
}

export async function productPage(page: number) {
  return fetch(`/api/products/page/${page}`);
}

export async function removeProduct(id: number) {
  return fetch(`/api/products/${id}`, { method: 'DELETE' });
}
