export default function AboutPage() {
  return <section>About</section>;
}
