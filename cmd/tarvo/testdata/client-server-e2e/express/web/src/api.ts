import axios from 'axios';

// The API root comes from the environment: the calls name the paths below it.
const API = import.meta.env.VITE_API_ROOT;

export const login = (email: string, password: string) =>
  fetch(`${API}/users/login`, { method: 'POST', body: JSON.stringify({ email, password }) });

export const register = (user: object) => axios.post(`${API}/users`, { user });
export const currentUser = () => axios.get(`${API}/user`);
export const updateUser = (user: object) => axios.put(`${API}/user`, { user });

export const listArticles = () => axios.get(`${API}/articles`);
export const getArticle = (slug: string) => axios.get(`${API}/articles/${slug}`);
export const deleteArticle = (slug: string) => axios.delete(`${API}/articles/${slug}`);
export const addComment = (slug: string, body: string) =>
  axios.post(`${API}/articles/${slug}/comments`, { comment: { body } });
export const listTags = () => axios.get(`${API}/tags`);
