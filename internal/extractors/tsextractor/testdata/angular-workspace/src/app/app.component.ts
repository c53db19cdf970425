import { Component } from '@angular/core';

@Component({
  selector: 'app-root',
  templateUrl: './app.component.html',
})
export class AppComponent {
  today = new Date();

  refresh() {
    this.today = new Date();
  }
}
