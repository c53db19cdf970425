export function presentUser(u: unknown): unknown {
  return u;
}
