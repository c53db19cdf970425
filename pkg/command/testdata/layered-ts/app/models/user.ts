export class User {
  constructor(public id: string, public name: string) {}

  displayName(): string {
    return this.name;
  }
}
