export function formatName(id: string): string {
  return `User ${id}`
}
