export function searchPage(): string {
  return 'search';
}
