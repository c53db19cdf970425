import { connect } from "../infra/db";

export class User {
  save(): string {
    return connect("db://users");
  }
}
