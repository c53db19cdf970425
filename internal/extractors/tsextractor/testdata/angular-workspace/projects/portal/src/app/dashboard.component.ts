import { Component, inject } from '@angular/core';
import { ReportListComponent } from './reports/report-list.component';
import { SessionService } from './session.service';

@Component({
  selector: 'portal-dashboard',
  standalone: true,
  imports: [ReportListComponent],
  template: '<h1>Welcome {{ session.name }}</h1><portal-report-list></portal-report-list>',
})
export class DashboardComponent {
  readonly session = inject(SessionService);
}
