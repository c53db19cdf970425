import { request } from 'graphql-request';

const endpoint = '/graphql';

export async function reviewsFor(bookId: string) {
  return request(endpoint, 'query Reviews($id: ID!) { reviews(bookId: $id) { stars } }', { id: bookId });
}

export async function rawBook(id: string) {
  const res = await fetch(endpoint, {
    method: 'POST',
    body: JSON.stringify({ query: `query Book($id: ID!) { book(id: $id) { title } }`, variables: { id } }),
  });
  return res.json();
}
