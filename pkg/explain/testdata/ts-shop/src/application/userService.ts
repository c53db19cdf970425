import { User } from '../domain/user';
import { UserRepository } from '../ports/userRepository';
import { HttpUserRepository } from '../adapters/httpUserRepository';

export class UserService {
  private repo: UserRepository = new HttpUserRepository();

  async all(): Promise<User[]> {
    return this.repo.all();
  }

  async rename(id: string, name: string): Promise<User> {
    return this.repo.update({ id, name });
  }
}
