import { Routes } from '@angular/router';
import { inject } from '@angular/core';
import { DashboardComponent } from './dashboard.component';
import { SessionService } from './session.service';

export const routes: Routes = [
  { path: 'dashboard', component: DashboardComponent, canActivate: [() => inject(SessionService).loggedIn()] },
  { path: 'reports', loadChildren: () => import('./reports/reports.routes').then((m) => m.REPORT_ROUTES) },
];
