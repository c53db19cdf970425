import { User } from '../domain/user';
import { UserRepository } from '../ports/userRepository';

export class HttpUserRepository implements UserRepository {
  async all(): Promise<User[]> {
    const res = await fetch('https://accounts.example.com/api/users');
    return res.json();
  }

  async update(user: User): Promise<User> {
    const res = await fetch(`https://accounts.example.com/api/users/${user.id}`, {
      method: 'PUT',
      body: JSON.stringify(user),
    });
    return res.json();
  }
}
