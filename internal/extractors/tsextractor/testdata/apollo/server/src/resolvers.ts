import { books } from './data';

export const resolvers = {
  Query: {
    books: (_: unknown, args: { first: number }) => books.slice(0, args.first),
    book: (_: unknown, { id }: { id: string }) => books.find((b) => b.id === id),
  },
};
