import { User } from './user';

export class Account {
  constructor(public owner: User, public balance: number) {}

  ownerName(): string {
    return this.owner.displayName();
  }
}
