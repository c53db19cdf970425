import { renderBadge } from "@acme/ui";
import { loadUser } from "./users";

export async function handle(id: string): Promise<string> {
  const user = await loadUser(id);
  return renderBadge(user.name);
}
