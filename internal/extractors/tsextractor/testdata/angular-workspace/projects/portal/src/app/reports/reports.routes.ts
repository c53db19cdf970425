import { Routes } from '@angular/router';
import { ReportListComponent } from './report-list.component';

export const REPORT_ROUTES: Routes = [{ path: ':year', component: ReportListComponent }];
