import { Routes } from '@angular/router';
import { UserDetailComponent } from './user-detail.component';
import { AuthGuard } from '../auth.guard';

// A category tree: every node may hold further nodes of the same shape.
export const CATEGORY_ROUTES: Routes = [{ path: 'category/:slug', component: UserDetailComponent, children: CATEGORY_ROUTES }];

export const ADMIN_ROUTES: Routes = [
  { path: 'users/:id', component: UserDetailComponent, canActivate: [AuthGuard] },
  { path: 'catalog', children: CATEGORY_ROUTES },
];
