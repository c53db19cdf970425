export async function loadUser(id: string): Promise<{ name: string }> {
  const res = await fetch(`https://users.example/api/${id}`);
  return res.json();
}
