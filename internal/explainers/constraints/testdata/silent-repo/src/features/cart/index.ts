export function cartPage(): string {
  return 'cart';
}
