export function start(): number {
  return 1;
}
