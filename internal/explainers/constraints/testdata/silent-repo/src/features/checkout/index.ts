export function checkoutPage(): string {
  return 'checkout';
}
