import { Account } from '../models/account';
import { findUser } from './user_service';

export function openAccount(id: string): Account {
  return new Account(findUser(id), 0);
}
