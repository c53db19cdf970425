export function renderBadge(text: string): string {
  return `<span>${text}</span>`;
}
