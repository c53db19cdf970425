import gql from 'graphql-tag';

// const typeDefs = gql`type Query { commentedOut: Int }`

export const reviewTypeDefs = gql`
  extend type Query {
    reviews(bookId: ID!): [Review!]!
  }

  extend type Subscription {
    reviewAdded: Review
  }

  type Review {
    id: ID!
    stars: Int!
  }
`;
