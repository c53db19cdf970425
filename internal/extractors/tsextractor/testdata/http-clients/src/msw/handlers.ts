export const seed = () => fetch('/api/seed', { method: 'PUT' });
