import gql from 'graphql-tag';

const BOOKS = gql`
  query TestBooks {
    books { id }
  }
`;
