export function save(event) {
  return event;
}
