import { helper } from "./util";

export function main(): number {
  return helper(2);
}
