import { gql, useQuery } from '@apollo/client';

const BOOK_FIELDS = gql`
  fragment BookFields on Book {
    id
    title
  }
`;

export const GET_BOOKS = gql`
  ${BOOK_FIELDS}
  query GetBooks($first: Int) {
    books(first: $first) {
      ...BookFields
    }
  }
`;

export function useBooks() {
  return useQuery(GET_BOOKS, { variables: { first: 10 } });
}
