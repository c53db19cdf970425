import { Component, inject } from '@angular/core';
import { AsyncPipe } from '@angular/common';
import { ReportService } from '../report.service';

@Component({
  selector: 'portal-report-list',
  standalone: true,
  imports: [AsyncPipe],
  template: '<ul><li *ngFor="let r of reports$ | async">{{ r }}</li></ul>',
})
export class ReportListComponent {
  private readonly reports = inject(ReportService);
  reports$ = this.reports.summary();
}
