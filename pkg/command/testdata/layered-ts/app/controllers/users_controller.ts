import { findUser } from '../services/user_service';

export function showUser(id: string): string {
  return findUser(id).displayName();
}
