export default function makeMenu() {
  return "menu";
}
