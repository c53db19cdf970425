export async function generateStaticParams() {
  return [{ slug: 'hello' }];
}

export async function generateMetadata({ params }) {
  return { title: params.slug };
}

export default function Page({ params }) {
  return params.slug;
}
