import { User } from '../models/user';
import { query } from '../../lib/db';

export function findUser(id: string): User {
  const row = query(id);
  return new User(row.id, row.name);
}
