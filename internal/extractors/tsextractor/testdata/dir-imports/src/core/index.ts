export function money(x: number): number {
  return x;
}
