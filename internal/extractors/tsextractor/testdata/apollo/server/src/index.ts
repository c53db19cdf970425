import { ApolloServer } from '@apollo/server';
import { startStandaloneServer } from '@apollo/server/standalone';
import typeDefs from './schema.graphql';
import { reviewTypeDefs } from './reviews';
import { resolvers } from './resolvers';

const server = new ApolloServer({ typeDefs: [typeDefs, reviewTypeDefs], resolvers });

export async function start(port: number) {
  const { url } = await startStandaloneServer(server, { listen: { port } });
  return url;
}
