import { error } from '@sveltejs/kit';

export async function load({ params }) {
  if (!params.slug) throw error(404, 'Not found');
  return { title: params.slug, content: '' };
}
