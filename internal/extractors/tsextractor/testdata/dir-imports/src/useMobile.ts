export default function useMobile(): boolean {
  return false;
}
