export default function () {
  return "panel";
}
