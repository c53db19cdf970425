// A component that a page renders: a folder named pages outside the
// project's pages directory is no router.
export default function Profile({ name }: { name: string }) {
  return <section>{name}</section>;
}
