export function query(id: string): { id: string; name: string } {
  return { id, name: 'user-' + id };
}
