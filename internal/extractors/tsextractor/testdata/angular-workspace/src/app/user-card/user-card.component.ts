import { Component, Input } from '@angular/core';

@Component({
  selector: 'app-user-card',
  template: '<div class="card" appHighlight>{{ user?.name }}</div>',
})
export class UserCardComponent {
  @Input() user: { name: string } | null = null;
}
