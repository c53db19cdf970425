import { openAccount } from '../services/account_service';

export function createAccount(id: string): string {
  return openAccount(id).ownerName();
}
