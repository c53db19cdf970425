import adapter from '@sveltejs/adapter-auto';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  kit: {
    adapter: adapter(),
    // $components/Header.svelte resolves to src/components/Header.svelte
    alias: {
      $components: 'src/components',
      '$utils/*': 'src/utils/*',
    },
  },
};

export default config;
