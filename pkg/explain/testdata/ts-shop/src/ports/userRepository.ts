import { User } from '../domain/user';

export interface UserRepository {
  all(): Promise<User[]>;
  update(user: User): Promise<User>;
}
