import { createRouter, createWebHistory } from 'vue-router'
import HomeView from '../views/HomeView.vue'

const routes = [
  { path: '/', name: 'home', component: HomeView },
  {
    path: '/users',
    component: () => import('../views/UsersLayout.vue'),
    children: [
      { path: '', component: () => import('../views/UserList.vue') },
      { path: ':id', component: () => import('@/views/UserDetail.vue') },
    ],
  },
  { path: '/:pathMatch(.*)*', redirect: '/' },
]

export default createRouter({
  history: createWebHistory(),
  routes,
})
